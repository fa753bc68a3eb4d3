// Development service routes: the AI sensor devices, HJ 212 stations, facility dashboard and device
// map of the monitoring pages.
//
// Answered (GET, signed-in session required): "get_ai_devices.php", "get_ai_device_details.php"
// (detail, or chart data with "get_s=1"), "hj212_device_dashboard.php" (by "mn" and "model"),
// "get_ai_facility_dashboard.php" (403 while VELTRO_DEV_FACILITY_SCORES_DENIED is set; its
// "deviceFacts" are the worker's devices),
// "get_ai_facility_reports.php", "get_ai_facility_report_detail.php", "ai_device_map_config.php", "ai_device_map_points.php",
// "ai_device_map_heatmap.php" and "ai_device_map_geofences.php". The demo data is fixed; series are
// laid out back from the current time so that the charts always show recent samples. Positions are
// GCJ-02, as the map replies are asked for. The map is configured only while the service serves its
// stand-in map script (map_script_stub.h), with a demo key; otherwise it stays unconfigured.

#include "dev_service.h"
#include "map_script_stub.h"
#include "routes.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

// Every route below hangs off this prefix. It is a namespace-scope object, so path() must not run
// before static initialisation has reached it.
const QString kApi = QStringLiteral("/service_app_3/api/");

// The file name is read as Latin-1, so it has to stay plain ASCII. UTF-8 text passed here would be
// garbled.
QString path(const char *fileName) { return kApi + QLatin1String(fileName); }
// Produces UTF-8, the encoding nlohmann::json expects in its strings. It is also what makes the
// comparisons with the UTF-8 literals in this code work.
std::string str(const QString &text) { return text.toStdString(); }
// Converts to UTC first, so the text ends in "Z" and has whole seconds, whatever time zone the
// argument carries.
std::string isoUtc(const QDateTime &time) { return str(time.toUTC().toString(Qt::ISODate)); }

// The shared sensor list behind the device list, the device details and the map points. Each entry
// needs "machine_id", "sensor_id" and "type": the readers use const operator[], which is undefined
// for a missing key. Other fields may be absent, as "yuzhi" is on two entries.
const Json &devices() {
  // Built on the first call and kept for the life of the process, which lets findDevice hand out
  // pointers into it.
  static const Json list = Json::array({
      Json{{"machine_id", "DX-1001"}, {"sensor_id", "PM25"}, {"name", "一号排口颗粒物"}, {"device_location", "一号排口"},
           {"device_info", "颗粒物在线监测"}, {"status", "online"}, {"lat", 31.2304}, {"lng", 121.4737},
           {"coord_system", "GCJ-02"}, {"type", 1}, {"yuzhi", 30.0}},
      Json{{"machine_id", "DX-1001"}, {"sensor_id", "SO2"}, {"name", "一号排口二氧化硫"}, {"device_location", "一号排口"},
           {"status", "warning"}, {"lat", 31.2312}, {"lng", 121.4751}, {"coord_system", "GCJ-02"}, {"type", 2}},
      Json{{"machine_id", "DX-2002"}, {"sensor_id", "PH"}, {"name", "污水站 pH"}, {"device_location", "污水处理站"},
           {"status", "offline"}, {"lat", 31.2288}, {"lng", 121.4702}, {"coord_system", "GCJ-02"}, {"type", 3}},
  });
  return list;
}

// Both ids must match, because DX-1001 carries two sensors and a machine id alone would be
// ambiguous. The pointer refers to the static list, so the caller does not own it; it is null when
// no entry matches.
const Json *findDevice(const QString &machineId, const QString &sensorId) {
  for (const Json &device : devices()) {
    if (device["machine_id"] == str(machineId) && device["sensor_id"] == str(sensorId)) return &device;
  }
  return nullptr;
}

