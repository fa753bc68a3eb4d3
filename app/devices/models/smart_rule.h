#pragma once
// A linkage rule as the rule list reply gives it: its definition document, state and last results.

#include "foundation/json/json.h"

#include <QString>
#include <optional>

namespace veltro::devices {

struct SmartRule {
  QString ruleId;
  QString name;
  QString summary;
  QString sensorId;
  QString measurement;
  bool enabled = false;
  QString state;
  std::optional<QString> lastFault;
  bool pending = false;
  std::optional<qint64> maxSampleAgeSec;
  QString deviceId;
  qint64 revision = 0;
  Json definition = Json::object();
  Json actionResults = Json::array();

  // From one object of the "rules" list. A "last_fault" that is not text, or a "revision" or
  // "max_sample_age_sec" that is not a number, fails with api::ApiTypeError.
  [[nodiscard]] static SmartRule fromJson(const Json &rule);

  [[nodiscard]] QString label() const;
};

// The condition summary of a definition document ("高于20 mA，持续60秒；恢复缓冲0.5 mA").
[[nodiscard]] QString smartRuleSummary(const Json &definition);

}  // namespace veltro::devices
