#pragma once
// The three dialogs of the self-update, shown over the update host's page: progress ("应用更新"),
// install ("安装更新") and failure ("更新未完成").

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace veltro::update {

class AppUpdateCoordinator;

namespace update_ui {

// Opens the progress dialog and returns at once; its text follows the coordinator's status.
// `closed` runs when it has closed.
void showAppUpdateProgressDialog(QWidget *context, AppUpdateCoordinator *coordinator, std::function<void()> closed);
// True when the user chose "安装更新".
[[nodiscard]] QCoro::Task<bool> showAppUpdateInstallDialog(QWidget *context, AppUpdateCoordinator *coordinator);
// True when the user chose "重试".
[[nodiscard]] QCoro::Task<bool> showAppUpdateFailureDialog(QWidget *context, AppUpdateCoordinator *coordinator);

}  // namespace update_ui
}  // namespace veltro::update
