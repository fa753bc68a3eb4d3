#pragma once
// Picking files or one folder for an import: the folder chooser "一次性导入文件夹" (every file below
// it, read within the import limits, the files beyond reported to `onFailure`) or the picker for
// several files (each file on its own).

#include "files/utils/government_import.h"

#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace veltro::files {

// Answers the chosen paths (one folder when `folder`), empty when cancelled; tests replace it.
using ImportPathChooser = std::function<QStringList(QWidget *parent, bool folder, const QStringList &extensions)>;
void setImportPathChooser(ImportPathChooser chooser);
// The chosen paths, through the chooser set above or the system's dialogs; nothing is read.
[[nodiscard]] QStringList chooseImportPaths(QWidget *parent, bool folder, const QStringList &extensions = {});

// A cancelled choice gives an empty list; a folder that does not exist fails with
// FieldCaptureException "无法读取此文件夹，请在文件管理器中选择可访问目录或改为导入文件".
[[nodiscard]] QCoro::Task<QList<GovernmentImportFile>> pickGovernmentImportFiles(QWidget *parent, bool folder,
                                                                                 ImportFailureReport onFailure = {},
                                                                                 QStringList extensions = {});

// Files picked for the upload queue: named by path and left unread, since the upload streams them
// from disk; no import limit applies to them.
[[nodiscard]] QList<GovernmentImportFile> pickUploadFiles(QWidget *parent, const QStringList &extensions);

}  // namespace veltro::files
