#pragma once
// The record vocabulary: templates, field definitions, field values and records travel as plain
// string-keyed JSON maps (no record classes). These are the pure functions every form, editor and
// document uses on them: date-time texts, the field definition check with its messages, value fit,
// options and initial values. Business dates are shown in UTC+8 whatever the machine's zone.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace veltro::records {

// Ordered text pairs: metadata and footer notes of documents, observation times, outlets of a record.
using TextPairs = QList<std::pair<QString, QString>>;

// A valid form date-time text: YYYY-MM-DD, optionally "T" or a blank and HH:MM, optional :SS with an
// optional fraction, and an optional "Z" or ±HH:MM; a real calendar date and a real time of day.
[[nodiscard]] bool enterpriseFormDateValid(QStringView text);
// The display form: an invalid or short text (a plain date) unchanged, a zoned one as UTC+8 wall time
// "YYYY-MM-DD HH:MM:SS", any other with its first "T" made a blank.
[[nodiscard]] QString enterpriseFormDisplayDateTime(const QString &text);
// The first problem of a field definition as a user message; nullopt when the definition is usable.
[[nodiscard]] std::optional<QString> validateEnterpriseFieldConfiguration(const Json &field);
// Whether a value fits a field kind (defaults and options).
[[nodiscard]] bool enterpriseFieldValueValid(QStringView kind, const Json &value);
// The option values of a field definition (a map option gives its "value"); empty when none.
[[nodiscard]] Json enterpriseFieldOptions(const Json &field);
// The initial value of a new record's field (null for none). The actor is the signed-in member of the
// workbench; the moment is when the form was opened.
[[nodiscard]] Json enterpriseFieldDefault(const Json &field, const Json &actor, const QDateTime &moment);

// The field's key in a record's value map: "key", else "id", as text (empty when neither).
[[nodiscard]] QString enterpriseFieldKey(const Json &field);
// The field kind: "type" as text, "text" when absent.
[[nodiscard]] QString enterpriseFieldKind(const Json &field);

}  // namespace veltro::records
