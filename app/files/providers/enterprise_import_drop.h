#pragma once
// Files and folders dropped on the window, for the pages that import them. The host offers drops on
// the channel "veltro/enterprise_import_drop" only while the application asks for them ("setEnabled");
// pages bind a handler (an acceptance test and a receiver) and get back the unbind operation. The
// newest bound handler whose test holds gets the batch read from the dropped paths, provided its test
// still holds once the files are read. The first binding enables drops, the last unbinding disables them.

#include "files/utils/government_import.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::platform {
class BinaryMessenger;
}

namespace veltro::files {

// The files to import and a text for every path that was not imported.
struct EnterpriseImportBatch {
  QList<GovernmentImportFile> files;
  QStringList skipped;
};

// Reads dropped or picked paths into a batch within the import limits (100 files, 96 MiB, 64 MiB a
// file): a folder as its files below it, a file alone; what does not fit or cannot be read is listed
// in `skipped` ("…：超过一次导入容量，请单独选择较小批次", "…：读取失败，请检查文件是否存在及访问权限",
// "…：文件不可读取", "…：文件夹未导入，请检查访问权限及文件大小").
[[nodiscard]] QCoro::Task<EnterpriseImportBatch> readEnterpriseImportBatch(QStringList paths);

using ImportDropAccept = std::function<bool()>;
using ImportDropReceiver = std::function<void(EnterpriseImportBatch batch)>;
using ImportDropUnbind = std::function<void()>;

// `calls` reaches the host (the process-wide messenger when null), `callbacks` is where the host's
// "dropPaths" calls arrive (the application's callback messenger when null).
[[nodiscard]] QCoro::Task<ImportDropUnbind> bindEnterpriseImportDrop(
    ImportDropAccept canAccept, ImportDropReceiver onDrop, std::shared_ptr<platform::BinaryMessenger> calls = {},
    std::shared_ptr<platform::BinaryMessenger> callbacks = {});

}  // namespace veltro::files
