#pragma once
// What the project, asset and smart creation pages read from the workbench's records and the
// service's smart jobs: integer file ids, the choice tables, a project's place on the timeline and
// the parts of a smart job. Readers never throw; anything of an unexpected kind reads as missing.

#include "foundation/json/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace veltro::projects {

// Key, then label, in display order.
using ChoiceTable = QList<std::pair<QString, QString>>;
// Value tables of smart proposal fields, by field key.
using SmartChoices = QMap<QString, ChoiceTable>;

[[nodiscard]] const ChoiceTable &projectStages();
[[nodiscard]] const ChoiceTable &certificateStatuses();
[[nodiscard]] const ChoiceTable &procedureTypes();
[[nodiscard]] const ChoiceTable &datePrecisions();
[[nodiscard]] const ChoiceTable &assetTypes();
[[nodiscard]] const ChoiceTable &assetChanges();
[[nodiscard]] bool hasChoice(const ChoiceTable &table, const QString &key);
// The label of `key`, or `key` itself when the table lacks it.
[[nodiscard]] QString choiceLabel(const ChoiceTable &table, const QString &key);

// A file id: an integer or an integer text. An unsigned number above the signed range is not an id
// (it would otherwise wrap to a negative one).
[[nodiscard]] std::optional<qint64> fileIdOf(const Json &value);
// The ids of a list that read as file ids, in order (other entries left out).
[[nodiscard]] QList<qint64> fileIdsOf(const Json *value);
// A scalar written as text; empty for a missing value or null.
[[nodiscard]] QString idText(const Json *value);
[[nodiscard]] QString textAt(const Json &row, std::string_view key);
// The list itself (not a copy), or an empty list for anything else.
[[nodiscard]] const Json &listOrEmpty(const Json *value);
// The map entries of a list; anything that is not a list gives none.
[[nodiscard]] QList<Json> mapRows(const Json *value);

// --- The project timeline.
// The project's most telling dated procedure event: among events with a non-empty "occurredAt"
// sorted by it, the first "construction_operational", else the first "project_filing", else the
// first; none without a dated event.
[[nodiscard]] std::optional<Json> projectKeyEvent(const Json &project);
// The key event's "occurredAt", else "filingAt"; none when neither is there.
[[nodiscard]] std::optional<QString> projectDateText(const Json &project);

// --- Smart creation jobs.
enum class SmartJobStatus { Queued, Running, Ready, Confirmed, Failed, Unknown };

[[nodiscard]] SmartJobStatus smartJobStatus(const Json &job);
[[nodiscard]] QString smartJobStatusLabel(SmartJobStatus status);
[[nodiscard]] bool smartJobRunning(const Json &job);
[[nodiscard]] QString smartJobTitle(const Json &job);
[[nodiscard]] QString smartJobId(const Json &job);
// "revision" read as a number and cut to an integer; 0 when missing or not a number.
[[nodiscard]] qint64 smartJobRevision(const Json &job);
// The proposals: the map elements of "projects" when it is a list.
[[nodiscard]] QList<Json> smartJobProposals(const Json &job);
// The jobs of a "smart_jobs" answer (map elements of "jobs").
[[nodiscard]] QList<Json> smartJobsOf(const Json &answer);
// The display name of a proposal: the first "name" or "title" field's value, else its "name",
// else "待核对项目".
[[nodiscard]] QString smartProposalName(const Json &proposal);
// The fields map sent with a corrected proposal: each map element's "key" as text → its "value".
[[nodiscard]] Json smartProposalFieldMap(const Json &proposal);

// Splits a list text at "、", ",", "，" and line breaks; parts trimmed, empty ones dropped.
[[nodiscard]] QStringList splitListText(const QString &text, bool dropRepeats);

}  // namespace veltro::projects
