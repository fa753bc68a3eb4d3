#pragma once
// A tappable list row of the account views: a leading icon (or widget), a title with an optional
// second line, and an optional trailing chevron. Disabled rows are dimmed and do not react.

#include "kit/icons.h"

#include <QAbstractButton>
#include <QString>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QHBoxLayout;

namespace veltro::kit {

class ActionRow : public QAbstractButton {
  Q_OBJECT

 public:
  ActionRow(std::optional<Icon> icon, const QString &title, const QString &subtitle = QString(),
            bool chevron = true, QWidget *parent = nullptr);

  // Replaces the leading icon with a widget (an avatar); the row takes ownership.
  void setLeadingWidget(QWidget *widget);
  void setTitle(const QString &title);
  void setSubtitle(const QString &subtitle);
  void setIcon(Icon icon, const QColor &color = QColor());
  void setTitleColorRole(const QString &role);
  // The trailing icon in place of the chevron; none hides it.
  void setTrailingIcon(std::optional<Icon> icon);
  // A row that is not interactive looks normal but ignores the pointer and the keyboard.
  void setInteractive(bool interactive);
  [[nodiscard]] bool isInteractive() const { return m_interactive; }
  // Drawn as an outlined card (the workspace tiles).
  void setCardStyle(bool card);
  // At most this many lines of title (0: no limit).
  void setTitleMaxLines(int lines);
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString subtitle() const;
  [[nodiscard]] QLabel *titleLabel() const { return m_title; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  [[nodiscard]] bool hitButton(const QPoint &pos) const override;
  void changeEvent(QEvent *event) override;

 private:
  void refreshColors();

  QHBoxLayout *m_layout = nullptr;
  QLabel *m_icon = nullptr;
  QWidget *m_leading = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  QLabel *m_chevron = nullptr;
  std::optional<Icon> m_iconKind;
  std::optional<Icon> m_trailingKind = Icon::ChevronRight;
  bool m_interactive = true;
  bool m_card = false;
  QColor m_iconColor;
};

// A row a screen adds to a column: named `key`, running `onTap` when pressed (none: the row only
// shows). Pages set the rest (enabled, colours) on the row returned.
//
//   kit::addActionRow(column, {.icon = kit::Icon::Settings, .title = QStringLiteral("设置"),
//                              .key = QStringLiteral("account-drawer-settings")}, [this] { openSettings(); });
struct ActionRowOptions {
  std::optional<Icon> icon;
  QString title;
  QString subtitle = {};
  QString key = {};
  bool chevron = true;
};
ActionRow *addActionRow(QBoxLayout *column, const ActionRowOptions &options, std::function<void()> onTap = {});

}  // namespace veltro::kit
