#pragma once
// The one question before leaving input the service has not confirmed: "修改尚未保存" with
// 继续编辑 / 放弃修改 and, where the editor keeps a draft, 保存草稿. Asked by an editor's own back
// step and by every way out of the window (through the activity registry).

#include "foundation/activity/activity_registry.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace veltro::kit {

// The dialog is named "<name>-dialog" and its buttons "<name>-continue", "<name>-discard",
// "<name>-save".
// Dismissed, or `parent` gone meanwhile: KeepEditing.
QCoro::Task<ActivityRegistry::UnsavedChoice> askUnsavedChanges(QWidget *parent, bool canSaveDraft,
                                                                QString name = QStringLiteral("unsaved-changes"));

}  // namespace veltro::kit
