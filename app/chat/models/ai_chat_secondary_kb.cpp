// The secondary knowledge base as an answer carries it.

#include "chat/models/ai_chat_secondary_kb.h"

#include "foundation/text/date_time.h"

#include <QHash>
#include <algorithm>

namespace veltro::chat {

namespace {

// The key is picked by the first non-null value in the listed order, so the order of the names is
// their precedence. The result is trimmed, which lets later code test it with a plain isEmpty().
QString text(const Json &row, std::initializer_list<std::string_view> keys) {
  return json::toText(json::firstNonNull(row, keys)).trimmed();
}

// The first object of these keys that has content.
const Json *objectOf(const Json &map, std::initializer_list<std::string_view> keys) {
  // Null values, empty objects and values of other types are passed over, so {"secondary_kb": {},
  // "secondaryKb": {"items": [...]}} yields the second one. The returned pointer points into `map`
  // and is valid only as long as that stays unchanged.
  for (const std::string_view key : keys) {
    const Json *value = json::find(map, key);
    if (value != nullptr && value->is_object() && !value->empty()) return value;
  }
  return nullptr;
}

// Here the first non-null value decides alone: if it is not an array the result is nullptr, and
// later keys are not tried. An empty array does count as a list.
const Json *listOf(const Json &map, std::initializer_list<std::string_view> keys) {
  const Json *value = json::firstNonNull(map, keys);
  return value != nullptr && value->is_array() ? value : nullptr;
}

// Text that cannot be parsed as a time is shown unchanged. Midnight in UTC+8 is taken for a bare
// date: 2024-05-01T16:00:00Z becomes "2024-05-02", while 16:30:00Z becomes "2024-05-02 00:30".
QString timeLabel(const QString &value) {
  const auto parsed = veltro::time::parseIsoLenient(value);
  if (!parsed) return value;
  const QDateTime local = veltro::time::toUtc8(*parsed);
  return veltro::time::formatUtc8(*parsed, local.time() == QTime(0, 0) ? u"yyyy-MM-dd" : u"yyyy-MM-dd HH:mm");
}

}  // namespace

// Falls back from the name to the archive number and then to a generic label, so the result is
// never empty. A file id below 1 means that the item has no file.
QString AnswerCitationBasisItem::displayName() const {
  if (!sourceName.trimmed().isEmpty()) return sourceName.trimmed();
  if (fileId >= 1) return QStringLiteral("档案 #") + QString::number(fileId);
  return QStringLiteral("档案引用");
}

// A given basis text stands in for number, version, origin and locator; issuer and dates are added
// in both cases. With no basis, version "2" and issuer "X" the result is "版本：2 · 发布单位：X".
QString AnswerCitationBasisItem::traceabilityText() const {
  QStringList parts;
  // Blank values and exact repeats are dropped, so a basis text that equals a later part is not
  // shown twice.
  const auto add = [&parts](const QString &value) {
    const QString v = value.trimmed();
    if (!v.isEmpty() && !parts.contains(v)) parts << v;
  };
  add(basis);
  if (basis.trimmed().isEmpty()) {
    if (!documentNumber.trimmed().isEmpty()) add(QStringLiteral("编号：") + documentNumber.trimmed());
    // The version is the one part written even when it is unknown, so a text without a basis is
    // never empty.
    add(QStringLiteral("版本：") + (version.trimmed().isEmpty() ? QStringLiteral("未提供") : version.trimmed()));
    if (!sourceOrigin.trimmed().isEmpty()) add(QStringLiteral("来源：") + sourceOrigin.trimmed());
    add(citationLocator);
  }
  if (!issuer.trimmed().isEmpty()) add(QStringLiteral("发布单位：") + issuer.trimmed());
  if (!publishedAt.trimmed().isEmpty()) add(QStringLiteral("发布：") + publishedAt.trimmed());
  if (!effectiveAt.trimmed().isEmpty()) add(QStringLiteral("实施：") + effectiveAt.trimmed());
  return parts.join(QStringLiteral(" · "));
}

// Either source is enough: a warning text sent with the row, or a validity that advises against
// citing. SecondaryKbAdoptedExperienceMetadata::fromJson uses this to raise its own hasWarnings.
bool AnswerCitationBasisItem::hasWarning() const {
  return !citationWarning.trimmed().isEmpty() || validity.shouldAvoidCitation();
}

// The text sent with the row wins over the reason derived from the validity. That reason is
// returned even when hasWarning() is false, so a text from here does not by itself mean there is a
// warning.
QString AnswerCitationBasisItem::displayWarning() const {
  return citationWarning.trimmed().isEmpty() ? validity.retrievalPriorityReason() : citationWarning.trimmed();
}

// Decided by the validity alone; citationWarning plays no part in this text.
QString AnswerCitationBasisItem::userFacingWarning() const {
  return validity.shouldAvoidCitation() ? validity.userFacingReason() : QStringLiteral("当前资料可供参考。");
}

// The strongest identifier present decides: file id, then URL, then name with number and version.
// Two rows with file id 7 are one item ("file:7") even if their URLs differ. The prefixes keep the
// three kinds of key apart. Rows with none of these values share the key "name:||" and so count as
// one item.
QString AnswerCitationBasisItem::identityKey() const {
  if (fileId >= 1) return QStringLiteral("file:") + QString::number(fileId);
  if (!url.isEmpty()) return QStringLiteral("url:") + url;
  return QStringLiteral("name:") + sourceName.trimmed() + u'|' + documentNumber.trimmed() + u'|' + version.trimmed();
}

AnswerCitationBasisItem AnswerCitationBasisItem::fromJson(const Json &row) {
  AnswerCitationBasisItem i;
  i.raw = row.is_object() ? row : Json::object();
  // A missing id becomes 0, which displayName() and identityKey() treat as no file.
  i.fileId = json::toInt(json::firstNonNull(row, {"file_id", "fileId", "archive_id", "archiveId"}), 0);
  i.sourceType = text(row, {"source_type", "sourceType"});
  i.sourceName = text(row, {"source_name", "sourceName", "name", "title"});
  i.basis = text(row, {"basis", "traceability", "trace"});
  i.citationWarning = text(row, {"citation_warning", "citationWarning", "warning"});
  i.documentNumber = text(row, {"document_number", "documentNumber", "doc_no"});
  i.version = text(row, {"version"});
  i.issuer = text(row, {"issuer", "publisher"});
  i.sourceOrigin = text(row, {"source_origin", "sourceOrigin", "source"});
  i.publishedAt = text(row, {"published_at", "publishedAt"});
  i.effectiveAt = text(row, {"effective_at", "effectiveAt"});
  i.citationLocator = text(row, {"citation_locator", "citationLocator", "locator"});
  i.url = text(row, {"url"});
  // Lower numbers are listed first, so a row without a priority gets 0 and goes ahead of one with
  // priority 1.
  i.priority = int(json::toInt(json::firstNonNull(row, {"priority", "rank"}), 0));
  const Json *validity = objectOf(row, {"document_validity", "documentValidity", "validity"});
  // Without a validity object the reader still runs, on an empty object, so its own defaults apply
  // to such an item.
  i.validity = files::DocumentValidity::fromJson(validity != nullptr ? *validity : Json::object());
  return i;
}

QString SecondaryKbActiveItem::businessSourceDisplayLabel() const {
  const QString type = sourceType.trimmed();
  // The reference id is enough on its own: a "policy" row whose source_ref has an
  // archive_candidate_id is labelled as an archive candidate. This test must therefore stay ahead
  // of the lookup by type.
  const bool archiveCandidate = type == u"ai_result_archive_candidate" ||
                                json::firstNonNull(sourceRef, {"archive_candidate_id", "archiveCandidateId"}) != nullptr;
  if (archiveCandidate) {
    const QString label = text(sourceRef, {"preflight_label", "preflightLabel"});
    return label.isEmpty() ? QStringLiteral("AI 处理结果") : label;
  }
  if (type == u"app_ai_answer_feedback") return QStringLiteral("AI 对话反馈");
  static const QHash<QString, QString> kLabels = {
      {QStringLiteral("ai_conversation"), QStringLiteral("AI 对话")},  {QStringLiteral("archive_document"), QStringLiteral("档案文档")},
      {QStringLiteral("policy"), QStringLiteral("政策法规")},          {QStringLiteral("operation_approved"), QStringLiteral("运营认可")},
      {QStringLiteral("support_approved"), QStringLiteral("客服认可")}, {QStringLiteral("manual_record"), QStringLiteral("人工记录")},
      {QStringLiteral("manual_entry"), QStringLiteral("人工录入")},    {QStringLiteral("support_audit"), QStringLiteral("客服审计")}};
  if (kLabels.contains(type)) return kLabels.value(type);
  // A type without a label is shown as the service sent it; the "unknown source" text is kept for
  // an empty type.
  return type.isEmpty() ? QStringLiteral("未知来源") : type;
}

// Matching ignores case and outer spaces. An empty or unknown level gives "待判断", so a new level
// from the service is not shown as any kind of authority until it is added here.
QString SecondaryKbActiveItem::authorityLabel() const {
  const QString level = authorityLevel.trimmed().toLower();
  if (level == u"official") return QStringLiteral("官方依据");
  if (level == u"expert_reviewed") return QStringLiteral("专家确认");
  if (level == u"internal_doc" || level == u"internal") return QStringLiteral("内部资料");
  if (level == u"app_behavior") return QStringLiteral("使用行为");
  if (level == u"user_observed") return QStringLiteral("用户反馈");
  if (level == u"verified") return QStringLiteral("已核验");
  if (level == u"historical") return QStringLiteral("历史沉淀");
  return QStringLiteral("待判断");
}

// The stored status is checked before the time: "expired" with an effective time of tomorrow gives
// "已过期", while "active" with the same time gives "待生效". A missing or unreadable effective time
// counts as already in effect, as does one equal to `now`.
QString SecondaryKbActiveItem::effectiveStateLabel(const QDateTime &now) const {
  const QString s = status.trimmed().toLower();
  if (s == u"superseded") return QStringLiteral("已替代");
  if (s == u"disabled") return QStringLiteral("已停用");
  if (s == u"archived") return QStringLiteral("已归档");
  if (s == u"expired") return QStringLiteral("已过期");
  const auto effective = veltro::time::parseIsoLenient(effectiveAt);
  if (effective && *effective > now) return QStringLiteral("待生效");
  return QStringLiteral("有效");
}

QString SecondaryKbActiveItem::displayAnswerSummary() const {
  if (!answerSummary.trimmed().isEmpty()) return answerSummary.trimmed();
  const QString a = answer.trimmed();
  // The limit counts UTF-16 units of the trimmed answer: 96 are shown whole, while 97 are cut to
  // 96 plus "...".
  return a.size() > 96 ? a.left(96) + QStringLiteral("...") : a;
}

QString SecondaryKbActiveItem::updatedTimeLabel() const {
  // The order is the preference, from the last update down to the creation. The first value that
  // is not blank is used even if it is no readable time, because timeLabel() then returns it as it
  // stands.
  for (const QString &value : {updatedAt, approvedAt, effectiveAt, producedAt, observedAt, createdAt}) {
    if (!value.trimmed().isEmpty()) return QStringLiteral("更新 ") + timeLabel(value.trimmed());
  }
  return QStringLiteral("更新时间未知");
}

SecondaryKbActiveItem SecondaryKbActiveItem::fromJson(const Json &row) {
  SecondaryKbActiveItem i;
  i.raw = row.is_object() ? row : Json::object();
  i.id = text(row, {"id", "item_id", "itemId"});
  i.sourceType = text(row, {"source_type", "sourceType"});
  // Any other kind of value leaves sourceRef an empty object, so the label code can look up keys
  // in it without checking its type.
  if (const Json *ref = json::firstNonNull(row, {"source_ref", "sourceRef"}); ref != nullptr && ref->is_object()) i.sourceRef = *ref;
  i.question = text(row, {"question", "prompt", "title"});
  // The answer is kept with its outer whitespace, unlike the other texts; code that tests or
  // shortens it trims it first.
  i.answer = json::toText(json::firstNonNull(row, {"answer", "content"}));
  i.answerSummary = text(row, {"answer_summary", "answerSummary", "summary"});
  i.evidence = text(row, {"evidence"});
  i.status = text(row, {"status"});
  i.authorityLevel = text(row, {"authority_level", "authorityLevel"});
  i.priorityScore = json::toDouble(json::firstNonNull(row, {"priority_score", "priorityScore", "priority"}), 0);
  i.observedAt = text(row, {"observed_at", "observedAt"});
  i.effectiveAt = text(row, {"effective_at", "effectiveAt"});
  i.producedAt = text(row, {"produced_at", "producedAt"});
  i.approvedAt = text(row, {"approved_at", "approvedAt"});
  i.updatedAt = text(row, {"updated_at", "updatedAt"});
  i.createdAt = text(row, {"created_at", "createdAt"});
  // A row that does not say counts as formal. With false as the default, the filter on active
  // items would drop every row without this key.
  i.isFormal = json::toBool(json::firstNonNull(row, {"is_formal", "isFormal", "formal"})).value_or(true);
  return i;
}

SecondaryKbAdoptedExperienceMetadata SecondaryKbAdoptedExperienceMetadata::fromJson(const Json &map) {
  SecondaryKbAdoptedExperienceMetadata m;
  if (!map.is_object()) return m;
  m.normalized = map;
  const Json *kb = objectOf(map, {"secondary_kb", "secondaryKb", "secondaryKB"});
  // Without a filled nested object the item list is looked up in the metadata itself, so both the
  // nested and the flat form are read.
  const Json &kbSource = kb != nullptr ? *kb : map;
  if (const Json *items = listOf(kbSource, {"active_items", "activeItems", "activeItemsJson", "secondary_kb_active_items",
                                            "secondaryKbActiveItems", "items"})) {
    for (const Json &row : *items) {
      if (!row.is_object()) continue;
      SecondaryKbActiveItem item = SecondaryKbActiveItem::fromJson(row);
      const QString status = item.status.toLower();
      // An empty status counts as active, so rows that carry none are kept.
      const bool active = status.isEmpty() || status == u"active" || status == u"approved" || status == u"effective";
      if (!item.isFormal || !active) continue;
      // An item needs a question, an answer or a summary to be shown; evidence alone does not keep
      // it.
      if (item.answer.trimmed().isEmpty() && item.answerSummary.isEmpty() && item.question.isEmpty()) continue;
      m.activeItems << item;
    }
  }
  // Highest score first. The sort is stable, so items with equal scores keep the order in which
  // the service sent them.
  std::stable_sort(m.activeItems.begin(), m.activeItems.end(),
                   [](const auto &a, const auto &b) { return a.priorityScore > b.priorityScore; });

  // Shared by both calls of addItems, so a document named in both lists is added once. The first
  // one read wins, which makes the citation basis take precedence over the policy evidence.
  QHash<QString, bool> seen;
  const auto addItems = [&](const Json *list) {
    if (list == nullptr) return;
    for (const Json &row : *list) {
      if (!row.is_object()) continue;
      AnswerCitationBasisItem item = AnswerCitationBasisItem::fromJson(row);
      if (seen.contains(item.identityKey())) continue;
      seen.insert(item.identityKey(), true);
      m.citationBasisItems << item;
    }
  };
  const Json *basis = objectOf(map, {"citation_basis", "citationBasis", "answer_citation_basis", "answerCitationBasis"});
  if (basis != nullptr) {
    addItems(listOf(*basis, {"items"}));
    m.priorityRule = text(*basis, {"priorityRule", "priority_rule", "basis"});
  }
  if (const Json *policy = objectOf(map, {"policy_evidence", "policyEvidence"})) {
    addItems(listOf(*policy, {"citationBasisItems", "citation_basis_items"}));
  }
  // Runs after duplicates are gone: a later duplicate is dropped even if its priority number is
  // lower.
  std::stable_sort(m.citationBasisItems.begin(), m.citationBasisItems.end(),
                   [](const auto &a, const auto &b) { return a.priority < b.priority; });
  const bool declared = basis != nullptr && json::toBool(json::firstNonNull(*basis, {"hasWarnings", "has_warnings"})).value_or(false);
  // The flags can only add a warning. A declared false does not hide one that an item reports
  // through hasWarning().
  m.hasWarnings = declared || json::toBool(json::firstNonNull(map, {"hasWarnings", "has_warnings"})).value_or(false) ||
                  std::any_of(m.citationBasisItems.begin(), m.citationBasisItems.end(), [](const auto &i) { return i.hasWarning(); });
  return m;
}

QList<AiMessageActionSpec> buildSecondaryKbMessageActionSpecs(bool candidateSaved, bool candidateSaving,
                                                              bool correctionSubmitted, bool correctionSubmitting,
                                                              bool showCandidate, bool showCorrection,
                                                              bool writeRestricted) {
  QList<AiMessageActionSpec> out;
  if (!showCandidate && !showCorrection) return out;
  using K = AiSecondaryKbActionKind;
  // The one text serves both as the visible label and as the accessibility label.
  const auto spec = [](K kind, const char *icon, const QString &label, bool enabled) {
    return AiMessageActionSpec{kind, QString::fromLatin1(icon), label, label, enabled};
  };
  // Under the restriction only finished or running work is reported, and nothing can be clicked.
  // The two show flags no longer act separately here: with showCorrection alone, a saved candidate
  // still gets its entry.
  if (writeRestricted) {
    if (candidateSaved) out << spec(K::saveCandidate, "bookmark_added", QStringLiteral("已保存为经验候选"), false);
    if (candidateSaving) out << spec(K::saveCandidate, "hourglass", QStringLiteral("正在保存为经验候选"), false);
    if (correctionSubmitted) out << spec(K::submitCorrection, "task_alt", QStringLiteral("已提交纠错候选"), false);
    if (correctionSubmitting) out << spec(K::submitCorrection, "hourglass", QStringLiteral("正在提交纠错候选"), false);
    return out;
  }
  if (showCandidate) {
    // Saved outranks saving, so each action gives exactly one entry, and only the idle state is
    // enabled.
    if (candidateSaved) out << spec(K::saveCandidate, "bookmark_added", QStringLiteral("已保存为经验候选"), false);
    else if (candidateSaving) out << spec(K::saveCandidate, "hourglass", QStringLiteral("正在保存为经验候选"), false);
    else out << spec(K::saveCandidate, "bookmark_add", QStringLiteral("有用，保存为经验候选"), true);
  }
  if (showCorrection) {
    if (correctionSubmitted) out << spec(K::submitCorrection, "task_alt", QStringLiteral("已提交纠错候选"), false);
    else if (correctionSubmitting) out << spec(K::submitCorrection, "hourglass", QStringLiteral("正在提交纠错候选"), false);
    else out << spec(K::submitCorrection, "edit_note", QStringLiteral("纠错，更正为经验候选"), true);
  }
  return out;
}

}  // namespace veltro::chat
