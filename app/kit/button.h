#pragma once
// The application button: a variant (filled, tonal, outlined, text, icon, and the danger forms)
// and a size from the tokens, its icon kept apart from its label, a busy state that shows a ring in
// place of the label. Screens pick a variant and a size, never a property string or a height.

#include <QPushButton>

class QToolButton;

namespace veltro::kit {

class ProgressRing;

enum class ButtonVariant { Filled, Tonal, Outlined, Text, Icon, Elevated, Danger, DangerText };
enum class ButtonSize { Small, Medium, Large };

// The stylesheet name of a variant ("filled", "danger-text"), for widgets that are not Buttons.
[[nodiscard]] QString buttonVariantName(ButtonVariant variant);
[[nodiscard]] int buttonHeight(ButtonSize size);

class Button : public QPushButton {
  Q_OBJECT

 public:
  explicit Button(const QString &text = QString(), ButtonVariant variant = ButtonVariant::Text,
                  QWidget *parent = nullptr);

  void setVariant(ButtonVariant variant);
  [[nodiscard]] ButtonVariant variant() const { return m_variant; }
  void setSize(ButtonSize size);
  [[nodiscard]] ButtonSize buttonSize() const { return m_size; }

  // While busy the button is disabled and shows a ring instead of its icon and label; the label
  // stays its accessible name.
  void setBusy(bool busy);
  [[nodiscard]] bool isBusy() const { return m_busy; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  // Where the icon or label starts at the button's current width, so a line under a text button
  // can start where its label does.
  [[nodiscard]] int contentLeft() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  [[nodiscard]] int horizontalPadding() const;

  ButtonVariant m_variant;
  ButtonSize m_size = ButtonSize::Medium;
  bool m_busy = false;
  ProgressRing *m_ring = nullptr;
};

// The close button of a panel, sheet or drawer: a 20 px cross with its tooltip as accessible name,
// marked as the pop-up's close control (it is not where the focus lands when the pop-up opens).
[[nodiscard]] QToolButton *makeCloseButton(const QString &objectName, const QString &tooltip, QWidget *parent);

}  // namespace veltro::kit
