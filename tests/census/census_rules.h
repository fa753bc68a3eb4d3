#pragma once
// The rules every screen keeps, as the census checks them on whatever a window shows now. Each check
// answers findings (the rule broken and where); an empty list passes. The census of screens runs
// them on every reachable screen, and the fixture screens prove that each one catches its fault.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace veltro::census {

// The names of the rules, as findings and the expected-failures list name them.
namespace rule {
inline const QString layout = QStringLiteral("layout");                  // clipped text, overlapping controls
inline const QString outside = QStringLiteral("outside-parent");         // a control reaching past its parent
inline const QString cutButton = QStringLiteral("cut-button");           // a button a scroll box cuts off
inline const QString contentHeight = QStringLiteral("content-height");   // content below a third of the window
inline const QString tab = QStringLiteral("tab-order");                  // Tab misses a control or does not wrap
inline const QString escape = QStringLiteral("escape-level");            // Escape does not step back one level
inline const QString focusReturn = QStringLiteral("focus-return");       // the focus does not go back to the opener
inline const QString ring = QStringLiteral("ring-after-click");          // a focus mark after a mouse click
inline const QString iconButton = QStringLiteral("icon-button");         // an icon-only button without tooltip or name
inline const QString qtEnglish = QStringLiteral("qt-english");           // Qt's own English text in a dialog or menu
inline const QString qtWarning = QStringLiteral("qt-warning");           // a warning printed by Qt
inline const QString opens = QStringLiteral("opens");                    // the screen did not open
}  // namespace rule

struct Finding {
  QString rule;
  QString detail;
};

// Where the keyboard works now: the newest in-window pop-up of `window` (the one holding the focus
// first), else the window.
[[nodiscard]] QWidget *activeScope(QWidget *window);

// How many levels are open: the pages and pop-ups of the window's outermost navigators, the pages
// above the first of every nested one, and every other visible top-level window (a dialog).
[[nodiscard]] int openLevels(QWidget *window);

// The layout walker, and: no control outside its parent, no button that a scroll box cuts off beyond
// its scroll range, the largest scroll box keeps at least a third of the window's height.
[[nodiscard]] QList<Finding> layoutFindings(QWidget *window);
// Every visible button without a text has a tooltip and an accessible name.
[[nodiscard]] QList<Finding> iconButtonFindings(QWidget *root);
// Qt's standard dialogs and button boxes shown in `window` or on top of it, and the standard
// context menu of the first text input of the active scope, have no English text.
[[nodiscard]] QList<Finding> qtEnglishFindings(QWidget *window);
// Tab from the focus goes through every enabled control of the active scope and comes back to the
// first one, never leaving the scope nor sticking on a control.
[[nodiscard]] QList<Finding> tabFindings(QWidget *window);
// A mouse press on each of the first `limit` controls of the active scope (released beside it, so
// nothing is clicked) leaves no focus ring and no focus mark drawn by the control itself.
[[nodiscard]] QList<Finding> ringFindings(QWidget *window, int limit);
// The pointer used last (no key since): the press reaches no control, and then the focus, wherever
// the screen put it, shows no focus ring and no focus mark drawn by the control itself.
[[nodiscard]] QList<Finding> restingFocusFindings(QWidget *window);
// Escape from the focus, pressed until the window is back at `baseLevels`: each press steps back
// exactly one level, and then the focus is on `opener` (or on what it hands its focus to).
[[nodiscard]] QList<Finding> escapeFindings(QWidget *window, int baseLevels, const QPointer<QWidget> &opener);

// Collects Qt's own warnings (failed connects, deleted objects, layouts, painters, style sheets)
// from the moment it is made; other messages pass to the handler that was installed before.
class QtWarningCatcher {
 public:
  QtWarningCatcher();
  ~QtWarningCatcher();
  QtWarningCatcher(const QtWarningCatcher &) = delete;
  QtWarningCatcher &operator=(const QtWarningCatcher &) = delete;

  // The warnings since the last call, as findings.
  [[nodiscard]] QList<Finding> take();
};

// A short name of a widget for a finding: its objectName path from the window, class names where
// unnamed, and its text when it has one.
[[nodiscard]] QString describeWidget(const QWidget *widget);

}  // namespace veltro::census
