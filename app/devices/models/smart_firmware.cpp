/*
 * Parses firmware check replies into records and maps their states to user texts.
 * SmartFirmwareCheck::fromJson is the outer step and hands nested objects to the release and
 * update parsers. A wrongly typed text or object throws api::ApiTypeError, so one bad nested field
 * fails the whole check.
 */
#include "devices/models/smart_firmware.h"

#include "api/api_type_error.h"

namespace veltro::devices {

namespace {

const Json *find(const Json &object, std::string_view key) { return json::find(object, key); }

void requireObject(const Json &object, std::string_view what) {
  if (!object.is_object()) throw api::ApiTypeError(std::string(what) + " is not an object");
}

// Absent, null and non-text members all fail, but an empty text is accepted.
QString requiredText(const Json &object, std::string_view key) {
  const Json *value = find(object, key);
  if (!value || !value->is_string()) throw api::ApiTypeError(std::string(key) + " is not text");
  return json::qstr(value->get<std::string>());
}

// Absent and null both mean none; a value of another type is an error and not treated as missing.
std::optional<QString> optionalText(const Json &object, std::string_view key) {
  const Json *value = find(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw api::ApiTypeError(std::string(key) + " is not text");
  return json::qstr(value->get<std::string>());
}

// The result points into `object`, so it may be used only while that object lives and stays
// unchanged.
const Json *optionalObject(const Json &object, std::string_view key) {
  const Json *value = find(object, key);
  if (!value || value->is_null()) return nullptr;
  if (!value->is_object()) throw api::ApiTypeError(std::string(key) + " is not an object");
  return value;
}

}  // namespace

SmartFirmwareRelease SmartFirmwareRelease::fromJson(const Json &object) {
  requireObject(object, "release");
  // The values are matched by position and are all texts, so a swapped pair would still compile.
  // They are read left to right, and the first bad key is the one named in the error.
  return {requiredText(object, "release_id"), requiredText(object, "version"), requiredText(object, "hardware_model"),
          requiredText(object, "notes")};
}

SmartFirmwareUpdate SmartFirmwareUpdate::fromJson(const Json &object) {
  requireObject(object, "update");
  return {requiredText(object, "update_id"), requiredText(object, "release_id"), requiredText(object, "version"),
          requiredText(object, "status"), optionalText(object, "detail")};
}

bool SmartFirmwareUpdate::active() const {
  // "installed" still counts as active because the device has yet to confirm the new firmware
  // after its restart.
  return status == u"pending" || status == u"downloading" || status == u"installed";
}

QString SmartFirmwareUpdate::stage() const {
  if (status == u"pending") return QStringLiteral("等待设备领取升级");
  if (status == u"downloading") return QStringLiteral("设备正在下载固件");
  if (status == u"installed") return QStringLiteral("已安装，等待设备重启确认");
  if (status == u"confirmed") return QStringLiteral("设备已确认新固件");
  if (status == u"failed") return QStringLiteral("升级失败");
  if (status == u"cancelled") return QStringLiteral("升级已取消");
  // A status unknown here gets a neutral text instead of an error, since parsing accepts any text.
  return QStringLiteral("升级状态待确认");
}

SmartFirmwareCheck SmartFirmwareCheck::fromJson(const Json &object) {
  requireObject(object, "check");
  SmartFirmwareCheck check;
  check.currentVersion = optionalText(object, "current_version");
  check.hardwareModel = optionalText(object, "hardware_model");
  if (const Json *latest = optionalObject(object, "latest")) check.latest = SmartFirmwareRelease::fromJson(*latest);
  const Json *canUpgrade = find(object, "can_upgrade");
  // Unlike the members around it, a missing or non-boolean flag does not throw; it simply means
  // that no upgrade is offered.
  check.canUpgrade = canUpgrade && canUpgrade->is_boolean() && canUpgrade->get<bool>();
  check.blockedReason = optionalText(object, "blocked_reason");
  if (const Json *active = optionalObject(object, "active_update")) check.activeUpdate = SmartFirmwareUpdate::fromJson(*active);
  if (const Json *last = optionalObject(object, "latest_update")) check.latestUpdate = SmartFirmwareUpdate::fromJson(*last);
  return check;
}

QString SmartFirmwareCheck::availability() const {
  // A blocked reason outranks canUpgrade: with "device_offline" the offline text appears even when
  // the flag is true.
  if (blockedReason) {
    const QString &reason = *blockedReason;
    if (reason == u"simulated_device") return QStringLiteral("演示设备无需固件升级");
    if (reason == u"firmware_up_to_date") return QStringLiteral("已是最新正式版本");
    if (reason == u"firmware_trust_unavailable" || reason == u"firmware_unsigned") return QStringLiteral("更新服务准备中");
    if (reason == u"firmware_release_unavailable") return QStringLiteral("暂无适配的正式固件");
    if (reason == u"firmware_permission_required") return QStringLiteral("请联系设备管理员开通升级权限");
    if (reason == u"device_offline") return QStringLiteral("设备离线，连接后可升级");
    if (reason == u"firmware_hardware_mismatch" || reason == u"firmware_version_policy") {
      return QStringLiteral("当前设备不适用此固件");
    }
    if (reason == u"update_in_progress") return QStringLiteral("设备已有升级任务");
    // Reasons not listed above end here, so a new one still shows as a refusal and not as an
    // available version.
    return QStringLiteral("固件校验未通过，请联系设备管理员");
  }
  return canUpgrade ? QStringLiteral("发现新版本") : QStringLiteral("暂不可升级");
}

}  // namespace veltro::devices
