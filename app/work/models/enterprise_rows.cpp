/*
 * Reads loosely typed JSON rows into texts, whole numbers, objects, row lists and times, and
 * derives record titles and the recording state from them. For texts and whole numbers the pointer
 * overload does the work and gives nullopt for a missing or null value, while the keyed overload
 * looks the key up and puts the fallback in its place. The record functions build on these
 * readers, so a nested value of the wrong type can throw from them too.
 */
#include "work/models/enterprise_rows.h"

#include "foundation/text/date_time.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace veltro::work {

namespace {

[[noreturn]] void typeError(std::string_view what, const char *expected, const Json &value) {
  throw api::ApiTypeError(std::string(what) + ": expected " + expected + ", got " + value.type_name());
}

}  // namespace

EnterpriseFormatError::EnterpriseFormatError(const QString &message)
    : api::ApiTypeError(message.toStdString()), m_message(message) {}

const Json *presentValue(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return (value == nullptr || value->is_null()) ? nullptr : value;
}

std::optional<QString> textForm(const Json *value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  // A string is converted from a reference to the stored bytes. Other types go through
  // json::textOf, so the number 7 and the text "7" have the same form and match as ids.
  if (value->is_string()) return json::qstr(value->get_ref<const std::string &>());
  return json::textOf(*value);
}

QString textForm(const Json &row, std::string_view key, const QString &fallback) {
  return textForm(json::find(row, key)).value_or(fallback);
}

std::optional<qint64> wholeNumber(const Json *value, std::string_view what) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_number_integer()) return value->get<qint64>();
  if (value->is_number_unsigned()) return static_cast<qint64>(value->get<quint64>());
  if (value->is_number_float()) {
    // Cutting gives 3 for 3.9 and -3 for -3.9. The range test must come before the cast, because
    // casting a double outside the 64-bit range is undefined; 9.2e18 lies just under the limit of
    // about 9.223e18.
    const double number = std::trunc(value->get<double>());
    // Beyond the 64-bit range the number cannot be a count or an id of this system.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) typeError(what, "a whole number", *value);
    return static_cast<qint64>(number);
  }
  typeError(what, "a number", *value);
}

qint64 wholeNumber(const Json &row, std::string_view key, qint64 fallback) {
  return wholeNumber(json::find(row, key), key).value_or(fallback);
}

// The result is a reference either into the row, which must outlive it, or to one static empty
// object that lives as long as the program.
const Json &objectValue(const Json &row, std::string_view key) {
  static const Json kEmpty = Json::object();
  const Json *value = presentValue(row, key);
  if (value == nullptr) return kEmpty;
  if (!value->is_object()) typeError(key, "an object", *value);
  return *value;
}

Json enterpriseMap(const Json *value) {
  if (value == nullptr || value->is_null() || (value->is_array() && value->empty())) return Json::object();
  if (value->is_object()) return *value;
  throw EnterpriseFormatError(QString::fromUtf16(kBusinessObjectFormatText));
}

Json enterpriseMap(const Json &value) {
  return enterpriseMap(&value);
}

QList<Json> enterpriseMapList(const Json *value) {
  QList<Json> rows;
  if (value == nullptr || value->is_null()) return rows;
  if (!value->is_array()) typeError("list of rows", "a list", *value);
  rows.reserve(qsizetype(value->size()));
  for (const Json &element : *value) {
    if (!element.is_object()) typeError("row", "an object", element);
    rows.append(element);
  }
  return rows;
}

QList<Json> enterpriseRows(const Json *value) {
  QList<Json> rows;
  if (value == nullptr || !value->is_array()) return rows;
  for (const Json &element : *value) {
    if (element.is_object()) rows.append(element);
  }
  return rows;
}

// A row without a generationKey is never recording, whatever its lifecycle says. Otherwise the
// first lifecycle present decides, in the order row, periodSnapshot, automaticSource: a row saying
// "submitted" is listed even if its snapshot says "running".
bool enterpriseRecordIsRecording(const Json &record) {
  if (presentValue(record, "generationKey") == nullptr) return false;
  const Json *lifecycle = presentValue(record, "recordLifecycle");
  if (lifecycle == nullptr) lifecycle = presentValue(objectValue(record, "periodSnapshot"), "recordLifecycle");
  if (lifecycle == nullptr) lifecycle = presentValue(objectValue(record, "automaticSource"), "recordStatus");
  return lifecycle != nullptr && lifecycle->is_string() &&
         (*lifecycle == "running" || *lifecycle == "recording");
}

bool enterpriseRecordListed(const Json &record) {
  return !enterpriseRecordIsRecording(record);
}

QString enterpriseRecordTitle(const Json &record) {
  const Json *presentation = presentValue(record, "documentPresentation");
  // An empty presentation object counts as none, so the row's own title is tried next.
  if (presentation != nullptr && presentation->is_object() && !presentation->empty()) {
    return enterpriseRecordDocumentTitle(*presentation);
  }
  if (auto title = textForm(json::find(record, "title"))) return *title;
  if (auto name = textForm(json::find(objectValue(record, "formSnapshot"), "name"))) return *name;
  return QStringLiteral("运行记录");
}

QString enterpriseRecordDocumentTitle(const Json &presentation) {
  const QString title = textForm(presentation, "title").trimmed();
  if (!title.isEmpty()) return title;
  const Json &outlet = objectValue(presentation, "outlet");
  std::optional<QString> outletName = textForm(json::find(outlet, "outletName"));
  // The code stands in only when outletName is missing or null; a blank outletName is left out of
  // the parts instead.
  if (!outletName) outletName = textForm(json::find(outlet, "outletCode"));
  QStringList parts;
  for (const auto &part : {outletName, textForm(json::find(presentation, "objectName"))}) {
    if (part && !part->trimmed().isEmpty()) parts << *part;
  }
  const Json *period = presentValue(presentation, "recordPeriod");
  const bool daily = period != nullptr && period->is_string() && *period == "daily";
  // The suffix follows the joined parts without a separator: outlet "A" and object "B" with a
  // daily period give "A · B运行日报". With no parts the suffix alone is the title.
  return parts.join(QStringLiteral(" · ")) + (daily ? QStringLiteral("运行日报") : QStringLiteral("运行记录表"));
}

std::optional<QDateTime> dateTimeOf(const Json *value) {
  // An ASCII text, as the service writes its times, is read in place: its text form is its bytes.
  if (value != nullptr && value->is_string()) {
    const std::string &utf8 = value->get_ref<const std::string &>();
    // The view into this stack buffer is used only during the parse call. Texts that are empty,
    // longer than 64 bytes or not ASCII take the general path below.
    std::array<char16_t, 64> units{};
    if (!utf8.empty() && utf8.size() <= units.size() &&
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      std::transform(utf8.begin(), utf8.end(), units.begin(), [](char c) { return char16_t(static_cast<unsigned char>(c)); });
      return time::parseIsoLenient(QStringView(units.data(), qsizetype(utf8.size())));
    }
  }
  const std::optional<QString> text = textForm(value);
  if (!text) return std::nullopt;
  return time::parseIsoLenient(*text);
}

}  // namespace veltro::work
