// The record as a document: the formal document, the summary panel and the saved content.

#include "records/controllers/enterprise_record_document.h"

#include "records/controllers/enterprise_record_reading.h"
#include "records/controllers/enterprise_record_screen_state.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/text/date_time.h"
#include "records/enterprise_record_html.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

namespace veltro::records {

using namespace record_reading;

// Works without a saved record too: an empty object then stands in for it, and each lookup falls
// back to its default text or leaves its row out.
QList<std::pair<QString, QString>> EnterpriseRecordDocument::documentFooter() const {
  QList<std::pair<QString, QString>> footer;
  const Json record = m_state.m_record.value_or(Json::object());
  const QString actor = textAt(record, "actorName");
  footer.append({QStringLiteral("记录人"), actor.isEmpty() ? QStringLiteral("未记录") : actor});
  if (const Json *duty = mapAt(record, "responsibilitySnapshot"); duty && json::find(*duty, "responsibleName")) {
    footer.append({QStringLiteral("责任人"), textAt(*duty, "responsibleName")});
  }
  if (!m_state.m_details.freeText().isEmpty())
    footer.append({QStringLiteral("补充说明"), m_state.m_details.freeText()});
  if (const Json *supplements = mapAt(record, "manualSupplements")) {
    QHash<QString, QString> labels;
    for (const Json &field : documentFields()) {
      const QString key = fieldKeyOf(field);
      // When two form fields share a key, the first one's label is kept.
      if (!labels.contains(key)) labels.insert(key, textAt(field, "label"));
    }
    QSet<QString> used;
    for (auto it = supplements->begin(); it != supplements->end(); ++it) {
      const QString fieldKey = QString::fromStdString(it.key());
      QString label = labels.value(fieldKey);
      if (label.isEmpty()) label = QStringLiteral("记录项目");
      QString key = QStringLiteral("核实补充 · ") + label;
      // Two supplements labelled "pH" under the keys a and b become "核实补充 · pH" and "核实补充 · pH ·
      // b". Field keys are unique within the JSON object, so the longer form tells repeats apart.
      if (used.contains(key)) key += QStringLiteral(" · ") + fieldKey;
      used.insert(key);
      const Json &entry = it.value();
      footer.append({key, textAt(entry, "value") + QLatin1Char(' ') + textAt(entry, "unit") + QStringLiteral("；") +
                              textAt(entry, "reason")});
    }
  }
  const QString revision = textAt(record, "revision");
  // A record without a revision text counts as version 1.
  footer.append({QStringLiteral("记录版本"), revision.isEmpty() ? QStringLiteral("1") : revision});
  // The automatic state label, when there is one, replaces the plain status. Otherwise only
  // "draft" reads as 草稿, and every other status reads as 已提交.
  if (const std::optional<QString> automatic =
          automaticRecordStateLabel(m_state.m_record ? &*m_state.m_record : nullptr)) {
    footer.append({QStringLiteral("状态"), *automatic});
  } else {
    footer.append({QStringLiteral("状态"),
                   textAt(record, "status") == u"draft" ? QStringLiteral("草稿") : QStringLiteral("已提交")});
  }
  if (m_state.generated())
    footer.append({QStringLiteral("数据截至"), enterpriseDate(json::find(record, "occurredAt"))});
  if (m_state.m_revisions.pendingRevision())
    footer.append({QStringLiteral("修订"), QStringLiteral("有待审批修订，当前显示生效版本")});
  return footer;
}

// A saved record's title comes from the record itself. The form's name serves only while nothing
// is saved, and an unnamed or absent form gives the general title.
QString EnterpriseRecordDocument::documentTitle() const {
  if (m_state.m_record) return work::enterpriseRecordTitle(*m_state.m_record);
  const QString name = m_state.m_formSnapshot ? textAt(*m_state.m_formSnapshot, "name") : QString();
  return name.isEmpty() ? QStringLiteral("运行记录") : name;
}

QList<std::pair<QString, QString>> EnterpriseRecordDocument::documentMetadata() const {
  const Json record = m_state.m_record.value_or(Json::object());
  const Json object = m_state.m_object.value_or(Json::object());
  // Takes the first text that is not empty. If all are empty the row still appears, with an empty
  // value, so the first four rows keep their places.
  const auto first = [](std::initializer_list<QString> texts) {
    for (const QString &text : texts) {
      if (!text.isEmpty()) return text;
    }
    return QString();
  };
  TextPairs metadata;
  metadata.append(
      {QStringLiteral("企业"), first({textAt(record, "displayEnterpriseName"), textAt(record, "enterpriseName")})});
  // The name stored in the record goes before that of the currently selected object, which only
  // fills a gap.
  metadata.append({QStringLiteral("设施"), first({textAt(record, "objectName"), textAt(object, "objectName")})});
  const Json snapshot = work::enterpriseMap(json::find(record, "objectSnapshot"));
  metadata.append({QStringLiteral("排口"), first({textAt(snapshot, "outletName"), textAt(record, "outletName")})});
  metadata.append({QStringLiteral("记录日期"), occurredAtText()});
  const Json timing = work::enterpriseMap(json::find(record, "timingBasis"));
  // Observation times replace the period row, so a record with a start window never shows both.
  // Without one, the period row needs at least a start, and a missing or null end reads as 尚未结束.
  if (mapAt(timing, "startWindow")) {
    metadata.append(recordObservationTimes(timing));
  } else if (const Json *start = json::find(record, "periodStart"); start && !start->is_null()) {
    const Json *end = json::find(record, "periodEnd");
    metadata.append(
        {QStringLiteral("运行周期"), enterpriseDate(start) + QStringLiteral(" — ") +
                                         (end && !end->is_null() ? enterpriseDate(end) : QStringLiteral("尚未结束"))});
  }
  return metadata;
}

// The form's own fields decide the rows when there is a form. Without one, a text row is built for
// each saved value under that value's key, which lets documentHtml pair the rows with the same
// saved values.
Json EnterpriseRecordDocument::documentFields() const {
  if (m_state.m_formSnapshot) {
    Json rows = Json::array();
    for (const Json &row : enterpriseRows(
             json::find(*m_state.m_formSnapshot, "fields") ? *json::find(*m_state.m_formSnapshot, "fields") : Json())) {
      rows.push_back(row);
    }
    return rows;
  }
  Json rows = Json::array();
  const Json values = m_state.savedValues();
  for (auto it = values.begin(); it != values.end(); ++it) {
    const Json *label = it.value().is_object() ? json::find(it.value(), "label") : nullptr;
    // A saved "t" holding {"label": "水温", "value": 20} becomes a row with key "t" and label "水温".
    // A bare 20 has no label of its own and gets 记录内容.
    rows.push_back(Json{{"key", it.key()},
                        {"label", label && !label->is_null() ? json::str(json::textOf(*label)) : Json("记录内容")},
                        {"type", "text"}});
  }
  return rows;
}

// The branches are tried in order and the first match returns: the compact table, the stored
// presentation, the collection placeholder, then the full document. Moving one changes which
// records it catches; the placeholder, for example, must stay behind the presentation check so
// that it appears only when there is no presentation.
QString EnterpriseRecordDocument::documentHtml() const {
  const Json record = m_state.m_record.value_or(Json::object());
  const Json object = m_state.m_object.value_or(Json::object());
  const Json presentation = work::enterpriseMap(json::find(record, "documentPresentation"));
  const Json fields = documentFields();
  const bool collection = textAt(record, "sourceSystem") == u"quorin_b";
  bool runningStatus = false;
  // One field with this key is enough to mark the form as a running-status form, wherever it
  // stands in the list.
  for (const Json &field : fields) runningStatus = runningStatus || fieldKeyOf(field) == u"running_status";
  const auto firstOf = [](std::initializer_list<QString> texts) {
    for (const QString &text : texts) {
      if (!text.isEmpty()) return text;
    }
    return QString();
  };
  if (m_state.generated() && !collection && runningStatus) {
    // The compact operating table of a generated record.
    const Json outlet = work::enterpriseMap(json::find(presentation, "outlet"));
    const QString outletName = firstOf({textAt(outlet, "outletName"), textAt(record, "outletName")});
    const QString title =
        outletName + QStringLiteral(" · ") + textAt(object, "objectName") + QStringLiteral("运行记录表");
    const TextPairs metadata{
        {QStringLiteral("企业"),
         firstOf({textAt(presentation, "enterpriseName"), textAt(record, "displayEnterpriseName")})},
        {QStringLiteral("设施"), textAt(object, "objectName")},
        {QStringLiteral("排口"), outletName},
        {QStringLiteral("记录日期"), firstOf({textAt(presentation, "recordDate"), occurredAtText()})}};
    Json rows = Json::array();
    for (const Json &field : fields) {
      // Fields whose source is automatic get no row in the compact table; fields with any other
      // source, or none, stay.
      if (textAt(field, "source") != u"automatic") rows.push_back(field);
    }
    TextPairs footer{{QStringLiteral("数据截至"), enterpriseDate(json::find(record, "occurredAt"))}};
    if (m_state.m_revisions.pendingRevision())
      footer.append({QStringLiteral("修订"), QStringLiteral("待审核，当前显示生效记录")});
    RecordHtmlOptions options;
    options.compact = true;
    // The lifecycle is passed on only when it is a string; otherwise the option keeps its default.
    if (const Json *lifecycle = json::find(record, "recordLifecycle"); lifecycle && lifecycle->is_string()) {
      options.recordLifecycle = json::textOf(*lifecycle);
    }
    const Json *revisions = json::find(record, "successfulRevisionCount");
    // A missing or non-numeric count is taken as 0, which labels the record as collected
    // automatically. A count of 2 adds the manual revision to the label.
    const double count = revisions && revisions->is_number() ? revisions->get<double>() : 0;
    options.sourceLabel = count > 0 ? QStringLiteral("自动采集、人工修订") : QStringLiteral("自动采集");
    return enterpriseRecordHtml(rows, footer, metadata, title, m_state.savedValues(), options);
  }
  if (!presentation.empty()) return enterprisePresentedRecordHtml(presentation);
  if (collection) {
    TextPairs metadata;
    for (const auto &pair : documentMetadata()) {
      // The placeholder keeps the other metadata but leaves out the operating period.
      if (pair.first != u"运行周期") metadata.append(pair);
    }
    RecordHtmlOptions options;
    options.sourceLabel = QStringLiteral("自动采集");
    // Rows and values are passed empty, so no saved value is shown while the placeholder stands
    // in.
    return enterpriseRecordHtml(Json::array(), {{QStringLiteral("状态"), QStringLiteral("正式文档配置待加载")}},
                                metadata, documentTitle(), Json::object(), options);
  }
  return enterpriseRecordHtml(fields, documentFooter(), documentMetadata(), documentTitle(), m_state.savedValues());
}

// Sorts each saved value into facts or AI texts, in the order the values are stored. The entry
// under the details' note key is skipped because the free text already holds it.
EnterpriseSavedContent EnterpriseRecordDocument::savedContent() const {
  EnterpriseSavedContent content;
  const Json values = m_state.savedValues();
  const std::string noteKey = m_state.m_details.noteKey().toStdString();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.key() == noteKey) continue;
    const Json &entry = it.value();
    // An entry may be an object with a "value" or the bare value itself. An object without a
    // value, or a null, still gives a line, with empty text.
    const Json *value = entry.is_object() ? json::find(entry, "value") : &entry;
    const QString text = value && !value->is_null() ? json::textOf(*value) : QString();
    // This check comes before the labels, so an AI suggestion stays among the AI texts even under
    // a key such as "note", and its own label is not used.
    if (it.key() == "asr_original" || (entry.is_object() && textAt(entry, "source") == u"ai_suggestion")) {
      content.aiTexts.append({QStringLiteral("AI 原文"), text});
      continue;
    }
    QString label;
    if (it.key() == "verification_note") {
      label = QStringLiteral("核实说明");
    } else if (it.key() == "note") {
      label = QStringLiteral("记录说明");
    } else if (it.key() == "corrected_text") {
      label = QStringLiteral("人工校对正文");
    } else {
      // The fixed labels above win over a label stored in the entry, which is read only for other
      // keys.
      const Json *own = entry.is_object() ? json::find(entry, "label") : nullptr;
      label = own && !own->is_null() ? json::textOf(*own) : QStringLiteral("其他记录内容");
    }
    content.facts.append({label, text});
  }
  return content;
}

