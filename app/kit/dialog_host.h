#pragma once
// Awaitable dialogs without nested event loops. The dialog is drawn inside the window over a scrim
// (in the root navigator, so the title bar stays usable and sees it as a pop-up route), shown with
// show()/open() and awaited until it finishes:
//
//   auto *dialog = new RenameDialog(this);            // parented to the page that asks
//   QPointer<Page> self(this);
//   const int code = co_await DialogHost::exec(dialog);
//   if (!self || code != QDialog::Accepted) co_return;  // the page may be gone by now
//   rename(dialog->name());                           // read it right away: it is deleted later
//
// The host owns the dialog from exec() on and deletes it (deleteLater) after it finished. When the
// dialog's original parent is destroyed while it is open, the dialog closes and the wait resumes
// with kDialogDismissed; so it does when the dialog itself is destroyed.

#include <QDialog>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <optional>

namespace veltro::kit {

class Route;

inline constexpr int kDialogDismissed = -1;

struct DialogOptions {
  bool barrierDismissible = true;  // a click on the scrim or Esc rejects
  bool useRootNavigator = true;
  QString routeName = QStringLiteral("dialog");
};

class DialogHost {
 public:
  // Resumes with the dialog's result code (QDialog::Accepted, Rejected or a done() value), or
  // kDialogDismissed. Resumes from the event loop, possibly after the caller's owner is gone.
  static QCoro::Task<int> exec(QDialog *dialog, DialogOptions options = {});
  // Resumes with the value given to finish() (or to the route's pop), invalid otherwise.
  static QCoro::Task<QVariant> execForValue(QDialog *dialog, DialogOptions options = {});

  // Ends the dialog with a value (accepting it).
  static void finish(QDialog *dialog, const QVariant &value);
  [[nodiscard]] static QVariant resultValue(const QDialog *dialog);
  // The pop-up route of an open dialog, null when it is not registered with a navigator.
  [[nodiscard]] static Route *routeOf(const QDialog *dialog);
  // The widget an open dialog was opened from (its parent when exec began; the host reparents the
  // dialog into its layer), null when that is gone. A dialog opened over another one that ends
  // both sends what comes next there.
  [[nodiscard]] static QWidget *openerOf(const QDialog *dialog);
};

// Typed form: the value given to DialogHost::finish, or none when the dialog was rejected,
// dismissed or finished with a value of another type.
template <typename T>
QCoro::Task<std::optional<T>> showDialog(QDialog *dialog, DialogOptions options = {}) {
  const QVariant value = co_await DialogHost::execForValue(dialog, std::move(options));
  if (!value.isValid() || !value.canConvert<T>()) co_return std::nullopt;
  co_return value.value<T>();
}

}  // namespace veltro::kit
