/*
 * Fetches the update manifest and downloads an artifact into a cache folder, continuing an earlier
 * partial file where possible. Both kinds of request go through openTrusted, which checks the
 * address again after a redirect, and readWithin, which limits the wait for a fragment. A download
 * runs as one shared task per identity: it checks the folder, takes the lock file, reuses or
 * completes the partial file, verifies size and SHA-256, and finally renames it. The lock is held
 * from before the cached files are examined until after the rename, and dispose() cancels what
 * still runs.
 */
#include "update/services/app_update_service.h"

#include "foundation/crypto/crypto.h"
#include "foundation/log/logging.h"
#include "foundation/log/redaction.h"
#include "update/services/app_update_channel.h"
#include "update/services/app_update_errors.h"
#include "update/services/app_update_file_lock.h"
#include "update/services/app_update_files.h"
#include "foundation/async/shared_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

VELTRO_LOG_AREA(lcNativeAppUpdate, "NativeAppUpdate")

namespace veltro::update {

namespace {

using Kind = NativeAppUpdateError::Kind;

[[noreturn]] void fail(Kind kind, const char16_t *text) { throw NativeAppUpdateError(kind, QString::fromUtf16(text)); }

// Other 3xx codes, such as 304, are treated as ordinary statuses and fail unless the caller
// accepts them.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A transport failure as the update reports it.
[[noreturn]] void rethrowTransport(const net::HttpError &error, const net::RequestScope *cancel, const char16_t *timeoutText) {
  // Tested first so that a cancelled download is reported as cancelled even when the transport
  // calls it a timeout.
  if (cancel && cancel->isCancelled()) throw NativeAppUpdateCancelled();
  if (error.kind() == net::HttpFailure::Timeout) fail(Kind::Timeout, timeoutText);
  if (error.kind() == net::HttpFailure::Cancelled) throw NativeAppUpdateCancelled();
  fail(Kind::Http, update_text::kNetworkFailed);
}

// The next fragment of a body within `limit` of the call. A fragment that does not come in time aborts the
// transfer and fails with `timeoutText`.
QCoro::Task<std::optional<QByteArray>> readWithin(net::HttpStream *stream, std::chrono::milliseconds limit,
                                                  const net::RequestScope *cancel, const char16_t *timeoutText) {
  bool timedOut = false;
  // Lives in this coroutine's frame and is destroyed when the read ends, so the handler cannot
  // fire later on a finished flag or a released stream.
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&timedOut, stream] {
    timedOut = true;
    stream->abort();
  });
  timer.start(limit);
  try {
    co_return co_await stream->read();
  } catch (const net::HttpError &error) {
    // The abort shows up as a transport error, and the flag tells it apart from a real network
    // failure. A cancellation at the same time takes precedence.
    if (timedOut && !(cancel && cancel->isCancelled())) fail(Kind::Timeout, timeoutText);
    rethrowTransport(error, cancel, timeoutText);
  }
}

