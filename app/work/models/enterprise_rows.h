#pragma once
// Business rows: the JSON objects of the enterprise workflow endpoint read as string-keyed maps, and
// the readers every enterprise view shares (text forms, whole numbers, lists of rows, record titles).
//
// Readers never fail on a missing key; they fail with EnterpriseFormatError or api::ApiTypeError when
// a value has a type they cannot take. Pages catch both at their boundary and show a fixed text.

#include "foundation/json/json.h"
#include "api/api_type_error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <string_view>

namespace veltro::work {

// A business object that is not an object ("业务对象格式不正确").
class EnterpriseFormatError : public api::ApiTypeError {
 public:
  explicit EnterpriseFormatError(const QString &message);
  [[nodiscard]] const QString &message() const { return m_message; }

 private:
  QString m_message;
};

inline constexpr char16_t kBusinessObjectFormatText[] = u"业务对象格式不正确";

// The value under `key`, or nullptr when it is missing or null (null reads as absent).
[[nodiscard]] const Json *presentValue(const Json &row, std::string_view key);
// Text form: a text unchanged, a number in decimal, true/false as "true"/"false"; nullopt when absent.
[[nodiscard]] std::optional<QString> textForm(const Json *value);
[[nodiscard]] QString textForm(const Json &row, std::string_view key, const QString &fallback = {});
// A whole number (a fractional one cut towards zero); nullopt when absent; any other type is a type error.
[[nodiscard]] std::optional<qint64> wholeNumber(const Json *value, std::string_view what);
[[nodiscard]] qint64 wholeNumber(const Json &row, std::string_view key, qint64 fallback = 0);
// The object under `key`; an empty object when absent; any other type is a type error.
[[nodiscard]] const Json &objectValue(const Json &row, std::string_view key);

// None or an empty list gives an empty map, an object a copy; anything else fails with
// EnterpriseFormatError("业务对象格式不正确").
[[nodiscard]] Json enterpriseMap(const Json *value);
[[nodiscard]] Json enterpriseMap(const Json &value);
// None gives an empty list; otherwise a list whose every element is an object (else a type error).
[[nodiscard]] QList<Json> enterpriseMapList(const Json *value);
// Lenient: anything but a list gives an empty list, and elements that are not objects are dropped.
[[nodiscard]] QList<Json> enterpriseRows(const Json *value);

// A record still being recorded (a generated record whose lifecycle is running or recording).
[[nodiscard]] bool enterpriseRecordIsRecording(const Json &record);
[[nodiscard]] bool enterpriseRecordListed(const Json &record);
[[nodiscard]] QString enterpriseRecordTitle(const Json &record);
[[nodiscard]] QString enterpriseRecordDocumentTitle(const Json &presentation);

// An ISO-8601 text (a zone makes it an instant, none a local wall time); nullopt when absent or unparsable.
[[nodiscard]] std::optional<QDateTime> dateTimeOf(const Json *value);

}  // namespace veltro::work
