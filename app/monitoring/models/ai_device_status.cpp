#include "monitoring/models/ai_device_status.h"

#include "foundation/text/text_patterns.h"
#include "monitoring/models/monitoring_readers.h"

#include <array>

namespace veltro::monitoring {

namespace {

struct StatusRow {
  const char16_t *label;
  std::initializer_list<const char16_t *> raw;
};

const std::array<StatusRow, 5> kRows{{
    {u"未知", {u"", u"unknown", u"未知"}},
    {u"正常", {u"normal", u"ok", u"online", u"running", u"active", u"1", u"true", u"正常", u"在线", u"运行", u"运行中"}},
    {u"警告", {u"warning", u"warn", u"stopped", u"stop", u"0", u"警告", u"停止", u"停机"}},
    {u"故障", {u"fault", u"error", u"abnormal", u"alarm", u"故障", u"异常", u"报警"}},
    {u"停用", {u"disabled", u"inactive", u"offline", u"paused", u"停用", u"离线", u"禁用"}},
}};

}  // namespace

QString normalizeAiDeviceStatus(const QString &value) {
  const QString trimmed = text::trimEcma(value);
  const QString key = trimmed.toLower();
  for (const StatusRow &row : kRows) {
    for (const char16_t *raw : row.raw) {
      if (key == QStringView(raw)) return QString::fromUtf16(row.label);
    }
  }
  return trimmed;
}

QString normalizeAiDeviceStatus(const Json *value) { return normalizeAiDeviceStatus(readers::looseText(value)); }

quint32 aiDeviceStatusColor(const QString &value) {
  const QString label = normalizeAiDeviceStatus(value);
  if (label == u"正常") return 0xFF1E8E3E;
  if (label == u"警告") return 0xFFF9AB00;
  if (label == u"故障") return 0xFFD93025;
  if (label == u"停用") return 0xFF6B7280;
  return 0xFF455A64;
}

AiDeviceStatusIcon aiDeviceStatusIcon(const QString &value) {
  const QString label = normalizeAiDeviceStatus(value);
  if (label == u"正常") return AiDeviceStatusIcon::checkCircle;
  if (label == u"警告") return AiDeviceStatusIcon::warningTriangle;
  if (label == u"故障") return AiDeviceStatusIcon::errorCircle;
  if (label == u"停用") return AiDeviceStatusIcon::pauseCircle;
  return AiDeviceStatusIcon::helpCircle;
}

}  // namespace veltro::monitoring