// Every GET of the update: trusted addresses only, at most kMaxRequests in a row following
// 301/302/303/307/308 by hand, the head within `headTimeout`, and statuses outside `accepted` refused.
QCoro::Task<std::unique_ptr<net::HttpStream>> openTrusted(QUrl address, net::HttpHeaders headers, QList<int> accepted,
                                                          UpdateOriginPolicy origins, QPointer<net::RequestScope> scope,
                                                          const net::RequestScope *cancel,
                                                          std::chrono::milliseconds headTimeout) {
  QUrl current = std::move(address);
  for (int i = 0; i < NativeAppUpdateService::kMaxRequests; ++i) {
    // The scope is a QPointer: it turns null when its owner is gone, which counts as cancelled.
    if (!scope || scope->isCancelled()) throw NativeAppUpdateCancelled();
    // Inside the loop, so that a redirect target meets the same policy as the first address before
    // it is requested.
    origins.require(current);
    net::HttpRequest request;
    request.url = current;
    request.headers = headers;
    request.timeout = std::chrono::milliseconds(0);
    request.firstByteTimeout = headTimeout;
    // The client must not follow redirects itself, or the targets would escape the check above.
    request.maxRedirects = 0;
    request.returnRedirects = true;
    request.scope = scope;
    std::unique_ptr<net::HttpStream> stream;
    try {
      stream = co_await net::HttpClient::shared().open(std::move(request));
    } catch (const net::HttpError &error) {
      rethrowTransport(error, cancel, update_text::kHeadTimeout);
    }
    if (cancel && cancel->isCancelled()) throw NativeAppUpdateCancelled();
    const int status = stream->status();
    if (isRedirect(status)) {
      const QByteArray location = stream->header("location").trimmed();
      stream.reset();  // the body is not read
      const QUrl target = QUrl(QString::fromUtf8(location), QUrl::StrictMode);
      if (location.isEmpty() || !target.isValid()) fail(Kind::Http, update_text::kRedirectInvalid);
      // Resolving against the current address lets the server send a relative location. The new
      // address is checked at the top of the next round.
      current = current.resolved(target);
      continue;
    }
    if (accepted.contains(status)) co_return stream;
    stream.reset();
    throw NativeAppUpdateError(Kind::Http, QString::fromUtf16(update_text::kHttpFailedPrefix) + QString::number(status));
  }
  // Reached when the last permitted request was answered with a redirect too.
  fail(Kind::Http, update_text::kTooManyRedirects);
}

// The co_return is what makes this a coroutine: the exception is stored in the task and appears
// when it is awaited, not at the call to download().
QCoro::Task<QString> cancelledDownload() {
  throw NativeAppUpdateCancelled();
  co_return QString();
}

struct ContentRange {
  qint64 first = -1;
  qint64 last = -1;
  qint64 total = -1;
};

std::optional<ContentRange> parseContentRange(const QByteArray &value) {
  // Ends with \z because $ would also match before a trailing newline. A range with an unknown
  // total ("*") does not match.
  static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)\\z"));
  const auto match = pattern.match(QString::fromLatin1(value));
  if (!match.hasMatch()) return std::nullopt;
  bool ok1 = false, ok2 = false, ok3 = false;
  ContentRange range{match.captured(1).toLongLong(&ok1), match.captured(2).toLongLong(&ok2),
                     match.captured(3).toLongLong(&ok3)};
  // Digits can still exceed 64 bits, in which case the conversion fails and the header counts as
  // unreadable.
  if (!ok1 || !ok2 || !ok3) return std::nullopt;
  return range;
}

}  // namespace

// Everything one download needs, shared by its coroutine so that it never touches the service,
// which may be gone by the time the coroutine resumes.
struct NativeAppUpdateService::Job {
  NativeAppUpdateArtifact artifact;
  ProgressCallback onProgress;
  UpdateOriginPolicy origins;
  Options options;
  async::Clock *clock = nullptr;
  QString directory;
  QString finalFile;
  QString partialFile;
  QString identityFile;
  QString lockFile;
  QString identity;
  std::shared_ptr<net::RequestScope> cancel;

  // An exception from the callback is logged and dropped, so a fault in the display cannot end the
  // download.
  void report(qint64 received, qint64 total) const {
    if (!onProgress) return;
    try {
      onProgress(received, total);
    } catch (...) {
      qCWarning(lcNativeAppUpdate) << "NativeAppUpdate: progress callback failed";
    }
  }

  void checkCancelled() const {
    if (cancel->isCancelled()) throw NativeAppUpdateCancelled();
  }

  // Repeated after waits, since another process may have changed the folder meanwhile. A link in
  // place of a cache file would redirect writes to another location.
  void linkCheck() const {
    for (const QString &path : {finalFile, partialFile, identityFile, lockFile}) {
      if (update_files::isLink(path)) fail(Kind::FileSystem, update_text::kCacheIsLink);
    }
  }

  // The two files belong together: a partial file without its identity is not resumed.
  void discardPartial() const {
    update_files::removeFile(partialFile);
    update_files::removeFile(identityFile);
  }

