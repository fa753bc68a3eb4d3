#pragma once
// The status label of an AI sensor device and the colour and icon every device view gives it.

#include "foundation/json/json.h"

#include <QString>
#include <QtGlobal>

namespace veltro::monitoring {

enum class AiDeviceStatusIcon { checkCircle, warningTriangle, errorCircle, pauseCircle, helpCircle };

// "正常", "警告", "故障", "停用", "未知", or the raw text (trimmed, case kept) when it names none of
// them. Normalising a label again gives the same label.
[[nodiscard]] QString normalizeAiDeviceStatus(const Json *value);
[[nodiscard]] QString normalizeAiDeviceStatus(const QString &value);

// ARGB colour and icon of a raw status or a label.
[[nodiscard]] quint32 aiDeviceStatusColor(const QString &value);
[[nodiscard]] AiDeviceStatusIcon aiDeviceStatusIcon(const QString &value);

}  // namespace veltro::monitoring