// A gentle wave around `base`, one sample every `step` seconds back from now.
Json series(double base, int count, int stepSeconds, bool withGap) {
  // Read once for the whole series, so the samples are spaced by exactly the step.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  Json points = Json::array();
  // Counts down so that the oldest sample comes first and the last one is stamped with the current
  // time. For 36 samples of 300 s the first lies 35 * 300 = 10500 s back.
  for (int i = count - 1; i >= 0; --i) {
    const QDateTime at = now.addSecs(-qint64(i) * stepSeconds);
    // The wave stays within 20% of the base and is rounded to two decimals. It depends on the
    // index and not on the clock, so each request gets the same shape, and the newest value (i =
    // 0) equals the base. A base of 18.0 stays between 14.4 and 21.6.
    const double value = std::round((base + base * 0.2 * std::sin(i / 3.0)) * 100) / 100;
    // With a gap, one sample keeps its time but has a null value, so a chart has a hole to draw.
    // For 36 samples it is i = 18, which is 90 minutes ago at a 300 s step.
    points.push_back(Json{{"time", isoUtc(at)}, {"value", withGap && i == count / 2 ? Json() : Json(value)}});
  }
  return points;
}

ServerReply aiDevices(const ServerRequest &) { return DevService::ok(Json{{"devices", devices()}}); }

// Looks up the device by its two ids, then answers either the short chart reply or the full
// detail. Both take their curves from series() with the same base, so their newest values agree.
ServerReply aiDeviceDetails(const ServerRequest &request) {
  const Json *device = findDevice(request.queryValue(QStringLiteral("machine_id")),
                                  request.queryValue(QStringLiteral("sensor_id")));
  if (!device) return DevService::error(QStringLiteral("设备不存在"), 404);
  // The base also acts as the pH switch: every "base < 10" below selects an empty unit, the name
  // "pH" or the 0 to 14 range. A new sensor type with a base under 10 would be presented as pH
  // too.
  const double base = (*device)["type"].get<int>() == 3 ? 7.2 : 18.0;
  // Chart data covers just under three hours in five-minute steps and is the one series here that
  // has a gap.
  if (request.queryValue(QStringLiteral("get_s")) == u"1") {
    return DevService::ok(Json{{"unit_symbol", base < 10 ? "" : "mg/m³"}, {"type_range_min", 0},
                               {"type_range_max", base < 10 ? 14 : 100}, {"averages_5min", series(base, 36, 300, true)}});
  }
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The three segments join without holes because they share one "now". The middle one runs from
  // two days ago to two hours ago: 172800 - 7200 = 165600 s. The last is still open, so it has
  // "is_current" in place of an end time and a duration.
  Json timeline = Json::array({
      Json{{"start_time", isoUtc(now.addDays(-3))}, {"end_time", isoUtc(now.addDays(-2))}, {"duration_sec", 86400},
           {"state", "online_running"}, {"first_boot", true}},
      Json{{"start_time", isoUtc(now.addDays(-2))}, {"end_time", isoUtc(now.addSecs(-7200))},
           {"duration_sec", 165600}, {"state", "online_stopped"}},
      Json{{"start_time", isoUtc(now.addSecs(-7200))}, {"state", "online_running"}, {"is_current", true}},
  });
  // Works on a copy, since the shared list also feeds the device list and the map.
  Json detail = *device;
  // The detail reply thus carries no "status"; the device's state can be read only from the
  // timeline.
  detail.erase("status");
  // Adds to the copied fields, and would overwrite one of the same name. The curves reach back 23
  // hours, 45 hours and 13 days, as the newest sample of each is now.
  detail.update(Json{{"unit_name", base < 10 ? "pH" : "浓度"}, {"unit_symbol", base < 10 ? "" : "mg/m³"},
                     {"averages_1h", series(base, 24, 3600, false)}, {"averages_3h", series(base, 16, 10800, false)},
                     {"averages_24h", series(base, 14, 86400, false)}, {"state_timeline_14d", timeline}});
  return DevService::ok(detail);
}

