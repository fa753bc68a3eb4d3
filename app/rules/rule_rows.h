#pragma once
// The pure functions of the record rule and template settings: typed-list splitting, object names,
// the candidate objects and eligible forms of the editors, the newest template versions and their
// filter, the measuring points an automatic field may read, and the condition and card texts.
// Rows are string-keyed maps; a value of an unexpected kind counts as absent, never as a failure.

#include "foundation/json/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace veltro::rules {

using RowTest = std::function<bool(const Json &)>;
using TextPairs = QList<std::pair<QString, QString>>;

// New row ids: the prefix (ending in "-") and the microseconds since the epoch.
[[nodiscard]] QString newRowId(const QString &prefix);

// Splits at "、", ",", "，" and line feeds; pieces trimmed, empty ones dropped, order and repeats kept.
[[nodiscard]] QStringList splitConfigValues(const QString &text);
// The names of a template's objects joined by " · ", or the shared-use text without ids.
[[nodiscard]] QString templateObjectLabels(const Json &config, const QString &idsText);

// The display name of the object a rule or object row refers to; "对象名称待完善" when none.
[[nodiscard]] QString recordRuleObjectName(const Json &row, const QList<Json> &objects, const Json &config);
// The record rule editor's candidate objects (operations only, active, accepted by `canSelect`),
// each with objectId, objectType, business and objectName; keyed "type:id", first place kept.
[[nodiscard]] QList<Json> recordRuleCandidates(const QList<Json> &objects, const Json &config,
                                               const RowTest &canSelect);
[[nodiscard]] QString recordRuleCandidateKey(const Json &candidate);
// The published forms a manual routine may use for that object.
[[nodiscard]] QList<Json> recordRuleForms(const Json &config, const QString &formId, const QString &business,
                                          const QString &objectType, const QString &objectId);
// A parameter entry's label (a plain-text entry names a field of the routine's form).
[[nodiscard]] QString ruleParameterLabel(const Json &entry, const Json &rule, const Json &config);
// The chip text of a parameter entry on a rule card.
[[nodiscard]] QString ruleParameterChip(const Json &entry, const Json &rule, const Json &config);
[[nodiscard]] QList<Json> ruleParameters(const Json &rule);
// Label tables.
[[nodiscard]] QString reviewCycleLabel(const QString &cycle, const QString &fallback);
[[nodiscard]] QString parameterSourceLabel(const QString &source);
// A rule card's title and facts block.
[[nodiscard]] QString recordRuleTitle(const Json &rule, const QList<Json> &objects, const Json &config);
[[nodiscard]] TextPairs recordRuleFacts(const Json &rule, const QList<Json> &objects, const Json &config);
// Whether a rule belongs to the focus object (no scope: every rule).
[[nodiscard]] bool recordRuleInScope(const Json &rule, const Json &scope);

// The association dialog's operating-record forms for the object (null: no object chosen).
[[nodiscard]] QList<Json> automaticRuleForms(const Json &config, const Json &object);
// "电流 > 5.0 A": the one-line text of a run condition.
[[nodiscard]] QString automaticConditionLabel(const Json &condition);
// "machine|sensor" of a point (a device row or a condition).
[[nodiscard]] QString pointKey(const Json &row);
// The device rows an automatic field of a template for those objects may read.
[[nodiscard]] QList<Json> templateAutomaticSources406(const Json &config, const Json &options, const QSet<QString> &ids,
                                                      const QString &objectType);

// Templates.
[[nodiscard]] QString templateKey(const Json &row);
[[nodiscard]] qint64 templateVersion(const Json &row);
// One row per template key, the highest version (earlier on a tie), in first-seen order; a kept row
// whose id is disabled is a copy with status "inactive".
[[nodiscard]] QList<Json> newestTemplateVersions(const QList<Json> &rows, const QStringList &disabledIds);
// The versions of one template, highest first.
[[nodiscard]] QList<Json> templateVersionHistory(const QList<Json> &rows, const QString &key);
[[nodiscard]] QString templateStatusLabel(const QString &status);

struct TemplateFilter {
  QString query;
  QString status = QStringLiteral("all");
  bool runningOnly = false;
  bool beyondFocus = false;
  bool workflow = false;
  Json scope;  // null: no focus object
};
[[nodiscard]] bool templateMatches(const Json &row, const TemplateFilter &filter);

// The template object chooser's candidates and the name of a chosen id.
[[nodiscard]] QList<Json> templateObjectCandidates(const Json &config, const QList<Json> &objects,
                                                   const QString &objectType, const QString &business,
                                                   const RowTest &canSelect);
[[nodiscard]] QString templateObjectId(const Json &row);
[[nodiscard]] QString templateObjectName(const QString &id, const QList<Json> &candidates, const QList<Json> &objects);
// The name of one candidate row (what templateObjectName gives for its id).
[[nodiscard]] QString templateCandidateName(const Json &row, const QList<Json> &objects);

// The fill modes of a field kind, in order (value, label); the first is the manual "".
[[nodiscard]] QList<std::pair<QString, QString>> templateFieldFillModes(const QString &kind);
// A field card's source summary.
[[nodiscard]] QString templateFieldSourceSummary(const Json &field);

// The form preview's objects (rules linked to automatic rules that fit the template).
[[nodiscard]] QList<Json> previewObjects(const Json &templateRow, const Json &config, const QList<Json> &objects,
                                         const Json &recordRule);
// The local preview values: one entry per field with its fixed default.
[[nodiscard]] Json previewLocalValues(const Json &templateRow);

}  // namespace veltro::rules
