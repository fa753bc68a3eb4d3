#include "kit/unsaved_changes_dialog.h"

#include "kit/dialog.h"
#include "kit/dialog_host.h"

#include <QDialog>
#include <QPointer>

namespace veltro::kit {

namespace {

constexpr int kDiscardCode = 2;
constexpr int kSaveCode = 3;

}  // namespace

QCoro::Task<ActivityRegistry::UnsavedChoice> askUnsavedChanges(QWidget *parent, bool canSaveDraft, QString name) {
  using Choice = ActivityRegistry::UnsavedChoice;
  if (!parent) co_return Choice::KeepEditing;
  auto *dialog = new Dialog(parent);
  dialog->setObjectName(name + QStringLiteral("-dialog"));
  dialog->setTitle(QStringLiteral("修改尚未保存"));
  dialog->addAction(QStringLiteral("继续编辑"), name + QStringLiteral("-continue"), QDialog::Rejected);
  dialog->addAction(QStringLiteral("放弃修改"), name + QStringLiteral("-discard"), kDiscardCode);
  if (canSaveDraft) {
    dialog->addAction(QStringLiteral("保存草稿"), name + QStringLiteral("-save"), kSaveCode, QStringLiteral("filled"));
  }
  const int code = co_await DialogHost::exec(dialog);
  if (code == kDiscardCode) co_return Choice::Discard;
  if (code == kSaveCode) co_return Choice::SaveDraft;
  co_return Choice::KeepEditing;
}

void registerUnsavedDialog(QDialog *dialog, std::function<bool()> changed, ActivityRegistry &registry) {
  if (!dialog || !changed) return;
  const QPointer<QDialog> guard(dialog);
  ActivityRegistry::UnsavedInput input;
  input.unsaved = [guard, changed] { return guard && guard->isVisible() && changed(); };
  input.discard = [guard] {
    if (auto *asking = qobject_cast<Dialog *>(guard.data())) asking->discardUnsaved();
    else if (guard) guard->reject();
  };
  registry.registerUnsaved(dialog, std::move(input));
  QObject::connect(dialog, &QObject::destroyed, &registry, [&registry, dialog] { registry.unregisterUnsaved(dialog); });
}

}  // namespace veltro::kit