ServerReply hj212Dashboard(const ServerRequest &request) {
  const Json stations = Json::array({Json{{"mn", "88888880000001"}, {"name", "总排口水质站"}, {"online", true}, {"st", "32"}},
                                     Json{{"mn", "88888880000002"}, {"name", "锅炉烟气站"}, {"online", false}, {"st", "31"}}});
  // A value of blanks counts as missing and falls back to the first station.
  QString mn = request.queryValue(QStringLiteral("mn")).trimmed();
  if (mn.isEmpty()) mn = QStringLiteral("88888880000001");
  // Only the last digit decides between the water and the flue gas metrics. An unknown number is
  // not refused: it gets one of the two sets and is echoed as "selected_mn".
  const bool water = mn.endsWith(u'1');
  const QString model = request.queryValue(QStringLiteral("model"));
  Json metrics = Json::array();
  // Appends one metric to the list captured by reference, so the order of the calls below is the
  // order in the reply.
  const auto metric = [&](const char *code, const char *name, const char *unit, double base) {
    Json points = Json::array();
    for (const Json &sample : series(base, 24, 3600, false)) {
      // Each sample is marked valid, which holds because the series is requested without a gap.
      // With one, a null average would be flagged as valid.
      points.push_back(Json{{"time", sample["time"]}, {"avg", sample["value"]}, {"flag", "N"}, {"valid", true}});
    }
    metrics.push_back(Json{{"code", code}, {"name", name}, {"unit", unit}, {"points", points}});
  };
  if (water) {
    metric("w01018", "化学需氧量", "mg/L", 42.0);
    metric("w21003", "氨氮", "mg/L", 3.1);
  } else {
    metric("a21026", "二氧化硫", "mg/m³", 18.0);
    metric("a21002", "氮氧化物", "mg/m³", 55.0);
  }
  // The requested model is only echoed as the type, with "trend" for an empty one. The summary,
  // score and items stay the same for each model.
  const Json result{{"type", str(model.isEmpty() ? QStringLiteral("trend") : model)},
                    {"summary", "近 24 小时数据平稳，未见持续上升。"},
                    {"score", 86},
                    {"items", Json::array({"小时均值均在限值以内", "无连续缺测"})}};
  return DevService::ok(Json{{"available", true}, {"devices", stations}, {"selected_mn", str(mn)},
                             {"metrics", metrics}, {"modeling_results", Json::array({result})}});
}

