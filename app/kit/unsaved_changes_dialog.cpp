/*
 * Asks what to do with unsaved changes and hooks editing dialogs up to the activity registry.
 * askUnsavedChanges suspends until its dialog closes and turns the result code into a choice;
 * registerUnsavedDialog hands the registry two callbacks, one to test for unsaved input and one to
 * discard it.
 */
#include "kit/unsaved_changes_dialog.h"

#include "kit/dialog.h"
#include "kit/dialog_host.h"

#include <QDialog>
#include <QPointer>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

namespace {

// Kept apart from QDialog::Rejected (0) and QDialog::Accepted (1), so an ordinary close falls
// through to KeepEditing.
constexpr int kDiscardCode = 2;
constexpr int kSaveCode = 3;

}  // namespace

QCoro::Task<ActivityRegistry::UnsavedChoice> askUnsavedChanges(QWidget *parent, bool canSaveDraft, QString name) {
  using Choice = ActivityRegistry::UnsavedChoice;
  if (!parent) co_return Choice::KeepEditing;
  auto *dialog = new Dialog(parent);
  dialog->setObjectName(name + QStringLiteral("-dialog"));
  dialog->setTitle(QStringLiteral("修改尚未保存"));
  dialog->addAction(kit::texts::keepEditing(), name + QStringLiteral("-continue"), QDialog::Rejected);
  dialog->addAction(kit::texts::discardChanges(), name + QStringLiteral("-discard"), kDiscardCode);
  if (canSaveDraft) {
    dialog->addAction(kit::texts::saveDraft(), name + QStringLiteral("-save"), kSaveCode, QStringLiteral("filled"));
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
  // The guard is tested first, so changed is not called once the dialog is hidden or gone.
  input.unsaved = [guard, changed] { return guard && guard->isVisible() && changed(); };
  input.discard = [guard] {
    if (auto *asking = qobject_cast<Dialog *>(guard.data())) asking->discardUnsaved();
    else if (guard) guard->reject();
  };
  registry.registerUnsaved(dialog, std::move(input));
  // By the time destroyed is emitted the pointer is no longer a usable QDialog; it serves here
  // just as the key of the registration.
  QObject::connect(dialog, &QObject::destroyed, &registry, [&registry, dialog] { registry.unregisterUnsaved(dialog); });
}

}  // namespace veltro::kit
