#pragma once
// The one question before leaving input the service has not confirmed: "修改尚未保存" with
// 继续编辑 / 放弃修改 and, where the editor keeps a draft, 保存草稿. Asked by an editor's own back
// step and by every way out of the window (through the activity registry).

#include "foundation/activity/activity_registry.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

namespace veltro::kit {

// The dialog is named "<name>-dialog" and its buttons "<name>-continue", "<name>-discard",
// "<name>-save".
// Dismissed, or `parent` gone meanwhile: KeepEditing.
QCoro::Task<ActivityRegistry::UnsavedChoice> askUnsavedChanges(QWidget *parent, bool canSaveDraft,
                                                                QString name = QStringLiteral("unsaved-changes"));

// An editing dialog with input of its own: while it is shown and `changed` answers true, every way
// out of the window asks about it; 放弃修改 closes it. Undone when the dialog goes.
void registerUnsavedDialog(QDialog *dialog, std::function<bool()> changed,
                           ActivityRegistry &registry = ActivityRegistry::instance());

}  // namespace veltro::kit