// Answers three separate things at once: the summary row of each facility, details on request, and
// the device facts. All ages are offsets from one "now", so they hold whenever the request
// arrives.
ServerReply facilityDashboard(const ServerRequest &request) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const Json facilities = Json::array({
      Json{{"facility_public_id", "fac-desulfur"}, {"facility_name", "脱硫塔"}, {"total_score", 72.5}, {"grade", "合格"},
           {"critical_count", 1}, {"warning_count", 1}, {"issue_count", 2}, {"score_status", "valid"},
           {"score_valid", true}, {"observed_at", isoUtc(now.addSecs(-20))}, {"computed_at", isoUtc(now.addSecs(-10))},
           {"operating_status", "running"}, {"observation_max_age_sec", 120}},
      Json{{"facility_public_id", "fac-bag"}, {"facility_name", "布袋除尘器"}, {"total_score", 94}, {"grade", "优秀"},
           {"critical_count", 0}, {"warning_count", 0}, {"issue_count", 0}, {"score_status", "valid"},
           {"score_valid", true}, {"observed_at", isoUtc(now.addSecs(-30))}, {"operating_status", "running"}},
      Json{{"facility_public_id", "fac-sewage"}, {"facility_name", "污水处理站"}, {"total_score", 0},
           {"score_status", "insufficient_data"}, {"score_valid", false}, {"operating_status", "stopped"}},
      // The operations panel's cases: a perfect score, a warning, old data, no scoring rules, missing
      // data and a score computed without a sample time.
      Json{{"facility_public_id", "fac-rto"}, {"facility_name", "RTO 焚烧炉"}, {"total_score", 100}, {"grade", "优秀"}, {"score_status", "valid"},
           {"score_valid", true}, {"observed_at", isoUtc(now.addSecs(-15))}, {"operating_status", "running"}},
      Json{{"facility_public_id", "fac-scr"}, {"facility_name", "SCR 脱硝"}, {"total_score", 87}, {"grade", "良好"}, {"score_status", "valid"},
           {"score_valid", true}, {"warning_count", 1}, {"issue_count", 1}, {"observed_at", isoUtc(now.addSecs(-25))},
           {"operating_status", "running"}},
      Json{{"facility_public_id", "fac-wet"}, {"facility_name", "湿电除尘"}, {"total_score", 91}, {"grade", "优秀"}, {"score_status", "valid"},
           {"score_valid", true}, {"observed_at", isoUtc(now.addSecs(-900))}, {"operating_status", "running"}},
      Json{{"facility_public_id", "fac-uv"}, {"facility_name", "UV 光解"}, {"score_status", "unconfigured"},
           {"score_valid", false}},
      Json{{"facility_public_id", "fac-carbon"}, {"facility_name", "活性炭吸附"}, {"score_status", "missing_data"},
           {"score_valid", false}, {"operating_status", "running"}},
      Json{{"facility_public_id", "fac-spray"}, {"facility_name", "喷淋塔"}, {"total_score", 96}, {"grade", "优秀"}, {"score_status", "valid"},
           {"score_valid", true}, {"computed_at", isoUtc(now.addSecs(-30))}, {"operating_status", "running"}},
  });
  // A switch for trying the refused state: the scores answer 403 while it is set.
  if (qEnvironmentVariableIsSet("VELTRO_DEV_FACILITY_SCORES_DENIED")) {
    // The presence of the variable counts, not its value: setting it to "0" refuses as well. It is
    // read on each request, after the session check, so a signed-out caller still gets 401.
    return DevService::error(QStringLiteral("无权查看设施评分"), 403, 403);
  }
  const QString asked = request.queryValue(QStringLiteral("facility_public_id"));
  Json details = Json::array();
  // The fac-desulfur detail is included whenever details are requested, whichever facility was
  // asked for. A request for fac-scr therefore gets two entries, fac-desulfur first, and a reader
  // has to pick by "facility_public_id".
  if (request.queryValue(QStringLiteral("include_details")) == u"1") {
    // The two issues match the counts in the summary row: one critical, one warning, two in all.
    // The pump current of 31.0 lies below its minimum of 40.0, while pH 5.1 is still inside 5.0 to
    // 6.0 and only warns. The sensor reference joins a machine id and a sensor id from devices()
    // with "::".
    details.push_back(Json{
        {"facility_public_id", "fac-desulfur"}, {"facility_name", "脱硫塔"}, {"total_score", 72.5}, {"grade", "合格"},
        {"score_status", "valid"}, {"score_valid", true}, {"observed_at", isoUtc(now.addSecs(-20))},
        {"issues", Json::array({Json{{"severity", "critical"}, {"title", "循环泵电流偏低"},
                                     {"detail", "近 10 分钟电流低于正常区间下限"}, {"sensor_refs", Json::array({"DX-1001::SO2"})},
                                     {"occurred_at", isoUtc(now.addSecs(-600))}},
                                Json{{"severity", "warning"}, {"title", "pH 接近下限"}, {"detail", "浆液 pH 5.1"}}})},
        {"parameters", Json::array({Json{{"name", "浆液 pH"}, {"value", 5.1}, {"normal_min", 5.0}, {"normal_max", 6.0},
                                         {"observed_at", isoUtc(now.addSecs(-20))}, {"status", "warning"}},
                                    Json{{"name", "循环泵电流"}, {"value", 31.0}, {"normal_min", 40.0},
                                         {"normal_max", 60.0}, {"status", "critical"}}})}});
  }
  // fac-desulfur is left out here because its detail is already in the list and would appear
  // twice.
  if (request.queryValue(QStringLiteral("include_details")) == u"1" && !asked.isEmpty() && asked != u"fac-desulfur") {
    for (const Json &facility : facilities) {
      // An id that matches no summary row adds nothing, so the reply then holds the fac-desulfur
      // detail alone and no error.
      if (facility.value("facility_public_id", std::string()) != str(asked)) continue;
      // Starts from the summary row, so the score, grade and status in the detail agree with the
      // list.
      Json detail = facility;
      // Only fac-scr gets an issue, in line with the warning count of 1 in its row. The others
      // reaching this point report none, so they get an empty array and not a missing key.
      detail["issues"] = asked == u"fac-scr"
                             ? Json::array({Json{{"severity", "warning"}, {"title", "氨逃逸偏高"}, {"detail", "近 30 分钟均值 2.8 ppm"}}})
                             : Json::array();
      // The same parameters serve each facility and cover the shapes a row can take: a value
      // within both limits, one over a lone maximum (61 against 50), no value, no limits with a
      // sample ten minutes old, and a value with neither limits nor time.
      detail["parameters"] = Json::array(
          {Json{{"name", "入口温度"}, {"value", 312.5}, {"normal_min", 280}, {"normal_max", 420},
                {"observed_at", isoUtc(now.addSecs(-20))}, {"status", "normal"}},
           Json{{"name", "喷氨量"}, {"value", 61}, {"normal_max", 50}, {"observed_at", isoUtc(now.addSecs(-20))},
                {"status", "abnormal"}},
           Json{{"name", "压差"}, {"normal_min", 0}, {"normal_max", 0.5}, {"status", "missing_data"}},
           Json{{"name", "风机电流"}, {"value", 42}, {"observed_at", isoUtc(now.addSecs(-600))}, {"status", "normal"}},
           Json{{"name", "液位"}, {"value", 1.2}, {"status", "unknown"}}});
      // Replaces the row's own time where it has one, such as the 30 s of fac-spray, and adds one
      // to rows without a score.
      detail["computed_at"] = isoUtc(now.addSecs(-10));
      details.push_back(detail);
    }
  }
  // The worker's device facts (work_routes.cpp's devices wd1..wd7): running at 100 and at 99 with
  // items due soon and overdue, stopped, stale, going stale a minute after loading, manual and
  // unmapped, and two rows with one key (no fact for that device).
  const auto fact = [&now](const char *type, const char *id, int score, const char *status, qint64 observedAgo,
                           qint64 maxAge) {
    // Builds a mapped, automatic fact with a valid score; the other cases are made by changing the
    // result. The score is computed one second after the sample, so an age of 10 s gives a
    // computation 9 s ago.
    return Json{{"objectType", type}, {"objectId", id}, {"sourceMode", "automatic"}, {"mappingStatus", "mapped"},
                {"source", "ai_facility"}, {"facilityId", 7}, {"facilityPublicId", "fac-desulfur"},
                {"observationMaxAgeSec", maxAge}, {"scoreValid", true}, {"scoreStatus", "valid"}, {"totalScore", score},
                {"operatingStatus", status}, {"observedAt", isoUtc(now.addSecs(-observedAgo))},
                {"computedAt", isoUtc(now.addSecs(-observedAgo + 1))}};
  };
  Json facts = Json::array();
  Json running = fact("equipment", "wd1", 100, "running", 10, 600);
  // The due date is set from the current time, so it keeps agreeing with "days_left" on whatever
  // day the service runs.
  running["consumableItems"] = Json::array({{{"item_name", "滤袋"}, {"due_at", isoUtc(now.addDays(3))}, {"status", "due_soon"}, {"days_left", 3}}});
  facts.push_back(running);
  Json attention = fact("equipment", "wd2", 99, "running", 10, 600);
  // Two days overdue is 2 * 86400 = 172800 s, so the date and the seconds must be changed
  // together.
  attention["maintenanceItems"] = Json::array({{{"item_name", "轴承润滑"}, {"due_at", isoUtc(now.addDays(-2))}, {"status", "overdue"}, {"overdue_seconds", 172800}}});
  facts.push_back(attention);
  facts.push_back(fact("equipment", "wd3", 90, "stopped", 10, 600));
  Json stale = fact("process", "wd4", 88, "running", 900, 120);
  // The sample is 900 s old against a limit of 120 s. The status has to be set by hand because
  // fact() writes "valid"; "scoreValid" stays true.
  stale["scoreStatus"] = "stale";
  facts.push_back(stale);
  // A 10 s old sample with a 70 s limit has 60 s left. Each new reply stamps the sample afresh, so
  // the limit is reached only by data that is not reloaded.
  facts.push_back(fact("equipment", "wd5", 95, "running", 10, 70));
  // Written out in full because fact() would give this device a score and a facility, which an
  // unmapped one does not have.
  facts.push_back(Json{{"objectType", "outlet"}, {"objectId", "wd6"}, {"sourceMode", "manual"}, {"mappingStatus", "unmapped"}});
  facts.push_back(fact("warehouse", "wd7", 100, "running", 10, 600));
  facts.push_back(fact("warehouse", "wd7", 80, "running", 10, 600));
  return DevService::ok(Json{{"facilities", facilities}, {"facility_details", details}, {"refresh_interval_sec", 5},
                             {"deviceFacts", facts}});
}

