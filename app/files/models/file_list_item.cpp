#include "files/models/file_list_item.h"

#include "api/api_type_error.h"
#include "files/services/file_preview_service.h"
#include "files/services/preview_renderer_registry.h"

#include <string>

namespace veltro::files {

namespace {

[[noreturn]] void typeError(std::string_view key, const char *expected, const Json &value) {
  throw api::ApiTypeError("file row: \"" + std::string(key) + "\" must be " + expected + ", got " +
                          value.type_name());
}

const Json *typed(const Json &map, std::string_view key) {
  const Json *value = json::find(map, key);
  return value && !value->is_null() ? value : nullptr;
}

std::optional<QString> strictText(const Json &map, std::string_view key) {
  const Json *value = typed(map, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) typeError(key, "a text", *value);
  return json::qstr(value->get<std::string>());
}

std::optional<qint64> strictInt(const Json &map, std::string_view key) {
  const Json *value = typed(map, key);
  if (!value) return std::nullopt;
  if (!value->is_number_integer()) typeError(key, "an integer", *value);
  return value->get<qint64>();
}

bool isReadyStatus(const QString &status) {
  return status == u"ready" || status == u"completed" || status == u"indexed" || status == u"success";
}

}  // namespace

std::optional<QString> FileListItem::_nullableText(const Json *value) {
  const QString text = (value && !value->is_null()) ? json::toText(value).trimmed() : QString();
  if (text.isEmpty() || text.toLower() == u"null") return std::nullopt;
  return text;
}

bool FileListItem::_readArchiveReady(const Json &map) {
  if (const Json *ready = json::firstNonNull(map, {"readyForAi", "ready_for_ai"})) {
    if (ready->is_boolean()) return ready->get<bool>();
    if (ready->is_number()) return ready->get<double>() != 0;
    const QString text = json::toText(ready).trimmed().toLower();
    return text == u"1" || text == u"true" || text == u"yes";
  }
  const Json *status =
      json::firstNonNull(map, {"processingStatus", "processing_status", "markdownStatus", "markdown_status"});
  const QString text = status ? json::toText(status).trimmed().toLower() : QString();
  return !text.isEmpty() && isReadyStatus(text);
}

FileListItem FileListItem::fromJson(const Json &map) {
  FileListItem item;
  if (!map.is_object()) throw api::ApiTypeError(std::string("file row: expected an object, got ") + map.type_name());
  if (const Json *folder = typed(map, "isFolder")) {
    if (!folder->is_boolean()) typeError("isFolder", "a boolean", *folder);
    item.isFolder = folder->get<bool>();
  }
  item.id = strictInt(map, "id");
  item.name = strictText(map, "name").value_or(QStringLiteral("未知名称"));
  item.originalName =
      _nullableText(json::firstNonNull(map, {"originalName", "original_filename"})).value_or(QString());
  item.date = strictText(map, "date");
  item.formattedDate = strictText(map, "formattedDate");
  item.size = strictInt(map, "size");
  item.formattedSize = strictText(map, "formattedSize");
  item.folder = strictText(map, "folder");
  item.type = strictText(map, "type");
  if (item.isFolder) (void)strictInt(map, "fileCount");
  item.accessPassword = strictText(map, "access_password");
  const Json *validity = json::firstNonNull(map, {"documentValidity", "document_validity"});
  item.documentValidity = validity ? DocumentValidity::fromJson(*validity) : DocumentValidity::longTermDefault();
  item.processingStatus = _nullableText(
      json::firstNonNull(map, {"processingStatus", "processing_status", "markdownStatus", "markdown_status"}));
  item.archiveReady = _readArchiveReady(map);
  return item;
}

QString FileListItem::extensionOf(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1).toLower();
}

QString FileListItem::extension() const {
  return isFolder ? QString() : extensionOf(name);
}

bool FileListItem::isOfficeDocument() const {
  return !isFolder && PreviewRendererRegistry::familyForExtension(extension()).has_value();
}

bool FileListItem::isPdf() const {
  return !isFolder && FilePreviewService::kindForExtension(extension()) == FilePreviewKind::pdf;
}

bool FileListItem::isMarkdown() const {
  return !isFolder && FilePreviewService::kindForExtension(extension()) == FilePreviewKind::markdown;
}

bool FileListItem::isPlainText() const {
  return !isFolder && FilePreviewService::kindForExtension(extension()) == FilePreviewKind::text;
}

}  // namespace veltro::files
