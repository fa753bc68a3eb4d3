/*
 * Builds a two-button dialog from the options, suspends until it closes, and turns its result code
 * into a bool.
 */
#include "kit/confirm_dialog.h"

#include "kit/dialog.h"
#include "kit/dialog_host.h"

#include <QPushButton>

namespace veltro::kit {

// The options are taken by value so that the coroutine owns them; a reference could dangle once it
// suspends.
QCoro::Task<bool> showConfirmDialog(QWidget *parent, ConfirmDialogOptions options) {
  auto *dialog = new Dialog(parent);
  dialog->setObjectName(options.objectName);
  dialog->setTitle(options.title);
  dialog->setMessage(options.message);
  dialog->addAction(options.cancelLabel, options.objectName + QStringLiteral("-cancel"), QDialog::Rejected);
  QPushButton *confirm =
      dialog->addAction(options.confirmLabel, options.objectName + QStringLiteral("-confirm"), QDialog::Accepted,
                        options.destructive ? QStringLiteral("danger") : QStringLiteral("filled"));
  // Enter confirms, for destructive questions too.
  confirm->setDefault(true);
  DialogOptions dialogOptions;
  dialogOptions.barrierDismissible = options.barrierDismissible;
  dialogOptions.routeName = options.objectName;
  const int code = co_await DialogHost::exec(dialog, dialogOptions);
  co_return code == QDialog::Accepted;
}

}  // namespace veltro::kit
