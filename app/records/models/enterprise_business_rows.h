#pragma once
// The business-row helpers every enterprise page shares: business times, object names, permission
// checks, record period summaries, evidence locations, archive states, automatic-record facilities
// and the natural order of names. They live here, below the business pages, so that the record
// documents and the business views read rows one way without a cycle between the two areas.
//
// All are pure: no state, no input or output, the rows are never changed. The only failure that can
// pass through is that of the row readers of the work area (EnterpriseFormatError, api::ApiTypeError).

#include "foundation/json/json.h"
#include "work/models/enterprise_rows.h"
#include "work/models/enterprise_workbench.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

namespace veltro::records {

// The seven business domains in their offered order, with their labels.
struct EnterpriseDomain {
  const char *key;
  const char16_t *label;
};
inline constexpr EnterpriseDomain kEnterpriseDomains[] = {
    {"permits", u"环保手续"},   {"layout", u"平面布置图"}, {"facilities", u"环保设施"}, {"operations", u"运维管理"},
    {"monitoring", u"环境检测"}, {"waste", u"固废管理"},    {"disclosure", u"信息公开"},
};
// The label of a domain key; nullopt for a key outside the seven (or a value that is no text).
[[nodiscard]] std::optional<QString> enterpriseDomainLabel(const Json *value);

// The failure of a row value of the wrong kind (api::ApiTypeError naming `what`).
[[noreturn]] void enterpriseTypeError(std::string_view what, const char *expected, const Json &value);
// A list value: none when absent or null, a type error when present and not a list.
[[nodiscard]] const Json *enterpriseListValue(const Json &row, std::string_view key);

// Text form of a value with a missing (or null) value as the empty text.
[[nodiscard]] QString textOrEmpty(const Json *value);

// A list of copies of the objects of a list; anything else gives an empty list.
[[nodiscard]] inline QList<Json> enterpriseRows(const Json &value) { return work::enterpriseRows(&value); }

// UTC+8 wall time of a business timestamp, as a QDateTime whose (UTC) fields hold that wall time: a
// text with a zone is shifted to UTC+8, one without is taken as written. Never the machine's zone.
[[nodiscard]] std::optional<QDateTime> enterpriseWallTime(const Json *value);
// "2024-05-06 08:30" of a business timestamp (year unpadded, seconds dropped); a present value that
// does not parse is answered as its text, a missing or empty one as "时间未记录".
[[nodiscard]] QString enterpriseDate(const Json *value);
[[nodiscard]] QString enterpriseDate(const Json &value);
// The same for a date-time value: a UTC value is shifted to UTC+8, any other is shown as its wall time.
[[nodiscard]] QString enterpriseDate(const QDateTime &value);
// The part of an enterpriseDate text before its first blank (the date alone).
[[nodiscard]] QString enterpriseDatePart(const QString &dateText);

[[nodiscard]] QString enterpriseObjectName(const work::EnterpriseWorkbench &workbench, const Json &row);
[[nodiscard]] bool enterpriseCanBusinessAction(const work::EnterpriseWorkbench &workbench, const QString &domain,
                                               const QString &verb);
[[nodiscard]] bool enterpriseCanViewBusiness(const work::EnterpriseWorkbench &workbench, const QString &domain);
[[nodiscard]] bool enterpriseIsBusinessObject(const Json &row);
[[nodiscard]] QString enterpriseRecordPeriodSummary(const Json &record);
[[nodiscard]] QString enterpriseEvidenceLocation(const Json &value);
[[nodiscard]] QString enterpriseArchiveStateLabel(const Json &entry);
[[nodiscard]] std::optional<qint64> enterpriseAutomaticRecordFacilityId(const Json &row);

// Natural order of names: 一期/二期/三期 read as 1期/2期/3期, a leading phase number compared by its
// value, other digit runs as numbers padded to 8 digits. Sorting many names: take the key once per
// name and compare keys (plain code-unit order).
[[nodiscard]] QString enterpriseNaturalSortKey(QStringView text);
[[nodiscard]] int enterpriseNaturalOrder(QStringView a, QStringView b);

}  // namespace veltro::records
