#pragma once
// The application's menus: the menu look (appMenuTheme), the button that opens a menu below or
// above itself by the space there is (AppPopupMenuButton), its entries (plain, checked, divider)
// and the entry label (AppMenuLabel). Every menu of the application opens through this button.
//
//   auto *more = new AppPopupMenuButton(this);
//   more->setObjectName(QStringLiteral("file-more"));
//   more->setItemBuilder([] { return QList<AppPopupMenuEntry>{
//       AppPopupMenuEntry::item(QStringLiteral("rename"), QStringLiteral("重命名")),
//       AppPopupMenuEntry::divider(),
//       AppPopupMenuEntry::item(QStringLiteral("delete"), QStringLiteral("删除"))}; });
//   connect(more, &AppPopupMenuButton::selected, this, &FileRow::onAction);

#include "kit/theme.h"
#include "kit/icons.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <limits>
#include <optional>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace veltro::kit {

// The menu settings of a theme (what the design's menu theme changes).
struct AppMenuTheme {
  QColor hoverColor;      // on-surface at 8 %
  QColor highlightColor;  // primary at 12 %
  QColor splashColor;     // primary at 16 %
  QColor background;      // surface-container-low
  QColor shadowColor;     // shadow at 16 %
  int cornerRadius = 16;
  int verticalPadding = 8;
  double elevation = 3;
  QFont labelFont;        // label-large (14 px when the theme has none)
  QColor labelColor;      // on-surface
  QColor disabledLabelColor;  // on-surface at 38 %
};
[[nodiscard]] AppMenuTheme appMenuTheme(const kit::Theme &theme);

// One entry of a menu.
struct AppPopupMenuEntry {
  enum class Kind { Item, Checked, Divider };

  Kind kind = Kind::Item;
  QVariant value;
  QString text;
  std::optional<Icon> icon;  // a plain entry's label icon, a checked entry's leading icon
  bool checked = false;
  bool enabled = true;  // checked entries are always enabled
  int height = 48;      // dividers: 16
  QString objectName;   // element key of the entry

  [[nodiscard]] static AppPopupMenuEntry item(QVariant value, QString text, std::optional<Icon> icon = {},
                                              QString objectName = {});
  [[nodiscard]] static AppPopupMenuEntry checkedItem(QVariant value, bool checked, QString text,
                                                     std::optional<Icon> icon = {}, QString objectName = {},
                                                     int height = 48);
  [[nodiscard]] static AppPopupMenuEntry divider(int height = 16);
};

// Size limits of a menu; by default 192 to 320 px wide and no height limit.
struct AppMenuConstraints {
  double minWidth = 192;
  double maxWidth = 320;
  double minHeight = 0;
  double maxHeight = std::numeric_limits<double>::infinity();
};

// Where a menu opens, in the coordinates of the overlay it is drawn in.
struct AppMenuPlacement {
  bool below = true;
  double spaceBelow = 0;
  double spaceAbove = 0;
  double availableHeight = 0;
  double menuHeight = 0;  // the estimate cut to the available height
  double anchorTop = 0;   // the menu's top edge
  double left = 0;        // horizontally the anchor spans the button
  double right = 0;
  double minWidth = 0;
  double maxWidth = 0;
  double minHeight = 0;
  double maxHeight = 0;
};

// 16 plus the entries' own heights.
[[nodiscard]] double estimateMenuHeight(const QList<AppPopupMenuEntry> &entries);
// Below when the estimate fits below or there is at least as much space below as above.
[[nodiscard]] AppMenuPlacement placeAppMenu(const QRectF &button, const QSizeF &overlay, double topPadding,
                                            double bottomInset, double estimatedHeight,
                                            const AppMenuConstraints &constraints);

// A label of an entry: the icon at 20 px, 12 px, and the text, which may shrink.
class AppMenuLabel : public QWidget {
  Q_OBJECT

 public:
  AppMenuLabel(std::optional<Icon> icon, const QString &text, QWidget *parent = nullptr);
  [[nodiscard]] QString text() const;
  void setColor(const QColor &color);

 private:
  QLabel *m_icon = nullptr;
  QLabel *m_text = nullptr;
  std::optional<Icon> m_iconKind;
};

