/*
 * Turns the loosely typed JSON facts of an inspection node into what a page shows: entry lists,
 * attachments, labelled lines, references and object links. InspectionBusinessEntries splits the
 * facts once into drafts and entries, and inspectionEntryPage asks it for the matches of a query
 * and cuts them to the visible count. The remaining functions read the JSON or the matches they
 * are given and share small accessors that replace a missing member by an empty text, object or
 * list, so nested reads can be chained without checks.
 */
#include "inspection/controllers/inspection_business_evidence.h"

#include "records/models/enterprise_business_rows.h"

#include <QHash>

namespace veltro::inspection {

namespace {

// The text of a member: strings as they are, other scalars as text, absent or null empty.
QString textAt(const Json &object, const char *key) {
  const Json *value = json::find(object, key);
  return value ? json::toText(value) : QString();
}

// Returns a reference into the given object, so that object must outlive it. The fallback is
// static for the same reason: a local empty object would be gone when the caller reads it.
const Json &objectAt(const Json &object, const char *key) {
  static const Json empty = Json::object();
  const Json *value = json::find(object, key);
  return value && value->is_object() ? *value : empty;
}

const Json &listAt(const Json &object, const char *key) {
  static const Json empty = Json::array();
  const Json *value = json::find(object, key);
  return value && value->is_array() ? *value : empty;
}

// A whole positive file id from the text of a value; none otherwise.
std::optional<qint64> fileIdOf(const Json *value) {
  // Only integers and strings can give an id, so a fraction such as 3.5, a list or an object ends
  // as none as well. The string "12" is read as 12, while 0 and negative numbers are dropped at
  // the end.
  if (!value || value->is_null() || value->is_boolean()) return std::nullopt;
  std::optional<qint64> id;
  if (value->is_number_integer()) {
    id = value->get<qint64>();
  } else if (value->is_string()) {
    id = json::parseWholeNumber(json::qstr(value->get<std::string>()));
  }
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

}  // namespace

// Both lists hold positions in m_facts rather than facts, so they are right only while m_facts
// keeps its order. A fact that isn't an object goes into neither list, and one without a status
// counts as an entry.
InspectionBusinessEntries::InspectionBusinessEntries(const archive::InspectionNode &node) : m_facts(node.businessFacts) {
  m_entries.reserve(m_facts.size());
  for (int i = 0; i < m_facts.size(); ++i) {
    const Json &fact = m_facts.at(i);
    if (!fact.is_object()) continue;
    // Only a string equals "draft"; compared in place rather than as a QString per fact.
    const Json *status = json::find(objectAt(fact, "data"), "status");
    // The is_string test has to come before get_ref, which throws when the value has another type.
    if (status && status->is_string() && status->get_ref<const std::string &>() == "draft") {
      m_drafts.append(i);
    } else {
      m_entries.append(i);
    }
  }
}

QList<int> InspectionBusinessEntries::matches(const QString &query) const {
  const QString needle = query.trimmed().toLower();
  if (needle.isEmpty()) return m_entries;
  // The lowercased texts are built at the first search that isn't blank and kept, so later
  // searches only scan them. A blank query returns before this and never pays for it.
  if (!m_texts) {
    QStringList texts;
    texts.reserve(m_entries.size());
    for (const int i : m_entries) {
      const Json &fact = m_facts.at(i);
      // The whole data object is searched as compact JSON, so a query can match member names as
      // well as values.
      const Json *data = json::find(fact, "data");
      texts.append((textAt(fact, "title") + u' ' + textAt(fact, "text") + u' ' +
                    (data ? json::dumpCompactText(*data) : QStringLiteral("null")))
                       .toLower());
    }
    m_texts = std::move(texts);
  }
  QList<int> out;
  // Text number at belongs to the fact at m_entries[at]; skipping an entry while building m_texts
  // would shift every later match.
  for (int at = 0; at < m_texts->size(); ++at)
    if (m_texts->at(at).contains(needle)) out.append(m_entries.at(at));
  return out;
}

InspectionEntryPage inspectionEntryPage(const InspectionBusinessEntries &entries, const QString &query,
                                        std::optional<int> visible) {
  InspectionEntryPage page;
  // Judged by all entries and not by the matches, so it doesn't change while a query narrows the
  // list.
  page.searchable = entries.entryCount() > kInspectionEntryPageSize;
  page.facts = entries.facts();
  page.matchIndexes = entries.matches(query);
  // No count means one page, and a negative count means nothing shown. With 45 matches and a count
  // of 20, 20 facts are shown and 25 remain.
  const int limit = std::max(0, visible.value_or(kInspectionEntryPageSize));
  for (int i = 0; i < page.matchIndexes.size() && i < limit; ++i) page.shown.append(page.facts.at(page.matchIndexes[i]));
  page.remaining = static_cast<int>(page.matchIndexes.size() - page.shown.size());
  return page;
}

// Copies every matching fact, including those beyond the visible count.
QList<Json> InspectionEntryPage::matches() const {
  QList<Json> out;
  out.reserve(matchIndexes.size());
  for (const int i : matchIndexes) out.append(facts.at(i));
  return out;
}

QString inspectionNoEntriesText(const archive::InspectionNode &node, const QString &query) {
  // The query is tested first, so a search without hits isn't reported as a node without
  // registered data.
  if (!query.trimmed().isEmpty()) return QStringLiteral("没有匹配的业务资料，可清除搜索。");
  if (node.key == u"procedures")
    return QStringLiteral("当前范围尚无已登记的环保手续；相关原件可继续查看，文件上传不代表手续已完成。");
  return QStringLiteral("当前范围尚无已登记的") + node.title() + QStringLiteral("资料，相关原件可继续查看。");
}

QList<archive::ArchiveMaterial> inspectionFactAttachments(const QList<archive::InspectionNode> &nodes,
                                                          const archive::InspectionNode &node, const Json &entry) {
  QHash<qint64, archive::ArchiveMaterial> known;
  for (const archive::InspectionNode &each : nodes)
    for (const archive::ArchiveMaterial &material : each.materials) known.insert(material.fileId, material);
  // Inserted last because insert replaces an earlier value: the node's own material wins over
  // another node's with the same file id.
  for (const archive::ArchiveMaterial &material : node.materials) known.insert(material.fileId, material);

  // QHash keeps no order, so order remembers where each file id was first met while byId holds its
  // latest material. Ids met as 7, 9, 7 give two attachments, 7 then 9, with 7 as last described.
  QList<qint64> order;
  QHash<qint64, archive::ArchiveMaterial> byId;
  auto add = [&](const Json *id, const QString &name) {
    const std::optional<qint64> fileId = fileIdOf(id);
    if (!fileId) return;
    archive::ArchiveMaterial material;
    // A known material is taken whole and the name in the entry is ignored. Otherwise one is made
    // from the id and that name, or from a numbered name such as "附件 12" when the name is blank.
    if (known.contains(*fileId)) {
      material = known.value(*fileId);
    } else {
      const QString shown = name.trimmed().isEmpty() ? QStringLiteral("附件 ") + QString::number(*fileId) : name;
      material = archive::ArchiveMaterial::fromJson(Json{{"fileId", *fileId}, {"name", json::str(shown)}});
    }
    if (!byId.contains(*fileId)) order.append(*fileId);
    byId.insert(*fileId, material);
  };
  auto nameOf = [](const Json &object, const char *first, const char *second) {
    const QString name = textAt(object, first);
    return name.isEmpty() && second ? textAt(object, second) : name;
  };
  const Json &data = objectAt(entry, "data");
  const Json &fields = objectAt(data, "fields");
  for (const Json &ref : listAt(entry, "refs"))
    if (ref.is_object()) add(json::find(ref, "fileId"), nameOf(ref, "fileName", "name"));
  for (const Json &id : listAt(data, "fileIds")) add(&id, {});
  for (const Json &id : listAt(fields, "rawRecordFileIds")) add(&id, {});
  for (const Json &id : listAt(fields, "operatingConditionFileIds")) add(&id, {});
  // Read after the bare id lists, so that a name found here replaces the numbered name an unknown
  // file got from them.
  for (const char *list : {"attachments", "files"}) {
    for (const Json &file : listAt(data, list)) {
      if (!file.is_object()) continue;
      const Json *id = json::find(file, "fileId");
      add(id ? id : json::find(file, "id"), nameOf(file, "fileName", "name"));
    }
  }
  if (const Json &source = objectAt(fields, "sourceEvidence"); !source.empty())
    add(json::find(source, "fileId"), textAt(source, "fileName"));

  // Built from order, so the result follows the reading order above: refs, id lists, attachments,
  // files, then the source evidence.
  QList<archive::ArchiveMaterial> out;
  for (qint64 id : order) out.append(byId.value(id));
  return out;
}

QString InspectionReference::buttonText() const {
  // Name "报告" with page "3" gives "报告 · 第3页".
  return page.isEmpty() ? name : name + QStringLiteral(" · 第") + page + QStringLiteral("页");
}

archive::ArchiveMaterial InspectionReference::material() const {
  // A reference without a file id gets 0, which fileIdOf never returns for a real file.
  return archive::ArchiveMaterial::fromJson(Json{{"fileId", fileId.value_or(0)}, {"name", json::str(name)}});
}

InspectionReference inspectionReference(const Json &ref) {
  InspectionReference out;
  if (const Json *id = json::find(ref, "fileId"); id && !id->is_null() && !id->is_boolean()) {
    // Unlike fileIdOf, this doesn't test for a positive number; text that isn't a whole number
    // leaves fileId empty.
    out.fileId = id->is_number_integer() ? std::optional<qint64>(id->get<qint64>())
                                         : json::parseWholeNumber(json::toText(id));
  }
  out.name = textAt(ref, "fileName");
  if (out.name.isEmpty()) out.name = QStringLiteral("查看原件");
  out.page = textAt(ref, "page");
  if (out.page.isEmpty()) out.page = textAt(ref, "pageNumber");
  out.excerpt = textAt(ref, "excerpt");
  return out;
}

InspectionFactLines inspectionFactLines(const Json &entry) {
  InspectionFactLines out;
  const Json &d = objectAt(entry, "data");
  const Json &f = objectAt(d, "fields");
  // Blank values are dropped here, so the calls below need no tests, and their order is the order
  // of the lines.
  auto add = [&out](const QString &label, const QString &value) {
    if (!value.trimmed().isEmpty()) out.lines.append({label, value});
  };
  add(QStringLiteral("对象"), textAt(d, "objectName"));
  add(QStringLiteral("编号"), textAt(d, "code"));
  add(QStringLiteral("位置"), textAt(d, "location"));
  if (const Json *occurred = json::find(d, "occurredAt")) add(QStringLiteral("记录时间"), records::enterpriseDate(occurred));
  add(QStringLiteral("填表人"), textAt(d, "actorName"));
  const Json *note = json::firstNonNull(d, {"summary", "description", "note"});
  add(QStringLiteral("说明"), note ? json::toText(note) : QString());
  add(QStringLiteral("问题或处理情况"), textAt(f, "content"));
  add(QStringLiteral("采样日期"), textAt(f, "sampledAt"));
  add(QStringLiteral("报告号"), textAt(f, "reportNumber"));
  add(QStringLiteral("检测类别"), textAt(f, "medium"));
  // A list such as ["pH", "COD"] becomes "pH、COD", and an empty one gives no line. Anything else
  // is shown as its own text.
  if (const Json *metrics = json::find(f, "metrics"); metrics && metrics->is_array()) {
    QStringList items;
    for (const Json &item : *metrics) items << json::toText(&item);
    add(QStringLiteral("检测指标"), items.join(QStringLiteral("、")));
  } else {
    add(QStringLiteral("检测指标"), textAt(f, "metrics"));
  }
  add(QStringLiteral("采样日期范围"), textAt(f, "samplingDates"));
  add(QStringLiteral("报告日期"), textAt(f, "issuedAt"));
  add(QStringLiteral("适用期间"), textAt(f, "period"));
  add(QStringLiteral("方案依据"), textAt(f, "basis"));
  const Json *source = json::find(f, "sourceEvidence");
  if (source && !source->is_null()) {
    const QString location = textAt(objectAt(f, "sourceEvidence"), "location");
    const QString shown = records::enterpriseEvidenceLocation(json::str(location));
    add(QStringLiteral("来源位置"), shown);
    // The location as stored is kept only when the shown form differs from it, so that the detail
    // isn't lost and the same text isn't given twice.
    if (shown != location && !location.trimmed().isEmpty()) out.detailedSource = location;
    add(QStringLiteral("原文"), textAt(objectAt(f, "sourceEvidence"), "quote"));
  }
  // The quantity is tested first, so a unit alone makes no line. 12 with unit "吨" gives "12 吨";
  // trimming removes the blank left when there is no unit.
  if (const Json *quantity = json::find(f, "quantity"); quantity && !quantity->is_null())
    add(QStringLiteral("数量"), (json::toText(quantity) + u' ' + textAt(f, "unit")).trimmed());
  add(QStringLiteral("接收／处置方"), textAt(f, "recipient"));
  return out;
}

QList<Json> inspectionBusinessReferences(const Json &refs, const QString &selectedKey) {
  QList<Json> out;
  // For these three keys the result is empty whatever refs holds.
  if (selectedKey == u"facilities" || selectedKey == u"operations" || selectedKey == u"monitoring") return out;
  if (!refs.is_array()) return out;
  QSet<QString> seen;
  for (const Json &ref : refs) {
    if (!ref.is_object()) continue;
    const QString id = textAt(ref, "id");
    if (id.isEmpty()) continue;
    // The kind is part of the key, since the same id under two kinds means two references. The
    // first of equal references is kept, and those without an id were dropped above.
    const QString key = textAt(ref, "kind") + u':' + id;
    if (seen.contains(key)) continue;
    seen.insert(key);
    out.append(ref);
  }
  return out;
}

InspectionObjectLink inspectionBusinessReference(const Json &ref, const Json &context) {
  QString label;
  if (const Json *first = json::firstPresent(ref, {"label", "objectName", "name", "title"}))
    label = json::toText(first).trimmed();
  const QString kind = textAt(ref, "kind");
  const QString id = textAt(ref, "id");
  // The reference has no name of its own, so the facts of the context that point to the same kind
  // and id are asked for one.
  if (label.isEmpty()) {
    for (const Json &fact : listAt(context, "businessFacts")) {
      if (!fact.is_object()) continue;
      bool refers = false;
      for (const Json &other : listAt(fact, "businessRefs"))
        refers = refers || (other.is_object() && textAt(other, "kind") == kind && textAt(other, "id") == id);
      if (!refers) continue;
      const Json &data = objectAt(fact, "data");
      for (const char *key : {"objectName", "name", "title"}) {
        const QString text = textAt(data, key).trimmed();
        if (!text.isEmpty()) {
          label = text;
          break;
        }
      }
      // A fact that refers to the object but names nothing doesn't end the search; the next one is
      // tried.
      if (!label.isEmpty()) break;
    }
  }
  InspectionObjectLink link;
  // A project keeps a fixed button text and shows its name in the tooltip only; other kinds show
  // the name in both.
  link.text = kind == u"project" ? QStringLiteral("查看项目") : label.isEmpty() ? QStringLiteral("相关项目") : label;
  link.tooltip = label.isEmpty() ? QStringLiteral("相关项目") : label;
  return link;
}

QList<Json> inspectionMonitoringEntries(const QList<Json> &matches) {
  QList<Json> out;
  // Gives one result per match in the same order; an entry without data becomes an empty object.
  for (const Json &entry : matches) out.append(objectAt(entry, "data"));
  return out;
}

std::optional<Json> inspectionMonitoringSource(const QList<Json> &matches, const Json &m) {
  // Leads from a data object, as inspectionMonitoringEntries returns it, back to its whole entry.
  // Ids are compared as text, and the first equal one wins.
  const QString id = textAt(m, "id");
  for (const Json &entry : matches)
    if (textAt(objectAt(entry, "data"), "id") == id) return entry;
  return std::nullopt;
}

QHash<QString, QString> inspectionObjectNames(const QList<Json> &runtimeItems) {
  // When an objectId occurs twice, the later name replaces the earlier one.
  QHash<QString, QString> names;
  for (const Json &item : runtimeItems)
    if (item.is_object()) names.insert(textAt(item, "objectId"), textAt(item, "objectName"));
  return names;
}

QString inspectionMonitoringNote(const Json &entry) {
  const QString text = textAt(entry, "text");
  // A text that only repeats the title gives no note.
  return text == textAt(entry, "title") ? QString() : text;
}

Json inspectionLayoutObjectRequest(const QList<Json> &assets, const QString &assetId, const QList<Json> &runtimeItems) {
  bool outlet = false;
  for (const Json &asset : assets)
    outlet = outlet || (asset.is_object() && textAt(asset, "id") == assetId && textAt(asset, "type") == u"outlet");
  Json request = Json::object();
  // For equipment the first runtime item serves as the base, so its other members travel along.
  // The identity members are set afterwards and replace those of the item; an outlet starts from
  // an empty object instead.
  if (!outlet && !runtimeItems.isEmpty() && runtimeItems.first().is_object()) request = runtimeItems.first();
  Json items = Json::array();
  for (const Json &item : runtimeItems) items.push_back(item);
  request["enterpriseAssetId"] = json::str(assetId);
  request["objectId"] = json::str(assetId);
  request["objectType"] = outlet ? "outlet" : "equipment";
  request["typeLabel"] = outlet ? "排放口" : "设备";
  // Has to copy items before the next line moves them away; the other way round, relatedDevices
  // would lose the list.
  if (outlet) request["relatedDevices"] = items;
  request["runtimeItems"] = std::move(items);
  return request;
}

}  // namespace veltro::inspection
