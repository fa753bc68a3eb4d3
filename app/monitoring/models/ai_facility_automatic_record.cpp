#include "monitoring/models/ai_facility_automatic_record.h"

#include "foundation/text/date_time.h"
#include "monitoring/models/monitoring_readers.h"

namespace veltro::monitoring {

using namespace readers;

namespace {

bool isText(const Json *value, const char *expected) {
  return value && value->is_string() && value->get_ref<const std::string &>() == expected;
}

}  // namespace

AiFacilityAutomaticRecord AiFacilityAutomaticRecord::fromJson(const Json &map) {
  if (!isText(json::find(map, "cycle_type"), "production_auto") || !isText(json::find(map, "record_source"), "automatic")) {
    throw MonitoringFormatError(QStringLiteral("不是生产设施自动记录"));
  }
  const Json *form = json::find(map, "formRecord");
  if (form && !form->is_null() && !form->is_object()) throw MonitoringFormatError(QStringLiteral("运行表内容格式无效"));
  if (form && form->is_object()) {
    const Json *snapshot = json::find(*form, "formSnapshot");
    const Json *values = json::find(*form, "values");
    const Json *generationKey = json::find(*form, "generationKey");
    const bool complete = !plainText(json::find(*form, "id")).isEmpty() && json::isObject(snapshot) &&
                          json::isObject(values) &&
                          (!generationKey || json::isObject(json::find(*form, "manualSupplements")));
    if (!complete) throw MonitoringFormatError(QStringLiteral("运行表缺少保存快照或实际值"));
  }

  const Json *snapshot = json::find(map, "status_snapshot");
  const Json *automatic = json::isObject(snapshot) ? json::find(*snapshot, "automatic_record") : nullptr;
  const Json automaticRecord = json::isObject(automatic) ? *automatic : Json::object();
  // A value of the record itself, else of its automatic record.
  const auto value = [&](std::string_view key) -> const Json * {
    const Json *own = json::find(map, key);
    if (own && !own->is_null()) return own;
    return json::find(automaticRecord, key);
  };
  const auto wholeNumber = [&](std::string_view key) {
    return json::parseWholeNumber(plainText(value(key))).value_or(0);
  };
  const auto dateTime = [&](std::string_view key) -> std::optional<QDateTime> {
    const Json *raw = value(key);
    if (!raw || raw->is_null()) return std::nullopt;
    return time::parseIsoLenient(json::textOf(*raw));
  };

  AiFacilityAutomaticRecord record;
  record.recordStatus = plainText(value("record_status"));
  if (record.recordStatus != u"running" && record.recordStatus != u"complete" && record.recordStatus != u"incomplete") {
    throw MonitoringFormatError(QStringLiteral("自动记录状态无效"));
  }
  (void)strictNumber(map, "missingFieldCount");
  record.id = wholeNumber("id");
  record.facilityName = plainText(value("facility_name"));
  record.reportTitle = plainText(value("report_title"));
  record.dataCompleteness = plainText(value("data_completeness"));
  record.observationStatus = plainText(value("observation_status"));
  record.durationSeconds = wholeNumber("duration_seconds");
  record.startedAt = dateTime("started_at");
  if (record.recordStatus != u"running") record.endedAt = dateTime("ended_at");
  record.automaticRecord = automaticRecord;
  if (form && form->is_object()) record.formRecord = *form;
  return record;
}

}  // namespace veltro::monitoring
