/*
 * Turns the server's loosely typed upload records into history rows and results, and makes queue
 * tasks from three origins: a picked file, a stored file attached to a chat, and a row of the
 * server's history. The readers in the unnamed namespace put a default in place of a missing or
 * ill-typed value. A history row feeds both UploadTaskResult::fromHistory and
 * UploadTask::fromHistory, while the reply of a finished upload goes through fromResponse. Request
 * ids are random for picked files and derived from the context and file id for the other two
 * origins.
 */
#include "files/models/upload_models.h"

#include "foundation/crypto/uuid.h"

#include <algorithm>
#include <cmath>

namespace veltro::files {

namespace {

// Text form of a value; absent or null give the default.
QString textOr(const Json &map, std::string_view key, const QString &fallback = {}) {
  const Json *value = json::find(map, key);
  if (!value || value->is_null()) return fallback;
  return json::toText(value);
}

// An integer as is; any other value's text form parsed as a decimal integer; else the default.
qint64 tolerantInt(const Json &map, std::string_view key, qint64 fallback = 0) {
  const Json *value = json::find(map, key);
  if (!value || value->is_null()) return fallback;
  if (value->is_number_integer()) return value->get<qint64>();
  bool ok = false;
  // The whole text has to be a number: "42" gives 42, "4.2" gives the fallback.
  const qint64 parsed = json::toText(value).toLongLong(&ok, 10);
  return ok ? parsed : fallback;
}

bool tolerantFlag(const Json &map, std::string_view key) {
  const Json *value = json::find(map, key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  // Among numbers only exactly 1 is true, so 2 is false; text has to match exactly too, so "True"
  // is false.
  if (value->is_number()) return value->get<double>() == 1;
  if (value->is_string()) {
    const std::string &text = value->get_ref<const std::string &>();
    return text == "1" || text == "true";
  }
  return false;
}

// The first candidate whose trimmed text form is not empty and not the word null.
std::optional<QString> firstPresent(const Json &map, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const Json *value = json::find(map, key);
    if (!value || value->is_null()) continue;
    const QString text = json::toText(value).trimmed();
    if (!text.isEmpty() && text.toLower() != u"null") return text;
  }
  return std::nullopt;
}

std::optional<QString> nonBlank(const QString &text) {
  // Blankness is judged on the trimmed text, but the text is returned with its own spaces.
  if (text.trimmed().isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

QString uploadStatusText(UploadStatus status) {
  // Indexed by the enum value, so the names have to stay in the order of UploadStatus and cover
  // each member.
  static const char *const names[] = {"pending", "uploading", "processing", "completed", "failed"};
  return QStringLiteral("UploadStatus.") + QLatin1StringView(names[int(status)]);
}

bool isIncompleteUploadStatus(UploadStatus status) {
  return status == UploadStatus::pending || status == UploadStatus::uploading || status == UploadStatus::processing;
}

QString encodeUriComponent(const QString &text) {
  return QString::fromLatin1(text.toUtf8().toPercentEncoding("!~*'()"));
}

// ---- Validity input ----

bool UploadValidityInput::hasInput() const {
  const QString key = status.trimmed().toLower();
  return (!key.isEmpty() && key != u"auto") || !source.trimmed().isEmpty() || !note.trimmed().isEmpty();
}

UploadFieldMap UploadValidityInput::toUploadFields() const {
  UploadFieldMap fields;
  // The default input sends no validity fields at all, not even "auto".
  if (!hasInput()) return fields;
  const QString key = status.trimmed().toLower();
  // Both review words become "manual_review". A status outside the list stays "auto", so a note
  // entered with an unknown status is still sent.
  QString mapped = QStringLiteral("auto");
  if (key == u"long_term" || key == u"effective" || key == u"repealed" || key == u"expired") {
    mapped = key;
  } else if (key == u"pending_review" || key == u"manual_review") {
    mapped = QStringLiteral("manual_review");
  }
  fields.insert(QStringLiteral("validity_status"), mapped);
  fields.insert(QStringLiteral("validity_source"),
                source.trimmed().isEmpty() ? QStringLiteral("manual") : source.trimmed());
  if (!note.trimmed().isEmpty()) fields.insert(QStringLiteral("validity_note"), note.trimmed());
  return fields;
}

// ---- History rows ----

UploadHistoryItem UploadHistoryItem::fromJson(const Json &map) {
  UploadHistoryItem item;
  if (!map.is_object()) return item;
  item.id = tolerantInt(map, "id");
  item.originalName = textOr(map, "original_name");
  item.newName = textOr(map, "new_name");
  item.displayName = textOr(map, "display_name");
  item.categoryPath = textOr(map, "category_path", QStringLiteral("未分类"));
  item.storageFolder = textOr(map, "storage_folder");
  item.summary = textOr(map, "summary");
  item.status = textOr(map, "status", QStringLiteral("unknown"));
  item.queueMessage = textOr(map, "queue_msg");
  item.progressStage = textOr(map, "progress_stage");
  // Clamped as a 64-bit value before narrowing, so 5000000000 becomes 100 instead of being cut to
  // some other int.
  item.progressPercent = int(std::clamp<qint64>(tolerantInt(map, "progress_percent"), 0, 100));
  item.progressCurrentChunk = std::max<qint64>(tolerantInt(map, "progress_current_chunk"), 0);
  item.progressTotalChunks = std::max<qint64>(tolerantInt(map, "progress_total_chunks"), 0);
  item.error = textOr(map, "error");
  item.createdAt = textOr(map, "created_at");
  item.isDeleted = tolerantFlag(map, "is_deleted");
  item.canDelete = tolerantFlag(map, "can_delete");
  const Json *validity = json::firstNonNull(map, {"documentValidity", "document_validity"});
  item.documentValidity = DocumentValidity::fromJson(validity ? *validity : Json());
  return item;
}

// ---- Results ----

UploadTaskResult UploadTaskResult::fromResponse(const Json &reply) {
  UploadTaskResult result;
  const Json *newFileValue = json::find(reply, "newFile");
  // Without a usable "newFile" object an empty one stands in, so the lookups below find nothing
  // and the fields stay unset.
  const Json newFile = newFileValue && newFileValue->is_object() ? json::objectOrEmpty(*newFileValue) : Json::object();
  if (const Json *id = json::find(newFile, "id"); id && !id->is_null()) {
    if (id->is_number_integer()) {
      result.fileId = id->get<qint64>();
    } else {
      bool ok = false;
      const qint64 parsed = json::toText(id).toLongLong(&ok, 10);
      if (ok) result.fileId = parsed;
    }
  }
  result.status = firstPresent(newFile, {"processingStatus", "processing_status", "status"});
  // The status inside "newFile" wins; on the reply itself a plain "status" key is not consulted.
  if (!result.status) result.status = firstPresent(reply, {"processingStatus", "processing_status"});
  result.name = firstPresent(newFile, {"name"});
  result.progressPercent = result.status && result.status->toLower() == u"completed" ? 100 : 0;
  result.response = reply.is_object() ? reply : Json::object();
  return result;
}

UploadTaskResult UploadTaskResult::fromHistory(const UploadHistoryItem &item, const Json &uploadResponse) {
  UploadTaskResult result;
  result.fileId = item.id;
  result.name = nonBlank(item.displayName);
  result.categoryPath = nonBlank(item.categoryPath);
  result.status = nonBlank(item.status);
  result.progressPercent = item.progressPercent;
  // Callers pass the earlier upload reply here so that it survives each refresh from the history.
  result.response = uploadResponse.is_object() ? uploadResponse : Json::object();
  return result;
}

// ---- Tasks ----

double UploadTask::transferProgress() const {
  // Tested before the size, so an empty file that has its id reports 1 and not 0.
  if (fileId && *fileId >= 1) return 1.0;
  if (totalBytes < 1) return 0.0;
  return std::clamp(double(sentBytes) / double(totalBytes), 0.0, 1.0);
}

UploadTask UploadTask::local(PickedFile file, UploadFieldMap fields) {
  UploadTask task;
  task.uploadRequestId = uuid::uuidV4();
  task.totalBytes = file.size;
  // The size is read above, before the file is moved away.
  task.file = std::move(file);
  task.uploadFields = std::move(fields);
  return task;
}

UploadTask UploadTask::attached(const QString &source, const QString &contextId, const QString &sessionId,
                                const FileListItem &item, bool archive, UploadFieldMap fields) {
  UploadTask task;
  const qint64 fileId = item.id.value_or(0);
  // The same file in the same session gives the same id again: "cloud", context "org:7", session
  // "s1" and file 12 give "cloud-org%3A7-s1-12".
  task.uploadRequestId = source + u'-' + encodeUriComponent(contextId) + u'-' + encodeUriComponent(sessionId) +
                         u'-' + QString::number(fileId);
  task.file.name = item.name;
  task.file.size = item.size.value_or(0);
  // The type is used only when no folder is set; a folder that is present but blank leads to the
  // default text.
  QString category = item.folder.value_or(item.type.value_or(QString())).trimmed();
  if (category.isEmpty()) category = archive ? QStringLiteral("环保档案 AI") : QStringLiteral("云盘文件");
  task.category = category;
  task.uploadFields = std::move(fields);
  task.status = UploadStatus::completed;
  task.progress = 1;
  task.fileId = fileId;
  task.totalBytes = task.file.size;
  return task;
}

UploadTask UploadTask::fromHistory(const QString &contextId, const UploadHistoryItem &item) {
  UploadTask task;
  // Built from the row id, so a row found again gets the same task id, such as
  // "server-history-personal-12".
  task.uploadRequestId =
      QStringLiteral("server-history-") + encodeUriComponent(contextId) + u'-' + QString::number(item.id);
  QString name = item.displayName.trimmed();
  if (name.isEmpty()) name = item.originalName.trimmed();
  if (name.isEmpty()) name = QStringLiteral("处理中附件");
  task.file.name = name;
  const QString category = item.categoryPath.trimmed();
  task.category = category.isEmpty() ? QStringLiteral("智能分类") : category;
  task.status = UploadStatus::processing;
  // The row counts 0 to 100 and the task 0 to 1, so 45 becomes 0.45.
  task.progress = item.progressPercent / 100.0;
  task.fileId = item.id;
  return task;
}

}  // namespace veltro::files