  // Asks for the bytes still to come plus a fixed margin, so a resumed download needs less free
  // space than a fresh one.
  QCoro::Task<> requireSpace(qint64 bytes) const {
    const qint64 free = co_await options.availableBytes(directory);
    if (free < bytes + kDownloadSpaceMargin) fail(Kind::FileSystem, update_text::kNoSpaceForDownload);
  }
};

namespace {

QCoro::Task<std::unique_ptr<UpdateFileLock>> acquireLock(std::shared_ptr<NativeAppUpdateService::Job> job) {
  // Measured on the job's monotonic clock, so a change of the wall clock does not alter the wait.
  // The lock is tried before the deadline is checked, which gives one attempt even with a wait of
  // zero.
  const qint64 deadline = job->clock->monotonicMs() + job->options.lockWait.count();
  for (;;) {
    auto attempt = UpdateFileLock::tryAcquire(job->lockFile);
    if (attempt.outcome == UpdateFileLock::Outcome::Acquired) co_return std::move(attempt.lock);
    if (attempt.outcome == UpdateFileLock::Outcome::Failed) {
      qCDebug(lcNativeAppUpdate).noquote() << "NativeAppUpdate: lock failed:" << attempt.error;
      // A link is a possible cause of the failed attempt and has its own message.
      if (update_files::isLink(job->lockFile)) fail(Kind::FileSystem, update_text::kCacheIsLink);
      fail(Kind::FileSystem, update_text::kLockFailed);
    }
    // Another process downloads this artifact: poll, but never wait without bound.
    if (job->clock->monotonicMs() >= deadline) fail(Kind::FileSystem, update_text::kLockBusy);
    co_await job->clock->sleep(job->options.lockPoll);
    // Waiting can outlast the caller's interest, so a cancelled download leaves here and does not
    // take the lock.
    job->checkCancelled();
  }
}

QCoro::Task<QString> promote(std::shared_ptr<NativeAppUpdateService::Job> job) {
  job->checkCancelled();
  job->linkCheck();
  // QFile::rename does not overwrite an existing file, so an old final file that failed
  // verification has to go first.
  if (!update_files::removeFile(job->finalFile)) fail(Kind::FileSystem, update_text::kSaveFailed);
  if (!QFile::rename(job->partialFile, job->finalFile)) fail(Kind::FileSystem, update_text::kSaveFailed);
  // Removed last: if the process stops before this, the final file is already in place and the
  // next download accepts it.
  update_files::removeFile(job->identityFile);
  // A copy: co_return would move the path out of the job that others still read.
  co_return QString(job->finalFile);
}

// Steps 5 to 16 of a download, with the lock held.
QCoro::Task<QString> downloadLocked(std::shared_ptr<NativeAppUpdateService::Job> job) {
  const NativeAppUpdateArtifact &artifact = job->artifact;
  const qint64 size = artifact.size;

  // A verified final file ends the download without a request. Progress is still reported once as
  // complete, so a caller's display reaches its end.
  if (co_await NativeAppUpdateService::isVerified(job->finalFile, artifact)) {
    job->report(size, size);
    co_return QString(job->finalFile);
  }

  const auto storedIdentity = update_files::readSmall(job->identityFile);
  // A partial file is continued just for the identical artifact; with another address, digest or
  // build its bytes cannot be relied on as the beginning of this one.
  if (!storedIdentity || QString::fromUtf8(*storedIdentity) != job->identity) job->discardPartial();

  qint64 offset = QFileInfo(job->partialFile).exists() ? QFileInfo(job->partialFile).size() : 0;
  // The earlier attempt may have received everything and stopped before the rename. If the digest
  // fits, promotion is all that is left; otherwise the download begins at 0.
  if (offset == size) {
    if (co_await NativeAppUpdateService::isVerified(job->partialFile, artifact)) {
      job->report(size, size);
      co_return co_await promote(job);
    }
    job->discardPartial();
    offset = 0;
  } else if (offset > size) {
    job->discardPartial();
    offset = 0;
  }

  // With a size of 1000 and 400 bytes present, 600 bytes plus the margin have to be free.
  co_await job->requireSpace(size - offset);
  job->checkCancelled();

  std::unique_ptr<net::HttpStream> stream;
  // Runs at most twice: a 416 to a range request resets offset to 0, and a second 416 then throws.
  for (;;) {
    // Offsets, lengths and the final size count the file's own bytes, which a compressed transfer
    // would not match.
    net::HttpHeaders headers{{"accept-encoding", "identity"}};
    if (offset > 0) headers.append({"range", "bytes=" + QByteArray::number(offset) + "-"});
    const QList<int> accepted{200, 206, 416};
    stream = co_await openTrusted(QUrl(artifact.url), headers, accepted, job->origins, job->cancel.get(),
                                  job->cancel.get(), job->options.headTimeout);
    job->checkCancelled();
    if (stream->status() != 416) break;
    stream.reset();
    if (offset == 0) {
      throw NativeAppUpdateError(Kind::Http, QString::fromUtf16(update_text::kHttpFailedPrefix) + QStringLiteral("416"));
    }
    // The server no longer has our range: start over.
    job->discardPartial();
    co_await job->requireSpace(size);
    job->checkCancelled();
    offset = 0;
  }

  const QByteArray encoding = stream->header("content-encoding").trimmed();
  // A server may compress despite the request header, so the answer is checked as well.
  if (!encoding.isEmpty() && encoding.toLower() != "identity") fail(Kind::Format, update_text::kBadEncoding);

  if (stream->status() == 206) {
    const auto range = parseContentRange(stream->header("content-range").trimmed());
    // The part must continue exactly where the file ends and run to the artifact's end: for 400 of
    // 1000 bytes that is "bytes 400-999/1000". A 206 without a requested range is refused too.
    if (offset <= 0 || !range || range->first != offset || range->last != size - 1 || range->total != size) {
      fail(Kind::Format, update_text::kBadRange);
    }
  } else {
    // 200: the server ignored the range; the download starts over (from 0 the first check covered it).
    if (offset > 0) {
      co_await job->requireSpace(size);
      job->checkCancelled();
    }
    offset = 0;
  }

  const QByteArray contentLength = stream->header("content-length").trimmed();
  if (!contentLength.isEmpty()) {
    bool ok = false;
    const qint64 declared = contentLength.toLongLong(&ok);
    // Compares with what is still to come, 600 in the example of 400 out of 1000. Without the
    // header, the check after the loop finds a short body.
    if (!ok || declared != size - offset) fail(Kind::Format, update_text::kSizeMismatch);
  }
  // The request may have taken a while, so the paths are examined again right before they are
  // opened for writing.
  job->linkCheck();
  job->checkCancelled();

  QFile partial(job->partialFile);
  // Append keeps the bytes already present; Truncate drops a partial file whose range the server
  // ignored.
  const QIODevice::OpenMode mode = offset > 0 ? (QIODevice::WriteOnly | QIODevice::Append)
                                              : (QIODevice::WriteOnly | QIODevice::Truncate);
  if (!partial.open(mode)) fail(Kind::FileSystem, update_text::kWriteFailed);
  // Written before the first body byte is stored, so that an interrupted download leaves a partial
  // file the next attempt can recognise.
  if (!update_files::writeFlushed(job->identityFile, job->identity.toUtf8())) {
    fail(Kind::FileSystem, update_text::kWriteFailed);
  }
  // Starts at the resumed offset, so progress does not fall back to zero.
  job->report(offset, size);
  for (;;) {
    std::optional<QByteArray> fragment;
    try {
      fragment = co_await readWithin(stream.get(), job->options.downloadFragmentTimeout, job->cancel.get(),
                                  update_text::kFragmentTimeout);
    } catch (const NativeAppUpdateError &error) {
      // What arrived so far stays for the next attempt.
      partial.close();
      // A network failure gets the text for an interrupted download; a timeout keeps its own.
      if (error.kind() == Kind::Http) fail(Kind::Http, update_text::kInterrupted);
      throw;
    }
    if (!fragment) break;
    // Checked before writing, so the partial file does not grow past the artifact's size. Such a
    // body cannot be the expected file, and what was stored is dropped.
    if (offset + fragment->size() > size) {
      partial.close();
      job->discardPartial();
      fail(Kind::Format, update_text::kTooLarge);
    }
    if (partial.write(*fragment) != fragment->size()) {
      partial.close();
      fail(Kind::FileSystem, update_text::kWriteFailed);
    }
    offset += fragment->size();
    job->report(offset, size);
  }
  stream.reset();
  if (!partial.flush()) fail(Kind::FileSystem, update_text::kWriteFailed);
  partial.close();
  // Closing can be the moment a write error first shows, so the error is read after it.
  if (partial.error() != QFileDevice::NoError) fail(Kind::FileSystem, update_text::kWriteFailed);
  // The body ended early without a transport error. The partial file stays and the next attempt
  // continues from it.
  if (offset != size) fail(Kind::Http, update_text::kInterrupted);
  // The digest covers the whole file, including bytes kept from earlier attempts. On a mismatch
  // there is no telling which part is wrong, so nothing is kept.
  if (!co_await NativeAppUpdateService::isVerified(job->partialFile, artifact)) {
    job->discardPartial();
    fail(Kind::Format, update_text::kVerifyFailed);
  }
  co_return co_await promote(job);
}

QCoro::Task<QString> runDownload(std::shared_ptr<NativeAppUpdateService::Job> job) {
  QDir folder(job->directory);
  if (update_files::isLink(job->directory)) fail(Kind::FileSystem, update_text::kFolderIsLink);
  if (!folder.exists() && !QDir().mkpath(job->directory)) fail(Kind::FileSystem, update_text::kFolderUnavailable);
  // Repeated because the folder may have been created or replaced between the first check and this
  // point.
  if (update_files::isLink(job->directory)) fail(Kind::FileSystem, update_text::kFolderIsLink);
  job->linkCheck();
  // Held until this coroutine ends, whichever way (the lock and its file close with it).
  const std::unique_ptr<UpdateFileLock> lock = co_await acquireLock(job);
  // Taking the lock may have involved a long wait for another process, which works on these same
  // files.
  job->linkCheck();
  co_return co_await downloadLocked(job);
}

}  // namespace