// A checked entry: a tertiary-container box when checked, a leading slot (the icon, or a check
// mark without one) and, with an icon, a trailing check mark.
class AppCheckedPopupMenuItem : public QWidget {
  Q_OBJECT

 public:
  AppCheckedPopupMenuItem(const AppPopupMenuEntry &entry, const AppMenuTheme &theme, QWidget *parent = nullptr);
  [[nodiscard]] const AppPopupMenuEntry &entry() const { return m_entry; }
  void setHighlighted(bool highlighted);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  AppPopupMenuEntry m_entry;
  AppMenuTheme m_theme;
  bool m_highlighted = false;
};

// The menu itself, drawn in an overlay over the navigator; one pop-up route while open.
class AppPopupMenu : public QFrame {
  Q_OBJECT

 public:
  AppPopupMenu(const QList<AppPopupMenuEntry> &entries, const AppMenuTheme &theme, QWidget *parent = nullptr);

  [[nodiscard]] QList<AppPopupMenuEntry> entries() const { return m_entries; }
  // The entry widgets, in order (dividers included).
  [[nodiscard]] QList<QWidget *> entryWidgets() const { return m_entryWidgets; }
  [[nodiscard]] int contentHeight() const;
  [[nodiscard]] int preferredWidth() const;

 Q_SIGNALS:
  void chosen(const QVariant &value);
  void dismissed();

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void moveHighlight(int step);
  void setHighlight(int index);
  void activate(int index);

  QList<AppPopupMenuEntry> m_entries;
  QList<QWidget *> m_entryWidgets;
  AppMenuTheme m_theme;
  int m_highlight = -1;
};

// Background and foreground of the button, as a button style resolves them for no state.
struct AppMenuButtonStyle {
  QColor background;  // invalid: transparent
  QColor foreground;  // invalid: the theme's
};

class AppPopupMenuButton : public QWidget {
  Q_OBJECT

 public:
  using ItemBuilder = std::function<QList<AppPopupMenuEntry>()>;

  explicit AppPopupMenuButton(QWidget *parent = nullptr);

  void setItemBuilder(ItemBuilder builder) { m_itemBuilder = std::move(builder); }
  // The button's content; without one the button is an icon button. Takes ownership.
  void setChild(QWidget *child);
  [[nodiscard]] QWidget *child() const { return m_child; }
  void setIcon(Icon icon);
  void setIconSize(int size);
  void setIconColor(const QColor &color);
  void setTooltip(const QString &tooltip);
  void setPadding(const QMargins &padding);
  void setMenuEnabled(bool enabled);
  [[nodiscard]] bool isMenuEnabled() const { return m_enabled; }
  void setMenuConstraints(const AppMenuConstraints &constraints) { m_constraints = constraints; }
  // The widget the menu opens against (its left edge and its bottom or top); the button itself
  // unless given, e.g. the whole box of a form field around it.
  void setMenuAnchor(QWidget *anchor) { m_anchor = anchor; }
  void setButtonStyle(const AppMenuButtonStyle &style);

  [[nodiscard]] bool isOpen() const { return m_open; }
  // The open menu, while there is one.
  [[nodiscard]] AppPopupMenu *menu() const { return m_menu; }
  [[nodiscard]] std::optional<AppMenuPlacement> lastPlacement() const { return m_lastPlacement; }

  // Opens the menu and resumes when it closed (at once when it cannot open).
  QCoro::Task<> showMenu();

 Q_SIGNALS:
  void selected(const QVariant &value);
  void canceled();
  void opened();
  void openChanged(bool isOpen);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void refreshLook();

  ItemBuilder m_itemBuilder;
  QPointer<QWidget> m_child;
  QToolButton *m_iconButton = nullptr;
  QWidget *m_surface = nullptr;
  Icon m_icon = Icon::MoreVert;
  int m_iconSize = 24;
  QColor m_iconColor;
  QString m_tooltip;
  QMargins m_padding{8, 8, 8, 8};
  bool m_enabled = true;
  AppMenuConstraints m_constraints;
  QPointer<QWidget> m_anchor;
  AppMenuButtonStyle m_style;
  bool m_open = false;
  QPointer<AppPopupMenu> m_menu;
  std::optional<AppMenuPlacement> m_lastPlacement;
};

}  // namespace veltro::kit
