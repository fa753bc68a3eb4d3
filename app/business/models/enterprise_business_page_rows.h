#pragma once
// The readers of the business domain page: business dates and years, the file ids of entries and
// projects, the kinds and their labels, the project timeline rules, the waste years and the choice
// tables of smart creation. All are pure and never change a row; a value of the wrong kind fails
// as the work area's readers do (EnterpriseFormatError, api::ApiTypeError).

#include "foundation/json/json.h"
#include "work/models/enterprise_workbench.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace veltro::business {

inline constexpr char16_t kWasteUndated[] = u"日期待补";

// The UTC+8 wall day of a business time (a zoned value shifted, one without a zone as written).
[[nodiscard]] std::optional<QDate> businessDay(const Json *value);
[[nodiscard]] std::optional<QString> businessYear(const Json *value);

// One positive whole file id (a number or decimal text); none for anything else.
[[nodiscard]] std::optional<qint64> businessFileId(const Json *value);
// Positive whole file ids of a list (numbers or decimal texts), repeats dropped, order kept.
[[nodiscard]] QList<qint64> businessFileIds(const Json *list);
void appendFileIds(QList<qint64> &ids, const Json *list);
[[nodiscard]] QList<qint64> entryFileIds(const Json &entry);
[[nodiscard]] QList<qint64> projectFileIds(const Json &project);

// The kinds the create menu and the cards name, in menu order.
[[nodiscard]] const QList<std::pair<QString, QString>> &businessEntryKindLabels();
[[nodiscard]] std::optional<QString> businessEntryKindLabel(const QString &kind);
[[nodiscard]] QString businessDomainLabel(const QString &domain);
[[nodiscard]] QStringList businessDomainKeys();

// Years of a waste entry (never empty; "日期待补" when undated). Agreements span at most 100 years.
inline constexpr int kWasteMaxYears = 100;
[[nodiscard]] QStringList wasteEntryYears(const Json &entry);
[[nodiscard]] const Json *wasteDate(const Json &entry);
// The date value that places an entry on the page of `domain`.
[[nodiscard]] const Json *entryDateValue(const Json &entry, const QString &domain, const QString &monitoringBasis);
// The years of an entry on the page of `domain` (no undated marker).
[[nodiscard]] QStringList entryYears(const Json &entry, const QString &domain, const QString &monitoringBasis);

// Projects.
[[nodiscard]] QString projectTitle(const Json &project);
[[nodiscard]] QString projectStatus(const Json &project);
[[nodiscard]] QString projectStageLabel(const Json &project);
[[nodiscard]] int procedureTypeRank(const QString &type);
// The project's procedure events with the synthetic filing and construction rows, by date (an
// empty or unreadable date counts as undated, last), then type rank; stable.
[[nodiscard]] QList<Json> projectProcedureEvents(const Json &project);
// "yyyy", "yyyy-MM" or "yyyy-MM-dd" of a procedure event, or none.
[[nodiscard]] std::optional<QString> procedureEventDate(const Json &event);
[[nodiscard]] QString procedureMonth(const QString &text);
[[nodiscard]] QString certificateStatus(const Json &event);
[[nodiscard]] QString projectHistoryTitle(const QString &action);

// Smart creation: one table per field key, value -> label, in first-seen order.
using ChoiceTable = QList<std::pair<QString, QString>>;
[[nodiscard]] QList<std::pair<QString, ChoiceTable>> smartChoiceTables(const work::EnterpriseWorkbench &workbench);
// A proposed project's fields rows as a map (a later key wins).
[[nodiscard]] Json smartProjectFields(const Json &project);

}  // namespace veltro::business