// The origins and the directory are read from options before m_options takes it by move, so these
// members have to stay declared in this order.
NativeAppUpdateService::NativeAppUpdateService(Options options)
    : m_origins(options.origins ? *options.origins : UpdateOriginPolicy::fromBuildConfig()),
      m_directory(options.directory.isEmpty() ? update_files::defaultDirectory() : options.directory),
      m_options(std::move(options)),
      m_scope(std::make_unique<net::RequestScope>()) {
  if (!m_options.availableBytes) m_options.availableBytes = [](QString folder) {
    return windowsUpdateAvailableBytes(std::move(folder));
  };
  if (!m_options.clock) m_options.clock = &async::Clock::system();
}

NativeAppUpdateService::~NativeAppUpdateService() { dispose(); }

QString NativeAppUpdateService::finalPath(const NativeAppUpdateArtifact &artifact) const {
  return QDir(m_directory).filePath(artifact.fileName());
}

// Uses the service's own scope, so dispose() ends it, and passes no separate cancel scope; a
// cancellation is recognised by the transport error's kind.
QCoro::Task<NativeAppUpdateManifest> NativeAppUpdateService::fetchManifest(QUrl address) {
  if (m_disposed) throw NativeAppUpdateCancelled();
  // Copies: the service may be gone when this resumes.
  const UpdateOriginPolicy origins = m_origins;
  const auto fragmentTimeout = m_options.manifestFragmentTimeout;
  const auto headTimeout = m_options.headTimeout;
  const QList<int> accepted{200};
  const net::HttpHeaders headers;
  auto stream = co_await openTrusted(std::move(address), headers, accepted, origins,
                                     QPointer<net::RequestScope>(m_scope.get()), nullptr, headTimeout);
  QByteArray body;
  while (auto fragment = co_await readWithin(stream.get(), fragmentTimeout, nullptr, update_text::kManifestTimeout)) {
    body += *fragment;
    // Counted while reading, so an endless body is given up once it passes the limit. Exactly
    // kMaxBytes is still accepted.
    if (body.size() > NativeAppUpdateManifest::kMaxBytes) fail(Kind::Format, update_text::kManifestTooLarge);
  }
  stream.reset();
  const auto document = json::tryParse(body);
  if (!document || !document->is_object()) fail(Kind::Format, update_text::kManifestInvalid);
  co_return NativeAppUpdateManifest::fromJson(*document, origins);
}

