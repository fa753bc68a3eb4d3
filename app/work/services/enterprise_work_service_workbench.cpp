// The workbench of EnterpriseWorkService: the shared load, the cache and the persisted snapshot.

#include "foundation/async/guarded.h"
#include "foundation/text/date_time.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_service.h"
#include "work/services/work_log.h"

#include <QDir>
#include <QFileInfo>
#include <typeinfo>

namespace veltro::work {

namespace {

// {"savedAt": local wall time, "data": the document}, written without copying the document.
QByteArray encodeSnapshot(const QDateTime &nowUtc, const Json &data) {
  QByteArray text;
  const QByteArray document = json::dumpCompact(data);
  text.reserve(document.size() + 64);
  text += R"({"savedAt":")";
  text += time::toIsoLocal(nowUtc.toLocalTime()).toUtf8();
  text += R"(","data":)";
  text += document;
  text += '}';
  return text;
}

QString typeNameOf(const std::exception &error) {
  if (dynamic_cast<const json::ParseError *>(&error) != nullptr) return QStringLiteral("FormatException");
  if (dynamic_cast<const api::ApiTypeError *>(&error) != nullptr) return QStringLiteral("TypeError");
  return QString::fromLatin1(typeid(error).name());
}

// Snapshot files of every identity, with their age.
QFileInfoList snapshotFiles() {
  const store::SnapshotStore store{QString::fromLatin1(EnterpriseWorkService::kSnapshotFolder)};
  return QDir(store.directory()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

bool expiredFile(const QFileInfo &file, const QDateTime &nowUtc) {
  return file.lastModified().toUTC().secsTo(nowUtc) > EnterpriseWorkService::kSnapshotMaxAgeSeconds;
}

}  // namespace

// Results are handed back as fresh copies: co_return may move from an lvalue it is given, and the
// cached workbench must stay.

QCoro::Task<EnterpriseWorkbench> EnterpriseWorkService::loadWorkbench() {
  return _loadWorkbench(true);
}

QCoro::Task<EnterpriseWorkbench> EnterpriseWorkService::_loadWorkbench(bool repeat) {
  if (m_inFlightLoad) return m_inFlightLoad->task.result();
  if (repeat && m_workbenchReuse.count() > 0 && m_cachedWorkbench && !m_disposed &&
      m_clock->monotonicMs() - m_cachedAtMs < m_workbenchReuse.count()) {
    return [](EnterpriseWorkbench cached) -> QCoro::Task<EnterpriseWorkbench> { co_return cached; }(*m_cachedWorkbench);
  }
  const quint64 loadId = ++m_loadCounter;
  async::SharedTask<EnterpriseWorkbench> load(_runLoad(repeat, m_generation, loadId));
  // A load that ended at once (refused before sending) is nobody's to join.
  if (!load.isDone()) m_inFlightLoad = InFlightLoad{loadId, load};
  return load.result();
}

QCoro::Task<EnterpriseWorkbench> EnterpriseWorkService::_runLoad(bool repeat, quint64 generation, quint64 loadId) {
  const auto life = m_life.guard();
  Json data;
  try {
    data = co_await _request(QStringLiteral("workbench"));
  } catch (...) {
    if (life && m_inFlightLoad && m_inFlightLoad->id == loadId) m_inFlightLoad.reset();
    throw;
  }
  // The service is gone: its callers still get what was loaded.
  if (!life) co_return EnterpriseWorkbench::adopt(std::move(data));
  if (m_inFlightLoad && m_inFlightLoad->id == loadId) m_inFlightLoad.reset();

  if (m_generation != generation && !m_disposed) {
    // A write or an invalidation overtook this load: its answer may predate the change.
    if (repeat) co_return co_await _loadWorkbench(false);
    throw EnterpriseWorkException(QString::fromUtf16(kOvertakenText), 409);
  }
  // Nothing new: the very cached object, so pages that compare objects see no change.
  const EnterpriseWorkbench result = (m_cachedWorkbench && m_cachedWorkbench->sameContent(data))
                                         ? *m_cachedWorkbench
                                         : EnterpriseWorkbench::adopt(std::move(data));
  if (m_generation == generation) {
    m_cachedWorkbench = result;
    m_cachedAtMs = m_clock->monotonicMs();
    _persistSnapshot(result);
  }
  co_return result;
}

void EnterpriseWorkService::enqueueSnapshotStep(std::function<void()> step) {
  async::runDetached(m_snapshotWrites.run([step = std::move(step)]() -> QCoro::Task<> {
                       step();
                       co_return;
                     }),
                     [](std::exception_ptr) {});
}

void EnterpriseWorkService::_persistSnapshot(const EnterpriseWorkbench &workbench) {
  const quint64 generation = m_generation;
  const auto life = m_life.guard();
  QByteArray text = encodeSnapshot(nowUtc(), workbench.data());
  if (text.size() > kMaxSnapshotBytes) {
    // Too large to keep: the older snapshot must not stand in for this workbench either.
    qCDebug(lcWork) << "Workbench snapshot too large:" << text.size();
    enqueueSnapshotStep([this, life, generation] {
      if (!life || m_disposed || m_generation != generation) return;
      if (!m_snapshots.remove(m_snapshotKey)) qCDebug(lcWork) << "Workbench snapshot clear unavailable: FileSystemException";
    });
    return;
  }
  enqueueSnapshotStep([this, life, generation, text = std::move(text)] {
    if (!life || m_disposed || m_generation != generation) return;
    if (!m_snapshots.write(m_snapshotKey, text)) qCDebug(lcWork) << "Workbench snapshot write unavailable: FileSystemException";
  });
}

void EnterpriseWorkService::_removeSnapshot() {
  m_restoring.reset();
  // Works on copies: a removal queued before the service went away still runs.
  store::SnapshotStore snapshots = m_snapshots;
  const QString key = m_snapshotKey;
  enqueueSnapshotStep([snapshots, key]() mutable {
    if (!snapshots.remove(key)) qCDebug(lcWork) << "Workbench snapshot clear unavailable: FileSystemException";
  });
}

QCoro::Task<> EnterpriseWorkService::snapshotWritesSettled() {
  co_await m_snapshotWrites.run([]() -> QCoro::Task<> { co_return; });
}

QCoro::Task<std::optional<EnterpriseWorkbench>> EnterpriseWorkService::restoreCachedWorkbench() {
  if (m_cachedWorkbench || m_disposed) co_return std::optional<EnterpriseWorkbench>(m_cachedWorkbench);
  if (!m_restoring) m_restoring.emplace(_restoreSnapshot());
  const async::SharedTask<std::optional<EnterpriseWorkbench>> restoring = *m_restoring;
  co_return co_await restoring.result();
}

QCoro::Task<std::optional<EnterpriseWorkbench>> EnterpriseWorkService::_restoreSnapshot() {
  const auto life = m_life.guard();
  const quint64 generation = m_generation;
  // Behind every queued write and removal, so that none of them changes the snapshot under us.
  co_await snapshotWritesSettled();
  if (!life) co_return std::nullopt;
  try {
    const std::optional<QByteArray> text = m_snapshots.read(m_snapshotKey);
    if (!text || m_disposed || m_generation != generation) co_return std::optional<EnterpriseWorkbench>(m_cachedWorkbench);
    std::optional<Json> data = readSnapshot(*text, nowUtc());
    if (!data) {
      m_snapshots.remove(m_snapshotKey);
      co_return std::optional<EnterpriseWorkbench>(m_cachedWorkbench);
    }
    // A workbench loaded meanwhile wins over the snapshot.
    if (!m_cachedWorkbench) m_cachedWorkbench = EnterpriseWorkbench::adopt(std::move(*data));
  } catch (const std::exception &error) {
    qCDebug(lcWork).noquote() << "Workbench snapshot unavailable: " + typeNameOf(error);
  }
  co_return std::optional<EnterpriseWorkbench>(m_cachedWorkbench);
}

std::optional<Json> EnterpriseWorkService::readSnapshot(const QByteArray &text, const QDateTime &nowUtc) {
  Json record = json::parse(QByteArrayView(text));
  if (!record.is_object()) throw api::ApiTypeError("workbench snapshot: not an object");
  const std::optional<QString> savedAtText = textForm(json::find(record, "savedAt"));
  const std::optional<QDateTime> savedAt = savedAtText ? time::parseIsoLenient(*savedAtText) : std::nullopt;
  // Undated or older than 7 days (a time in the future is accepted).
  if (!savedAt || savedAt->msecsTo(nowUtc) > kSnapshotMaxAgeSeconds * 1000) return std::nullopt;
  auto data = record.find("data");
  if (data == record.end() || !data->is_object()) throw api::ApiTypeError("workbench snapshot: data is not an object");
  return std::move(*data);
}

void EnterpriseWorkService::pruneOtherSnapshots() {
  const QString own = QFileInfo(m_snapshots.filePath(m_snapshotKey)).fileName();
  for (const QFileInfo &file : snapshotFiles()) {
    if (file.fileName() != own) QFile::remove(file.absoluteFilePath());
  }
}

void EnterpriseWorkService::pruneExpiredSnapshots(const QDateTime &nowUtc) {
  for (const QFileInfo &file : snapshotFiles()) {
    if (expiredFile(file, nowUtc)) QFile::remove(file.absoluteFilePath());
  }
}

void EnterpriseWorkService::removeAllSnapshots() {
  store::SnapshotStore(QString::fromLatin1(kSnapshotFolder)).removeAll();
}

}  // namespace veltro::work
