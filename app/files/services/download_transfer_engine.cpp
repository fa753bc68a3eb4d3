// The working half of the download transfer service: download, the pump with its two slots and
// speed sampler, one run of a transfer (range resume, answer checks, hashing while streaming),
// pause, resume, saved copies of preview files, the forced close for an update and dispose.

#include "files/services/download_transfer_service.h"
#include "files/services/download_transfer_disk.h"
#include "files/services/download_transfer_live.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrlQuery>
#include <coroutine>
#include <deque>
#include <filesystem>

#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/async/shared_task.h"
#include "foundation/crypto/crypto.h"
#include "foundation/crypto/uuid.h"
#include "api/api_service.h"
#include "files/services/authenticated_download_file_name.h"
#include "files/services/files_api.h"
#include "files/services/local_office_document_validation.h"

namespace veltro::files {

namespace {

Q_LOGGING_CATEGORY(lcEngine, "veltro.files.transfers.engine")

constexpr qint64 kSampleWindowUs = 1'000'000;
// The longest stretch of writing and hashing between two turns of the event loop.
constexpr qint64 kBusyTurnMs = 4;

QString changedText() { return QString::fromUtf16(DownloadTransferService::kSessionChangedText); }
// Ends a call that belongs to another identity or whose binding was replaced while it waited.
[[noreturn]] void failChanged() { throw DownloadTransferError(changedText()); }

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

// The first match wins. A header that is present but empty gives an empty value, which differs
// from std::nullopt.
std::optional<QByteArray> firstHeader(const net::HttpHeaders &headers, QByteArrayView name) {
  for (const auto &[key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

// The part of a content type before ";", trimmed and in lower case.
QString mimeOf(QByteArrayView contentType) {
  const qsizetype semicolon = contentType.indexOf(';');
  return QString::fromLatin1(semicolon < 0 ? contentType : contentType.first(semicolon)).trimmed().toLower();
}

// Keeps the dot: "A.PDF" gives ".pdf", while "README" and ".env" give an empty text.
QString extensionOf(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot <= 0 ? QString() : name.mid(dot).toLower();
}

// Replaces the target where the platform allows it (QFile::rename refuses to).
bool replaceFile(const QString &from, const QString &to) {
  std::error_code error;
  // From UTF-16, so that the name does not depend on the process's locale.
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                          error);
  return !error;
}

// A file that is still in use stays on disk without an error here; other failures are thrown with
// the system's text.
void removeFileInUse(const QString &path) {
  const QString failure = transferdisk::removeFileInUse(path);
  if (!failure.isEmpty()) throw DownloadTransferError(QStringLiteral("文件删除失败：") + failure);
}

// Errors after which the partial file is still good for a range request: no answer at all (socket,
// time-out, cancellation, protocol) or an answer refused for a status other than 416.
bool keepsPartialFile(const std::exception_ptr &error) {
  // HTTP 503 keeps the partial file for the next range request. A failed size check, a refused
  // range answer or a failed document check has no such status and gives up the bytes, because
  // appending to them could only repeat the failure.
  try {
    std::rethrow_exception(error);
  } catch (const net::HttpError &) {
    return true;
  } catch (const DownloadTransferError &e) {
    return e.status().has_value() && *e.status() != 416;
  } catch (...) {
  }
  return false;
}

// Connection errors have no status, so the record then shows the general failure text.
std::optional<int> statusOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const DownloadTransferError &e) {
    return e.status();
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

// The coroutine holds its own reference to the completion, so a caller goes on waiting for the
// right one even when resume() puts a new completion into the Live entry. A completion that is
// already done does not suspend; otherwise the handle joins the waiters.
QCoro::Task<DownloadTransferTask> DownloadTransferService::awaitCompletion(std::shared_ptr<Completion> completion) {
  struct Awaiter {
    std::shared_ptr<Completion> completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> handle) { completion->waiters.push_back(handle); }
    void await_resume() const noexcept {}
  };
  co_await Awaiter{completion};
  if (completion->error) std::rethrow_exception(completion->error);
  DownloadTransferTask copy = *completion->value;
  co_return copy;
}

// ---- Service life ---------------------------------------------------------------------------

DownloadTransferService::DownloadTransferService(Folders folders, ActivityRegistry *activity, QObject *parent)
    : QObject(parent),
      m_folders(std::move(folders)),
      m_activity(activity ? activity : &ActivityRegistry::instance()),
      m_writes(std::make_shared<Writes>()) {
  stopDiskWork();
  m_monotonic.start();
  m_sampler.setInterval(kSampleInterval);
  connect(&m_sampler, &QTimer::timeout, this, [this] { sample(); });
  // The callbacks capture `this`, so dispose() has to unregister them before the service goes
  // away.
  m_activity->registerOwner(this, ActivityRegistry::Callbacks{
                                      .busy = [this] { return activeCount() > 0; },
                                      .reasons = [] { return QStringList{QStringLiteral("file.download")}; },
                                      .forcePrepare = [this] { return prepareForUpdate(); },
                                  });
}

DownloadTransferService::~DownloadTransferService() {
  dispose();
}

void DownloadTransferService::dispose() {
  // Makes a second call harmless, as when an owner disposes the service and the destructor runs
  // afterwards.
  if (m_disposed) return;
  m_activity->unregisterOwner(this);
  m_sampler.stop();
  // A run stopped here is kept as paused with its partial file, as after a pause, not as a failure.
  bool paused = false;
  // The states change before the runs are cancelled. A run that sees its cancellation then finds a
  // record that is no longer downloading and does not mark it as failed.
  for (DownloadTransferRecord &record : m_records) {
    if (record.state == DownloadTransferState::queued || record.state == DownloadTransferState::downloading) {
      record.state = DownloadTransferState::paused;
      record.bytesPerSecond = 0;
      paused = true;
    }
  }
  for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
    cancelRun(it.key(), QStringLiteral("disposed"));
    // Nothing will run again here: nobody is left waiting.
    if (it.value()->awaited) {
      it.value()->completion->fail(std::make_exception_ptr(DownloadTransferError(QStringLiteral("下载已停止"))));
    }
  }
  stopDiskWork();
  if (paused) persist();
  m_disposed = true;
  disconnect(this, &DownloadTransferService::changed, nullptr, nullptr);
}

void DownloadTransferService::notify() {
  if (!m_disposed) Q_EMIT changed();
}

// Creates the entry on first use, while runUnderWay, cancelRun and awaitRunEnd look it up with
// value() and create nothing. Entries are shared, so a run keeps its own for as long as it needs
// it.
std::shared_ptr<DownloadTransferService::Live> DownloadTransferService::live(const QString &id) {
  auto &entry = m_live[id];
  if (!entry) entry = std::make_shared<Live>();
  return entry;
}

bool DownloadTransferService::runUnderWay(const QString &id) const {
  const auto entry = m_live.value(id);
  return entry && entry->run && !entry->run->isDone();
}

void DownloadTransferService::cancelRun(const QString &id, const QString &reason) {
  const auto entry = m_live.value(id);
  // There is no request scope before a run has prepared its request or after it has ended.
  // Cancelling then does nothing, and the changed record state is what stops the run.
  if (!entry || !entry->scope) return;
  entry->cancelReason = reason;
  entry->scope->cancelAll();
}

// Waits until the run has let go of its files and stream. The local `run` keeps the shared task
// alive during the wait, and its errors are dropped because callers need just the end of the run.
QCoro::Task<> DownloadTransferService::awaitRunEnd(QString id) {
  const auto entry = m_live.value(id);
  const auto run = entry ? entry->run : nullptr;
  if (!run || run->isDone()) co_return;
  try {
    co_await run->result();
  } catch (...) {
  }
}

// ---- Writing the state file -----------------------------------------------------------------

QCoro::Task<bool> DownloadTransferService::persistAsync() {
  if (m_stateFile.isEmpty()) co_return true;
  const QString path = m_stateFile;
  // The table is encoded now and replaces an earlier one still waiting for the same path. With
  // three calls in one turn, the first job writes the third table and the other two find nothing
  // pending and answer with that write's result. The job holds `writes` and `path` itself, so a
  // later change of m_stateFile does not send these bytes to another file.
  m_writes->pending.insert(path, encodeTransferStateFile(m_records));
  const std::shared_ptr<Writes> writes = m_writes;
  co_return co_await m_writeChain.run([writes, path]() -> QCoro::Task<bool> {
    // Writes asked for in the same turn go out as one, with the newest table.
    co_await async::yieldToEventLoop();
    if (auto it = writes->pending.find(path); it != writes->pending.end()) {
      const QByteArray bytes = *it;
      writes->pending.erase(it);
      writes->lastResult.insert(path, writeTransferStateFile(path, bytes));
    }
    co_return writes->lastResult.value(path, true);
  });
}

// ---- Download -------------------------------------------------------------------------------

std::optional<qint64> DownloadTransferService::scopedFileId(const QUrl &uri) const {
  // Answers an id only for an address that matches the one FilesApi builds for this session. Query
  // names outside the list, repeated names, a missing or non-positive id, or another scheme, host,
  // port or path give none. The id is what later lets a run rebuild its address and headers from
  // the current session.
  if (m_token.isEmpty() || m_contextId.isEmpty()) return std::nullopt;
  const QList<std::pair<QString, QString>> items = QUrlQuery(uri).queryItems(QUrl::FullyDecoded);
  static const QStringList allowed{QStringLiteral("id"),    QStringLiteral("contextId"), QStringLiteral("preview"),
                                   QStringLiteral("token"), QStringLiteral("signature"), QStringLiteral("expires")};
  QStringList seen;
  QString idText;
  for (const auto &[name, value] : items) {
    if (!allowed.contains(name) || seen.contains(name)) return std::nullopt;
    seen.append(name);
    if (name == u"id") idText = value;
  }
  bool ok = false;
  const qint64 id = idText.toLongLong(&ok);
  if (!ok || id < 1) return std::nullopt;
  const QUrl scoped = FilesApi::buildScopedFileDownloadUri(m_contextId, id, m_token);
  const auto port = [](const QUrl &url) { return url.port(url.scheme().toLower() == u"https" ? 443 : 80); };
  if (scoped.scheme().compare(uri.scheme(), Qt::CaseInsensitive) != 0 ||
      scoped.host().compare(uri.host(), Qt::CaseInsensitive) != 0 || port(scoped) != port(uri) ||
      scoped.path() != uri.path()) {
    return std::nullopt;
  }
  return id;
}

bool DownloadTransferService::matchesRequirements(const DownloadTransferRecord &record,
                                                  const DownloadRequest &request) const {
  // Compares with the bytes received, not with the size that was announced.
  if (request.expectedSize && *request.expectedSize != record.receivedBytes) return false;
  if (request.maximumBytes && record.receivedBytes > *request.maximumBytes) return false;
  const QString wanted = request.validationMimeType.value_or(QString()).trimmed().toLower();
  const QStringList stored = record.responseHeaders.value(QStringLiteral("content-type"));
  const QString actual = stored.isEmpty() ? QString() : mimeOf(stored.first().toLatin1());
  // An unknown type or the generic "application/octet-stream" does not count against the file.
  // With "application/pdf" wanted, a stored "text/html" is refused.
  if (!wanted.isEmpty() && !actual.isEmpty() && actual != u"application/octet-stream" && wanted != actual) return false;
  if (request.validationExtension) {
    QFile file(localPath(record));
    if (!file.open(QIODevice::ReadOnly)) return false;
    if (!hasExpectedLocalOfficeDocumentHeader(file.read(16), *request.validationExtension)) return false;
  }
  return true;
}

QCoro::Task<bool> DownloadTransferService::validLocalAsync(QString id, bool verifyHash) {
  const auto guard = m_binding.guard();
  const DownloadTransferRecord *record = find(id);
  if (!record || !validLocal(*record)) co_return false;
  if (!verifyHash || !record->contentHash) co_return true;
  // Path and hash are copied before the wait, because the table may change during it and leave
  // `record` dangling.
  const QString path = localPath(*record);
  const QString expected = *record->contentHash;
  const std::optional<QString> actual = co_await transferdisk::hashFile(path, m_diskStop);
  // A rebinding during the hash also answers false, and so does a stopped read. Callers therefore
  // test their own guard before they treat false as a damaged file.
  co_return guard && actual == expected;
}

// Checks the caller's identity, lets downloadSection choose or create a record inside the gate,
// waits for its completion outside the gate, then applies the caller's requirements and the saving
// and merging steps. Each wait is followed by a guard test and a new find(), since records may
// move or leave the table meanwhile.
QCoro::Task<DownloadTransferTask> DownloadTransferService::download(DownloadRequest request) {
  const auto binding = m_binding.guard();
  if (!m_scope) throw DownloadTransferError(QStringLiteral("请先绑定下载身份"));
  // The caller's identity must be the bound one: a page of an earlier identity does not download here.
  const auto identity = firstHeader(request.headers, "x-veltro-identity-context");
  // The identity header is required; a request without it fails like one of another identity. With
  // a session token, the bearer header must match as well.
  bool same = identity && QString::fromUtf8(*identity) == m_contextId;
  if (!m_token.isEmpty()) {
    const auto authorization = firstHeader(request.headers, "authorization");
    same = same && authorization && QString::fromUtf8(*authorization) == QStringLiteral("Bearer ") + m_token;
  }
  if (const QUrlQuery query(request.uri); query.hasQueryItem(QStringLiteral("contextId"))) {
    same = same && query.queryItemValue(QStringLiteral("contextId"), QUrl::FullyDecoded) == m_contextId;
  }
  if (!same) failChanged();
  co_await initialize();
  if (!binding) failChanged();

  auto call = std::make_shared<DownloadCall>();
  call->request = std::move(request);
  call->binding = binding;
  call->fileId = scopedFileId(call->request.uri);
  const async::Guard life(this);
  // The gate may reach this call later, after the service was destroyed or bound anew, so both
  // guards are tested before members are used.
  co_await m_downloadGate.run([this, call, life]() -> QCoro::Task<> {
    if (!life || !call->binding) failChanged();
    co_await downloadSection(call);
  });
  if (!binding) failChanged();

  if (!call->completed) {
    const auto entry = m_live.value(call->id);
    if (!entry) failChanged();
    co_await awaitCompletion(entry->completion);
    if (!binding) failChanged();
  }
  const DownloadTransferRecord *record = find(call->id);
  if (!record) throw DownloadTransferError(QStringLiteral("本地文件不可用"));
  // A caller that joined a running download may have stricter wishes than the one who started it.
  // If the second call allows 10 MB and the file turns out to have 12 MB, just the second call
  // fails.
  if (call->checkAgain && !matchesRequirements(*record, call->request)) {
    throw DownloadTransferError(QStringLiteral("文件校验失败"));
  }
  // A preview copy that is now wanted as a real download is turned into a saved file instead of
  // being fetched again.
  bool keepSaved = record->isCache && !call->request.isCache;
  if (record->isCache && !keepSaved) {
    // A copy the user saved under an earlier version of the table still counts as saved.
    keepSaved = co_await hasLegacySavedCopy(call->id);
    if (!binding) failChanged();
    record = find(call->id);
    if (!record) throw DownloadTransferError(QStringLiteral("本地文件不可用"));
  }
  if (record->isCache && keepSaved) {
    const bool saved = co_await saveCopy(call->id);
    if (!binding) failChanged();
    if (!saved) throw DownloadTransferError(QStringLiteral("文件保存失败"));
    record = find(call->id);
    if (!record) throw DownloadTransferError(QStringLiteral("本地文件不可用"));
  }
  // Saved records absorb finished duplicates of the same server file; preview records skip this
  // step.
  if (!record->isCache) {
    co_await mergeKnownDuplicates(call->id);
    if (!binding) failChanged();
    record = find(call->id);
    if (!record) throw DownloadTransferError(QStringLiteral("本地文件不可用"));
  }
  co_return snapshot(*record);
}

// The look-up-or-create part of download, one call at a time, so that two calls for the same file
// end on one record.
QCoro::Task<> DownloadTransferService::downloadSection(std::shared_ptr<DownloadCall> call) {
  const async::Guard &binding = call->binding;
  const std::optional<QString> sourceKey = canonicalSourceKey(call->fileId);
  const DownloadRequest &request = call->request;
  QString taken;
  if (sourceKey) {
    // Ids are collected instead of iterators because the loop waits while it hashes. New records
    // are appended, so walking backwards meets the newest first.
    QStringList newestFirst;
    for (auto it = m_records.crbegin(); it != m_records.crend(); ++it) newestFirst.append(it->id);
    for (const QString &id : newestFirst) {
      const DownloadTransferRecord *record = find(id);
      if (!record || record->sourceKey != sourceKey || record->sourceVersion) continue;
      if (request.expectedSize) {
        // A record whose size is not yet known stays a candidate. With 5000 bytes expected, one
        // known to have 4000 is passed over.
        const std::optional<qint64> size = record->expectedSize ? record->expectedSize : record->totalBytes;
        if (size && *size != *request.expectedSize) continue;
      }
      switch (record->state) {
        case DownloadTransferState::completed: {
          // The content is hashed again before a finished file is reused. A damaged or vanished
          // one becomes `missing` and the search goes on to older records; a valid one that does
          // not meet the request keeps its state and is just not taken.
          const bool valid = co_await validLocalAsync(id, true);
          if (!binding) failChanged();
          DownloadTransferRecord *again = find(id);
          if (!again || again->state != DownloadTransferState::completed) continue;
          if (valid && matchesRequirements(*again, request)) {
            taken = id;
          } else if (!valid) {
            again->state = DownloadTransferState::missing;
          }
          break;
        }
        case DownloadTransferState::queued:
        case DownloadTransferState::downloading:
          taken = id;
          break;
        case DownloadTransferState::paused:
          // A paused record that can never run again would keep the caller waiting: a new one serves.
          if (canRequest(*record)) taken = id;
          break;
        // A failed or missing record is left as it is, and a new one serves the call.
        case DownloadTransferState::failed:
        case DownloadTransferState::missing:
          break;
      }
      if (!taken.isEmpty()) break;
    }
  }
  if (!binding) failChanged();

  if (taken.isEmpty()) {
    DownloadTransferRecord record;
    record.id = uuid::uuidV4().toLower();
    record.fileName = safeTransferFileName(request.fileName);
    record.isCache = request.isCache;
    record.createdAt = QDateTime::currentDateTime();
    record.fileId = call->fileId;
    record.preview = QUrlQuery(request.uri).queryItemValue(QStringLiteral("preview")) == u"true";
    record.expectedSize = request.expectedSize;
    record.maximumBytes = request.maximumBytes;
    record.validationExtension = request.validationExtension;
    record.validationMimeType = request.validationMimeType;
    record.sourceKey = sourceKey;
    // Address and headers go into the Live entry, not into the record, so they are not part of the
    // table that persistAsync encodes.
    live(record.id)->request = Live::Request{request.uri, request.headers};
    // Read before the record is moved into the table.
    taken = record.id;
    m_records.append(std::move(record));
    // The write is not awaited here, so a slow disk does not hold the gate against other
    // downloads.
    async::runDetached(lcEngine, [](QCoro::Task<bool> write) -> QCoro::Task<> { co_await std::move(write); }(persistAsync()));
  } else {
    const DownloadTransferRecord *record = find(taken);
    call->checkAgain = record->state != DownloadTransferState::completed;
    if (record->state == DownloadTransferState::paused) {
      co_await resume(taken);
      if (!binding) failChanged();
    }
  }
  call->id = taken;
  const auto entry = live(taken);
  // Tells the run to hand its failure to the completion, and keeps mergeKnownDuplicates from
  // removing this record while a caller depends on it.
  entry->awaited = true;
  const DownloadTransferRecord *record = find(taken);
  if (!record) failChanged();
  if (record->state == DownloadTransferState::completed) {
    call->completed = true;
    entry->completion->complete(snapshot(*record));
  }
  pump();
}

QCoro::Task<std::optional<bool>> DownloadTransferService::downloadViaTransferService(QUrl uri, net::HttpHeaders headers,
                                                                                   QString fileName,
                                                                                   std::optional<qint64> expectedSize) {
  // No value says "not bound", so the caller can fetch the file in another way. Once bound,
  // failures leave as exceptions of download().
  if (!m_scope) co_return std::nullopt;
  DownloadRequest request;
  request.uri = std::move(uri);
  request.headers = std::move(headers);
  request.fileName = std::move(fileName);
  request.expectedSize = expectedSize;
  const DownloadTransferTask task = co_await download(std::move(request));
  co_return task.state == DownloadTransferState::completed;
}

// ---- Pump and sampler -----------------------------------------------------------------------

void DownloadTransferService::pump() {
  if (m_disposed) return;
  // Records start in table order. With three queued and two slots, the third waits until
  // runAndSettle frees a slot and calls pump again.
  for (qsizetype i = 0; i < m_records.size(); ++i) {
    if (m_running >= kMaxRunning) break;
    DownloadTransferRecord &record = m_records[i];
    // A record whose previous run is still ending is skipped, because two runs would write to the
    // same ".part" file.
    if (record.state != DownloadTransferState::queued || runUnderWay(record.id)) continue;
    record.state = DownloadTransferState::downloading;
    // Counts runs, not record states: a paused transfer keeps its slot until its run has really
    // ended.
    ++m_running;
    const QString id = record.id;
    live(id)->run = std::make_shared<async::SharedTask<void>>(runAndSettle(id, m_binding.guard()));
  }
  if (m_running > 0 && !m_sampler.isActive()) {
    m_sampler.start();
  } else if (m_running == 0) {
    m_sampler.stop();
  }
  notify();
}

QCoro::Task<> DownloadTransferService::runAndSettle(QString id, async::Guard binding) {
  const async::Guard life(this);
  // The run begins from the event loop, never inside the pump that started it.
  co_await async::yieldToEventLoop();
  if (life) {
    // Nothing may escape here, or the slot below would never be given back and the queue would
    // stall.
    try {
      co_await runTransfer(id, binding);
    } catch (...) {
      qCWarning(lcEngine) << "Transfer run ended unexpectedly";
    }
  }
  if (!life) co_return;
  --m_running;
  pump();
}

void DownloadTransferService::sample() {
  // Microseconds, the unit of kSampleWindowUs.
  const qint64 now = m_monotonic.nsecsElapsed() / 1000;
  for (DownloadTransferRecord &record : m_records) {
    if (record.state != DownloadTransferState::downloading) {
      record.bytesPerSecond = 0;
      continue;
    }
    // The run puts in a first sample when it starts, and the current one is added before front()
    // is read, so the list is not empty there.
    auto &samples = live(record.id)->samples;
    while (!samples.empty() && samples.front().second < now - kSampleWindowUs) samples.pop_front();
    samples.emplace_back(record.receivedBytes, now);
    const auto &[oldestBytes, oldestTime] = samples.front();
    const qint64 elapsedMs = (now - oldestTime) / 1000;
    // From 1,000,000 bytes to 1,500,000 in 500 ms gives 500,000 * 1000 / 500 = 1,000,000 bytes a
    // second. Below one millisecond the speed is 0, which avoids a division by zero.
    record.bytesPerSecond = elapsedMs >= 1 ? double(record.receivedBytes - oldestBytes) * 1000.0 / double(elapsedMs) : 0.0;
  }
  notify();
}

// ---- One run --------------------------------------------------------------------------------

QCoro::Task<> DownloadTransferService::runTransfer(QString id, async::Guard binding) {
  // Each pass of the loop is one HTTP exchange, and a second pass follows only a refused range. A
  // break means that the run is no longer wanted and ends quietly; a throw goes to the one handler
  // below, which decides about the state, the partial file and the waiting callers. When the
  // service itself is gone, the coroutine returns without touching a member.
  const async::Guard life(this);
  const std::shared_ptr<Live> state = live(id);
  // The record while the run may go on: binding unchanged and the record still downloading.
  const auto current = [this, &binding, &id]() -> DownloadTransferRecord * {
    // Asked again after each wait, because the record may have been paused, removed or moved in
    // the table. A null answer ends the run without an error.
    if (!binding) return nullptr;
    DownloadTransferRecord *record = find(id);
    return record && record->state == DownloadTransferState::downloading ? record : nullptr;
  };
  std::unique_ptr<net::HttpStream> stream;
  QFile file;
  QString partialPath;
  std::exception_ptr failure;
  try {
    for (bool again = true; again;) {
      again = false;
      DownloadTransferRecord *record = current();
      if (!record) break;
      QDir().mkpath(QFileInfo(localPath(*record)).absolutePath());

      // The request: rebuilt from the current session whenever the server file is known, so no
      // credential outlives the session it belongs to.
      if (!state->request) {
        // Without a request in memory the run can go on only for a known server file in a live
        // session.
        if (!record->fileId || m_token.isEmpty() || m_contextId.isEmpty()) {
          throw DownloadTransferError(QStringLiteral("下载地址已失效，请重新下载"));
        }
        state->request = Live::Request{
            FilesApi::buildScopedFileDownloadUri(m_contextId, *record->fileId, m_token, record->preview),
            FilesApi::buildScopedFileAccessHeaders(m_contextId, m_token)};
      } else if (record->fileId && !m_token.isEmpty()) {
        state->request->headers = FilesApi::buildScopedFileAccessHeaders(m_contextId, m_token);
      } else if (!m_token.isEmpty() && firstHeader(state->request->headers, "authorization")) {
        // For an address outside the known file route just an existing bearer value is renewed; no
        // credential is added to a request that came without one.
        for (auto &[name, value] : state->request->headers) {
          if (equalsIgnoringCase(name, "authorization")) value = "Bearer " + m_token.toUtf8();
        }
      }

      partialPath = localPath(*record) + QStringLiteral(".part");
      // The partial file counts only together with a validator, since nothing else could show that
      // the server still has the same file. With 4,194,304 bytes on disk the request asks for
      // "bytes=4194304-"; without a validator it starts at 0.
      const qint64 offset = record->validator && QFileInfo::exists(partialPath) ? QFileInfo(partialPath).size() : 0;
      state->scope = std::make_shared<net::RequestScope>();
      state->cancelReason.clear();
      state->samples.clear();
      record->receivedBytes = offset;
      // Starting the samples at the offset keeps the bytes of an earlier run out of the speed.
      state->samples.emplace_back(offset, m_monotonic.nsecsElapsed() / 1000);

      net::HttpRequest http;
      http.url = state->request->uri;
      http.headers = state->request->headers;
      // Offsets, lengths and the hash refer to the plain bytes of the file, so a compressed answer
      // could not be continued or checked. One that comes anyway is refused below.
      http.setHeader("Accept-Encoding", "identity");
      if (offset > 0) {
        http.setHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        // If the file has changed, the server answers 200 with the whole new file instead of 206,
        // and the branch for a full answer starts over.
        http.setHeader("If-Range", record->validator->toUtf8());
      }
      // A large file has no fixed duration, so the run is limited by silence instead: first until
      // the first byte, then between fragments.
      http.timeout = std::chrono::milliseconds(0);
      http.firstByteTimeout = kReceiveTimeout;
      http.maxRedirects = 0;
      // A redirect comes back as an answer and fails the status check below, so the session
      // headers are not sent on to another address.
      http.returnRedirects = true;
      http.maxAnswerSize = 0;
      http.scope = state->scope.get();
      stream = co_await net::HttpClient::shared().open(std::move(http));
      if (!life || !(record = current())) break;

      const int status = stream->status();
      if (status != 200 && status != 206 && status != 416) {
        throw DownloadTransferError(QStringLiteral("下载失败（HTTP %1）").arg(status), status);
      }
      if (status == 416) {
        // No range was asked for, so starting again could not help. This also ends the loop if the
        // second pass gets a 416 too.
        if (offset == 0) throw DownloadTransferError(QStringLiteral("服务器下载范围无效"), 416);
        // The server no longer has what the partial file started: begin anew without a range.
        state->cancelReason = QStringLiteral("restart_without_range");
        stream.reset();
        // Without a validator the next pass computes offset 0 although the partial file exists,
        // and opening it then truncates it.
        record->validator.reset();
        record->totalBytes.reset();
        again = true;
        continue;
      }
      const QByteArray encoding = stream->header("content-encoding").trimmed();
      if (!encoding.isEmpty() && !equalsIgnoringCase(encoding, "identity")) {
        throw DownloadTransferError(QStringLiteral("不支持压缩传输的断点校验"));
      }
      std::optional<qint64> contentLength;
      if (bool ok = false; !stream->header("content-length").isEmpty()) {
        const qint64 length = stream->header("content-length").trimmed().toLongLong(&ok);
        // An unreadable or negative length is treated as unknown, not as an error.
        if (ok && length >= 0) contentLength = length;
      }
      std::optional<QString> validator;
      // A weak tag ("W/...") does not promise identical bytes and may not be used in If-Range, so
      // the modification date is tried next. With neither, a later run starts from the beginning.
      if (const QByteArray etag = stream->header("etag").trimmed(); !etag.isEmpty() && !etag.startsWith("W/")) {
        validator = QString::fromUtf8(etag);
      } else if (const QByteArray modified = stream->header("last-modified").trimmed(); !modified.isEmpty()) {
        validator = QString::fromUtf8(modified);
      }

      std::optional<qint64> expectedBody;
      bool append = false;
      if (status == 206) {
        const std::optional<ContentRange> range = parseContentRange(stream->header("content-range"));
        if (offset == 0 || !range) throw DownloadTransferError(QStringLiteral("服务器断点响应无效"));
        const auto [start, end, total] = *range;
        // With offset 1000, "bytes 1000-4999/5000" fits: it starts at the offset, 5000 is 4999 +
        // 1, and a Content-Length must be 4000. A range that stops before the end of the file is
        // refused, as is a total or validator other than the stored one.
        const bool consistent = start == offset && end >= start && total == end + 1 && offset < total &&
                                (!contentLength || *contentLength == end - start + 1) &&
                                (!record->totalBytes || *record->totalBytes == total) && validator == record->validator;
        if (!consistent) throw DownloadTransferError(QStringLiteral("服务器断点响应不一致"));
        record->totalBytes = total;
        expectedBody = end - start + 1;
        append = true;
      } else {
        // A full answer replaces what was on disk, even when a range had been asked for.
        record->receivedBytes = 0;
        record->totalBytes = contentLength;
        expectedBody = contentLength;
        // Preview copies keep their name. A saved file takes the server's name if the extension
        // stays the same: "report.pdf" may become "report-final.pdf" but not "report.html".
        if (!record->isCache) {
          const auto disposition = stream->header("content-disposition");
          const QString named = safeTransferFileName(authenticatedDownloadFileName(
              disposition.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(disposition)),
              record->fileName));
          const QString currentExtension = extensionOf(record->fileName);
          if (!currentExtension.isEmpty() && extensionOf(named) != currentExtension) {
            throw DownloadTransferError(QStringLiteral("文件类型不匹配"));
          }
          if (named != record->fileName) {
            // The path of the partial file follows the file name, so the old one is deleted before
            // the rename or it would be left behind.
            QFile::remove(partialPath);
            record->fileName = named;
            partialPath = localPath(*record) + QStringLiteral(".part");
          }
        }
      }
      const qint64 start = append ? offset : 0;
      record->validator = validator;
      // Refuses early when the size was announced; the same limit is applied to the running count
      // for answers without a length.
      if (record->maximumBytes && record->totalBytes && *record->maximumBytes < *record->totalBytes) {
        throw DownloadTransferError(QStringLiteral("文件超过大小限制"));
      }

      // The bytes already on disk are hashed once, on a worker, so the whole file is never read again.
      std::shared_ptr<crypto::Sha256> hash = std::make_shared<crypto::Sha256>();
      if (append) {
        hash = co_await transferdisk::hashPrefix(partialPath, start, m_diskStop);
        if (!life) co_return;
        // A null hash has two causes. If the record is still downloading, the partial file could
        // not be read; otherwise the run was stopped and the next test ends it quietly.
        if (!hash && current()) throw DownloadTransferError(QStringLiteral("本地文件不可用"));
      }
      if (!life || !(record = current())) break;
      file.setFileName(partialPath);
      // Unbuffered, so a full disk shows at the write that meets it and the file's size keeps up
      // with receivedBytes, which the next range request relies on.
      if (!file.open(append ? (QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
                            : (QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))) {
        throw DownloadTransferError(QStringLiteral("文件写入失败：") + file.errorString());
      }
      // Saves the validator, total and name before the body arrives, so the partial file can be
      // continued even if the process ends during the transfer.
      co_await persistAsync();
      if (!life || !(record = current())) break;

      // A silent server ends the run as timed out after the receive time-out.
      QTimer silence;
      silence.setSingleShot(true);
      silence.setInterval(kReceiveTimeout);
      net::HttpStream *reading = stream.get();
      // The stream is the context object of the connection, so the timer cannot reach it once it
      // is destroyed.
      QObject::connect(&silence, &QTimer::timeout, reading, [reading] { reading->abort(); });
      qint64 body = 0;
      bool stopped = false;
      // The stream answers at once while it holds unread bytes, and a fast server keeps it full:
      // the window gets a turn between fragments once writing and hashing took a few milliseconds.
      QElapsedTimer busy;
      busy.start();
      for (;;) {
        silence.start();
        if (busy.elapsed() >= kBusyTurnMs) {
          co_await async::yieldToEventLoop();
          busy.start();
          // After a wait the service is tested before the record, because current() uses its
          // members.
          if (!life) co_return;
          if (!(record = current())) {
            stopped = true;
            break;
          }
        }
        std::optional<QByteArray> chunk = co_await stream->read();
        if (!life) co_return;
        if (!(record = current())) {
          stopped = true;
          break;
        }
        if (!chunk) break;
        body += chunk->size();
        // Stops at the first surplus fragment instead of filling the disk. The maximum applies to
        // the whole file, so the bytes of earlier runs in `start` are included.
        if ((expectedBody && *expectedBody < body) || (record->maximumBytes && *record->maximumBytes < start + body)) {
          throw DownloadTransferError(QStringLiteral("文件大小校验失败"));
        }
        if (file.write(*chunk) != chunk->size()) {
          throw DownloadTransferError(QStringLiteral("文件写入失败：") + file.errorString());
        }
        // Hashed after the write succeeded, so the hash covers just what is in the file.
        hash->addData(*chunk);
        record->receivedBytes = start + body;
      }
      silence.stop();
      // The partial file and its validator stay for a later resume; the file is closed after the
      // loop.
      if (stopped) break;
      const bool flushed = file.flush();
      // Closed before the rename further down, because Windows does not rename a file that is open
      // this way.
      file.close();
      if (!flushed) throw DownloadTransferError(QStringLiteral("文件写入失败"));
      if (!(record = current())) break;
      // An empty file counts as incomplete. After a resume at 1000 with a body of 4000, `body` is
      // compared with the 4000 of this answer and receivedBytes with the whole 5000.
      if (record->receivedBytes == 0 || (expectedBody && *expectedBody != body) ||
          (record->expectedSize && *record->expectedSize != record->receivedBytes)) {
        throw DownloadTransferError(QStringLiteral("文件下载不完整"));
      }
      if (record->validationExtension) {
        const QString actual = mimeOf(stream->header("content-type"));
        const QString wanted = record->validationMimeType.value_or(QString()).trimmed().toLower();
        if (!actual.isEmpty() && actual != u"application/octet-stream" && !wanted.isEmpty() && actual != wanted) {
          throw LocalOfficeDocumentCacheException(QStringLiteral("mime_mismatch"));
        }
        // The first 16 bytes are checked while the file is still the ".part", so a wrong document
        // never takes the final name. This failure also makes the handler delete the partial file.
        QFile head(partialPath);
        const QByteArray leading = head.open(QIODevice::ReadOnly) ? head.read(16) : QByteArray();
        if (!hasExpectedLocalOfficeDocumentHeader(leading, *record->validationExtension)) {
          throw LocalOfficeDocumentCacheException(QStringLiteral("signature_mismatch"));
        }
      }
      if (!replaceFile(partialPath, localPath(*record))) {
        throw DownloadTransferError(QStringLiteral("文件保存失败"));
      }
      // Set after the rename, so a record with a new hash has its finished file in place.
      record->contentHash = QString::fromLatin1(hash->result().toHex());
      record->responseHeaders.clear();
      for (const char *name : {"content-type", "content-length", "content-disposition", "etag", "last-modified"}) {
        if (const auto value = firstHeader(stream->headers(), name)) {
          record->responseHeaders.insert(QString::fromLatin1(name), {QString::fromUtf8(*value)});
        }
      }
      // Fills in the total when the server had announced no length.
      record->totalBytes = record->receivedBytes;
      record->state = DownloadTransferState::completed;
      record->errorMessage.reset();
      co_await persistAsync();
      if (!life || !binding) break;
      // Uses find() and not current(), which answers null once the state is completed. Callers are
      // woken after the write, so they see a record that was already handed to the state file.
      if (const DownloadTransferRecord *done = find(id)) state->completion->complete(snapshot(*done));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life) co_return;
  if (file.isOpen()) file.close();

  if (failure && binding) {
    DownloadTransferRecord *record = find(id);
    // Paused, rebound or disposed meanwhile: the run just ends and the partial file stays.
    if (record && record->state == DownloadTransferState::downloading && !m_disposed) {
      record->state = DownloadTransferState::failed;
      const std::optional<int> status = statusOf(failure);
      record->errorMessage = status ? QStringLiteral("下载失败（HTTP %1）").arg(*status) : QStringLiteral("下载失败，请重试");
      // Validator, file and count go together: a validator left without its file, or the reverse,
      // would describe a transfer that does not exist.
      if (!keepsPartialFile(failure)) {
        record->validator.reset();
        if (!partialPath.isEmpty()) QFile::remove(partialPath);
        record->receivedBytes = 0;
      }
      co_await persistAsync();
      if (!life) co_return;
      // Callers receive the original exception, while the list shows the shorter text stored in
      // the record.
      if (state->awaited) state->completion->fail(failure);
    }
  }
  if (stream) {
    if (state->cancelReason.isEmpty()) state->cancelReason = QStringLiteral("response_finished");
    stream.reset();
  }
  // The stream was opened with a raw pointer to this scope, so it is released first.
  state->scope.reset();
  if (DownloadTransferRecord *record = binding ? find(id) : nullptr) record->bytesPerSecond = 0;
  notify();
}

// ---- Pause, resume, update, binding ----------------------------------------------------------

QCoro::Task<> DownloadTransferService::pause(QString id) {
  // The state changes before the cancellation, so the run ends without reporting a failure. The
  // table is written after the run has ended and then holds its last byte count.
  const async::Guard life(this);
  DownloadTransferRecord *record = find(id);
  if (!record || (record->state != DownloadTransferState::downloading && record->state != DownloadTransferState::queued)) {
    co_return;
  }
  record->state = DownloadTransferState::paused;
  record->bytesPerSecond = 0;
  cancelRun(id, QStringLiteral("paused"));
  notify();
  co_await awaitRunEnd(id);
  if (!life) co_return;
  co_await persistAsync();
}

QCoro::Task<> DownloadTransferService::resume(QString id) {
  const auto binding = m_binding.guard();
  const DownloadTransferRecord *record = find(id);
  if (!record || !canRequest(*record) ||
      (record->state != DownloadTransferState::paused && record->state != DownloadTransferState::failed)) {
    co_return;
  }
  // The old run must let go of the partial file first, or the new one would measure and append to
  // a file that is still changing.
  co_await awaitRunEnd(id);
  if (!binding) co_return;
  DownloadTransferRecord *again = find(id);
  if (!again) co_return;
  again->state = DownloadTransferState::queued;
  again->errorMessage.reset();
  // A completion that an earlier run failed is not handed to the callers of this one.
  if (const auto entry = live(id); entry->completion->done) entry->completion = std::make_shared<Completion>();
  notify();
  co_await persistAsync();
  if (!binding) co_return;
  pump();
}

QCoro::Task<> DownloadTransferService::prepareForUpdate() {
  const async::Guard life(this);
  QStringList stopped;
  // All transfers are paused before the first is cancelled. When a run ends and calls pump, it
  // finds nothing queued and starts nothing new.
  for (DownloadTransferRecord &record : m_records) {
    if (record.state == DownloadTransferState::queued || record.state == DownloadTransferState::downloading) {
      record.state = DownloadTransferState::paused;
      record.bytesPerSecond = 0;
      stopped.append(record.id);
    }
  }
  for (const QString &id : stopped) cancelRun(id, QStringLiteral("app_update"));
  notify();
  for (const QString &id : stopped) {
    co_await awaitRunEnd(id);
    if (!life) co_return;
  }
  co_await persistAsync();
}

// ---- Opening with the system ----------------------------------------------------------------

QCoro::Task<bool> DownloadTransferService::open(QString id, SystemFileLauncher launcher) {
  const auto binding = m_binding.guard();
  // The local files are looked at again first, and the state is read after that, so the decision
  // does not rest on an older look at the disk.
  co_await refreshLocalFiles();
  const DownloadTransferRecord *record = binding ? find(id) : nullptr;
  if (!record || record->state != DownloadTransferState::completed) co_return false;
  co_return co_await openLocalFileWithSystemApp(localPath(*record), std::move(launcher));
}

QCoro::Task<bool> DownloadTransferService::reveal(QString id, FileRevealer revealer) {
  const auto binding = m_binding.guard();
  co_await refreshLocalFiles();
  const DownloadTransferRecord *record = binding ? find(id) : nullptr;
  if (!record || record->state != DownloadTransferState::completed) co_return false;
  const QString path = QFileInfo(localPath(*record)).absoluteFilePath();
  // An empty revealer selects the system's file manager.
  co_return revealer ? co_await revealer(path) : co_await revealWithFileManager(path);
}

// ---- Saved copies of preview files ----------------------------------------------------------

QCoro::Task<bool> DownloadTransferService::saveCopy(QString id) {
  // Calls for the same record join one copy run. The binding number is part of the key, so a call
  // under a new binding does not join a run of the previous one.
  const QString key = QString::number(m_binding.current()) + u':' + id;
  std::shared_ptr<SaveCopyRun> run = m_copies.value(key);
  if (!run || *run->done) {
    run = std::make_shared<SaveCopyRun>();
    run->done = std::make_shared<bool>(false);
    m_copies.insert(key, run);
    // The lambda captures nothing and takes its values as parameters, which live in the coroutine
    // frame; captures would be gone with the temporary lambda at the first suspension.
    run->task = std::make_shared<async::SharedTask<bool>>(
        [](DownloadTransferService *self, QString id, std::shared_ptr<bool> done) -> QCoro::Task<bool> {
          const async::Guard life(self);
          std::exception_ptr error;
          bool result = false;
          try {
            result = co_await self->saveCache(id);
          } catch (...) {
            error = std::current_exception();
          }
          *done = true;
          if (error) std::rethrow_exception(error);
          co_return result;
        }(this, id, run->done));
  }
  const auto task = run->task;
  const async::Guard life(this);
  std::exception_ptr error;
  bool result = false;
  try {
    result = co_await task->result();
  } catch (...) {
    error = std::current_exception();
  }
  // Another caller may already have put a newer run under this key, so the entry is removed only
  // if it is still this one.
  if (life && m_copies.value(key) == run && *run->done) m_copies.remove(key);
  if (error) std::rethrow_exception(error);
  co_return result;
}

QCoro::Task<bool> DownloadTransferService::saveCache(QString id) {
  const auto binding = m_binding.guard();
  co_await initialize();
  if (!binding) co_return false;
  const DownloadTransferRecord *record = find(id);
  if (!record || record->state != DownloadTransferState::completed) co_return false;
  // The preview file is hashed before copying, so damaged bytes are not made into a saved file.
  if (!(co_await validLocalAsync(id, true)) || !binding) co_return false;
  record = find(id);
  if (!record || record->state != DownloadTransferState::completed) co_return false;
  // Already saved, by an earlier call for instance, so there is nothing left to copy.
  if (!record->isCache) co_return true;

  const QString source = localPath(*record);
  const QString folder = QDir(m_savedRoot).filePath(id);
  const QString target = QDir(folder).filePath(record->fileName);
  // The temporary file lies in the target's own folder, so the final step is a rename and not
  // another copy.
  const QString temporary = target + QStringLiteral(".part");
  QDir().mkpath(folder);
  // The copy hashes what it reads, then the written copy is read back and hashed on its own.
  const std::optional<QString> hash = co_await transferdisk::copyFileHashing(source, temporary, m_diskStop);
  if (!binding) {
    QFile::remove(temporary);
    co_return false;
  }
  if (!hash) {
    QFile::remove(temporary);
    throw DownloadTransferError(QStringLiteral("文件保存失败"));
  }
  if (co_await transferdisk::hashFile(temporary, m_diskStop) != hash) {
    // A rebinding can stop the hash and give an empty result that looks like a mismatch. The guard
    // decides: a quiet false for a rebinding, an error for a real difference.
    if (!binding) {
      QFile::remove(temporary);
      co_return false;
    }
    QFile::remove(temporary);
    throw DownloadTransferError(QStringLiteral("文件保存校验失败"));
  }
  if (!binding) {
    QFile::remove(temporary);
    co_return false;
  }
  if (!replaceFile(temporary, target)) {
    QFile::remove(temporary);
    throw DownloadTransferError(QStringLiteral("文件保存失败"));
  }
  DownloadTransferRecord *copied = find(id);
  if (!copied) co_return false;
  // From here the record stands for the saved file; `source` was taken earlier and still names the
  // preview copy.
  copied->isCache = false;
  copied->contentHash = *hash;
  // If the table cannot be written, the record becomes a preview again. The preview file still
  // exists at this point, because it is deleted only after a successful write.
  if (!(co_await persistAsync())) {
    if (binding) {
      if (DownloadTransferRecord *back = find(id)) back->isCache = true;
    }
    throw DownloadTransferError(QStringLiteral("文件保存失败"));
  }
  if (!binding) co_return false;
  removeFileInUse(source);
  co_await mergeKnownDuplicates(id);
  if (!binding) co_return false;
  notify();
  co_return true;
}

// Whether a saved record from an older table (no source key, file id or hash) holds the same bytes
// under the same name as this preview record.
QCoro::Task<bool> DownloadTransferService::hasLegacySavedCopy(QString id) {
  const auto binding = m_binding.guard();
  const DownloadTransferRecord *record = find(id);
  if (!record || !record->sourceKey) co_return false;
  const QString fileName = record->fileName;
  const qint64 size = record->receivedBytes;
  std::optional<QString> hash = record->contentHash;
  QStringList candidates;
  for (const DownloadTransferRecord &other : m_records) {
    // Name, size and state are compared first because they cost nothing; files are hashed only for
    // the records that remain.
    const bool legacy = !other.isCache && !other.sourceKey && !other.fileId && !other.contentHash;
    if (other.id != id && legacy && other.fileName == fileName && other.receivedBytes == size &&
        other.state == DownloadTransferState::completed) {
      candidates.append(other.id);
    }
  }
  if (candidates.isEmpty()) co_return false;
  if (!hash) {
    hash = co_await transferdisk::hashFile(localPath(*record), m_diskStop);
    if (!binding || !hash) co_return false;
  }
  for (const QString &otherId : candidates) {
    // A record that a caller waits for is left out of the comparison.
    if (const auto entry = m_live.value(otherId); entry && entry->awaited) continue;
    const DownloadTransferRecord *other = find(otherId);
    if (!other || other->state != DownloadTransferState::completed || !validLocal(*other)) continue;
    const std::optional<QString> otherHash = co_await transferdisk::hashFile(localPath(*other), m_diskStop);
    if (!binding) co_return false;
    if (otherHash == hash) co_return true;
  }
  co_return false;
}

// Other records of the same server file (or legacy saved records of the same name) whose file holds
// the same bytes leave the table. Only preview copies lose their file: a saved file is the user's.
QCoro::Task<> DownloadTransferService::mergeKnownDuplicates(QString id) {
  const auto binding = m_binding.guard();
  DownloadTransferRecord *record = find(id);
  if (!record || !record->sourceKey) co_return;
  if (!record->contentHash) {
    const std::optional<QString> hash = co_await transferdisk::hashFile(localPath(*record), m_diskStop);
    // The hash is stored in the record, so a later comparison does not have to read the file
    // again.
    if (!binding || !hash || !(record = find(id))) co_return;
    record->contentHash = *hash;
  }
  const QString sourceKey = *record->sourceKey;
  const std::optional<QString> sourceVersion = record->sourceVersion;
  const QString hash = *record->contentHash;
  const QString fileName = record->fileName;
  QStringList others;
  for (const DownloadTransferRecord &other : m_records) {
    if (other.id != id) others.append(other.id);
  }
  QStringList duplicates;
  for (const QString &otherId : others) {
    if (const auto entry = m_live.value(otherId); entry && entry->awaited) continue;
    const DownloadTransferRecord *other = find(otherId);
    if (!other || other->state != DownloadTransferState::completed) continue;
    const bool legacy = !other->isCache && !other->sourceKey && !other->fileId && !other->contentHash;
    // Equal source key and version, or an old saved record of the same name, makes a record worth
    // checking; equal bytes then decide.
    const bool candidate = (other->sourceKey == sourceKey && other->sourceVersion == sourceVersion) ||
                           (legacy && other->fileName == fileName);
    if (!candidate) continue;
    const bool valid = co_await validLocalAsync(otherId, true);
    if (!binding) co_return;
    if (!valid || !(other = find(otherId))) continue;
    QString otherHash;
    if (other->contentHash) {
      otherHash = *other->contentHash;
    } else {
      const std::optional<QString> read = co_await transferdisk::hashFile(localPath(*other), m_diskStop);
      if (!binding) co_return;
      if (!read) continue;
      otherHash = *read;
    }
    if (otherHash == hash) duplicates.append(otherId);
  }
  if (duplicates.isEmpty()) co_return;
  QList<DownloadTransferRecord> removed;
  for (const QString &otherId : duplicates) {
    // The position is looked up anew for each id, since every removal shifts the records behind
    // it.
    const qsizetype at = std::find_if(m_records.cbegin(), m_records.cend(),
                                      [&otherId](const DownloadTransferRecord &r) { return r.id == otherId; }) -
                         m_records.cbegin();
    if (at < m_records.size()) removed.append(m_records.takeAt(at));
  }
  if (!(co_await persistAsync())) {
    // When the write fails the records return to the end of the table and no file has been
    // touched.
    if (binding) m_records.append(removed);
    throw DownloadTransferError(QStringLiteral("下载记录保存失败"));
  }
  for (const DownloadTransferRecord &duplicate : removed) {
    // Files are deleted after the table without them was written, so the stored table does not
    // name a preview copy that this step has removed.
    if (duplicate.isCache) removeFileInUse(localPath(duplicate));
  }
  notify();
}

}  // namespace veltro::files
