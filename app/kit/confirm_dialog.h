#pragma once
// The yes/no question of the application, answered as a bool.

#include <QString>
#include <qcoro/qcorotask.h>
#include "foundation/text/shared_texts.h"

class QWidget;

namespace veltro::kit {

struct ConfirmDialogOptions {
  QString title;
  QString message;
  QString confirmLabel = kit::texts::ok();
  QString cancelLabel = kit::texts::cancel();
  bool destructive = false;        // the confirm action in the error colour
  bool barrierDismissible = true;  // a click outside or Esc answers false
  // The dialog's objectName; its buttons are named after it ("<name>-confirm", "<name>-cancel").
  QString objectName = QStringLiteral("confirm-dialog");
};

// True only when the confirm action was chosen. False when cancelled, dismissed, or when `parent`
// died meanwhile. Resumes from the event loop: check the caller's guard afterwards.
QCoro::Task<bool> showConfirmDialog(QWidget *parent, ConfirmDialogOptions options);

}  // namespace veltro::kit
