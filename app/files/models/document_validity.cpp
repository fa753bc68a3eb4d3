#include "files/models/document_validity.h"

#include "foundation/text/date_time.h"

#include <QRegularExpression>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace veltro::files {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

QDateTime nowOr(const QDateTime &now) {
  return now.isValid() ? now : QDateTime::currentDateTimeUtc();
}

// The first key whose value is present and not null, else the second one's.
const Json *pick(const Json &object, std::string_view first, std::string_view second) {
  return json::firstNonNull(object, {first, second});
}

std::optional<QString> textField(const Json &object, std::string_view first, std::string_view second) {
  return DocumentValidity::_nullableString(pick(object, first, second));
}

QString normalizeStatus(const std::optional<QString> &status) {
  if (!status) return QStringLiteral("long_term");
  if (*status == u"pending_review") return QStringLiteral("manual_review");
  if (*status == u"unknown") return QStringLiteral("long_term");
  return *status;
}

QString lowerTrimmed(const QString &text) {
  return text.trimmed().toLower();
}

bool isDateOnly(const QString &text) {
  static const QRegularExpression pattern(QStringLiteral("^\\d{4}-?\\d{2}-?\\d{2}\\z"));
  return pattern.match(text.trimmed()).hasMatch();
}

}  // namespace

// ---- Readers ----

