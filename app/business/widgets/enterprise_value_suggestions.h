#pragma once
// The quick pick of common values: up to three options as action chips, more (or always, with
// `menuOnly`) as a menu button whose face is the label. The picked option reaches `onSelected`
// unchanged (a number stays a number). Record field blocks and the business entry editor use it.
//
// Element keys: "value-suggestion-<n>" for the chips, "value-suggestions-menu" for the menu button.

#include "foundation/json/json.h"

#include <QWidget>
#include <functional>

namespace veltro::kit {
class AppPopupMenuButton;
class Chip;
}  // namespace veltro::kit

namespace veltro::business {

class EnterpriseValueSuggestions : public QWidget {
  Q_OBJECT

 public:
  using OnSelected = std::function<void(const Json &option)>;

  // `options` is a list; anything else offers nothing.
  EnterpriseValueSuggestions(Json options, OnSelected onSelected, QString label, bool menuOnly = false,
                             QWidget *parent = nullptr);

  [[nodiscard]] bool showsMenu() const { return m_menu != nullptr; }
  [[nodiscard]] QList<kit::Chip *> chips() const { return m_chips; }
  [[nodiscard]] kit::AppPopupMenuButton *menuButton() const { return m_menu; }
  // Picks the option at `index` as a chip press or a menu choice does.
  void pick(int index);
  // The widest a chip or the menu may be: clamp(window width − 80, 160, 320).
  [[nodiscard]] static int maxItemWidth(int windowWidth);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void applyWidth();

  Json m_options;
  OnSelected m_onSelected;
  QList<kit::Chip *> m_chips;
  kit::AppPopupMenuButton *m_menu = nullptr;
};

// The option as its text ("12", "2.0", "正常").
[[nodiscard]] QString suggestionText(const Json &option);

}  // namespace veltro::business
