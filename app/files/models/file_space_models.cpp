#include "files/models/file_space_models.h"

#include <QHash>
#include <QSet>
#include <cmath>

namespace veltro::files {

namespace {

const Json *alias(const Json &map, std::string_view camel, std::string_view snake) {
  return json::firstNonNull(map, {camel, snake});
}

bool isReadyStatus(const QString &status) {
  return status == u"ready" || status == u"completed" || status == u"indexed" || status == u"success";
}

}  // namespace

std::optional<qint64> _readInt(const Json *value) {
  if (value && value->is_number_integer()) return value->get<qint64>();
  if (value && value->is_number_float()) {
    const double number = value->get<double>();
    if (!std::isfinite(number) || std::abs(number) >= 9.2e18) return std::nullopt;
    return qint64(number);
  }
  const QString text = (value && !value->is_null()) ? json::toText(value) : QString();
  bool ok = false;
  const qint64 parsed = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return parsed;
}

QString _readText(const Json *value, const QString &fallback) {
  if (!value || value->is_null()) return fallback;
  const QString text = json::toText(value).trimmed();
  return text.isEmpty() ? fallback : text;
}

bool _readBool(const Json *value) {
  if (!value || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  const QString text = json::toText(value).trimmed().toLower();
  return text == u"true" || text == u"1" || text == u"yes";
}

std::optional<QString> _readOptionalText(const Json *value) {
  if (!value || value->is_null()) return std::nullopt;
  const QString text = json::toText(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// ---- Cloud files ----

CloudFileItem CloudFileItem::fromJson(const Json &map) {
  CloudFileItem item;
  if (const Json *ids = alias(map, "conversationSessionIds", "conversation_session_ids"); ids && ids->is_array()) {
    for (const Json &id : *ids) {
      const QString text = id.is_null() ? QString() : json::toText(&id).trimmed();
      if (!text.isEmpty()) item.conversationSessionIds << text;
    }
  }
  item.id = _readInt(json::find(map, "id")).value_or(0);
  item.name = _readText(json::find(map, "name"), QStringLiteral("未命名文件"));
  item.size = _readInt(json::find(map, "size")).value_or(0);
  item.fileDate = _readOptionalText(alias(map, "fileDate", "file_date"));
  item.originType = _readText(alias(map, "originType", "origin_type"), QStringLiteral("cloud_upload"));
  item.folderId = _readInt(alias(map, "folderId", "folder_id"));
  item.folderName = _readOptionalText(alias(map, "folderName", "folder_name"));
  item.folderSystemKey = _readOptionalText(alias(map, "folderSystemKey", "folder_system_key"));
  item.conversationSessionId = _readOptionalText(alias(map, "conversationSessionId", "conversation_session_id"));
  item.preservationState = _readText(alias(map, "preservationState", "preservation_state"), QStringLiteral("saved"));
  item.createdAt = _readOptionalText(alias(map, "createdAt", "created_at"));
  item.updatedAt = _readOptionalText(alias(map, "updatedAt", "updated_at"));
  const Json *deletedAt = json::find(map, "deletedAt");
  item.trashed = _readBool(json::find(map, "trashed")) || (deletedAt && !deletedAt->is_null());
  return item;
}

bool CloudFileItem::originatedFromConversation() const {
  return originType == u"chat_upload" || (conversationSessionId && !conversationSessionId->isEmpty()) ||
         !conversationSessionIds.isEmpty();
}

bool CloudFileItem::isConversationFile() const {
  if (folderSystemKey == QStringLiteral("conversation_files")) return true;
  return isTemporary() && conversationSessionId && !conversationSessionId->isEmpty();
}

FileListItem CloudFileItem::fileListItem() const {
  FileListItem item;
  item.id = id;
  item.name = name;
  item.size = size;
  item.date = updatedAt ? updatedAt : (fileDate ? fileDate : createdAt);
  item.folder = folderName;
  item.type = FileListItem::extensionOf(name);
  item.archiveReady = true;
  return item;
}

// ---- Cloud folders ----

CloudFolderItem CloudFolderItem::fromJson(const Json &map) {
  CloudFolderItem item;
  item.id = _readInt(json::find(map, "id"));
  item.parentId = _readInt(alias(map, "parentId", "parent_id"));
  item.name = _readText(json::find(map, "name"), QStringLiteral("未命名文件夹"));
  item.systemKey = _readOptionalText(alias(map, "systemKey", "system_key"));
  item.isSystem = _readBool(alias(map, "isSystem", "is_system"));
  item.trashed = _readBool(alias(map, "trashed", "is_deleted"));
  return item;
}

// ---- Archive files ----

EnvironmentalArchiveFileItem EnvironmentalArchiveFileItem::fromJson(const Json &map) {
  EnvironmentalArchiveFileItem item;
  item.id = _readInt(json::find(map, "id")).value_or(0);
  item.name = _readText(json::find(map, "name"), QStringLiteral("未命名文件"));
  item.size = _readInt(json::find(map, "size")).value_or(0);
  item.fileDate = _readOptionalText(alias(map, "fileDate", "file_date"));
  item.folder = _readOptionalText(json::find(map, "folder"));
  item.markdownStatus = _readOptionalText(alias(map, "markdownStatus", "markdown_status"));
  item.createdAt = _readOptionalText(alias(map, "createdAt", "created_at"));
  item.updatedAt = _readOptionalText(alias(map, "updatedAt", "updated_at"));
  item.validityStatus = _readText(alias(map, "validityStatus", "validity_status"), QStringLiteral("long_term"));
  return item;
}

FileListItem EnvironmentalArchiveFileItem::fileListItem() const {
  FileListItem item;
  item.id = id;
  item.name = name;
  item.size = size;
  item.date = fileDate;
  item.folder = folder;
  item.type = FileListItem::extensionOf(name);
  item.processingStatus = markdownStatus;
  item.archiveReady = markdownStatus && isReadyStatus(markdownStatus->trimmed().toLower());
  return item;
}

// ---- Unified rows ----

UnifiedFileItem UnifiedFileItem::cloud(CloudFileItem item) {
  UnifiedFileItem row;
  row.m_kind = FileSpaceKind::cloud;
  row.m_cloud = std::move(item);
  return row;
}

UnifiedFileItem UnifiedFileItem::archive(EnvironmentalArchiveFileItem item) {
  UnifiedFileItem row;
  row.m_kind = FileSpaceKind::environmentalArchive;
  row.m_archive = std::move(item);
  return row;
}

FileListItem UnifiedFileItem::fileListItem() const {
  return m_cloud ? m_cloud->fileListItem() : m_archive->fileListItem();
}

// ---- Normalisers and page readers ----

Json normalizeJsonMap(const Json &value) {
  return json::objectOrEmpty(value);
}

QList<Json> normalizeJsonList(const Json &value) {
  QList<Json> out;
  if (!value.is_array()) return out;
  for (const Json &element : value) {
    if (element.is_object() && !element.empty()) out.append(normalizeJsonMap(element));
  }
  return out;
}

qint64 fileSpacePageTotal(const Json &payload, qint64 seen) {
  const std::optional<qint64> total = _readInt(json::find(payload, "total"));
  return total && *total >= seen ? *total : seen;
}

std::optional<QString> fileSpacePageNextCursor(const Json &payload) {
  return _readOptionalText(alias(payload, "nextCursor", "next_cursor"));
}

bool fileSpacePageHasMore(const Json &payload, qint64 limit, qint64 offset, qint64 received) {
  if (received <= 0) return false;
  if (const Json *more = alias(payload, "hasMore", "has_more")) {
    if (more->is_boolean()) return more->get<bool>();
    if (more->is_number()) return more->get<double>() != 0;
    if (more->is_string()) {
      const QString text = json::toText(more).trimmed().toLower();
      if (text == u"true" || text == u"1" || text == u"yes") return true;
      if (text == u"false" || text == u"0" || text == u"no") return false;
    }
  }
  const std::optional<qint64> total = _readInt(json::find(payload, "total"));
  if (total && *total >= 0) return offset + received < *total;
  return received >= limit;
}

QList<qint64> cloudFolderSubtreeIds(const QList<CloudFolderItem> &folders, qint64 rootId) {
  QHash<qint64, QList<qint64>> children;
  for (const CloudFolderItem &folder : folders) {
    if (!folder.id || folder.trashed) continue;
    children[folder.parentId.value_or(0)].append(*folder.id);
  }
  QList<qint64> result;
  QSet<qint64> seen;
  QList<qint64> stack{rootId};
  while (!stack.isEmpty()) {
    const qint64 id = stack.takeLast();
    if (seen.contains(id)) continue;
    seen.insert(id);
    result.append(id);
    stack.append(children.value(id));
  }
  return result;
}

}  // namespace veltro::files