// Automatic running records: running, complete, incomplete, one with a generated form, legacy ones
// with and without statistics, and one the reader refuses.
Json automaticRecords() {
  // The list and the detail route each rebuild the records, so the ids are stable but the times
  // move with the moment of the request.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Three levels of statistics: complete, partly filled (an average and a minimum only), and none
  // beyond the unknown time.
  const Json parameters = Json::array({Json{{"name", "主电机电流"}, {"unit", "A"}, {"min", 38.2}, {"max", 45.1},
                                            {"avg", 41.37}, {"first", 39}, {"last", 40.5}, {"count", 356}},
                                       Json{{"name", "1号泵"}, {"unit", "V"}, {"avg", 3.2}, {"min", 1}},
                                       Json{{"name", "压差"}, {"unit", "kPa"}, {"unknown_seconds", 120}}});
  // Makes a complete, observed record from its start age and duration, both in seconds. Record 102
  // started 9000 s ago and ran 3725 s, so it ended 5275 s ago.
  const auto base = [&](int id, const char *status, int startAgo, int duration) {
    Json record{{"id", id}, {"cycle_type", "production_auto"}, {"record_source", "automatic"},
                {"record_status", status}, {"facility_name", "1号生产线"},
                {"report_title", "1号生产线运行记录 " + std::to_string(id)}, {"data_completeness", "complete"},
                {"observation_status", "observed"}, {"duration_seconds", duration},
                {"started_at", isoUtc(now.addSecs(-startAgo))}};
    // A running record has no end time. The conversion to std::string makes this a comparison of
    // text and not of pointers.
    if (std::string(status) != "running") record["ended_at"] = isoUtc(now.addSecs(-startAgo + duration));
    record["status_snapshot"] = Json{{"automatic_record",
                                      {{"parameters", parameters},
                                       {"production", {{"sensor_name", "主电机电流"}, {"unknown_seconds", 0}}},
                                       {"governance", Json::array({Json{{"name", "布袋除尘器"}, {"running_seconds", duration},
                                                                        {"stopped_seconds", 0}, {"unknown_seconds", 0}}})}}}};
    return record;
  };
  // Age and duration are equal, as the cycle has been running since it started.
  Json running = base(101, "running", 1800, 1800);
  running["observation_status"] = "unknown";
  Json incomplete = base(102, "incomplete", 9000, 3725);
  incomplete["data_completeness"] = "partial";
  // Changes this record's own copy of the snapshot; the other records keep 0 unknown seconds.
  incomplete["status_snapshot"]["automatic_record"]["production"]["unknown_seconds"] = 300;
  Json generated = base(103, "complete", 20000, 7260);
  // The field id "current" is the key that ties the form's field to its entry in "values"; rename
  // one and the value no longer belongs to a field.
  generated["formRecord"] = Json{{"id", "form-103"}, {"revision", 2}, {"title", "生产设施运行记录表"},
                                 {"formSnapshot", {{"fields", Json::array({Json{{"id", "current"}, {"label", "主电机电流"},
                                                                                   {"type", "number"}, {"unit", "A"},
                                                                                   {"source", "automatic"}}})}}},
                                 {"values", {{"current", {{"value", 41.37}, {"source", "automatic"}, {"unit", "A"}}}}}};
  Json legacy = base(104, "complete", 40000, 5400);
  Json bare = base(105, "complete", 60000, 59);
  // The key stays with an empty array, so this record tests "no statistics" and not a missing
  // field. Its duration of 59 s also falls just short of a minute.
  bare["status_snapshot"]["automatic_record"]["parameters"] = Json::array();
  Json unreadable = base(106, "complete", 80000, 600);
  // Set after base() has run, so the record is otherwise complete, end time included, and differs
  // only in its status.
  unreadable["record_status"] = "archived";
  // Ordered from the latest start to the earliest. facilityReports pages by position in this
  // array, so the order here is the order shown.
  return Json::array({running, incomplete, generated, legacy, bare, unreadable, base(107, "complete", 90000, 3600),
                      base(108, "complete", 100000, 4000)});
}