// Not a coroutine itself: the job is registered before the caller gets its task. A second call
// with the same identity joins the running download, and its own progress callback is not used.
QCoro::Task<QString> NativeAppUpdateService::download(NativeAppUpdateArtifact artifact, ProgressCallback onProgress) {
  const QString identity = artifact.downloadIdentity();
  if (auto running = m_running.value(identity)) return running->result();
  if (m_disposed) return cancelledDownload();

  auto job = std::make_shared<Job>();
  job->artifact = artifact;
  job->onProgress = std::move(onProgress);
  job->origins = m_origins;
  job->options = m_options;
  job->clock = m_options.clock;
  job->directory = m_directory;
  job->finalFile = finalPath(artifact);
  job->partialFile = job->finalFile + QStringLiteral(".part");
  job->identityFile = job->partialFile + QStringLiteral(".json");
  job->lockFile = job->finalFile + QStringLiteral(".lock");
  job->identity = identity;
  job->cancel = std::make_shared<net::RequestScope>();

  // Entered before the task starts, because runTracked may finish at once and must find the entry
  // to remove it.
  m_cancels.insert(identity, job->cancel);
  auto shared = std::make_shared<async::SharedTask<QString>>(runTracked(job, this, m_life.guard()));
  // A download that ended at once has already cleaned up after itself.
  if (!shared->isDone()) m_running.insert(identity, shared);
  return shared->result();
}

