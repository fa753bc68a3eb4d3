#pragma once
// The records of the firmware endpoint: a check of one controller, a release and an upgrade job.
// Readers are strict: a member of the wrong kind fails the whole reading with api::ApiTypeError.

#include "foundation/json/json.h"

#include <QString>
#include <optional>

namespace veltro::devices {

struct SmartFirmwareRelease {
  QString releaseId;
  QString version;
  QString hardwareModel;
  QString notes;

  [[nodiscard]] static SmartFirmwareRelease fromJson(const Json &object);
};

struct SmartFirmwareUpdate {
  QString updateId;
  QString releaseId;
  QString version;
  QString status;
  std::optional<QString> detail;

  [[nodiscard]] static SmartFirmwareUpdate fromJson(const Json &object);
  // "pending", "downloading" or "installed".
  [[nodiscard]] bool active() const;
  [[nodiscard]] QString stage() const;
};

struct SmartFirmwareCheck {
  std::optional<QString> currentVersion;
  std::optional<QString> hardwareModel;
  std::optional<SmartFirmwareRelease> latest;
  bool canUpgrade = false;
  std::optional<QString> blockedReason;
  std::optional<SmartFirmwareUpdate> activeUpdate;
  std::optional<SmartFirmwareUpdate> latestUpdate;

  [[nodiscard]] static SmartFirmwareCheck fromJson(const Json &object);
  [[nodiscard]] QString availability() const;
};

}  // namespace veltro::devices
