/*
 * Keeps a process-wide list of bound drop handlers and routes each "dropPaths" call of the host to
 * one of them. The call is answered at once, while a detached coroutine picks the handler, reads
 * the paths into a batch and delivers it. The first binding chooses the messengers, installs the
 * channel handler and enables drops on the host; the unbinding that empties the list undoes this.
 * The registry has no lock, so binding, unbinding and host calls belong on one thread.
 */
#include "files/providers/enterprise_import_drop.h"

#include "channels/method_channel.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"

#include <QDir>
#include <QFileInfo>

VELTRO_DECLARE_LOG_AREA(lcImportDrop)
VELTRO_LOG_AREA(lcImportDrop, "ImportDrop")

namespace veltro::files {

namespace {

const QString kChannel = QStringLiteral("veltro/enterprise_import_drop");

struct Handler {
  quint64 id = 0;
  ImportDropAccept canAccept;
  ImportDropReceiver onDrop;
};

// The bound handlers of the process, oldest first, and where the channel's calls go.
struct DropRegistry {
  QList<Handler> handlers;
  // Ids are handed out once and not reused, so an old unbind operation cannot remove a later
  // handler.
  quint64 nextId = 1;
  std::shared_ptr<platform::BinaryMessenger> calls;
  std::shared_ptr<platform::BinaryMessenger> callbacks;
};

DropRegistry &registry() {
  static DropRegistry r;
  return r;
}

QCoro::Task<> setHostEnabled(std::shared_ptr<platform::BinaryMessenger> calls, bool enabled) {
  try {
    co_await platform::MethodChannel(kChannel, std::move(calls)).invokeMethod(QStringLiteral("setEnabled"), platform::ChannelValue(enabled));
  } catch (const std::exception &e) {
    // A host without drops (tests, other platforms): the pages still work with their pickers.
    qCDebug(lcImportDrop) << "setEnabled not answered:" << e.what();
  }
}

QCoro::Task<> deliver(QStringList paths) {
  // The newest handler that accepts now; it must still accept once the files are read.
  std::optional<Handler> target;
  for (auto it = registry().handlers.crbegin(); it != registry().handlers.crend(); ++it) {
    if (it->canAccept && it->canAccept()) {
      // Copied rather than referenced, because a page may bind or unbind while the files are read
      // and so change the list.
      target = *it;
      break;
    }
  }
  if (!target) co_return;
  EnterpriseImportBatch batch = co_await readEnterpriseImportBatch(paths);
  // The copy could still be called after its page has unbound, so the registry is asked by id
  // before the handler's own test runs again.
  const bool stillBound = std::any_of(registry().handlers.cbegin(), registry().handlers.cend(),
                                      [id = target->id](const Handler &h) { return h.id == id; });
  if (!stillBound || !target->canAccept()) co_return;
  target->onDrop(std::move(batch));
}

void installChannel() {
  DropRegistry &r = registry();
  platform::MethodChannel(kChannel, r.callbacks).setMethodCallHandler([](const platform::MethodCall &call) -> platform::MethodResult {
    if (call.method != u"dropPaths") return platform::MethodResult::notImplemented();
    QStringList paths;
    if (call.arguments.isList()) {
      // Entries that are not text are dropped; if none is left, nothing is read but the host still
      // gets a success.
      for (const platform::ChannelValue &value : call.arguments.toList()) {
        if (value.isString()) paths << value.toString();
      }
    }
    if (!paths.isEmpty()) async::runDetached(lcImportDrop, deliver(paths));
    return platform::MethodResult::success();
  });
}

}  // namespace

QCoro::Task<EnterpriseImportBatch> readEnterpriseImportBatch(QStringList paths) {
  EnterpriseImportBatch batch;
  qint64 total = 0;
  const QString kBeyondBatch = QStringLiteral("：超过一次导入容量，请单独选择较小批次");
  // Captures the running totals by reference, so each call judges the room left at that moment:
  // with 99 files taken one more can fit, with 100 none.
  const auto fits = [&batch, &total](qint64 size) {
    return batch.files.size() < kImportMaxFiles && total + size <= kImportMaxTotalBytes;
  };
  const auto take = [&batch, &total, &fits, &kBeyondBatch](GovernmentImportFile file, const QString &shown) {
    // A refused file is only listed; it uses up neither the file count nor the byte total.
    if (file.refusal) {
      batch.skipped << shown + (QFileInfo(file.path).isReadable() ? QStringLiteral("：文件不可读取")
                                                                  : QStringLiteral("：读取失败，请检查文件是否存在及访问权限"));
      return;
    }
    if (!fits(file.size)) {
      batch.skipped << shown + kBeyondBatch;
      return;
    }
    total += file.size;
    batch.files << std::move(file);
  };
  for (const QString &path : paths) {
    const QFileInfo info(path);
    // Failures name the dropped item only, as the folder's own lines do.
    const QString name = info.isDir() ? QDir(info.absoluteFilePath()).dirName() : info.fileName();
    // A full batch reads nothing more.
    if (batch.files.size() >= kImportMaxFiles || total >= kImportMaxTotalBytes) {
      batch.skipped << name + kBeyondBatch;
      continue;
    }
    if (info.isDir()) {
      QStringList failures;
      QList<GovernmentImportFile> files;
      // Only the room the batch has left is read.
      const ImportRoom room{kImportMaxFiles - static_cast<int>(batch.files.size()), kImportMaxTotalBytes - total};
      try {
        files = co_await readGovernmentImportFolder(path, [&failures](const QString &line) { failures << line; }, room);
      } catch (...) {
        // Lines gathered before the failure are dropped, and this single line stands for the whole
        // folder.
        batch.skipped << name + QStringLiteral("：文件夹未导入，请检查访问权限及文件大小");
        continue;
      }
      batch.skipped << failures;
      for (GovernmentImportFile &file : files) {
        // Copied first, because the move on the next line may empty the file's own path.
        const QString shown = file.relativePath;
        take(std::move(file), shown);
      }
    } else if (!info.exists() || !info.isFile()) {
      // Gone, a broken link or a device.
      batch.skipped << name + QStringLiteral("：文件不可读取");
    } else if (info.size() > kImportMaxFileBytes) {
      // Refused before a byte is read.
      batch.skipped << name + QStringLiteral("：超过导入容量，请单独选择较小批次");
    } else if (!fits(info.size())) {
      batch.skipped << name + kBeyondBatch;
    } else {
      // The size was tested above, but take tests the limit again with the size the reader
      // reports.
      const QList<GovernmentImportFile> read = co_await readPickedImportFiles({path});
      for (GovernmentImportFile file : read) take(std::move(file), name);
    }
  }
  co_return batch;
}

QCoro::Task<ImportDropUnbind> bindEnterpriseImportDrop(ImportDropAccept canAccept, ImportDropReceiver onDrop,
                                                      std::shared_ptr<platform::BinaryMessenger> calls,
                                                      std::shared_ptr<platform::BinaryMessenger> callbacks) {
  DropRegistry &r = registry();
  const bool first = r.handlers.isEmpty();
  // Messengers passed by later bindings are ignored while any handler is bound.
  if (first) {
    r.calls = calls ? std::move(calls) : platform::BinaryMessenger::instancePtr();
    r.callbacks = callbacks ? std::move(callbacks) : platform::applicationCallbackMessenger();
    installChannel();
  }
  const quint64 id = r.nextId++;
  // Listed before the wait below, so a drop that arrives meanwhile finds the handler, and a second
  // binding does not take itself for the first.
  r.handlers << Handler{id, std::move(canAccept), std::move(onDrop)};
  if (first) co_await setHostEnabled(r.calls, true);
  // The closure holds only the id. Calling it twice is harmless to other handlers: the second call
  // removes nothing and returns before touching the host.
  co_return [id] {
    DropRegistry &reg = registry();
    const qsizetype before = reg.handlers.size();
    reg.handlers.erase(std::remove_if(reg.handlers.begin(), reg.handlers.end(), [id](const Handler &h) { return h.id == id; }),
                       reg.handlers.end());
    if (reg.handlers.size() == before || !reg.handlers.isEmpty()) return;
    platform::MethodChannel(kChannel, reg.callbacks).setMethodCallHandler(nullptr);
    async::runDetached(lcImportDrop, setHostEnabled(reg.calls, false));
  };
}

}  // namespace veltro::files