ServerReply facilityReports(const ServerRequest &request) {
  const Json all = automaticRecords();
  // A missing or non-numeric offset converts to 0, and a negative one is raised to 0.
  const int offset = std::max(0, request.queryValue(QStringLiteral("offset")).toInt());
  // A missing limit also converts to 0 and is raised to 1, so a request without one gets a single
  // record.
  const int limit = std::clamp(request.queryValue(QStringLiteral("limit")).toInt(), 1, 100);
  Json page = Json::array();
  // An offset past the end skips the loop and gives an empty page. With eight records, offset 5
  // and limit 3 return the last three, and "has_more" is false because 8 < 8 fails.
  for (int i = offset; i < std::min<int>(static_cast<int>(all.size()), offset + limit); ++i) page.push_back(all[i]);
  return DevService::ok(Json{{"reports", page}, {"total", all.size()}, {"has_more", offset + limit < int(all.size())}});
}

ServerReply facilityReportDetail(const ServerRequest &request) {
  // A missing or non-numeric id becomes 0, which no record has, so it ends in the 404 below.
  const int id = request.queryValue(QStringLiteral("id")).toInt();
  for (const Json &record : automaticRecords()) {
    if (record.value("id", 0) == id) return DevService::ok(record);
  }
  return DevService::error(QStringLiteral("运行记录不存在"), 404, 404);
}

