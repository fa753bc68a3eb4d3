#pragma once
// What the tab bar, the navigation rail and the bottom bar share: one button per destination of a
// DestinationModel, following the model row by row, and the keyboard contract of a strip of
// destinations:
//   - one Tab stop: Tab enters on the selected destination and leaves the strip from any of them;
//   - the arrows along the strip (Left/Right, Up/Down on the rail; wrapping round) and Home/End move
//     the focus without choosing;
//   - Enter and Space choose the focused destination, as a click does.
// Choosing is not tied to the focus on purpose: a destination's section is built and loaded when
// first shown, so arrowing past a service must not build and load every one on the way.
// A strip longer than its room scrolls (wheel, and the arrow buttons at the ends of a tab bar); the
// focused and the selected destination are scrolled into view.

#include "kit/destination_button.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class QBoxLayout;
class QToolButton;

namespace veltro::kit {

class DestinationBar : public QFrame {
  Q_OBJECT

 public:
  [[nodiscard]] DestinationModel *model() const { return m_model; }
  [[nodiscard]] DestinationButton *button(const QString &id) const;
  // The destination whose button holds the focus; empty when none does.
  [[nodiscard]] QString focusedId() const;
  // Gives the focus to the destination's button (its Tab stop moves along).
  void focusDestination(const QString &id, Qt::FocusReason reason);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 Q_SIGNALS:
  // The user chose a destination (click, Enter, Space); the model's current one is already set.
  void activated(const QString &id);

 protected:
  // Element keys: the bar "<key>-<barName>", each button "<key>-<itemName>-<id>".
  DestinationBar(DestinationStyle style, DestinationModel *model, const QString &key, const QString &barName,
                 const QString &itemName, QWidget *parent);

  bool eventFilter(QObject *watched, QEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

 private:
  [[nodiscard]] bool horizontal() const { return m_style != DestinationStyle::Rail; }
  DestinationButton *makeButton(int row);
  void insertButtons(int first, int last);
  void removeButtons(int first, int last);
  void updateButtons(int first, int last);
  void rebuild();
  void refreshSelection();
  void setStop(DestinationButton *stop);
  [[nodiscard]] DestinationButton *selectedButton() const;
  bool handleKey(DestinationButton *button, QKeyEvent *event);
  void layoutStrip();
  void scrollTo(int offset);
  void ensureVisible(const QWidget *button);

  DestinationStyle m_style;
  QPointer<DestinationModel> m_model;
  QString m_itemPrefix;
  QWidget *m_viewport = nullptr;
  QWidget *m_strip = nullptr;
  QBoxLayout *m_stripLayout = nullptr;
  QToolButton *m_back = nullptr;
  QToolButton *m_forward = nullptr;
  QList<DestinationButton *> m_buttons;
  QPointer<DestinationButton> m_stop;
  int m_offset = 0;
  bool m_laying = false;
};

}  // namespace veltro::kit
