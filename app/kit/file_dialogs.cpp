/*
 * Builds file dialogs that start in the folder last used for their purpose, and runs them.
 * makeFileDialog turns a request into a configured dialog and ties the saving of the folder to its
 * acceptance; chooseFiles awaits the result, while chooseFilesNow blocks until the dialog ends.
 * The preferences hold the state that outlives a dialog, one folder per purpose key.
 */
#include "kit/file_dialogs.h"

#include "foundation/store/preferences.h"
#include "kit/one_shot.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

namespace {

// Purpose "share-save" gives "file_dialog_folder.share-save"; requests without a purpose share one
// key. With another prefix, folders already stored would not be found.
QString folderKey(const QString &purpose) {
  return QStringLiteral("file_dialog_folder.") + (purpose.isEmpty() ? QStringLiteral("general") : purpose);
}

QString documentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QDir(documents).exists()) return documents;
  return QDir::homePath();
}

}  // namespace

QString fileDialogFolder(const QString &purpose) {
  const QString last = store::Preferences::instance().text(folderKey(purpose));
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return documentsFolder();
}

void rememberFileDialogFolder(const QString &purpose, const QString &chosen) {
  if (chosen.isEmpty()) return;
  const QFileInfo info(chosen);
  // A file, even one not written yet, counts by its parent: /tmp/out/a.txt stores /tmp/out.
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  if (folder.isEmpty()) return;
  store::Preferences::instance().setText(folderKey(purpose), folder);
}

QFileDialog *makeFileDialog(QWidget *parent, const FileDialogRequest &request) {
  auto *dialog = new QFileDialog(parent, request.title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (!request.objectName.isEmpty()) dialog->setObjectName(request.objectName);
  dialog->setAcceptMode(request.accept);
  // A save may name a file that does not exist yet, so the requested mode gives way to AnyFile.
  dialog->setFileMode(request.accept == QFileDialog::AcceptSave ? QFileDialog::AnyFile : request.mode);
  if (request.mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
  // Merged with the options already set, so that ShowDirsOnly survives.
  dialog->setOptions(dialog->options() | request.options);
  if (!request.nameFilter.isEmpty()) dialog->setNameFilter(request.nameFilter);
  dialog->setDirectory(fileDialogFolder(request.purpose));
  // Comes after setDirectory, so that a bare name is taken in the start folder.
  if (!request.proposedName.isEmpty()) dialog->selectFile(request.proposedName);
  // The program's own words over Qt's translation (查找范围, 文件名称), as in every other form.
  dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("位置"));
  dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名"));
  dialog->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型"));
  QString accept = request.acceptLabel;
  if (accept.isEmpty()) {
    accept = request.accept == QFileDialog::AcceptSave ? kit::texts::save()
             : request.mode == QFileDialog::Directory  ? kit::texts::choose()
                                                       : kit::texts::open();
  }
  dialog->setLabelText(QFileDialog::Accept, accept);
  dialog->setLabelText(QFileDialog::Reject, kit::texts::cancel());
  // Copied because the request is only a reference and may be gone by the time the dialog is
  // accepted.
  const QString purpose = request.purpose;
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, purpose] {
    const QStringList chosen = dialog->selectedFiles();
    if (!chosen.isEmpty()) rememberFileDialogFolder(purpose, chosen.first());
  });
  return dialog;
}

QCoro::Task<QStringList> chooseFiles(QWidget *parent, FileDialogRequest request) {
  QFileDialog *dialog = makeFileDialog(parent, request);
  // The choice is read when it is made: the dialog deletes itself once closed.
  OneShot<QStringList> chosen;
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] { chosen.complete(dialog->selectedFiles()); });
  QObject::connect(dialog, &QDialog::rejected, dialog, [chosen] { chosen.complete({}); });
  // Deleting the parent takes the open dialog along with neither accepted nor rejected, and the
  // waiting coroutine must still resume.
  QObject::connect(dialog, &QObject::destroyed, [chosen] { chosen.complete({}); });
  dialog->open();
  co_return co_await chosen;
}

QStringList chooseFilesNow(QWidget *parent, const FileDialogRequest &request) {
  QPointer<QFileDialog> dialog = makeFileDialog(parent, request);
  QStringList chosen;
  QObject::connect(dialog, &QDialog::accepted, dialog, [&chosen, dialog] { chosen = dialog->selectedFiles(); });
  // With WA_DeleteOnClose set, exec deletes the dialog before it returns, so the handler above has
  // to copy the choice while the dialog still exists.
  dialog->exec();
  return chosen;
}

}  // namespace veltro::kit