std::optional<QString> DocumentValidity::_nullableString(const Json *value) {
  if (!value || value->is_null()) return std::nullopt;
  const QString text = json::toText(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<bool> DocumentValidity::_nullableBool(const Json *value) {
  if (!value || value->is_null()) return std::nullopt;
  return json::toBool(value);
}

std::optional<qint64> DocumentValidity::_nullableInt(const Json *value) {
  if (!value || value->is_null()) return std::nullopt;
  return json::integerValue(value);
}

std::optional<double> DocumentValidity::_nullableDouble(const Json *value) {
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (!value->is_string() && !value->is_boolean()) return std::nullopt;
  bool ok = false;
  const double number = json::toText(value).trimmed().toDouble(&ok);
  // "nan" and "inf" parse, but are no confidence a rule could compare.
  if (!ok || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<Json> DocumentValidity::_decodeJsonObject(const Json *value) {
  if (!value) return std::nullopt;
  if (value->is_object()) return json::objectOrEmpty(*value);
  if (!value->is_string()) return std::nullopt;
  const QString text = json::qstr(value->get<std::string>()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  const std::optional<Json> decoded = json::tryParse(text.toUtf8());
  if (!decoded || !decoded->is_object()) return std::nullopt;
  return *decoded;
}

std::optional<QDateTime> DocumentValidity::_parseDate(const std::optional<QString> &text) {
  if (!text || text->isEmpty()) return std::nullopt;
  QString value = *text;
  const qsizetype blank = value.indexOf(u' ');
  if (blank >= 0) value[blank] = u'T';
  return time::parseIsoLenient(value);
}

std::optional<QDateTime> DocumentValidity::_expiryMoment(const std::optional<QString> &text) {
  std::optional<QDateTime> moment = _parseDate(text);
  // A date alone names a whole day: the document is still valid on it.
  if (moment && isDateOnly(*text)) moment = moment->addDays(1);
  return moment;
}

std::optional<QString> DocumentValidity::_formatDate(const std::optional<QString> &text) {
  if (!text || text->isEmpty()) return std::nullopt;
  if (const auto moment = _parseDate(text)) {
    const QDate date = moment->date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
  }
  return text->size() < 10 ? *text : text->left(10);
}

DocumentValidityEvidence DocumentValidityEvidence::fromJson(const Json &json) {
  DocumentValidityEvidence evidence;
  if (!json.is_object()) return evidence;
  evidence.field = DocumentValidity::_nullableString(json::find(json, "field")).value_or(QString());
  evidence.value = DocumentValidity::_nullableString(json::find(json, "value")).value_or(QString());
  evidence.text = DocumentValidity::_nullableString(pick(json, "text", "evidence")).value_or(QString());
  return evidence;
}

bool DocumentValidityRecognition::hasDisplayData() const {
  return !schemaVersion.isEmpty() || !documentType.isEmpty() || defaultLongTerm || longTermDetected ||
         confidence.has_value() || !evidence.isEmpty();
}

DocumentValidityRecognition DocumentValidityRecognition::fromJson(const Json &json) {
  DocumentValidityRecognition recognition;
  const std::optional<Json> map = DocumentValidity::_decodeJsonObject(&json);
  if (!map) return recognition;
  recognition.schemaVersion =
      DocumentValidity::_nullableString(pick(*map, "schemaVersion", "schema_version")).value_or(QString());
  recognition.documentType =
      DocumentValidity::_nullableString(pick(*map, "documentType", "document_type")).value_or(QString());
  recognition.defaultLongTerm =
      DocumentValidity::_nullableBool(pick(*map, "defaultLongTerm", "default_long_term")).value_or(false);
  recognition.longTermDetected =
      DocumentValidity::_nullableBool(pick(*map, "longTermDetected", "long_term_detected")).value_or(false);
  recognition.confidence = DocumentValidity::_nullableDouble(json::find(*map, "confidence"));
  if (const Json *evidence = json::find(*map, "evidence"); evidence && evidence->is_array()) {
    for (const Json &item : *evidence) {
      DocumentValidityEvidence entry = DocumentValidityEvidence::fromJson(item);
      if (entry.hasDisplayData()) recognition.evidence.append(std::move(entry));
    }
  }
  return recognition;
}

DocumentValidity DocumentValidity::fromJson(const Json &json) {
  DocumentValidity validity;
  if (!json.is_object()) return validity;
  validity.effectiveAt = textField(json, "effectiveAt", "effective_at");
  validity.expiresAt = textField(json, "expiresAt", "expires_at");
  validity.repealedAt = textField(json, "repealedAt", "repealed_at");
  validity.validityStatus = normalizeStatus(textField(json, "validityStatus", "validity_status"));
  validity.source = textField(json, "source", "validity_source").value_or(QStringLiteral("none"));
  validity.note = textField(json, "note", "validity_note").value_or(QString());
  validity.isCurrentlyEffective = _nullableBool(pick(json, "isCurrentlyEffective", "is_currently_effective"));
  validity.updatedAt = textField(json, "updatedAt", "updated_at");
  validity.serverStatusLabel = textField(json, "statusLabel", "status_label");
  validity.serverRetrievalPriority = _nullableInt(pick(json, "retrievalPriority", "retrieval_priority"));
  validity.serverRetrievalPriorityLabel = textField(json, "retrievalPriorityLabel", "retrieval_priority_label");
  validity.serverRetrievalPriorityReason = textField(json, "retrievalPriorityReason", "retrieval_priority_reason");
  validity.sortTimestamp = textField(json, "sortTimestamp", "sort_timestamp");
  validity.citationWarning = textField(json, "citationWarning", "citation_warning").value_or(QString());
  if (const Json *recognition = json::firstNonNull(
          json, {"recognition", "aiRecognition", "ai_recognition", "sourceRef", "source_ref", "source_ref_json"})) {
    validity.recognition = DocumentValidityRecognition::fromJson(*recognition);
  }
  return validity;
}

// ---- Predicates ----

bool DocumentValidity::isRepealed() const {
  return validityStatus == u"repealed" || repealedAt.has_value();
}

bool DocumentValidity::isExpired(const QDateTime &now) const {
  if (validityStatus == u"expired") return true;
  const std::optional<QDateTime> moment = _expiryMoment(expiresAt);
  return moment && *moment < nowOr(now);
}

bool DocumentValidity::isLongTermEffective() const {
  return !effectiveAt && !expiresAt && !repealedAt &&
         (validityStatus == u"long_term" || validityStatus == u"effective");
}

bool DocumentValidity::isManual() const {
  return lowerTrimmed(source) == u"manual";
}

bool DocumentValidity::isAiRecognized() const {
  return lowerTrimmed(source) == u"ai" || recognition.hasDisplayData();
}

// ---- Retrieval ladder ----

namespace {

struct Rung {
  qint64 priority;
  const char16_t *label;
  const char16_t *reason;
};

Rung ladder(const DocumentValidity &v, const QDateTime &now) {
  if (v.isRepealed()) return {90, u"不应引用", u"文档已废止，AI 检索和引用时应排在最后。"};
  if (v.isExpired(now)) return {80, u"低优先级", u"文档已过期，AI 检索和引用时仅作历史参考。"};
  if (v.isLongTermEffective()) {
    return {10, u"优先引用", u"文档未识别到明确到期或废止信息，按长期有效处理，AI 检索和引用时优先使用。"};
  }
  if (v.isCurrentlyEffective.value_or(v.validityStatus == u"effective")) {
    return {10, u"优先引用", u"文档处于有效期内，AI 检索和引用时优先使用。"};
  }
  if (v.validityStatus == u"manual_review") return {30, u"待确认", u"有效期需要人工确认后再提升引用优先级。"};
  if (v.validityStatus == u"draft") return {40, u"草稿", u"草稿材料不作为正式引用优先来源。"};
  return {50, u"有效期未知", u"文档未识别到明确到期或废止信息，按长期有效处理。"};
}

}  // namespace

qint64 DocumentValidity::retrievalPriority(const QDateTime &now) const {
  return serverRetrievalPriority ? *serverRetrievalPriority : ladder(*this, now).priority;
}

QString DocumentValidity::retrievalPriorityLabel(const QDateTime &now) const {
  return serverRetrievalPriorityLabel ? *serverRetrievalPriorityLabel : QString::fromUtf16(ladder(*this, now).label);
}

QString DocumentValidity::retrievalPriorityReason(const QDateTime &now) const {
  return serverRetrievalPriorityReason ? *serverRetrievalPriorityReason
                                       : QString::fromUtf16(ladder(*this, now).reason);
}

// ---- Labels and lines ----

QString DocumentValidity::statusLabel(const QDateTime &now) const {
  if (serverStatusLabel) return *serverStatusLabel;
  if (isLongTermEffective()) return QStringLiteral("长期有效");
  if (isExpired(now)) return QStringLiteral("已过期");
  if (validityStatus == u"effective") {
    return isCurrentlyEffective == false ? QStringLiteral("未生效/已失效") : QStringLiteral("有效");
  }
  if (validityStatus == u"repealed") return QStringLiteral("已废止");
  if (validityStatus == u"draft") return QStringLiteral("草稿");
  if (validityStatus == u"manual_review") return QStringLiteral("待确认");
  if (isCurrentlyEffective == true) return QStringLiteral("有效");
  if (isCurrentlyEffective == false) return QStringLiteral("未生效/已失效");
  return QStringLiteral("长期有效");
}

QString DocumentValidity::userFacingReason(const QDateTime &now) const {
  if (isRepealed()) return QStringLiteral("该文档已废止，仅供历史查阅。");
  if (isExpired(now)) return QStringLiteral("该文档已过期，仅供历史查阅。");
  if (validityStatus == u"manual_review") return QStringLiteral("有效期待确认。");
  if (validityStatus == u"draft") return QStringLiteral("该文档仍是草稿。");
  if (isLongTermEffective()) return QStringLiteral("未标注到期日，按长期有效处理。");
  return QStringLiteral("当前处于有效期内。");
}

QString DocumentValidity::sourceLabel() const {
  const QString key = lowerTrimmed(source);
  if (key == u"manual") return QStringLiteral("用户手动设置");
  if (key == u"ai") return QStringLiteral("AI 识别");
  if (key == u"import") return QStringLiteral("导入数据");
  if (key == u"system") return QStringLiteral("系统默认");
  return QStringLiteral("默认规则");
}

QString DocumentValidity::validityBasisLabel() const {
  if (isManual()) return QStringLiteral("用户手动有效期");
  if (isAiRecognized() && defaultedToLongTerm()) return QStringLiteral("AI 未识别到有效期，默认长期有效");
  if (isAiRecognized()) return QStringLiteral("AI 识别有效期");
  if (effectiveAt || expiresAt || repealedAt) return QStringLiteral("文档内容有效期");
  if (defaultedToLongTerm()) return QStringLiteral("未标注有效期，默认长期有效");
  return QStringLiteral("系统有效期");
}

std::optional<QString> DocumentValidity::formattedEffectiveAt() const {
  return _formatDate(effectiveAt);
}
std::optional<QString> DocumentValidity::formattedExpiresAt() const {
  return _formatDate(expiresAt);
}
std::optional<QString> DocumentValidity::formattedRepealedAt() const {
  return _formatDate(repealedAt);
}

QString DocumentValidity::timelineText() const {
  QStringList parts;
  if (const auto text = formattedEffectiveAt()) parts << QStringLiteral("生效 ") + *text;
  if (const auto text = formattedExpiresAt()) parts << QStringLiteral("到期 ") + *text;
  if (const auto text = formattedRepealedAt()) parts << QStringLiteral("废止 ") + *text;
  return parts.join(kSeparator);
}

QString DocumentValidity::compactText(const QDateTime &now) const {
  const QString timeline = timelineText();
  return timeline.isEmpty() ? statusLabel(now) : statusLabel(now) + kSeparator + timeline;
}

QString DocumentValidity::retrievalCompactText(const QDateTime &now) const {
  return retrievalPriorityLabel(now) + kSeparator + compactText(now);
}

QString DocumentValidity::userFacingBasisText() const {
  const QString timeline = timelineText();
  if (!timeline.isEmpty()) return validityBasisLabel() + kSeparator + timeline;
  if (defaultedToLongTerm()) return validityBasisLabel() + kSeparator + QStringLiteral("无到期日或废止日");
  return validityBasisLabel();
}

QString DocumentValidity::retrievalTimeBasisText() const {
  if (const auto sort = _formatDate(sortTimestamp)) {
    return validityBasisLabel() + kSeparator + QStringLiteral("排序时间 ") + *sort;
  }
  return userFacingBasisText();
}

QStringList DocumentValidity::userFacingPreviewLines(const QDateTime &now) const {
  return {sourceLabel() + kSeparator + compactText(now), userFacingBasisText(), userFacingReason(now)};
}

}  // namespace veltro::files
