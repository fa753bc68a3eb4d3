/*
 * Builds the update dialogs on one pattern: create the dialog over the context widget, fill in
 * text and buttons, then await DialogHost::exec. The progress dialog runs in a detached coroutine
 * and reports its end through a callback, while the install and failure dialogs are awaited by the
 * caller and turn the result code into a yes or no. The coordinator supplies the status text, the
 * release notes and the browser download.
 */
#include "update/screens/app_update_dialogs.h"

#include "foundation/async/guarded.h"
#include "foundation/text/text_patterns.h"
#include "update/screens/release_notes_view.h"
#include "update/services/app_update_coordinator.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/tokens.h"

#include <QPointer>
#include <QPushButton>
#include "foundation/text/shared_texts.h"

namespace veltro::update::update_ui {

namespace {

// The codes start at 2 to stay apart from QDialog::Rejected (0) and QDialog::Accepted (1), so
// neither of those can be mistaken for a choice.
constexpr int kInstallChoice = 2;
constexpr int kRetryChoice = 3;

// The notes block below the text, only when there are notes.
void addNotes(kit::Dialog *dialog, AppUpdateCoordinator *coordinator) {
  const QString notes = coordinator->releaseNotes();
  if (text::isBlankEcma(notes)) return;
  auto *box = new ReleaseNotesBox(coordinator->releaseVersion(), notes, dialog);
  box->setMaximumHeight(kit::tokens::kAppUpdateDialogsBoxMaxHeight);
  dialog->setContent(box);
}

void addBrowserButton(kit::Dialog *dialog, const QString &objectName, AppUpdateCoordinator *coordinator) {
  // The button holds the coordinator weakly: a click after the coordinator is gone does nothing.
  QPointer<AppUpdateCoordinator> guard(coordinator);
  QPushButton *button = dialog->addButton(QStringLiteral("浏览器下载"), objectName);
  // The click handler sets no result code, so choosing the browser is not reported to the caller
  // as install or retry.
  QObject::connect(button, &QPushButton::clicked, dialog, [guard] {
    if (guard) guard->openDownloadPage();
  });
}

// Both parameters are taken by value so that they live in the coroutine's frame until the dialog
// has closed; a reference to the caller's callback would dangle by then. An empty callback is
// allowed.
QCoro::Task<> runProgressDialog(kit::Dialog *dialog, std::function<void()> closed) {
  co_await kit::DialogHost::exec(dialog);
  if (closed) closed();
}

}  // namespace

void showAppUpdateProgressDialog(QWidget *context, AppUpdateCoordinator *coordinator, std::function<void()> closed) {
  auto *dialog = new kit::Dialog(context);
  dialog->setObjectName(QStringLiteral("app-update-progress-dialog"));
  dialog->setTitle(QStringLiteral("应用更新"));
  dialog->setMessage(coordinator->statusText());
  dialog->messageLabel()->setObjectName(QStringLiteral("app-update-progress-text"));
  // With the dialog as context object the connection ends when the dialog is destroyed, so the
  // captured pointer is not used after that.
  QObject::connect(coordinator, &AppUpdateCoordinator::statusChanged, dialog,
                   [dialog, coordinator] { dialog->setMessage(coordinator->statusText()); });
  // The notes are read once, here; a later status change replaces only the message.
  addNotes(dialog, coordinator);
  addBrowserButton(dialog, QStringLiteral("app-update-progress-browser"), coordinator);
  dialog->addAction(kit::texts::collapse(), QStringLiteral("app-update-progress-close"), QDialog::Rejected);
  async::runDetached(runProgressDialog(dialog, std::move(closed)));
}

QCoro::Task<bool> showAppUpdateInstallDialog(QWidget *context, AppUpdateCoordinator *coordinator) {
  auto *dialog = new kit::Dialog(context);
  dialog->setObjectName(QStringLiteral("app-update-install-dialog"));
  dialog->setTitle(QStringLiteral("安装更新"));
  dialog->setMessage(QStringLiteral("更新已下载。安装将结束当前任务和通话并重启应用，未保存的内容可能丢失。"));
  addNotes(dialog, coordinator);
  dialog->addAction(QStringLiteral("稍后"), QStringLiteral("app-update-install-later"), QDialog::Rejected);
  addBrowserButton(dialog, QStringLiteral("app-update-install-browser"), coordinator);
  dialog->addAction(QStringLiteral("安装更新"), QStringLiteral("app-update-install-now"), kInstallChoice,
                    QStringLiteral("filled"));
  const int code = co_await kit::DialogHost::exec(dialog);
  // Any code other than 2 means no: "稍后" gives Rejected (0) and so false.
  co_return code == kInstallChoice;
}

QCoro::Task<bool> showAppUpdateFailureDialog(QWidget *context, AppUpdateCoordinator *coordinator) {
  auto *dialog = new kit::Dialog(context);
  dialog->setObjectName(QStringLiteral("app-update-failure-dialog"));
  dialog->setTitle(QStringLiteral("更新未完成"));
  dialog->setMessage(QStringLiteral("更新未能完成，当前版本仍可使用。重试将结束当前任务和通话并重启安装，未保存的内容可能丢失；"
                                    "也可使用浏览器下载安装。"));
  dialog->addAction(QStringLiteral("稍后"), QStringLiteral("app-update-failure-later"), QDialog::Rejected);
  addBrowserButton(dialog, QStringLiteral("app-update-failure-browser"), coordinator);
  dialog->addAction(kit::texts::retry(), QStringLiteral("app-update-failure-retry"), kRetryChoice,
                    QStringLiteral("filled"));
  const int code = co_await kit::DialogHost::exec(dialog);
  co_return code == kRetryChoice;
}

}  // namespace veltro::update::update_ui
