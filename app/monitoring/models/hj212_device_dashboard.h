#pragma once
// The HJ 212 dashboard reply: the stations the identity context may see, the chosen station, its
// metric series and the results of one analysis model. Every key is read tolerantly: a malformed
// reply gives empty lists and defaults, never an error.

#include "foundation/json/json.h"
#include "monitoring/models/hj212_model_type.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::monitoring {

struct Hj212DeviceSummary {
  QString mn;  // the station's unique number
  QString name;
  bool online = false;

  [[nodiscard]] static Hj212DeviceSummary fromJson(const Json &map);
};

struct Hj212MetricPoint {
  QString time;  // as the service wrote it
  std::optional<double> value;
  std::optional<QString> flag;
  bool valid = true;

  [[nodiscard]] static Hj212MetricPoint fromJson(const Json &map);
};

struct Hj212DeviceMetric {
  QString code;
  QString name;
  std::optional<QString> unit;
  QList<Hj212MetricPoint> points;

  [[nodiscard]] static Hj212DeviceMetric fromJson(const Json &map);
};

struct Hj212ModelResult {
  Hj212ModelType type;
  QString title;
  QString summary;
  std::optional<double> score;
  QStringList items;

  [[nodiscard]] static Hj212ModelResult fromJson(const Json &map);
};

struct Hj212DeviceDashboard {
  bool available = true;
  QList<Hj212DeviceSummary> devices;
  std::optional<QString> selectedMn;
  QList<Hj212DeviceMetric> metrics;
  QList<Hj212ModelResult> modelResults;
  std::optional<QString> message;

  // Reads the inner "data" object when there is one.
  [[nodiscard]] static Hj212DeviceDashboard fromJson(const Json &map);
};

}  // namespace veltro::monitoring
