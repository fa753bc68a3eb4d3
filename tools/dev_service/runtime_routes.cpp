// Development service: the runtime rows of "facility_matrix" for the demo enterprise. Sixty devices
// in three workshops and eight outlets, with mixed operating and communication states, a power trend
// over the asked days and, for a few, a freshness window that ends within a minute, so the board's
// expiry reload can be watched. Pages of "limit" rows from "offset".

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;

// Sets both the number of device assets and the end of the paging below, so the ids dev1 to dev60
// match in both.
constexpr int kDevices = 60;
const char *const kWorkshops[] = {"一期车间", "二期车间", "10号仓储区"};
// Order matters: position o becomes id "out" + (o + 1) and workshop o % 3, and outletOf returns
// positions in this list.
const char *const kOutlets[] = {"DA001 1号废气排口", "DA002 2号废气排口", "DA010 10号废气排口", "DW001 污水总排口",
                                "DA003 3号废气排口", "DA004 4号废气排口", "DW002 雨水排口", "DA011 11号废气排口"};
const char *const kKinds[] = {"equipment", "unit", "process"};
const char *const kNames[] = {"抽屉窑", "球磨机", "除尘器", "水泵", "喷淋塔", "风机"};

std::string isoUtc(const QDateTime &value) { return value.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

QDate dateOf(const QString &text, QDate fallback) {
  const QDate date = QDate::fromString(text, Qt::ISODate);
  return date.isValid() ? date : fallback;
}

// Apart from the clock and the asked days, a row follows from its index alone. Id and name are
// formed as in addDemoRuntimeAssets, so a row can be matched to its asset.
Json deviceRow(int i, const QDate &first, const QDate &last) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QTimeZone beijing(8 * 3600);
  const QDateTime from(first, QTime(0, 0), beijing);
  // The end is the midnight after the last day, capped at now so that no sample lies ahead. If the
  // first day is in the future, the span is negative, the trend stays empty and latestValue is 0.
  const QDateTime to = std::min(QDateTime(last.addDays(1), QTime(0, 0), beijing).toUTC(), now);
  const char *states[] = {"running", "running", "standby", "stopped", "running", "abnormal"};
  // The names repeat every six as well, so devices of one name share one state.
  const std::string state = states[i % 6];
  Json row{{"objectId", "dev" + std::to_string(i + 1)},
           {"objectName", std::string(kNames[i % 6]) + " " + std::to_string(i + 1) + "号"},
           {"unit", "kW"},
           {"state", state},
           {"freshness", {{"windowSeconds", 300}}},
           {"automaticRecordConnected", true},
           {"deviceId", "m" + std::to_string(i + 1)}};
  // Returns before the latest times, the value and the calibration are set, so these rows lack
  // those keys.
  if (i % 10 == 7) {
    row["communicationState"] = "never_received";
    row["trend"] = Json::array();
    return row;
  }
  row["communicationState"] = i % 13 == 5 ? "stale" : "recent_measurement";
  // A few windows close within the minute.
  const int age = i % 9 == 2 ? 270 : 20 + (i * 7) % 120;
  // With the 300 s window, an age of 270 s leaves 30 s; the other ages lie between 20 and 139 s.
  row["latestReceivedAt"] = isoUtc(now.addSecs(-age));
  row["latestMeasurementObservedAt"] = isoUtc(now.addSecs(-age));
  const double base = 5.0 + (i % 6) * 7.5;
  const qint64 span = from.secsTo(to);
  // One full day gives 86400 / 240 = 360, raised to 600 s, so 145 samples; ten days give 3600 s
  // and 241 samples.
  const qint64 step = std::max<qint64>(600, span / 240);
  Json trend = Json::array();
  double latest = 0;
  for (qint64 t = 0; t <= span; t += step) {
    const QDateTime at = from.addSecs(t);
    const double hour = at.toOffsetFromUtc(8 * 3600).time().hour() + at.time().minute() / 60.0;
    double value = state == "stopped" ? 0.0 : base * (0.7 + 0.3 * std::sin((hour + i) / 3.0));
    if (state == "standby") value *= 0.1;
    // Taken before the gap test, so a gap at the last sample still leaves a number for
    // latestValue.
    latest = value;
    // One gap a day in some trends.
    if (i % 4 == 1 && t > 0 && (t / step) % 97 == 0) {
      // t / step is the sample index: with 600 s steps, index 97 puts the gap at 16:10 Beijing
      // time.
      trend.push_back(Json{{"observedAt", isoUtc(at)}, {"value", nullptr}});
      continue;
    }
    trend.push_back(Json{{"observedAt", isoUtc(at)}, {"value", std::round(value * 100) / 100}});
  }
  row["trend"] = std::move(trend);
  row["latestValue"] = std::round(latest * 100) / 100;
  row["operatingCalibration"] = {{"enabled", i % 11 != 3}, {"state", i % 11 == 3 ? "learning" : "ready"}};
  return row;
}