// Needs the service state to find the map script, unlike the other handlers, and so cannot go
// through signedIn.
ServerReply mapConfig(DevState &state) {
  const QString endpoint = mapScriptEndpoint(state);
  // An unconfigured map is a normal reply with "configured" false and a message, not an error
  // status.
  if (endpoint.isEmpty()) {
    return DevService::ok(Json{{"provider", "tianditu"}, {"configured", false}, {"coord_system", "CGCS2000"},
                               {"message", "开发服务未配置地图密钥"}});
  }
  // The map's own system is CGCS2000 while the points and heat samples are tagged GCJ-02, so the
  // coordinates cannot be drawn without regard to "coord_system".
  return DevService::ok(Json{{"provider", "tianditu"}, {"configured", true}, {"coord_system", "CGCS2000"},
                             {"js_api_url", str(endpoint)}, {"web_js_key", "dev-map-key"}});
}

ServerReply mapPoints(const ServerRequest &) {
  Json points = Json::array();
  for (const Json &device : devices()) points.push_back(device);
  // A second sensor at the first one's position: the map groups them under one label.
  points.push_back(Json{{"machine_id", "DX-1001"}, {"sensor_id", "NOX"}, {"name", "一号排口氮氧化物"},
                        {"status", "online"}, {"lat", 31.2304}, {"lng", 121.4737}, {"coord_system", "GCJ-02"}});
  // The station has no sensor, so "sensor_id" is empty and "device_kind" tells it apart. Its "mn"
  // is the first station of hj212Dashboard, so the point leads to a dashboard that exists.
  points.push_back(Json{{"id", "hj212:88888880000001"}, {"machine_id", "88888880000001"}, {"sensor_id", ""},
                        {"name", "总排口水质站"}, {"status", "online"}, {"device_kind", "hj212"},
                        {"mn", "88888880000001"}, {"lat", 31.2275}, {"lng", 121.4768}, {"coord_system", "GCJ-02"}});
  return DevService::ok(Json{{"points", points}});
}

