/*
 * Turns loosely shaped service JSON into materials and search pages, putting defaults where values
 * are missing or unreadable. A search page unwraps its envelope, then builds a material from each
 * object in its list; a material looks a field up under its alternative spellings, passes the hit
 * to a shared reader and derives its state from the raw status text. One static table serves both
 * directions of the state mapping, from server words to a state and from a state to its name and
 * label. The shared readers take a pointer in which null means absent, so a lookup's result can be
 * handed to them unchecked.
 */
#include "archive/models/environmental_archive_models.h"

#include <array>

namespace veltro::archive {

namespace archive_readers {

// Absent, JSON null, blank text and the word "null" in any case all count as missing, so " NULL "
// gives the fallback. The fallback itself is returned as passed, without trimming.
QString _text(const Json *value, const QString &fallback) {
  if (!value || value->is_null()) return fallback;
  const QString text = json::textOf(*value).trimmed();
  if (text.isEmpty() || text.compare(u"null", Qt::CaseInsensitive) == 0) return fallback;
  return text;
}

std::optional<QString> _nullableText(const Json *value) {
  const QString text = _text(value);
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<qint64> _readInt(const Json *value) {
  // Booleans, arrays and objects take this detour through their text form; numbers, strings, null
  // and absence go straight to integerValue.
  if (value && !value->is_null() && !value->is_number() && !value->is_string())
    return json::parseWholeNumber(json::textOf(*value));
  return json::integerValue(value);
}

// Numbers and texts follow different rules: any non-zero number is true, but text must be 1, true
// or yes in any case. The number 2 is therefore true while the string "2" is false.
bool _readBool(const Json *value) {
  if (!value || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  const QString text = json::textOf(*value).trimmed().toLower();
  return text == u"1" || text == u"true" || text == u"yes";
}

Json _map(const Json *value) { return value ? json::objectOrEmpty(*value) : Json::object(); }

QList<Json> _mapList(const Json *value) {
  QList<Json> out;
  if (!value || !value->is_array()) return out;
  for (const Json &element : *value) {
    // Elements that are not objects are dropped, so positions in the result can differ from those
    // in the source array.
    if (element.is_object()) out << _map(&element);
  }
  return out;
}

QStringList _stringList(const Json *value) {
  QStringList out;
  if (!value || !value->is_array()) return out;
  for (const Json &element : *value) {
    const QString text = _text(&element);
    if (!text.isEmpty()) out << text;
  }
  return out;
}

// "Plan.PDF" gives "pdf" and "a.tar.gz" gives "gz". A name without a dot, or ending in one, has no
// extension and gives empty text.
QString _extensionOf(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1).toLower();
}

}  // namespace archive_readers

using namespace archive_readers;

namespace {

// The texts must be written in lower case, because the status is lower-cased before it is compared
// with them. The name is read as Latin-1 and so must stay ASCII, whereas the label is read as
// UTF-8.
struct StateEntry {
  ArchiveProcessingState state;
  const char *name;
  const char *label;
  std::initializer_list<const char16_t *> texts;
};

// The unknown entry must stay last, since entryOf falls back to the final element. It lists no
// texts: a status that matches nothing reaches it through the default return of
// archiveProcessingStateOf. A new enum value needs an entry here and a larger array size, or it
// will be shown as unknown.
const std::array<StateEntry, 10> &stateTable() {
  static const std::array<StateEntry, 10> table{{
      {ArchiveProcessingState::queued, "queued", "等待处理", {u"queued", u"pending"}},
      {ArchiveProcessingState::uploading, "uploading", "正在上传", {u"uploading"}},
      {ArchiveProcessingState::processing,
       "processing",
       "正在整理",
       {u"processing", u"running", u"parsing", u"resolving_entities", u"indexing"}},
      {ArchiveProcessingState::awaitingConfirmation,
       "awaitingConfirmation",
       "等待确认",
       {u"awaiting_confirmation", u"waiting_confirmation", u"pending_confirmation", u"manual_review"}},
      {ArchiveProcessingState::partial, "partial", "资料整理尚未全部完成", {u"partial", u"partially_completed"}},
      {ArchiveProcessingState::ready, "ready", "已完成", {u"ready", u"completed", u"indexed", u"success"}},
      {ArchiveProcessingState::failed, "failed", "处理失败", {u"failed", u"error"}},
      {ArchiveProcessingState::recovering, "recovering", "正在恢复", {u"recovering", u"resuming", u"retrying"}},
      {ArchiveProcessingState::cancelled, "cancelled", "已取消", {u"cancelled", u"canceled"}},
      {ArchiveProcessingState::unknown, "unknown", "状态待更新", {}},
  }};
  return table;
}

const StateEntry &entryOf(ArchiveProcessingState state) {
  for (const StateEntry &entry : stateTable()) {
    if (entry.state == state) return entry;
  }
  return stateTable().back();
}

const Json *alias(const Json &map, std::initializer_list<std::string_view> keys) { return json::firstNonNull(map, keys); }

}  // namespace

// The first entry holding the word wins, so a word belongs under one state only. " Indexed " is
// cleaned to "indexed" and gives ready, while "indexing" gives processing.
ArchiveProcessingState archiveProcessingStateOf(const QString &status) {
  const QString key = status.trimmed().toLower();
  for (const StateEntry &entry : stateTable()) {
    for (const char16_t *text : entry.texts) {
      if (key == QStringView(text)) return entry.state;
    }
  }
  return ArchiveProcessingState::unknown;
}

QString archiveProcessingStateText(ArchiveProcessingState state) {
  return QStringLiteral("ArchiveProcessingState.") + QLatin1String(entryOf(state).name);
}

QString archiveProcessingStateLabel(ArchiveProcessingState state) { return QString::fromUtf8(entryOf(state).label); }

ArchiveEvidenceAnchor ArchiveEvidenceAnchor::fromJson(const Json &map) {
  ArchiveEvidenceAnchor anchor;
  anchor.locator = EvidenceLocator::fromJson(map);
  // The locator has to be read before this line, because its position is the label when the
  // service sends none: a map holding just page 3 is labelled "第3页".
  anchor.label = _text(alias(map, {"label", "title"}), anchor.locator.displayPosition());
  anchor.excerpt = _text(alias(map, {"excerpt", "quote", "text"}));
  return anchor;
}

ArchiveMaterial ArchiveMaterial::fromJson(const Json &map) {
  ArchiveMaterial material;
  material.fileId = _readInt(alias(map, {"fileId", "file_id", "id"})).value_or(0);
  material.displayName = _text(alias(map, {"displayName", "display_name", "name"}), QStringLiteral("未命名资料"));
  material.originalName = _text(alias(map, {"originalName", "original_name"}));
  material.summary = _text(alias(map, {"summary", "understanding"}));
  material.enterprise = _text(alias(map, {"enterprise", "enterpriseName"}));
  material.project = _text(alias(map, {"project", "projectName"}));
  material.updatedAt = _text(alias(map, {"updatedAt", "updated_at", "createdAt"}));
  // The order of the keys is a priority: a processing status outranks a markdown status, and the
  // general status is the last resort. The text is kept beside the derived state because the file
  // row passes it on unchanged.
  material.rawStatus = _text(
      alias(map, {"processingStatus", "processing_status", "markdownStatus", "markdown_status", "status"}));
  material.processingState = archiveProcessingStateOf(material.rawStatus);
  material.issueCount = _readInt(alias(map, {"issueCount", "issue_count"})).value_or(0);
  for (const Json &anchor : _mapList(alias(map, {"evidence", "evidenceAnchors"})))
    material.evidence << ArchiveEvidenceAnchor::fromJson(anchor);
  material.matchedText = _text(alias(map, {"matchedText", "matched_text", "highlight"}));
  material.size = _readInt(json::firstNonNull(map, {"size"})).value_or(0);
  return material;
}

// An empty date and a zero size mean unknown here, so those fields keep the row's own defaults.
// The type comes from the display name, not the original name, and a partially processed material
// does not count as ready.
files::FileListItem ArchiveMaterial::fileListItem() const {
  files::FileListItem item;
  item.id = fileId;
  item.name = displayName;
  item.originalName = QString();
  item.isFolder = false;
  if (!updatedAt.isEmpty()) item.date = updatedAt;
  if (size != 0) item.size = size;
  item.type = _extensionOf(displayName);
  item.documentValidity = files::DocumentValidity::longTermDefault();
  item.processingStatus = rawStatus;
  item.archiveReady = processingState == ArchiveProcessingState::ready;
  return item;
}

ArchiveSearchPage ArchiveSearchPage::fromJson(const Json &envelope) {
  const Json *data = json::firstNonNull(envelope, {"data"});
  const Json &page = data ? *data : envelope;
  ArchiveSearchPage result;
  if (!page.is_object()) return result;
  for (const Json &item : _mapList(alias(page, {"items", "files", "results"})))
    result.items << ArchiveMaterial::fromJson(item);
  // Without a readable total, the number of materials read from this page stands in, so a page of
  // 20 reports 20 even when more pages follow.
  result.total = _readInt(json::firstNonNull(page, {"total"})).value_or(result.items.size());
  result.hasMore = _readBool(alias(page, {"hasMore", "has_more"}));
  // A blank cursor or the word "null" becomes no cursor, so a cursor that is present has text in
  // it.
  result.nextCursor = _nullableText(alias(page, {"nextCursor", "next_cursor"}));
  return result;
}

}  // namespace veltro::archive
