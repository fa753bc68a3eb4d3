#pragma once
// The keyboard contract of every pop-up (dialog, sheet, drawer, anchored panel): it focuses its
// first input when it opens, Enter runs its default action, Escape closes it unless it is busy,
// and a busy pop-up refuses Escape and a click outside just as it refuses its close button.

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QModelIndex;
class QString;
class QWidget;

namespace veltro::kit {

// Marks a pop-up's content busy (a sign-in or a join running) or free again.
void setPopupBusy(QWidget *content, bool busy);
// True when the widget or one of its descendants is marked busy.
[[nodiscard]] bool isPopupBusy(const QWidget *content);

// Marks a pop-up's close control: it takes the focus on open only when the pop-up has nothing
// else to focus, so a panel opens on its first action instead of a ring around its close button.
void setDismissControl(QWidget *control);
[[nodiscard]] bool isDismissControl(const QWidget *control);

// Marks a dialog's main action: with no input to type into, the dialog opens on it, so Enter does
// what the dialog offers (a danger action is never marked: Enter there keeps to the safe choice).
void setMainAction(QWidget *control);

// Where the focus goes when a pop-up opens: the widget the content names with setInitialFocus,
// else its first enabled, editable text input, else its main action, else its first focusable
// control that is not a close or back control, else its close or back control.
void setInitialFocus(QWidget *content, QWidget *target);
[[nodiscard]] QWidget *initialFocusTarget(QWidget *content);
// Focuses that target (does nothing when the content has none).
void focusInitial(QWidget *content);

// Keeps Tab inside a pop-up's `content` when the focus went from `old` to `now` outside it: Tab past
// its last control comes round to the first one, Shift+Tab past the first to the last; focus that
// came from elsewhere goes to its initial target. Does nothing while `now` is inside `content`.
void keepFocusInside(QWidget *content, QWidget *old, QWidget *now);

// Marks a page's back control (the app bar's arrow, "返回单位列表"): Escape that nothing on the page
// took presses it, so an ordinary page goes back from the keyboard as a pop-up closes.
void setBackControl(QAbstractButton *control);
[[nodiscard]] bool isBackControl(const QWidget *control);
// The back control nearest to `from`: the first visible, enabled one in reading order under `from`,
// else under its parent, and so on up to `limit`. Null when there is none.
[[nodiscard]] QAbstractButton *nearestBackControl(QWidget *from, QWidget *limit);
// Escape that reached `window` untaken steps back one level, unless a pop-up is open: on the current
// page of the window's navigators (innermost first) it presses the back control of the innermost
// level shown (the deepest one inside the page, of equals the one nearest to the focus); a page
// without any that has a page below it in its navigator is popped instead. True when it went back.
bool pressBackControlOnEscape(QWidget *window);

// Scrolls every scroll area around `widget` so that it shows whole (a message that refers to no
// control: the banner itself), now and again once the layouts it set off have run.
void reveal(QWidget *widget);
// Points the user at `control` after a message about it (a field's error, the agreement a banner
// asks for): every scroll area around it scrolls so that it shows whole, and it takes the focus
// (the ring shows only while the keyboard is in use). Done again once the layouts that the message
// set off have run, as the message may still move it.
void revealAndFocus(QWidget *control);

// A list as high as its rows inside a page that scrolls has no scroll of its own: the row the
// keyboard makes current (`index` of `view`) is brought into the view of the nearest scroll area
// around the list, with a little room around it.
void keepRowInPageView(const QAbstractItemView *view, const QModelIndex &index);

// Closing a section of a page in place (a form that gives way to the list it was opened from) gives
// the focus to the control that opened it, found by its key (objectName) under `scope`, as the
// list may have made it anew; without it, to the scope's first control.
void returnFocusToOpener(QWidget *scope, const QString &openerKey);

// A list that makes its rows anew (read again after the page it opened closed) loses the focus
// with the old rows, and the new ones show only once the layouts have run. Runs `rebuild` and then
// gives the focus to the new control under `scope` of the key (objectName) the focused one had,
// once it shows, unless the focus went meanwhile to something outside the page (a pop-up).
void rebuildKeepingFocus(QWidget *scope, const std::function<void()> &rebuild);

// A page that replaced another in place (a gate's chooser, a page rebuilt for another account)
// focuses its first control when the focus went away with what it replaced, so the keyboard focus
// never ends up nowhere: the first control of the current page of `widget`'s window (the root
// navigator's page, or the pop-up open over it; the window itself without a navigator). Does
// nothing while the focus is somewhere visible in the window. The application's focus watcher
// (FocusRing::install) also runs it whenever the focus of the active window goes away.
void focusPageIfFocusLost(QWidget *widget);

// Puts the focusable controls under `root` into the focus chain in the order of its layouts. A
// page whose parts are made at different times (rows added to a list, a card rebuilt) calls it
// after a change, as the chain otherwise follows the order the widgets were made in.
void setReadingTabOrder(QWidget *root);

}  // namespace veltro::kit
