/*
 * Classifies a record map by a fixed order of tests and gives each kind a label and a colour. A
 * record still recording outranks the report kinds; then "kind" is asked for weekly or monthly,
 * then the period for daily, and last the generation key. The label and colour functions switch
 * over the same enum, so a new kind needs a case in both.
 */
#include "records/models/enterprise_record_kind.h"

#include "work/models/enterprise_rows.h"

namespace veltro::records {

std::optional<EnterpriseRecordKind> enterpriseRecordKind(const Json &record) {
  // All three maps are read before the first test, so a malformed one fails the call even for a
  // record still recording.
  const Json periodSnapshot = work::enterpriseMap(json::find(record, "periodSnapshot"));
  const Json presentation = work::enterpriseMap(json::find(record, "documentPresentation"));
  const Json ruleSnapshot = work::enterpriseMap(json::find(record, "recordRuleSnapshot"));
  if (work::enterpriseRecordIsRecording(record)) return EnterpriseRecordKind::recording;
  const Json *kind = json::find(record, "kind");
  if (kind != nullptr && *kind == "weekly") return EnterpriseRecordKind::weekly;
  if (kind != nullptr && *kind == "monthly") return EnterpriseRecordKind::monthly;
  const Json *period = nullptr;
  for (const Json *map : {&periodSnapshot, &presentation, &ruleSnapshot}) {
    // The first map that holds a period decides: another value in periodSnapshot hides a "daily"
    // in the maps after it.
    period = work::presentValue(*map, "recordPeriod");
    if (period != nullptr) break;
  }
  if (period != nullptr && *period == "daily") return EnterpriseRecordKind::daily;
  if (work::presentValue(record, "generationKey") != nullptr) return EnterpriseRecordKind::production;
  return std::nullopt;
}

QString enterpriseRecordKindLabel(EnterpriseRecordKind kind) {
  switch (kind) {
    case EnterpriseRecordKind::recording: return QStringLiteral("记录中");
    case EnterpriseRecordKind::daily: return QStringLiteral("运行日报");
    case EnterpriseRecordKind::production: return QStringLiteral("生产时段自动记录");
    case EnterpriseRecordKind::weekly: return QStringLiteral("运行周报");
    case EnterpriseRecordKind::monthly: return QStringLiteral("运行月报");
  }
  return {};
}

quint32 enterpriseRecordKindColor(EnterpriseRecordKind kind) {
  switch (kind) {
    case EnterpriseRecordKind::recording: return 0xFFC27817;
    case EnterpriseRecordKind::daily: return 0xFF00897B;
    case EnterpriseRecordKind::production: return 0xFF1976D2;
    case EnterpriseRecordKind::weekly: return 0xFF6554B4;
    case EnterpriseRecordKind::monthly: return 0xFFAD4388;
  }
  return 0xFF000000;
}

}  // namespace veltro::records
