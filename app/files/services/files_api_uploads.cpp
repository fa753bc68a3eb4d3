// Whole-file and resumable chunked uploads.

#include "files/services/files_api.h"

#include "foundation/async/worker.h"
#include "foundation/crypto/crypto.h"
#include "files/models/picked_file.h"
#include "api/api_endpoint_support.h"
#include "files/services/file_metadata_cache.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QIODevice>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <qcoro/qcorofuture.h>

namespace veltro::files {

using namespace std::chrono_literals;

using api::ApiException;
using api::ApiService;
namespace fileapi = api::fileapi;

namespace {

const QString kInvalidFileName = QStringLiteral("文件名无效，请重新选择文件");
const QString kEmptyFile = QStringLiteral("文件内容为空，请重新选择");
const QString kUnreadable = QStringLiteral("当前平台无法读取文件，请重新选择");
const QString kSourceGone = QStringLiteral("文件源已失效，请重新选择");
const QString kInvalidRequestId = QStringLiteral("上传请求标识无效，请重新选择文件");
const QString kInvalidSession = QStringLiteral("服务器未返回有效的上传会话");
const QString kReadInterrupted = QStringLiteral("文件读取中断，请重新选择文件");
const QString kInvalidChunkRange = QStringLiteral("上传分片范围无效，请重新选择文件");
const QString kCancelled = QStringLiteral("上传已取消");
const QString kResumableBroken = QStringLiteral("上传连接中断，已保留进度，可继续上传");
const QString kResumableTimeout = QStringLiteral("上传暂时中断，已保留进度，可继续上传");

const QHash<QString, QByteArray> &contentTypes() {
  static const QHash<QString, QByteArray> table{
      {QStringLiteral("xls"), "application/vnd.ms-excel"},
      {QStringLiteral("xlsx"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {QStringLiteral("xlsm"), "application/vnd.ms-excel.sheet.macroEnabled.12"},
      {QStringLiteral("xlsb"), "application/vnd.ms-excel.sheet.binary.macroEnabled.12"},
      {QStringLiteral("csv"), "text/csv"},
      {QStringLiteral("tsv"), "text/tab-separated-values"},
      {QStringLiteral("ods"), "application/vnd.oasis.opendocument.spreadsheet"},
      {QStringLiteral("pdf"), "application/pdf"},
      {QStringLiteral("doc"), "application/msword"},
      {QStringLiteral("docx"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {QStringLiteral("ppt"), "application/vnd.ms-powerpoint"},
      {QStringLiteral("pptx"), "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {QStringLiteral("html"), "text/html"},
      {QStringLiteral("htm"), "text/html"},
      {QStringLiteral("png"), "image/png"},
      {QStringLiteral("jpg"), "image/jpeg"},
      {QStringLiteral("jpeg"), "image/jpeg"},
      {QStringLiteral("webp"), "image/webp"},
      {QStringLiteral("gif"), "image/gif"},
      {QStringLiteral("bmp"), "image/bmp"},
      {QStringLiteral("zip"), "application/zip"},
      {QStringLiteral("rar"), "application/vnd.rar"},
      {QStringLiteral("7z"), "application/x-7z-compressed"},
      {QStringLiteral("tar"), "application/x-tar"},
      {QStringLiteral("gz"), "application/gzip"},
      {QStringLiteral("tgz"), "application/gzip"},
      {QStringLiteral("txt"), "text/plain"},
      {QStringLiteral("md"), "text/markdown"},
      {QStringLiteral("markdown"), "text/markdown"},
  };
  return table;
}

// The text after the last "." (empty without a dot or for a name that ends in one).
QString extensionOf(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1);
}

std::optional<QString> fieldValue(const FilesApi::UploadFields &fields, const QString &key) {
  for (const auto &[name, value] : fields) {
    if (name == key) return value;
  }
  return std::nullopt;
}

void addToMultipart(net::MultipartBody &body, const FilesApi::UploadFilePart &part) {
  if (!part.path.isEmpty()) {
    body.addFile(part.fieldName, part.fileName, part.path, part.contentType);
  } else {
    body.addBytes(part.fieldName, part.fileName, part.bytes, part.contentType);
  }
}

// ---------------------------------------------------------------------------------------------
// Whole-file upload

QCoro::Task<Json> sendWholeFile(ApiService api, QString category, PickedFile file, std::optional<QString> contextId,
                                FilesApi::UploadFields callerFields, std::function<void(qint64, qint64)> onProgress) {
  const QString context = FilesApi::requireFileIdentityContextId(contextId);
  net::HttpRequest request;
  request.method = "POST";
  request.url = api._fileEndpointUri(QStringLiteral("/upload_file.php"));
  request.headers = api._headersWithOptionalIdentityContext(context, false);

  FilesApi::UploadFields fields;
  FilesApi::setUploadField(fields, QStringLiteral("category"), category);
  for (const auto &[key, value] : callerFields) FilesApi::setUploadField(fields, key, value);
  const QString name = file.name.trimmed();
  if (name.isEmpty()) throw ApiException(kInvalidFileName, 0);
  FilesApi::setUploadField(fields, QStringLiteral("original_filename_utf8"), name);
  FilesApi::setUploadField(fields, QStringLiteral("contextId"), context);
  const QString requestId = fieldValue(callerFields, QStringLiteral("upload_request_id")).value_or(QString()).trimmed();
  if (!requestId.isEmpty()) request.setHeader("X-Request-Id", requestId.toUtf8());

  const FilesApi::UploadFilePart part = FilesApi::buildUploadMultipartFile(file);
  auto body = std::make_shared<net::MultipartBody>();
  for (const auto &[key, value] : fields) body->addField(key, value);
  addToMultipart(*body, part);
  request.body = body;
  request.uploadProgress = std::move(onProgress);
  // The limit runs until the reply begins; the server answers once the whole body has arrived, so
  // it also bounds the transfer itself.
  request.timeout = 0ms;
  request.firstByteTimeout = fileapi::limit(300s);

  net::HttpResponse response;
  try {
    response = co_await api._sendRequest(std::move(request));
  } catch (const net::HttpError &error) {
    if (error.kind() == net::HttpFailure::Socket) throw ApiException(QStringLiteral("上传失败，网络连接异常"), 0);
    if (error.kind() == net::HttpFailure::Timeout) throw ApiException(QStringLiteral("上传超时，请检查网络后重试"), 0);
    qCDebug(lcFileApi).noquote() << "Upload transport failed:" << error.message();
    throw ApiException(QStringLiteral("上传连接中断，请检查网络后重试"), 0);
  }
  Json data = fileapi::requireObject(ApiService::_handleResponse(response));
  FileMetadataCache::invalidateSession(api.token(), context);
  co_return data;
}

// ---------------------------------------------------------------------------------------------
// Resumable upload

struct UploadCancelledSignal {};

// The bytes of one chunk: a stretch of a buffer that the chunk's requests share (the bytes in
// memory, or a buffer the chunk was read into), or a stretch of a file read as it is sent.
struct ChunkBytes {
  std::shared_ptr<const QByteArray> storage;
  QString path;  // when set, the bytes are read from this file at `offset`
  qint64 offset = 0;
  qint64 length = 0;

  [[nodiscard]] QByteArrayView view() const { return QByteArrayView(storage->constData() + offset, length); }
};

// How far a chunk's body on a transfer lane may run ahead of the caller's progress reports and
// cancel tests: the lane waits at a slice until the caller has seen the slice kSlicesAhead before
// it, so a cancellation stops the body within a few slices, as it does on the caller's thread.
struct SliceGate {
  static constexpr qint64 kSlicesAhead = 8;
  std::mutex mutex;
  std::condition_variable moved;
  qint64 acknowledged = 0;  // the end of the last slice the caller has seen
  bool closed = false;      // cancelled, or the caller stopped waiting

  void acknowledge(qint64 sliceEnd) {
    {
      std::lock_guard lock(mutex);
      acknowledged = std::max(acknowledged, sliceEnd);
    }
    moved.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    moved.notify_all();
  }
  // False when the slice must not go out: closed, or the application is ending.
  bool waitToSend(qint64 sliceStart) {
    std::unique_lock lock(mutex);
    while (!closed && sliceStart - acknowledged >= kSlicesAhead * FilesApi::kResumableSliceSize) {
      moved.wait_for(lock, std::chrono::milliseconds(100));
      if (net::TransferLane::ending()) closed = true;
    }
    return !closed;
  }
};

// The bytes of one chunk handed to the connection in slices of 64 KiB, asking the cancel test
// before each slice and reporting progress after it. A cancellation ends the body with an error
// and aborts the request through its scope. On a transfer lane the device runs on the lane's
// thread: the cancel test and the progress then run on the caller's thread, told of each slice
// through `laneSlice`, and the lane keeps within the gate.
class ChunkSliceDevice final : public QIODevice {
 public:
  struct Hooks {
    std::function<bool()> isCancelled;
    std::function<void(qint64 sentInChunk)> onSlice;
    std::shared_ptr<std::atomic_bool> cancelled;
    std::shared_ptr<std::atomic_bool> readFailed;  // the file could not be read as long as the chunk
    QPointer<net::RequestScope> scope;
    // On a lane: called there after each slice; posts the slice to the caller's thread.
    std::function<void(qint64 sentInChunk)> laneSlice;
    std::shared_ptr<SliceGate> gate;
  };

  ChunkSliceDevice(ChunkBytes chunk, Hooks hooks, QObject *parent)
      : QIODevice(parent), m_chunk(std::move(chunk)), m_hooks(std::move(hooks)) {
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!m_chunk.path.isEmpty()) {
      m_file.setFileName(m_chunk.path);
      m_fileReady = m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
  }

  [[nodiscard]] bool isSequential() const override { return false; }
  [[nodiscard]] qint64 size() const override { return m_chunk.length; }

 protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const qint64 position = pos();
    if (position >= m_chunk.length) return 0;
    // A read never crosses a slice boundary, so that each slice is asked for and reported once,
    // whatever sizes the connection reads in.
    const qint64 slice = FilesApi::kResumableSliceSize;
    const qint64 sliceEnd = std::min<qint64>((position / slice + 1) * slice, m_chunk.length);
    if (position % slice == 0 && askCancelled(position)) {
      *m_hooks.cancelled = true;
      if (QPointer<net::RequestScope> scope = m_hooks.scope) {
        // Never abort from inside the network stack's own read.
        QTimer::singleShot(0, scope.data(), [scope] {
          if (scope) scope->cancelAll();
        });
      }
      setErrorString(QStringLiteral("upload cancelled"));
      return -1;
    }
    const qint64 count = std::min(maxSize, sliceEnd - position);
    if (m_chunk.path.isEmpty()) {
      std::memcpy(data, m_chunk.view().data() + position, size_t(count));
    } else if (!readFromFile(position, data, count)) {
      *m_hooks.readFailed = true;
      setErrorString(QStringLiteral("chunk read failed"));
      return -1;
    }
    if (position + count == sliceEnd) {
      if (m_hooks.laneSlice) m_hooks.laneSlice(sliceEnd);
      if (m_hooks.onSlice) {
        try {
          m_hooks.onSlice(sliceEnd);
        } catch (...) {
          qCWarning(lcFileApi) << "Upload: progress callback failed";
        }
      }
    }
    return count;
  }

  qint64 writeData(const char *, qint64) override { return -1; }

 private:
  bool askCancelled(qint64 position) const {
    if (*m_hooks.cancelled) return true;
    if (m_hooks.gate && !m_hooks.gate->waitToSend(position)) return true;
    if (!m_hooks.isCancelled) return false;
    try {
      return m_hooks.isCancelled();
    } catch (...) {
      return false;
    }
  }

  bool readFromFile(qint64 position, char *data, qint64 count) {
    if (!m_fileReady) return false;
    if (m_file.pos() != m_chunk.offset + position && !m_file.seek(m_chunk.offset + position)) return false;
    qint64 done = 0;
    while (done < count) {
      const qint64 got = m_file.read(data + done, count - done);
      if (got <= 0) return false;  // an error, or the file got shorter
      done += got;
    }
    return true;
  }

  ChunkBytes m_chunk;
  Hooks m_hooks;
  QFile m_file;
  bool m_fileReady = false;
};

struct ResumableSource {
  qint64 size = 0;
  QString sha256;
  QString path;                             // the file on disk, read again for every chunk
  std::shared_ptr<const QByteArray> bytes;  // or the bytes in memory
  // SHA-256 of each chunk of the requested size, 32 bytes each, made alongside the whole
  // file's; empty when they could not be made (the chunks are then hashed as they are read).
  QByteArray chunkDigests;
};

// Reads until `size` bytes or the end of the file; -1 on a read error.
qint64 readFully(QFile &file, char *data, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const qint64 got = file.read(data + done, size - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Hands the source's bytes to `visit` in fragments of `fragmentSize` (the last one may be shorter).
// False when the file cannot be read or `stop` was set.
bool forEachFragment(const QString &path, const std::shared_ptr<const QByteArray> &bytes, qint64 fragmentSize,
                  const std::atomic_bool &stop, const std::function<void(QByteArrayView)> &visit) {
  if (bytes) {
    for (qint64 offset = 0; offset < bytes->size(); offset += fragmentSize) {
      if (stop) return false;
      visit(QByteArrayView(*bytes).sliced(offset, std::min(fragmentSize, bytes->size() - offset)));
    }
    return true;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray fragment(fragmentSize, Qt::Uninitialized);
  for (;;) {
    if (stop) return false;
    const qint64 read = readFully(file, fragment.data(), fragmentSize);
    if (read < 0) return false;
    if (read > 0) visit(QByteArrayView(fragment.constData(), read));
    if (read < fragmentSize) return true;
  }
}

struct SourceDigest {
  bool ok = false;
  QByteArray digest;  // of the whole source, or the chunks' digests one after the other
};


// Hashes the source for the start step: the whole of it, and each chunk of the requested size
// for the chunk steps. SHA-256 runs one block after the other, so the two go on two threads at
// once and the upload waits for the longer of them rather than for both in turn.
QCoro::Task<ResumableSource> hashSource(ResumableSource source) {
  struct StopOnExit {
    std::shared_ptr<std::atomic_bool> stop = std::make_shared<std::atomic_bool>(false);
    ~StopOnExit() { *stop = true; }
  } guard;
  const std::shared_ptr<std::atomic_bool> stop = guard.stop;
  const QString path = source.path;
  const std::shared_ptr<const QByteArray> bytes = source.bytes;
  constexpr qint64 kChunk = FilesApi::kResumableChunkSize;
  // Small fragments keep the memory of the two readers well below a chunk.
  constexpr qint64 kFragment = 4 * FilesApi::kResumableSliceSize;

  QFuture<SourceDigest> whole = async::onWorkerThread([path, bytes, stop] {
    crypto::Sha256 hash;
    SourceDigest result;
    result.ok = forEachFragment(path, bytes, kFragment, *stop, [&hash](QByteArrayView fragment) { hash.addData(fragment); });
    result.digest = hash.result();
    return result;
  });
  QFuture<SourceDigest> chunks = async::onWorkerThread([path, bytes, stop] {
    crypto::Sha256 hash;
    qint64 inChunk = 0;
    SourceDigest result;
    result.ok = forEachFragment(path, bytes, kFragment, *stop, [&](QByteArrayView fragment) {
      while (!fragment.isEmpty()) {
        const qint64 take = std::min<qint64>(fragment.size(), kChunk - inChunk);
        hash.addData(fragment.first(take));
        fragment = fragment.sliced(take);
        inChunk += take;
        if (inChunk == kChunk) {
          result.digest += hash.result();
          inChunk = 0;
        }
      }
    });
    if (inChunk > 0) result.digest += hash.result();
    return result;
  });
  const SourceDigest wholeDigest = co_await whole;
  const SourceDigest chunkDigests = co_await chunks;
  if (!wholeDigest.ok) throw ApiException(kReadInterrupted, 0);
  source.sha256 = QString::fromLatin1(wholeDigest.digest.toHex());
  // A file that changed size meanwhile leaves them unused.
  const qint64 chunkCount = (source.size + kChunk - 1) / kChunk;
  if (chunkDigests.ok && chunkDigests.digest.size() == chunkCount * 32) source.chunkDigests = chunkDigests.digest;
  co_return source;
}

struct UploadSession {
  qint64 chunkSize = 0;
  QList<qint64> missingChunks;
  qint64 uploadedBytes = 0;
};

// "Decimal text of whatever value is there": integers and texts of integers; nothing else.
std::optional<qint64> integerOf(const Json *value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  // Unsigned first: is_number_integer() holds for unsigned values too, which would wrap.
  if (value->is_number_unsigned()) return static_cast<qint64>(std::min<quint64>(value->get<quint64>(), quint64(LLONG_MAX)));
  if (value->is_number_integer()) return value->get<qint64>();
  bool ok = false;
  const qint64 parsed = json::textOf(*value).trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

Json sessionObject(const Json &data) {
  const Json *session = json::find(data, "uploadSession");
  return (session != nullptr && session->is_object()) ? *session : Json::object();
}

// The start reply, checked: a chunk size within the bounds we can hold, chunk indexes within the
// file (checked here, before any chunk goes out, so that an index cannot overflow an offset),
// duplicates dropped (the server's order kept otherwise).
UploadSession readStartReply(const Json &data, qint64 fileSize) {
  const Json session = sessionObject(data);
  UploadSession result;
  const std::optional<qint64> chunkSize = integerOf(json::find(session, "chunkSize"));
  if (!chunkSize || *chunkSize < FilesApi::kResumableMinChunkSize || *chunkSize > FilesApi::kResumableMaxChunkSize) {
    throw ApiException(kInvalidSession, 0);
  }
  result.chunkSize = *chunkSize;
  const qint64 chunkCount = (fileSize + result.chunkSize - 1) / result.chunkSize;
  if (const Json *missing = json::find(session, "missingChunks"); missing != nullptr && missing->is_array()) {
    QSet<qint64> seen;
    for (const Json &item : *missing) {
      std::optional<qint64> index;
      if (item.is_number_integer() || item.is_number_unsigned()) {
        index = integerOf(&item);
      } else if (item.is_string()) {
        bool ok = false;
        const qint64 parsed = json::qstr(item.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) index = parsed;
      }
      if (!index || *index < 0) continue;
      if (*index >= chunkCount) throw ApiException(kInvalidChunkRange, 0);
      if (seen.contains(*index)) continue;
      seen.insert(*index);
      result.missingChunks.append(*index);
    }
  }
  result.uploadedBytes = integerOf(json::find(session, "uploadedBytes")).value_or(0);
  return result;
}

// The bytes in memory are sent where they are. A file's chunk whose digest is known is read from
// the file as it goes out; otherwise it is read into `buffer` to be hashed, one chunk long and
// reused for every chunk (the requests of the chunk before are over by then).
ChunkBytes readChunk(const ResumableSource &source, std::shared_ptr<QByteArray> &buffer, qint64 chunkSize,
                     qint64 offset, qint64 length, bool digestKnown) {
  if (offset < 0 || length < 1 || offset + length > source.size) throw ApiException(kInvalidChunkRange, 0);
  if (source.bytes) return {source.bytes, {}, offset, length};
  if (digestKnown) {
    // A file cut short since it was hashed fails here rather than part-way through its request.
    if (QFileInfo(source.path).size() < offset + length) throw ApiException(kReadInterrupted, 0);
    return {{}, source.path, offset, length};
  }
  if (!buffer || buffer->size() < length) {
    buffer = std::make_shared<QByteArray>(std::max(length, std::min(chunkSize, source.size)), Qt::Uninitialized);
  }
  QFile file(source.path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(offset) || readFully(file, buffer->data(), length) != length) {
    throw ApiException(kReadInterrupted, 0);
  }
  return {buffer, {}, 0, length};
}

bool chunkDigestKnown(const ResumableSource &source, qint64 index, qint64 chunkSize) {
  return chunkSize == FilesApi::kResumableChunkSize && (index + 1) * 32 <= source.chunkDigests.size();
}

QString chunkDigestHex(const ResumableSource &source, qint64 index, qint64 chunkSize, const ChunkBytes &chunk) {
  if (chunkDigestKnown(source, index, chunkSize)) {
    return QString::fromLatin1(source.chunkDigests.sliced(index * 32, 32).toHex());
  }
  return crypto::sha256Hex(chunk.view());
}

class ResumableUpload {
 public:
  ResumableUpload(ApiService api, std::function<bool()> isCancelled, std::function<void(qint64, qint64)> onProgress)
      : m_api(std::move(api)), m_isCancelled(std::move(isCancelled)), m_onProgress(std::move(onProgress)) {}

  QString context;
  QString sessionId;
  ResumableSource source;
  // The thread the chunks go out on; none once the application is ending (they then go out here).
  std::shared_ptr<net::TransferLane> lane;

  void checkCancelled() const {
    if (m_isCancelled && m_isCancelled()) throw UploadCancelledSignal{};
  }

  void report(qint64 sent) const {
    if (m_onProgress) m_onProgress(std::clamp<qint64>(sent, 0, source.size), source.size);
  }

  [[nodiscard]] std::function<bool()> cancelTest() const { return m_isCancelled; }

  net::HttpRequest formRequest(const FilesApi::UploadFields &fields, std::chrono::milliseconds timeout) const {
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_api._fileEndpointUri(QStringLiteral("/upload_file.php"));
    request.headers = m_api._headersWithOptionalIdentityContext(context, false);
    request.body = net::HttpBody::form(fields);
    request.timeout = fileapi::limit(timeout);
    return request;
  }

  FilesApi::UploadFields stepFields(const QString &action) const {
    return {{QStringLiteral("action"), action},
            {QStringLiteral("upload_session_id"), sessionId},
            {QStringLiteral("contextId"), context}};
  }

  [[nodiscard]] const ApiService &api() const { return m_api; }

 private:
  ApiService m_api;
  std::function<bool()> m_isCancelled;
  std::function<void(qint64, qint64)> m_onProgress;
};

QCoro::Task<Json> postStep(ApiService api, net::HttpRequest request) {
  const net::HttpResponse response = co_await api._sendRequest(std::move(request));
  co_return ApiService::_handleResponse(response);
}

// One attempt of one chunk: a fresh multipart body whose chunk part streams the bytes in slices.
QCoro::Task<Json> sendChunkAttempt(ResumableUpload upload, qint64 index, ChunkBytes chunk, QString chunkSha256,
                                   qint64 progressBefore) {
  net::RequestScope scope;
  // On a lane the slices are reported back to this thread through `relay`, which outlives the
  // request: its queued reports go with it.
  QObject relay;
  auto cancelled = std::make_shared<std::atomic_bool>(false);
  auto readFailed = std::make_shared<std::atomic_bool>(false);
  ChunkSliceDevice::Hooks hooks;
  hooks.cancelled = cancelled;
  hooks.readFailed = readFailed;
  struct CloseGate {
    std::shared_ptr<SliceGate> gate;
    ~CloseGate() {
      if (gate) gate->close();
    }
  } gateCloser;
  // Made here and only shared with the lane, so that nothing of the upload is copied or freed
  // there: this frame holds it until the request, and the lane's share of it, has ended.
  std::shared_ptr<std::function<void(qint64)>> onSlice;
  if (upload.lane) {
    auto gate = std::make_shared<SliceGate>();
    gateCloser.gate = gate;
    hooks.gate = gate;
    const QPointer<net::RequestScope> scopeHere = &scope;
    onSlice = std::make_shared<std::function<void(qint64)>>(
        [upload, progressBefore, cancelled, gate, scopeHere](qint64 sentInChunk) {
          if (*cancelled) return;
          upload.report(progressBefore + sentInChunk);
          bool stop = false;
          if (const auto isCancelled = upload.cancelTest()) {
            try {
              stop = isCancelled();
            } catch (...) {
            }
          }
          if (!stop) {
            gate->acknowledge(sentInChunk);
            return;
          }
          *cancelled = true;
          gate->close();
          if (scopeHere) scopeHere->cancelAll();
        });
    QObject *receiver = &relay;
    hooks.laneSlice = [receiver, onSlice](qint64 sentInChunk) {
      QMetaObject::invokeMethod(
          receiver,
          [onSlice, sentInChunk] {
            try {
              (*onSlice)(sentInChunk);
            } catch (...) {
              qCWarning(lcFileApi) << "Upload: progress callback failed";
            }
          },
          Qt::QueuedConnection);
    };
  } else {
    hooks.isCancelled = upload.cancelTest();
    hooks.scope = &scope;
    // A copy: the body may be read after this frame is gone.
    hooks.onSlice = [upload, progressBefore](qint64 sentInChunk) { upload.report(progressBefore + sentInChunk); };
  }

  auto body = std::make_shared<net::MultipartBody>();
  body->addField(QStringLiteral("action"), QStringLiteral("upload_session_chunk"));
  body->addField(QStringLiteral("upload_session_id"), upload.sessionId);
  body->addField(QStringLiteral("chunk_index"), QString::number(index));
  body->addField(QStringLiteral("chunk_sha256"), chunkSha256);
  body->addField(QStringLiteral("contextId"), upload.context);
  const qint64 length = chunk.length;
  body->addStream(
      QStringLiteral("chunk"), QStringLiteral("chunk.bin"), length,
      [chunk = std::move(chunk), hooks](QObject *parent) -> QIODevice * {
        return new ChunkSliceDevice(chunk, hooks, parent);
      },
      "application/octet-stream");

  net::HttpRequest request;
  request.method = "POST";
  request.url = upload.api()._fileEndpointUri(QStringLiteral("/upload_file.php"));
  request.headers = upload.api()._headersWithOptionalIdentityContext(upload.context, false);
  request.body = std::move(body);
  request.timeout = fileapi::limit(120s);
  request.scope = &scope;
  try {
    const net::HttpResponse response = co_await upload.api()._sendRequest(std::move(request), upload.lane.get());
    co_return ApiService::_handleResponse(response);
  } catch (...) {
    if (*cancelled) throw UploadCancelledSignal{};
    if (*readFailed) throw ApiException(kReadInterrupted, 0);
    throw;
  }
}

QCoro::Task<Json> runResumable(ResumableUpload upload, QString category, FilesApi::UploadFields callerFields,
                               QString fileName, ApiService::RetryDelay delay) {
  upload.checkCancelled();  // before the start

  FilesApi::UploadFields startFields;
  FilesApi::setUploadField(startFields, QStringLiteral("action"), QStringLiteral("upload_session_start"));
  FilesApi::setUploadField(startFields, QStringLiteral("category"), category);
  for (const auto &[key, value] : callerFields) FilesApi::setUploadField(startFields, key, value);
  FilesApi::setUploadField(startFields, QStringLiteral("upload_request_id"), upload.sessionId);
  FilesApi::setUploadField(startFields, QStringLiteral("original_filename_utf8"), fileName);
  FilesApi::setUploadField(startFields, QStringLiteral("file_size"), QString::number(upload.source.size));
  FilesApi::setUploadField(startFields, QStringLiteral("file_sha256"), upload.source.sha256);
  FilesApi::setUploadField(startFields, QStringLiteral("chunk_size"), QString::number(FilesApi::kResumableChunkSize));
  FilesApi::setUploadField(startFields, QStringLiteral("contextId"), upload.context);
  const Json startData = co_await postStep(upload.api(), upload.formRequest(startFields, 45s));
  const UploadSession session = readStartReply(startData, upload.source.size);
  upload.checkCancelled();  // after the start

  qint64 progress = std::clamp<qint64>(session.uploadedBytes, 0, upload.source.size);
  upload.report(progress);

  std::shared_ptr<QByteArray> buffer;
  for (const qint64 index : session.missingChunks) {
    upload.checkCancelled();
    const qint64 offset = index * session.chunkSize;
    const qint64 length = std::min(session.chunkSize, upload.source.size - offset);
    const ChunkBytes chunk = readChunk(upload.source, buffer, session.chunkSize, offset, length,
                                       chunkDigestKnown(upload.source, index, session.chunkSize));
    const QString digest = chunkDigestHex(upload.source, index, session.chunkSize, chunk);
    for (int attempt = 1;; ++attempt) {
      upload.checkCancelled();
      upload.report(progress);
      try {
        const Json data = co_await sendChunkAttempt(upload, index, chunk, digest, progress);
        const std::optional<qint64> acknowledged = integerOf(json::find(sessionObject(data), "uploadedBytes"));
        progress = std::clamp<qint64>(acknowledged.value_or(progress + length), 0, upload.source.size);
        upload.report(progress);
        break;
      } catch (const UploadCancelledSignal &) {
        throw;
      } catch (...) {
        if (attempt >= 3) throw;
      }
      co_await fileapi::waitFor(delay, std::chrono::milliseconds(400 * attempt));
    }
    upload.checkCancelled();  // after the chunk's reply
  }

  upload.checkCancelled();  // before the completion
  Json data = fileapi::requireObject(
      co_await postStep(upload.api(), upload.formRequest(upload.stepFields(QStringLiteral("upload_session_complete")), 45s)));
  FileMetadataCache::invalidateSession(upload.api().token(), upload.context);
  upload.report(upload.source.size);
  co_return data;
}

QCoro::Task<> sendCancelStep(ResumableUpload upload) {
  try {
    (void)co_await postStep(upload.api(),
                            upload.formRequest(upload.stepFields(QStringLiteral("upload_session_cancel")), 45s));
  } catch (...) {
    // The outcome of the cancel step does not matter: the upload is cancelled either way.
  }
}

QCoro::Task<Json> uploadResumable(ApiService api, QString category, PickedFile file, std::optional<QString> contextId,
                                  FilesApi::UploadFields callerFields, std::function<bool()> isCancelled,
                                  std::function<void(qint64, qint64)> onProgress, ApiService::RetryDelay delay) {
  ResumableUpload upload(api, std::move(isCancelled), std::move(onProgress));
  upload.context = FilesApi::requireFileIdentityContextId(contextId);

  FilesApi::UploadFields fields;
  for (const auto &[key, value] : callerFields) FilesApi::setUploadField(fields, key, value);
  static const QRegularExpression kUuid(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\z"));
  upload.sessionId = fieldValue(fields, QStringLiteral("upload_request_id")).value_or(QString()).trimmed().toLower();
  if (!kUuid.match(upload.sessionId).hasMatch()) throw ApiException(kInvalidRequestId, 0);
  const QString fileName = file.name.trimmed();
  if (fileName.isEmpty()) throw ApiException(kInvalidFileName, 0);

  if (const QString path = file.existingPath(); !path.isEmpty()) {
    upload.source.path = path;
    upload.source.size = QFileInfo(path).size();
    if (upload.source.size < 1) throw ApiException(kEmptyFile, 0);
  } else if (file.bytes && !file.bytes->isEmpty()) {
    upload.source.bytes = std::make_shared<const QByteArray>(*file.bytes);
    upload.source.size = upload.source.bytes->size();
  } else {
    throw ApiException(kUnreadable, 0);
  }
  upload.source = co_await hashSource(std::move(upload.source));
  upload.lane = net::TransferLane::acquire();

  try {
    co_return co_await runResumable(upload, std::move(category), std::move(fields), fileName, std::move(delay));
  } catch (const UploadCancelledSignal &) {
    // Handled below: no co_await inside a handler.
  } catch (const net::HttpError &error) {
    throw ApiException(error.kind() == net::HttpFailure::Timeout ? kResumableTimeout : kResumableBroken, 0);
  }
  co_await sendCancelStep(upload);
  throw ApiException(kCancelled, 0);
}

}  // namespace

QString FilesApi::uploadTransportFileName(const QString &name) {
  static const QRegularExpression kExtension(QStringLiteral("^[a-z0-9]{1,16}\\z"));
  const QString extension = extensionOf(name.trimmed()).toLower();
  if (!extension.isEmpty() && kExtension.match(extension).hasMatch()) return QStringLiteral("upload.") + extension;
  return QStringLiteral("upload.bin");
}

QByteArray FilesApi::uploadContentTypeForFileName(const QString &name) {
  const QString extension = extensionOf(name.trimmed().toLower());
  return contentTypes().value(extension, QByteArray("application/octet-stream"));
}

void FilesApi::setUploadField(UploadFields &fields, const QString &key, const QString &value) {
  for (auto &[name, existing] : fields) {
    if (name == key) {
      existing = value;
      return;
    }
  }
  fields.append({key, value});
}

FilesApi::UploadFilePart FilesApi::buildUploadMultipartFile(const PickedFile &file) {
  const QString name = file.name.trimmed();
  if (name.isEmpty()) throw ApiException(kInvalidFileName, 0);
  UploadFilePart part;
  part.fieldName = QStringLiteral("file");
  part.fileName = uploadTransportFileName(name);
  part.contentType = uploadContentTypeForFileName(name);
  if (const QString path = file.existingPath(); !path.isEmpty()) {
    part.path = path;
    part.length = QFileInfo(path).size();
    return part;
  }
  if (file.bytes) {
    if (file.bytes->isEmpty()) throw ApiException(kEmptyFile, 0);
    part.bytes = *file.bytes;
    part.length = part.bytes.size();
    return part;
  }
  const bool pathGiven = !file.path.value_or(QString()).trimmed().isEmpty();
  throw ApiException(pathGiven ? kSourceGone : kUnreadable, 0);
}

QCoro::Task<Json> FilesApi::uploadFile(QString category, PickedFile file, std::optional<QString> contextId,
                                       UploadFields fields, std::function<void(qint64, qint64)> onProgress) const {
  return sendWholeFile(m_core, std::move(category), std::move(file), std::move(contextId), std::move(fields),
                       std::move(onProgress));
}

QCoro::Task<Json> FilesApi::uploadCloudFile(PickedFile file, std::optional<QString> contextId,
                                            std::optional<QString> uploadRequestId, std::optional<qint64> folderId,
                                            std::optional<QString> originType,
                                            std::function<void(qint64, qint64)> onProgress) const {
  UploadFields fields{{QStringLiteral("storage_space"), QStringLiteral("cloud")},
                      {QStringLiteral("learning_mode"), QStringLiteral("none")},
                      {QStringLiteral("parse_policy"), QStringLiteral("on_demand")},
                      {QStringLiteral("folder_kind"), QStringLiteral("user")}};
  const QString origin = fileapi::trimmed(originType);
  fields.append({QStringLiteral("origin_type"), origin.isEmpty() ? QStringLiteral("cloud_upload") : origin});
  if (folderId && *folderId > 0) fields.append({QStringLiteral("cloud_folder_id"), QString::number(*folderId)});
  const QString requestId = fileapi::trimmed(uploadRequestId);
  if (!requestId.isEmpty()) fields.append({QStringLiteral("upload_request_id"), requestId});
  return uploadFile(QStringLiteral("云盘"), std::move(file), std::move(contextId), std::move(fields), std::move(onProgress));
}

QCoro::Task<Json> FilesApi::uploadFileResumable(QString category, PickedFile file, std::optional<QString> contextId,
                                                UploadFields fields, std::function<bool()> isCancelled,
                                                std::function<void(qint64, qint64)> onProgress,
                                                ApiService::RetryDelay delay) const {
  return uploadResumable(m_core, std::move(category), std::move(file), std::move(contextId), std::move(fields),
                         std::move(isCancelled), std::move(onProgress), std::move(delay));
}

}  // namespace veltro::files
