/*
 * Plays the server of a resumable upload with four handlers over shared in-memory state. A start
 * request creates or resumes a session, multipart requests fill its set of received chunks, and
 * completion swaps the session for a file that the history, feedback and detail handlers then read
 * or change. Sessions are keyed by the client's own upload_request_id, which later requests send
 * back as upload_session_id. The handlers capture this object, so it must stay alive as long as
 * the service can still route requests to it.
 */
#include "fake_upload_service.h"

#include <QDateTime>
#include <algorithm>

namespace veltro::test {

using ordered_json = nlohmann::ordered_json;

namespace {

// The first field of that name wins. A missing one gives an empty string, which the numeric
// callers read as 0.
QString field(const QList<std::pair<QString, QString>> &fields, const QString &key) {
  for (const auto &[name, value] : fields) {
    if (name == key) return value;
  }
  return {};
}

std::string utf8(const QString &text) { return text.toStdString(); }

}  // namespace

// Adds up sizes from the chunk indexes alone, as the bytes themselves are not kept. Only the last
// chunk may be short: with size 600000 and chunkSize 262144, index 2 counts min(262144, 600000 -
// 524288) = 75712, so all three add up to exactly 600000.
qint64 FakeUploadService::Session::receivedBytes() const {
  qint64 total = 0;
  for (const qint64 index : received) total += std::min(chunkSize, size - index * chunkSize);
  return total;
}

FakeUploadService::FakeUploadService(FakeService &service) {
  const QString api = QStringLiteral("/service_app_3/api/");
  service.on("POST", api + QStringLiteral("upload_file.php"), [this](const ServerRequest &r) { return upload(r); });
  service.on("GET", api + QStringLiteral("get_upload_history.php"), [this](const ServerRequest &r) { return history(r); });
  service.on("POST", api + QStringLiteral("handle_feedback.php"), [this](const ServerRequest &r) { return feedbackStep(r); });
  service.on("GET", api + QStringLiteral("get_file_detail.php"), [this](const ServerRequest &r) { return detail(r); });
}

const FakeUploadService::Session *FakeUploadService::session(const QString &id) const {
  const auto it = m_sessions.constFind(id);
  return it == m_sessions.constEnd() ? nullptr : &*it;
}

qint64 FakeUploadService::addFile(const QString &contextId, const QString &name, const QString &status, int progress,
                                  const QString &createdAt) {
  File file;
  file.id = m_nextId++;
  file.name = name;
  file.contextId = contextId;
  file.status = status;
  file.progressPercent = progress;
  // Without a given time, each file is stamped one second after the previous such file, 09:00:01
  // and then 09:00:02 on a fixed day, so results don't depend on the real clock.
  file.createdAt = createdAt.isEmpty()
                       ? QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(++m_clock).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : createdAt;
  m_files.append(file);
  return file.id;
}

// A negative progress keeps the old value, but the error is overwritten on every call, so leaving
// it out clears an earlier one. An unknown id is ignored.
void FakeUploadService::setStatus(qint64 fileId, const QString &status, int progress, const QString &error) {
  if (File *file = findFile(fileId)) {
    file->status = status;
    if (progress >= 0) file->progressPercent = progress;
    file->error = error;
  }
}

// The pointer goes into m_files and may dangle once a file is appended, so use it at once and
// don't store it.
FakeUploadService::File *FakeUploadService::findFile(qint64 id) {
  for (File &file : m_files) {
    if (file.id == id) return &file;
  }
  return nullptr;
}

ServerReply FakeUploadService::upload(const ServerRequest &request) {
  // Chunks are told apart by content type, not by an action field. They return before m_steps is
  // touched and show up only in m_chunkLog.
  if (request.header("content-type").startsWith("multipart/form-data")) {
    const QList<MultipartPart> parts = requestMultipart(request);
    QList<std::pair<QString, QString>> fields;
    QByteArray chunk;
    for (const MultipartPart &part : parts) {
      if (part.fileName.isEmpty()) fields.append({part.name, QString::fromUtf8(part.body)});
      else chunk = part.body;
    }
    auto it = m_sessions.find(field(fields, QStringLiteral("upload_session_id")));
    if (it == m_sessions.end()) return FakeReply::error(404, QStringLiteral("上传会话不存在"), 404);
    // Checked before validation and without logging, so the count stays put and later chunks for
    // known sessions are dropped too until the limit changes. With dropChunksAfter = 2, two chunks
    // are accepted and the third gets no answer.
    if (dropChunksAfter >= 0 && m_chunkLog.size() >= dropChunksAfter) return FakeReply::closeWithoutAnswer();
    const qint64 index = field(fields, QStringLiteral("chunk_index")).toLongLong();
    // A chunk must have exactly the length its position calls for: for 600000 bytes in chunks of
    // 262144, indexes 0 and 1 need 262144 bytes and index 2 needs 75712.
    const qint64 expected = std::min(it->chunkSize, it->size - index * it->chunkSize);
    if (index < 0 || index >= it->chunkCount() || chunk.size() != expected) {
      return FakeReply::error(400, QStringLiteral("分片无效"), 400);
    }
    // A chunk sent twice is stored once in the set, so uploadedBytes doesn't grow, but it is
    // logged twice and counts twice towards dropChunksAfter.
    it->received.insert(index);
    m_chunkLog.append({it->id, index});
    ServerReply reply = FakeReply::ok({{"uploadSession", {{"uploadedBytes", it->receivedBytes()}}}});
    return chunkDelay.count() > 0 ? reply.withDelay(chunkDelay) : reply;
  }
  const auto form = requestForm(request);
  const QString action = field(form, QStringLiteral("action"));
  // Recorded before any check, so requests answered with an error are counted as well.
  m_steps.append(action);
  const QString context = QString::fromUtf8(request.header("X-VEltro-Identity-Context"));
  if (action == u"upload_session_start") {
    const QString id = field(form, QStringLiteral("upload_request_id"));
    Session &session = m_sessions[id];  // a known id resumes its session
    const qint64 size = field(form, QStringLiteral("file_size")).toLongLong();
    // Chunks received for another size can't belong to this file, so the session starts over. With
    // the same size, the received set survives and only the gaps are reported below.
    if (session.size != size) session = Session{};
    session.id = id;
    session.size = size;
    session.chunkSize = chunkSize;
    session.name = field(form, QStringLiteral("original_filename_utf8"));
    session.contextId = context;
    ordered_json missing = ordered_json::array();
    // An empty file has no chunks, so nothing is missing and it can be completed right after the
    // start.
    for (qint64 index = 0; index < session.chunkCount(); ++index) {
      if (!session.received.contains(index)) missing.push_back(index);
    }
    return FakeReply::ok({{"uploadSession",
                           {{"chunkSize", session.chunkSize},
                            {"missingChunks", missing},
                            {"uploadedBytes", session.receivedBytes()}}}});
  }
  const QString id = field(form, QStringLiteral("upload_session_id"));
  if (!m_sessions.contains(id)) return FakeReply::error(404, QStringLiteral("上传会话不存在"), 404);
  if (action == u"upload_session_cancel") {
    m_sessions.remove(id);
    return FakeReply::ok(ordered_json::object());
  }
  // Copied because the entry is removed before its name and context are used for the new file. Any
  // action other than start and cancel ends up here as a completion.
  const Session session = m_sessions.value(id);
  // Comparing counts is enough: the set holds no duplicates, and each index was range-checked
  // before it was inserted.
  if (session.received.size() < session.chunkCount()) return FakeReply::error(409, QStringLiteral("仍有分片未上传"), 409);
  m_sessions.remove(id);
  const qint64 fileId = addFile(session.contextId, session.name, completeStatus, completeStatus == u"completed" ? 100 : 0);
  return FakeReply::ok({{"newFile",
                         {{"id", fileId},
                          {"name", utf8(session.name)},
                          {"processingStatus", utf8(completeStatus)},
                          {"processingRequired", completeStatus != u"completed"}}}});
}

ordered_json FakeUploadService::rowOf(const File &file) const {
  return {{"id", file.id},
          {"original_name", utf8(file.name)},
          {"display_name", utf8(file.name)},
          {"category_path", "智能分类"},
          {"status", utf8(file.status)},
          {"progress_percent", file.progressPercent},
          {"error", utf8(file.error)},
          {"created_at", utf8(file.createdAt)},
          {"is_deleted", file.status == u"deleted" ? 1 : 0},
          {"can_delete", true}};
}

ServerReply FakeUploadService::history(const ServerRequest &request) {
  // Counts requests answered from historyOverrides too.
  ++m_historyRequests;
  if (!historyOverrides.isEmpty()) return historyOverrides.takeFirst();
  const QString context = QString::fromUtf8(request.header("X-VEltro-Identity-Context"));
  ordered_json rows = ordered_json::array();
  // addFile appends, so walking backwards gives the newest first by insertion, whatever createdAt
  // says. The limit counts only rows of the caller's context; files of other contexts don't use it
  // up.
  for (auto it = m_files.crbegin(); it != m_files.crend() && int(rows.size()) < historyLimit; ++it) {
    if (it->contextId == context) rows.push_back(rowOf(*it));
  }
  return FakeReply::ok(rows);
}

ServerReply FakeUploadService::feedbackStep(const ServerRequest &request) {
  const ordered_json body = requestJson(request);
  // Logged before the file is looked up, so feedback on unknown files is recorded too.
  m_feedback.append(body);
  // A missing file_id becomes 0, which addFile never hands out since its ids start at 101, so the
  // answer is 404.
  const qint64 id = body.value("file_id", qint64(0));
  File *file = findFile(id);
  if (file == nullptr) return FakeReply::error(404, QStringLiteral("文件不存在"), 404);
  const std::string action = body.value("action", std::string());
  if (action == "retry_processing") {
    file->status = QStringLiteral("processing");
    file->progressPercent = 0;
    file->error.clear();
  } else if (action == "delete_file") {
    // The file stays in the list: the history still shows it, now with is_deleted 1, and the
    // detail request still finds it.
    file->status = QStringLiteral("deleted");
  } else if (action == "manual_rename") {
    file->name = QString::fromStdString(body.value("new_name", std::string()));
  }
  return FakeReply::ok(ordered_json::object());
}

ServerReply FakeUploadService::detail(const ServerRequest &request) {
  const File *file = findFile(request.queryValue(QStringLiteral("id")).toLongLong());
  if (file == nullptr) return FakeReply::error(404, QStringLiteral("文件不存在"), 404);
  return FakeReply::ok({{"id", file->id},
                        {"name", utf8(file->name)},
                        {"type", "file"},
                        {"processingStatus", utf8(file->status)}});
}

}  // namespace veltro::test