ServerReply mapHeatmap(const ServerRequest &) {
  // The samples sit on the PM25 sensor, the pH sensor and the HJ 212 station of mapPoints, so
  // moving one there means moving it here. Only the first has its own radius.
  return DevService::ok(Json{{"points", Json::array({
      Json{{"lat", 31.2304}, {"lng", 121.4737}, {"normalized_value", 0.8}, {"radius_m", 300}, {"coord_system", "GCJ-02"}},
      Json{{"lat", 31.2288}, {"lng", 121.4702}, {"normalized_value", 0.35}, {"coord_system", "GCJ-02"}},
      Json{{"lat", 31.2275}, {"lng", 121.4768}, {"normalized_value", 0.6}, {"source", "hj212"}, {"coord_system", "GCJ-02"}},
  })}});
}

ServerReply mapGeofences(const ServerRequest &) {
  // Shows two ways of giving a fence: a plain list of corners, and a GeoJSON polygon whose
  // coordinates have one more level for its rings. Both put longitude first, the reverse of the
  // "lat", "lng" order used in the points.
  return DevService::ok(Json{{"geofences", Json::array({
      Json{{"name", "厂界"}, {"status", "active"}, {"coord_system", "GCJ-02"},
           {"points", Json::array({Json::array({121.468, 31.226}), Json::array({121.479, 31.226}),
                                   Json::array({121.479, 31.234}), Json::array({121.468, 31.234})})}},
      Json{{"name", "危废暂存区"}, {"enabled", true},
           {"polygon_geojson", Json{{"type", "Polygon"},
                                    {"coordinates", Json::array({Json::array({Json::array({121.471, 31.228}),
                                                                              Json::array({121.473, 31.228}),
                                                                              Json::array({121.473, 31.229})})})}}}},
  })}});
}

}  // namespace

// The handlers keep a reference to the service's state, so that state has to outlive the
// registered routes.
void registerMonitoringRoutes(DevService &service) {
  DevState &state = service.state();
  // Wraps a plain handler in the session check, so it runs only for a signed-in request. The
  // handler pointer is captured by value because the parameter is gone once the wrapper is
  // returned.
  const auto signedIn = [&state](ServerReply (*handler)(const ServerRequest &)) {
    return [&state, handler](const ServerRequest &request) {
      if (state.phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
      return handler(request);
    };
  };
  service.on("GET", path("get_ai_devices.php"), signedIn(&aiDevices));
  service.on("GET", path("get_ai_device_details.php"), signedIn(&aiDeviceDetails));
  service.on("GET", path("hj212_device_dashboard.php"), signedIn(&hj212Dashboard));
  service.on("GET", path("get_ai_facility_dashboard.php"), signedIn(&facilityDashboard));
  service.on("GET", path("get_ai_facility_reports.php"), signedIn(&facilityReports));
  service.on("GET", path("get_ai_facility_report_detail.php"), signedIn(&facilityReportDetail));
  // Repeats the check of signedIn, since mapConfig takes the state and not the request. A change
  // to the sign-in reply has to be made in both places.
  service.on("GET", path("ai_device_map_config.php"), [&state](const ServerRequest &request) {
    if (state.phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效，请重新登录"), 401, 401);
    return mapConfig(state);
  });
  service.on("GET", path("ai_device_map_points.php"), signedIn(&mapPoints));
  service.on("GET", path("ai_device_map_heatmap.php"), signedIn(&mapHeatmap));
  service.on("GET", path("ai_device_map_geofences.php"), signedIn(&mapGeofences));
}

}  // namespace veltro::dev
