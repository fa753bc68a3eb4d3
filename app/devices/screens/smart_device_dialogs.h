#pragma once
// The dialogs of the device detail page (the analog output value, the node name and note) and the
// scene page's analog value.

#include "devices/models/smart_device.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace veltro::devices {

class SmartDeviceService;

// Whether `text` is a whole number within the node's range (both bounds needed, both included).
[[nodiscard]] std::optional<qint64> smartAnalogValue(const QString &text, const SmartNode &node);

// Asks for a whole number of millivolts; none after "取消" or a dismissal. An entry outside the range
// keeps the dialog open with "请输入范围内的整数".
QCoro::Task<std::optional<qint64>> askAnalogValue(QWidget *parent, SmartNode node, std::optional<qint64> initial);

// The value of a scene point's analog output ("<name>设值", the range in mV, a help icon): a whole
// number within both bounds, else the dialog stays open; none after "取消" or a dismissal.
QCoro::Task<std::optional<qint64>> askSceneAnalogValue(QWidget *parent, SmartNode node);

// The name and note dialog; true after a save. A refused save keeps the dialog open with the input.
QCoro::Task<bool> editSmartNode(QWidget *parent, SmartNode node, SmartDeviceService *service,
                                std::function<bool()> isCurrent);

}  // namespace veltro::devices
