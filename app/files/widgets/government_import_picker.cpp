/*
 * Turns a choice of paths into import entries. Both pickers get their paths from
 * chooseImportPaths, which asks the replaceable chooser if one is set and otherwise opens the
 * dialogs. The import picker then awaits the reading of the folder or files, while the upload
 * picker notes just name, size and absolute path.
 */
#include "files/widgets/government_import_picker.h"

#include "kit/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include "foundation/text/shared_texts.h"

namespace veltro::files {

namespace {

// Built on first use, so setting a chooser does not depend on the order of static initialisation;
// an empty function means the dialogs.
ImportPathChooser &chooser() {
  static ImportPathChooser c;
  return c;
}

QStringList chooseWithDialogs(QWidget *parent, bool folder, const QStringList &extensions) {
  if (folder) {
    // mid(0, 1) keeps at most one folder and leaves a cancelled, empty answer empty.
    return kit::chooseFilesNow(parent, {.title = QStringLiteral("一次性导入文件夹"),
                                        .purpose = QStringLiteral("import"),
                                        .mode = QFileDialog::Directory})
        .mid(0, 1);
  }
  // Extensions come without a dot: {"pdf", "txt"} gives "资料 (*.pdf *.txt)", and an empty list
  // leaves the filter empty.
  QString filter;
  if (!extensions.isEmpty()) {
    QStringList patterns;
    for (const QString &extension : extensions) patterns << QStringLiteral("*.") + extension;
    filter = QStringLiteral("资料 (%1)").arg(patterns.join(QLatin1Char(' ')));
  }
  return kit::chooseFilesNow(parent, {.title = kit::texts::addFile(),
                                      .purpose = QStringLiteral("import"),
                                      .mode = QFileDialog::ExistingFiles,
                                      .nameFilter = filter});
}

}  // namespace

void setImportPathChooser(ImportPathChooser c) { chooser() = std::move(c); }

QStringList chooseImportPaths(QWidget *parent, bool folder, const QStringList &extensions) {
  return chooser() ? chooser()(parent, folder, extensions) : chooseWithDialogs(parent, folder, extensions);
}

QCoro::Task<QList<GovernmentImportFile>> pickGovernmentImportFiles(QWidget *parent, bool folder, ImportFailureReport onFailure,
                                                                   QStringList extensions) {
  const QStringList paths = chooseImportPaths(parent, folder, extensions);
  if (paths.isEmpty()) co_return {};
  if (folder) {
    // Thrown inside the coroutine, so the caller meets the exception when it awaits the task.
    if (!QFileInfo(paths.first()).isDir()) {
      throw FieldCaptureException(QStringLiteral("无法读取此文件夹，请在文件管理器中选择可访问目录或改为导入文件"));
    }
    co_return co_await readGovernmentImportFolder(paths.first(), std::move(onFailure));
  }
  co_return co_await readPickedImportFiles(paths);
}

QList<GovernmentImportFile> pickUploadFiles(QWidget *parent, const QStringList &extensions) {
  QList<GovernmentImportFile> files;
  for (const QString &path : chooseImportPaths(parent, false, extensions)) {
    const QFileInfo info(path);
    files.append(GovernmentImportFile{info.fileName(), info.size(), {}, info.fileName(), info.absoluteFilePath(), std::nullopt});
  }
  return files;
}

}  // namespace veltro::files