QCoro::Task<QString> NativeAppUpdateService::runTracked(std::shared_ptr<Job> job, NativeAppUpdateService *self,
                                                        async::Guard guard) {
  // The outcome is kept aside so that the cleanup below happens after success and failure alike.
  std::exception_ptr error;
  QString file;
  try {
    file = co_await runDownload(job);
  } catch (...) {
    error = std::current_exception();
  }
  // The guard tells whether the service still exists; without it self must not be touched.
  if (guard) {
    self->m_running.remove(job->identity);
    self->m_cancels.remove(job->identity);
  }
  if (error) {
    qCDebug(lcNativeAppUpdate).noquote() << "NativeAppUpdate: download failed:"
                                         << redaction::redactSecrets(async::exceptionMessage(error));
    std::rethrow_exception(error);
  }
  co_return file;
}

// The quick checks of link, type and size spare the digest for files that cannot match. The text
// comparison relies on the artifact's digest being in lower case.
QCoro::Task<bool> NativeAppUpdateService::isVerified(QString file, NativeAppUpdateArtifact artifact) {
  if (update_files::isLink(file)) co_return false;
  const QFileInfo info(file);
  if (!info.exists() || !info.isFile() || info.size() != artifact.size) co_return false;
  try {
    co_return co_await crypto::sha256FileHex(file) == artifact.sha256;
  } catch (const crypto::FileDigestError &) {
    // A file that cannot be read counts as unverified, so the caller goes on to download and gets
    // no error from here.
    co_return false;
  }
}

void NativeAppUpdateService::dispose() {
  m_disposed = true;
  // Iterates over a copy, since a download that ends during cancelAll() removes its own entry from
  // m_cancels.
  const auto cancels = m_cancels;
  for (const auto &cancel : cancels) {
    // Skipping cancelled scopes makes a repeated dispose() harmless, as when the destructor
    // follows an explicit call.
    if (cancel && !cancel->isCancelled()) cancel->cancelAll();
  }
  if (m_scope && !m_scope->isCancelled()) m_scope->cancelAll();
}

}  // namespace veltro::update