// An outlet of the device's own workshop (outlet o lies in workshop o % 3).
int outletOf(int i) {
  // Eight outlets leave the third workshop only two, so outlet 2 stands there twice. Device 8
  // reads row 2, column 2 and gets outlet 2, "out3".
  static const int byWorkshop[3][3] = {{0, 3, 6}, {1, 4, 7}, {2, 5, 2}};
  return byWorkshop[i % 3][(i / 3) % 3];
}

}  // namespace

void addDemoRuntimeAssets(Json &workbench) {
  Json &assets = workbench["assets"];
  if (!assets.is_array()) assets = Json::array();
  for (int o = 0; o < 8; ++o) {
    assets.push_back(Json{{"id", "out" + std::to_string(o + 1)}, {"type", "outlet"}, {"name", kOutlets[o]},
                          {"location", kWorkshops[o % 3]}});
  }
  for (int s = 0; s < 3; ++s) {
    // System s refers to outlet index s + 3, which lies in the same workshop because (s + 3) % 3
    // is s.
    assets.push_back(Json{{"id", "sys" + std::to_string(s + 1)}, {"type", "system"},
                          {"name", std::string(kWorkshops[s]) + "治理系统"},
                          {"outletIds", Json::array({"out" + std::to_string(s + 4)})}});
  }
  for (int i = 0; i < kDevices; ++i) {
    Json device{{"id", "dev" + std::to_string(i + 1)},
                {"type", kKinds[i % 3]},
                {"name", std::string(kNames[i % 6]) + " " + std::to_string(i + 1) + "号"},
                {"location", kWorkshops[i % 3]},
                {"code", "EQ-" + std::to_string(100 + i)},
                {"outletIds", Json::array({"out" + std::to_string(outletOf(i) + 1)})}};
    if (i % 5 == 0) device["systemIds"] = Json::array({"sys" + std::to_string(i % 3 + 1)});
    if (i % 12 == 11) device["outletIds"] = Json::array();  // a device linked to no outlet
    if (i < 3) device["fileIds"] = Json::array({101 + i, "x", 0});
    assets.push_back(std::move(device));
  }
}

std::optional<server::ServerReply> answerFacilityMatrix(const QString &action, const QString &startDate,
                                                        const QString &endDate, const QString &limit,
                                                        const QString &offset) {
  if (action != u"facility_matrix") return std::nullopt;
  const QDate today = QDateTime::currentDateTimeUtc().toOffsetFromUtc(8 * 3600).date();
  const QDate first = dateOf(startDate, today);
  // An end before the start, or none, becomes the start, so at least one day is covered.
  const QDate last = std::max(first, dateOf(endDate, first));
  // An empty or non-numeric limit converts to 0 and is raised to a page of one row.
  const int pageSize = std::clamp(limit.toInt(), 1, 200);
  const int from = std::clamp(offset.toInt(), 0, kDevices);
  Json items = Json::array();
  for (int i = from; i < std::min(kDevices, from + pageSize); ++i) items.push_back(deviceRow(i, first, last));
  return DevService::ok(Json{{"items", std::move(items)}, {"hasMore", from + pageSize < kDevices}});
}

}  // namespace veltro::dev