QString EnterpriseRecordDocument::occurredAtText() const {
  // The details hold local time; converting to UTC hands the formatter the same instant whatever
  // zone the machine is in.
  return enterpriseDate(m_state.m_details.occurredAt().toUTC());
}

QString EnterpriseRecordDocument::summaryTitle() const {
  const QString name = m_state.m_object ? textAt(*m_state.m_object, "objectName") : QString();
  return name.isEmpty() ? QStringLiteral("记录对象") : name;
}

QString EnterpriseRecordDocument::summarySubtitle() const {
  QStringList parts;
  // Without an author the subtitle is the time alone, with no separator.
  if (m_state.m_record && json::find(*m_state.m_record, "actorName") &&
      !json::find(*m_state.m_record, "actorName")->is_null()) {
    parts << textAt(*m_state.m_record, "actorName");
  }
  parts << occurredAtText();
  return parts.join(QStringLiteral(" · "));
}

// The object's fact is always first, with an empty value when there is no object. The form version
// needs a form, and the author and duty facts need a saved record that holds them.
QList<std::pair<QString, QString>> EnterpriseRecordDocument::summaryFacts() const {
  QList<std::pair<QString, QString>> facts;
  facts.append({QStringLiteral("记录对象"), m_state.m_object ? textAt(*m_state.m_object, "objectName") : QString()});
  if (m_state.m_formSnapshot)
    facts.append({QStringLiteral("表单版本"), QStringLiteral("第%1版").arg(versionOf(*m_state.m_formSnapshot))});
  if (m_state.m_record) {
    if (const Json *actor = json::find(*m_state.m_record, "actorName"); actor && !actor->is_null()) {
      facts.append({QStringLiteral("记录人"), json::textOf(*actor)});
    }
    if (const Json *duty = mapAt(*m_state.m_record, "responsibilitySnapshot")) {
      // Both duty rows come from the snapshot stored in the record, so they show the
      // responsibility kept there and not one looked up again.
      facts.append({QStringLiteral("原责任岗位"), textAt(*duty, "positionName")});
      facts.append({QStringLiteral("原责任人"), textAt(*duty, "responsibleName")});
    }
  }
  return facts;
}

}  // namespace veltro::records
