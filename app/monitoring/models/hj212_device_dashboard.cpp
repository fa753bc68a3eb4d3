#include "monitoring/models/hj212_device_dashboard.h"

#include "monitoring/models/monitoring_readers.h"

namespace veltro::monitoring {

using namespace readers;

namespace {

bool boolean(const Json *value, bool fallback) {
  if (value && value->is_boolean()) return value->get<bool>();
  if (value && value->is_number()) return value->get<double>() != 0.0;
  const QString text = looseText(value).toLower();
  if (text == u"true" || text == u"1" || text == u"yes") return true;
  if (text == u"false" || text == u"0" || text == u"no") return false;
  return fallback;
}

template <typename T>
QList<T> list(const Json *value) {
  QList<T> items;
  if (!value || !value->is_array()) return items;
  for (const Json &element : *value) {
    if (element.is_object()) items.append(T::fromJson(element));
  }
  return items;
}

}  // namespace

Hj212DeviceSummary Hj212DeviceSummary::fromJson(const Json &map) {
  Hj212DeviceSummary summary;
  summary.mn = looseText(pick(map, {"mn", "MN"}));
  if (const Json *name = pick(map, {"name", "device_name", "label"})) {
    summary.name = looseText(name);
    if (summary.name.isEmpty()) summary.name = QStringLiteral("未知 212 设备");
  } else {
    summary.name = summary.mn.isEmpty() ? QStringLiteral("未知 212 设备") : QStringLiteral("MN ") + summary.mn;
  }
  summary.online = boolean(pick(map, {"online", "is_online"}), false);
  return summary;
}

Hj212MetricPoint Hj212MetricPoint::fromJson(const Json &map) {
  Hj212MetricPoint point;
  point.time = looseText(pick(map, {"time", "created_at"}));
  for (const char *key : {"value", "avg", "cou"}) {
    point.value = number(json::find(map, key));
    if (point.value) break;
  }
  point.flag = optionalText(json::find(map, "flag"));
  point.valid = boolean(json::find(map, "valid"), true);
  return point;
}

Hj212DeviceMetric Hj212DeviceMetric::fromJson(const Json &map) {
  Hj212DeviceMetric metric;
  metric.code = looseText(pick(map, {"code", "metric_code"}));
  metric.name = looseText(pick(map, {"name", "metric_name"}));
  if (metric.name.isEmpty()) metric.name = metric.code;
  metric.unit = optionalText(json::find(map, "unit"));
  metric.points = list<Hj212MetricPoint>(pick(map, {"points", "rows"}));
  return metric;
}

Hj212ModelResult Hj212ModelResult::fromJson(const Json &map) {
  Hj212ModelResult result;
  result.type = Hj212ModelType::fromValue(pick(map, {"type", "model"}));
  const Json *title = pick(map, {"title"});
  result.title = title ? looseText(title) : result.type.label();
  result.summary = looseText(pick(map, {"summary", "description"}));
  result.score = number(json::find(map, "score"));
  if (const Json *items = pick(map, {"items", "details"}); items && items->is_array()) {
    for (const Json &item : *items) {
      const QString text = looseText(&item);
      if (!text.isEmpty()) result.items.append(text);
    }
  }
  return result;
}

Hj212DeviceDashboard Hj212DeviceDashboard::fromJson(const Json &map) {
  const Json *inner = json::find(map, "data");
  const Json &source = inner && inner->is_object() ? *inner : map;
  Hj212DeviceDashboard dashboard;
  dashboard.available = boolean(json::find(source, "available"), true);
  dashboard.devices = list<Hj212DeviceSummary>(json::find(source, "devices"));
  dashboard.selectedMn = optionalText(pick(source, {"selected_mn", "mn"}));
  dashboard.metrics = list<Hj212DeviceMetric>(json::find(source, "metrics"));
  dashboard.modelResults = list<Hj212ModelResult>(pick(source, {"modeling_results", "models"}));
  dashboard.message = optionalText(pick(source, {"message", "unavailable_message"}));
  return dashboard;
}

}  // namespace veltro::monitoring
