/*
 * Builds per-field editing state from a JSON list of field definitions and the stored values, and
 * turns that state back into value maps for saving. initialise fills the hashes, all keyed by
 * field key, and the edit methods change them, mark the key as edited and emit signals. valueOf
 * picks by the field's kind which hash holds the current value. The value maps, the requiredWhen
 * test and the refusals all read through it, so a kind handled there behaves the same in each.
 * m_index holds positions in m_parameters.fields, so the two must change together.
 */
#include "records/controllers/enterprise_record_fields_state.h"

#include "records/models/enterprise_form_values.h"
#include "work/models/enterprise_rows.h"

#include <QRegularExpression>
#include <cmath>

namespace veltro::records {

namespace {

// A function static, so that methods returning const Json & have something lasting to refer to
// when there is no value.
const Json &nullJson() {
  static const Json kNull;
  return kNull;
}

// Strict: the text "true" or the number 1 does not count as true.
bool isTrue(const Json *value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

QString textOfValue(const Json *value) {
  if (value == nullptr || value->is_null()) return {};
  return json::textOf(*value);
}

// A definition without a readable source counts as manual, which makes it eligible for defaults.
QString sourceOfDefinition(const Json &field) {
  return work::textForm(json::find(field, "source")).value_or(QStringLiteral("manual"));
}

// Kinds whose value lives in m_lists. A new list kind left out here would be read from the chosen
// value or the typed text instead.
bool isListKind(const QString &kind) {
  return kind == u"rows" || kind == u"multiselect" || kind == u"attachment";
}

bool isChoiceKind(const QString &kind) { return kind == u"select" || kind == u"boolean" || kind == u"choice"; }

// The typed text as a number, as a form reads it: whole numbers stay integers; nothing for text that
// is not a number (or a number too large to be finite).
std::optional<Json> parseNumber(const QString &text) {
  // \z matches only at the very end, whereas $ would also accept a trailing newline.
  static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]+\\z"));
  // Accepts "5.", ".5" and "1e3"; refuses "." alone and "1,5".
  static const QRegularExpression kDecimal(
      QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
  if (kInteger.match(text).hasMatch()) {
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    // Digits that overflow 64 bits fall through to the decimal pattern, which matches them too:
    // "12" gives the integer 12, "9223372036854775808" a double.
    if (ok) return Json(whole);
  }
  if (!kDecimal.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = text.toDouble(&ok);
  // "1e999" fits the pattern but has no finite double, so it counts as not a number.
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return Json(value);
}

// Decides whether a required field is still unanswered. The number 0 and the boolean false are
// answers, and so is a list holding one empty text.
bool isEmptyValue(const Json &value) {
  if (value.is_null()) return true;
  if (value.is_string()) return value.get_ref<const std::string &>().empty();
  if (value.is_array()) return value.empty();
  return false;
}

}  // namespace

EnterpriseRecordFieldsState::EnterpriseRecordFieldsState(Parameters parameters, async::Clock &clock, QObject *parent)
    : QObject(parent), m_parameters(std::move(parameters)), m_clock(clock) {
  // Read from m_parameters because the argument has been moved from by now. Both texts are the
  // baseline that setParameters compares with.
  m_fieldsText = json::dumpCompact(m_parameters.fields);
  m_valuesText = json::dumpCompact(m_parameters.initialValues);
  initialise();
}

EnterpriseRecordFieldsState::~EnterpriseRecordFieldsState() = default;

bool EnterpriseRecordFieldsState::setParameters(Parameters parameters) {
  // Taken before the move below, which empties the argument.
  QByteArray fieldsText = json::dumpCompact(parameters.fields);
  QByteArray valuesText = json::dumpCompact(parameters.initialValues);
  const bool same = fieldsText == m_fieldsText && valuesText == m_valuesText;
  // Replaced even when nothing is re-initialised, so a new readOnly, editableFieldIds or
  // generatedValues takes effect at once. The positions in m_index still fit, because equal text
  // means the same field array.
  m_parameters = std::move(parameters);
  if (same) return false;
  m_fieldsText = std::move(fieldsText);
  m_valuesText = std::move(valuesText);
  // m_dynamicDefaults, m_actor and m_createdAt are left out on purpose: clearing them would give
  // computed defaults a new moment.
  m_texts.clear();
  m_reasons.clear();
  m_missing.clear();
  m_sources.clear();
  m_chosen.clear();
  m_lists.clear();
  m_edited.clear();
  initialise();
  Q_EMIT reinitialised();
  return true;
}

Json EnterpriseRecordFieldsState::dynamicDefault(const QString &key, const Json &field) {
  // The cache goes by key alone and outlives re-initialisation, so a key that has its default
  // keeps that value.
  if (const auto found = m_dynamicDefaults.constFind(key); found != m_dynamicDefaults.constEnd()) return *found;
  // The actor and the moment are taken once and never refreshed.
  if (!m_actor) m_actor = m_parameters.actor;
  // The clock is asked only when the owner gave no creation time; all later dynamic defaults then
  // share this moment.
  if (!m_createdAt) m_createdAt = m_parameters.createdAt.value_or(m_clock.nowUtc());
  Json value = enterpriseFieldDefault(field, *m_actor, *m_createdAt);
  m_dynamicDefaults.insert(key, value);
  return value;
}

// Clears only the key list, the index and the dependents. The value hashes must already be empty,
// as they are in the constructor and after the clearing in setParameters.
void EnterpriseRecordFieldsState::initialise() {
  m_keys.clear();
  m_index.clear();
  m_dependents.clear();
  const Json &initial = m_parameters.initialValues;
  if (initial.is_object()) {
    // Stored keys count as edited from the start, so editedValues returns them even if the user
    // touches nothing.
    for (auto it = initial.begin(); it != initial.end(); ++it) m_edited.insert(json::qstr(it.key()));
  }
  const Json &fields = m_parameters.fields;
  if (!fields.is_array()) return;
  for (qsizetype i = 0; i < qsizetype(fields.size()); ++i) {
    const Json &field = fields[size_t(i)];
    if (!field.is_object()) continue;
    const QString key = enterpriseFieldKey(field);
    if (m_index.contains(key)) continue;  // a repeated key is one field
    m_keys.append(key);
    // The position in the raw array, not in m_keys. With the definitions [5, A, A, B], m_keys is
    // [A, B] while the index has A at 1 and B at 3.
    m_index.insert(key, i);
    if (const Json *when = json::find(field, "requiredWhen"); when != nullptr && when->is_object()) {
      const QString target = work::textForm(json::find(*when, "fieldId")).value_or(QString());
      // Lets the view find the fields whose required mark may flip when the target changes.
      m_dependents[target].append(key);
    }

    const std::string stdKey = key.toStdString();
    const bool storedHere = initial.is_object() && initial.contains(stdKey);
    const bool hasDynamic = json::find(field, "defaultKind") != nullptr;
    const bool hasDefault = hasDynamic || json::find(field, "defaultValue") != nullptr;
    Json start;
    // A default goes only into a manual field with no stored entry, in an editable form, and only
    // if the configuration check returns nothing. A stored entry blocks it even when its value is
    // null.
    if (m_parameters.applyDefaults && !m_parameters.readOnly && !storedHere && sourceOfDefinition(field) == u"manual" &&
        hasDefault && !validateEnterpriseFieldConfiguration(field)) {
      // defaultKind wins when a definition has both kinds of default. If it is absent, hasDefault
      // has already shown that defaultValue exists, so at() finds it.
      const Json defaultValue = hasDynamic ? dynamicDefault(key, field) : field.at("defaultValue");
      start = Json{{"value", defaultValue}, {"source", "manual"}};
    } else if (storedHere && initial.at(stdKey).is_object()) {
      start = initial.at(stdKey);
    } else {
      start = Json::object();
    }
    const Json *value = json::find(start, "value");
    const Json &startValue = value != nullptr ? *value : nullJson();
    // A computed default is marked as edited so that editedValues includes it untouched; a
    // constant defaultValue is not marked.
    if (m_parameters.applyDefaults && !m_parameters.readOnly && hasDynamic && !startValue.is_null()) m_edited.insert(key);
    // The start value goes into the text, chosen and list hashes alike; the field's kind matters
    // only when valueOf reads.
    m_texts.insert(key, textOfValue(&startValue));
    m_reasons.insert(key, textOfValue(json::find(start, "missingReason")));
    QString source = work::textForm(json::find(start, "source")).value_or(QString());
    // An entry without a source takes it from the definition, where anything but "automatic",
    // "existing" included, becomes manual.
    if (json::find(start, "source") == nullptr || json::find(start, "source")->is_null()) {
      source = sourceOfDefinition(field) == u"automatic" ? QStringLiteral("automatic") : QStringLiteral("manual");
    }
    m_sources.insert(key, source);
    m_chosen.insert(key, startValue);
    // A value that is not an array starts as an empty list, so rows can be added straight away.
    m_lists.insert(key, startValue.is_array() ? startValue : Json::array());
    // There is no stored missing flag: a null value together with a reason is what marks the field
    // missing.
    if (startValue.is_null() && !m_reasons.value(key).isEmpty()) m_missing.insert(key);
  }
}

// The reference points into m_parameters, so it must not be kept across setParameters. An unknown
// key gives JSON null.
const Json &EnterpriseRecordFieldsState::field(const QString &key) const {
  const auto found = m_index.constFind(key);
  if (found == m_index.constEnd()) return nullJson();
  return m_parameters.fields[size_t(*found)];
}

QString EnterpriseRecordFieldsState::caption(const QString &key) const {
  const Json &definition = field(key);
  if (auto label = work::textForm(json::find(definition, "label"))) return *label;
  if (auto name = work::textForm(json::find(definition, "name"))) return *name;
  return key;
}

QString EnterpriseRecordFieldsState::headerCaption(const QString &key) const {
  return isRequired(key) ? caption(key) + QStringLiteral(" *") : caption(key);
}

Json EnterpriseRecordFieldsState::chosenValue(const QString &key) const { return m_chosen.value(key); }

Json EnterpriseRecordFieldsState::list(const QString &key) const { return m_lists.value(key, Json::array()); }

// With requiredWhen {"fieldId": "a", "equals": "x"} the field is required while valueOf("a") is
// "x". Without "equals" it is required while the target has no value. A target outside the form
// never makes it required.
bool EnterpriseRecordFieldsState::isRequired(const QString &key) const {
  const Json &definition = field(key);
  if (isTrue(json::find(definition, "required"))) return true;
  const Json *when = json::find(definition, "requiredWhen");
  if (when == nullptr || !when->is_object()) return false;
  const QString target = work::textForm(json::find(*when, "fieldId")).value_or(QString());
  if (!m_index.contains(target)) return false;
  const Json *equals = json::find(*when, "equals");
  return valueOf(target) == (equals != nullptr ? *equals : nullJson());
}

// Only answers the question; the edit methods here do not consult it. A field with defaultKind is
// locked even when its source is manual.
bool EnterpriseRecordFieldsState::isLocked(const QString &key) const {
  if (m_parameters.readOnly) return true;
  if (m_sources.value(key) == u"automatic") return true;
  if (json::find(field(key), "defaultKind") != nullptr) return true;
  return m_parameters.editableFieldIds && !m_parameters.editableFieldIds->contains(key);
}

// The pointer leads into m_parameters and ends with the next setParameters.
const Json *EnterpriseRecordFieldsState::storedEntry(const QString &key) const {
  const std::string stdKey = key.toStdString();
  if (const Json *generated = json::find(m_parameters.generatedValues, stdKey)) return generated;
  return json::find(m_parameters.initialValues, stdKey);
}

// ---- edits ----

void EnterpriseRecordFieldsState::changeStep(const QString &key) {
  Q_EMIT fieldChanged(key);
  Q_EMIT changed();
  Q_EMIT immediateChanged();
}

void EnterpriseRecordFieldsState::setValueText(const QString &key, const QString &text) {
  // Setting the same text again emits nothing, so a view that writes the text back causes no loop.
  if (!m_index.contains(key) || m_texts.value(key) == text) return;
  m_texts.insert(key, text);
  m_edited.insert(key);
  Q_EMIT changed();
  // A typed value is the user's own, whatever brought the field its first one.
  if (m_sources.value(key) != u"manual" || sourceOfDefinition(field(key)) == u"existing") {
    // Normally runs once, as the source is manual afterwards and later typing emits only changed.
    // A field defined as "existing" comes here on every new text.
    m_sources.insert(key, QStringLiteral("manual"));
    changeStep(key);
  }
}

void EnterpriseRecordFieldsState::setMissingReasonText(const QString &key, const QString &text) {
  if (!m_index.contains(key) || m_reasons.value(key) == text) return;
  // Leaves the source and the missing mark alone; the reason reaches the value map only while the
  // field is marked missing.
  m_reasons.insert(key, text);
  m_edited.insert(key);
  Q_EMIT changed();
}

void EnterpriseRecordFieldsState::setRowText(const QString &key, int index, const QString &text) {
  Json &rows = m_lists[key];
  // Also stops an unknown key, for which operator[] has just inserted a null.
  if (!rows.is_array() || index < 0 || index >= int(rows.size())) return;
  rows[size_t(index)] = json::str(text);
  m_sources.insert(key, QStringLiteral("manual"));
  m_edited.insert(key);
  Q_EMIT changed();
}

void EnterpriseRecordFieldsState::setValueTextStep(const QString &key, const QString &text) {
  if (!m_index.contains(key)) return;
  // No comparison with the old text: picking the same value again still marks the field edited and
  // runs the step.
  m_texts.insert(key, text);
  m_sources.insert(key, QStringLiteral("manual"));
  m_edited.insert(key);
  changeStep(key);
}

void EnterpriseRecordFieldsState::choose(const QString &key, Json value) {
  if (!m_index.contains(key)) return;
  m_chosen.insert(key, std::move(value));
  m_sources.insert(key, QStringLiteral("manual"));
  m_edited.insert(key);
  changeStep(key);
}

void EnterpriseRecordFieldsState::setMultiselectEntry(const QString &key, const Json &entry, bool selected) {
  if (!m_index.contains(key)) return;
  Json &items = m_lists[key];
  if (!items.is_array()) items = Json::array();
  const auto found = std::find(items.begin(), items.end(), entry);
  // Selecting "a" in ["a", "b"] changes nothing, and deselecting it leaves ["b"]. Equal copies are
  // all removed together.
  if (selected && found == items.end()) items.push_back(entry);
  if (!selected) items.erase(std::remove(items.begin(), items.end(), entry), items.end());
  m_sources.insert(key, QStringLiteral("manual"));
  m_edited.insert(key);
  changeStep(key);
}

void EnterpriseRecordFieldsState::addRow(const QString &key) {
  if (!m_index.contains(key)) return;
  Json &rows = m_lists[key];
  if (!rows.is_array()) rows = Json::array();
  // The new row is an empty text, so valueOf gives [""] and a required check is satisfied. The
  // source stays as it was until setRowText.
  rows.push_back("");
  m_edited.insert(key);
  changeStep(key);
}

void EnterpriseRecordFieldsState::removeRow(const QString &key, int index) {
  Json &rows = m_lists[key];
  if (!rows.is_array() || index < 0 || index >= int(rows.size())) return;
  rows.erase(rows.begin() + index);
  m_edited.insert(key);
  changeStep(key);
}

void EnterpriseRecordFieldsState::appendAttachments(const QString &key, const Json &files) {
  if (!m_index.contains(key) || !files.is_array()) return;
  Json &items = m_lists[key];
  if (!items.is_array()) items = Json::array();
  // Files are appended in order, without looking for duplicates.
  for (const Json &file : files) items.push_back(file);
  m_sources.insert(key, QStringLiteral("manual"));
  m_edited.insert(key);
  changeStep(key);
}

void EnterpriseRecordFieldsState::setMissing(const QString &key, bool missing) {
  if (!m_index.contains(key) || m_missing.contains(key) == missing) return;
  if (missing) {
    m_missing.insert(key);
  } else {
    // Text, choice and list were kept while the field was missing, so clearing the mark brings the
    // earlier value back.
    m_missing.remove(key);
  }
  m_edited.insert(key);
  changeStep(key);
}

void EnterpriseRecordFieldsState::recordTapTime(const QString &key) {
  if (!m_index.contains(key) || m_parameters.readOnly) return;
  const Json &definition = field(key);
  if (sourceOfDefinition(definition) == u"automatic" || validateEnterpriseFieldConfiguration(definition)) return;
  if (!m_texts.value(key).trimmed().isEmpty()) return;  // changed only through the modify dialog
  // A definition made up on the spot gets the moment through the same function as the dynamic
  // defaults, but with the clock's present time instead of m_createdAt.
  const Json moment = enterpriseFieldDefault(Json{{"type", "datetime"}, {"defaultKind", "current_time"}},
                                             m_parameters.actor, m_clock.nowUtc());
  setValueTextStep(key, json::stringOr(moment));
}

// ---- reading ----

Json EnterpriseRecordFieldsState::valueOf(const QString &key) const {
  // The mark wins over whatever text or list is still held.
  if (m_missing.contains(key)) return nullptr;
  const QString kind = enterpriseFieldKind(field(key));
  if (isListKind(kind)) return m_lists.value(key, Json::array());
  if (isChoiceKind(kind)) return m_chosen.value(key);
  const QString text = m_texts.value(key).trimmed();
  if (kind == u"number") {
    if (text.isEmpty()) return nullptr;
    // Text that is no number gives null, just like empty text; firstRefusal tells them apart by
    // looking at the text.
    return parseNumber(text).value_or(Json());
  }
  if (text.isEmpty()) return nullptr;
  return json::str(text);
}

Json EnterpriseRecordFieldsState::valueMapOf(const QString &key) const {
  Json map{{"value", valueOf(key)},
           {"source", json::str(m_sources.value(key))},
           {"unit", json::str(work::textForm(json::find(field(key), "unit")).value_or(QString()))}};
  if (m_missing.contains(key)) map["missingReason"] = json::str(m_reasons.value(key).trimmed());
  const Json *stored = json::find(m_parameters.initialValues, key.toStdString());
  if (stored != nullptr && stored->is_object()) {
    // Taken over from the stored entry even after an edit; generatedValues is not consulted here.
    for (const char *copied : {"sourceRef", "occurredAt"}) {
      if (stored->contains(copied)) map[copied] = stored->at(copied);
    }
  }
  return map;
}

Json EnterpriseRecordFieldsState::values() const {
  Json result = Json::object();
  for (const QString &key : m_keys) result[key.toStdString()] = valueMapOf(key);
  return result;
}

Json EnterpriseRecordFieldsState::editedValues() const {
  Json result = Json::object();
  for (const QString &key : m_keys) {
    // Automatic fields are left out even though stored ones are marked as edited. Once the user
    // types into one, its source is manual and it is included.
    if (!m_edited.contains(key) || m_sources.value(key) == u"automatic") continue;
    result[key.toStdString()] = valueMapOf(key);
  }
  return result;
}

// Goes in display order and stops at the first failure. With checkRequired false, the number and
// date formats are still checked, while required values and missing reasons are not.
std::optional<EnterpriseRecordFieldsState::Refusal> EnterpriseRecordFieldsState::firstRefusal(bool checkRequired) const {
  for (const QString &key : m_keys) {
    if (m_parameters.editableFieldIds && !m_parameters.editableFieldIds->contains(key)) continue;
    const QString name = caption(key);
    const Json &definition = field(key);
    if (!m_missing.contains(key)) {
      const Json value = valueOf(key);
      if (checkRequired && isRequired(key) && isEmptyValue(value)) {
        if (m_sources.value(key) == u"automatic") {
          return Refusal{key, QStringLiteral("“%1”暂无采集值，请关联已有自动运行记录").arg(name)};
        }
        return Refusal{key, QStringLiteral("请填写“%1”，缺测时可说明原因").arg(name)};
      }
      const QString type = work::textForm(json::find(definition, "type")).value_or(QString());
      const QString text = m_texts.value(key).trimmed();
      // "12a" leaves text but a null value, which is how a malformed number shows.
      if (type == u"number" && !text.isEmpty() && value.is_null()) return Refusal{key, QStringLiteral("“%1”应填写数字").arg(name)};
      if (type == u"datetime" && !text.isEmpty() && !enterpriseFormDateValid(text)) {
        return Refusal{key, QStringLiteral("“%1”请填写有效日期时间").arg(name)};
      }
    } else if (checkRequired && m_reasons.value(key).trimmed().isEmpty()) {
      return Refusal{key, QStringLiteral("请说明“%1”的缺测原因").arg(name)};
    }
  }
  return std::nullopt;
}

std::optional<QString> EnterpriseRecordFieldsState::validate(bool checkRequired) const {
  if (const std::optional<Refusal> refusal = firstRefusal(checkRequired)) return refusal->message;
  return std::nullopt;
}

}  // namespace veltro::records
