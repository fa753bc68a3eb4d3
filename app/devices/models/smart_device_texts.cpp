/*
 * Builds display texts from measurement and device records and sorts failed calls into user
 * messages. The card line combines the label, value and quality helpers. The failure functions
 * each rethrow the given exception_ptr to find its type, so it must hold an exception: rethrowing
 * a null one is undefined.
 */
#include "devices/models/smart_device_texts.h"

#include "foundation/text/date_time.h"
#include "api/api_exception.h"
#include "devices/services/smart_device_log.h"

#include <QRegularExpression>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

QString smartTime(const std::optional<QDateTime> &time) {
  if (!time || !time->isValid()) return QStringLiteral("尚未上报");
  return time::formatUtc8(*time, u"MM-dd HH:mm:ss");
}

std::optional<qint64> smartWholeNumber(const QString &name) {
  static const QRegularExpression decimal(QStringLiteral("^\\s*([+-]?[0-9]+)\\s*\\z"));
  static const QRegularExpression hex(QStringLiteral("^\\s*([+-]?)0[xX]([0-9a-fA-F]+)\\s*\\z"));
  bool ok = false;
  // A decimal match is final: too many digits for 64 bits give none without trying the hexadecimal
  // form.
  if (const auto match = decimal.match(name); match.hasMatch()) {
    const qint64 value = match.captured(1).toLongLong(&ok);
    if (ok) return value;
    return std::nullopt;
  }
  if (const auto match = hex.match(name); match.hasMatch()) {
    // The sign is captured apart from the digits and applied afterwards, so "-0x1F" gives -31.
    const qint64 value = match.captured(2).toLongLong(&ok, 16);
    if (ok) return match.captured(1) == u"-" ? -value : value;
  }
  return std::nullopt;
}

QString smartMeasurementLabel(const QString &name) {
  // The number only decides on the prefix; the name is shown as written, so "0x0C" stays "0x0C".
  return smartWholeNumber(name) ? QStringLiteral("通道 ") + name : name;
}

QString smartMeasurementValue(const SmartMeasurement &measurement) {
  if (!measurement.value) return kit::texts::noData();
  return (QString::number(*measurement.value, 'f', 2) + u' ' + measurement.unit).trimmed();
}

QString smartCardMeasurementLine(const SmartMeasurement &measurement, const QDateTime &now) {
  QString line = smartMeasurementLabel(measurement.name) + QStringLiteral("  ") + smartMeasurementValue(measurement);
  // Without a value the line already says that there is no data, so a quality note would repeat
  // it.
  if (measurement.value && !measurement.usable(now)) line += u'（' + measurement.qualityLabel(now) + u'）';
  return line;
}

QString smartCardStatus(const SmartDevice &device) {
  return (device.simulated ? QStringLiteral("演示 · ") : QString()) +
         (device.online ? QStringLiteral("在线") : QStringLiteral("离线")) + QStringLiteral(" · 更新 ") +
         smartTime(device.lastSeenAt);
}

std::optional<qint64> smartErrorCode(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return e.errorCode();
  } catch (...) {
    return std::nullopt;
  }
}

bool smartAccessLost(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &) {
    return true;
  } catch (const api::ApiException &e) {
    return e.errorCode() == 401 || e.errorCode() == 403 || e.errorCode() == 404;
  } catch (...) {
    return false;
  }
}

QString smartReadFailure(const std::exception_ptr &error, const QString &area) {
  std::optional<qint64> status;
  QString key;
  bool auth = false;
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &e) {
    auth = true;
    status = e.errorCode();
    key = e.errorKey().value_or(QString());
  } catch (const api::ApiException &e) {
    status = e.errorCode();
    key = e.errorKey().value_or(QString());
  } catch (...) {
  }
  // Only the characters of a key name reach the log, whatever the server put there.
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
  key.remove(unsafe);
  qCDebug(lcSmartDevices).noquote() << QStringLiteral("smart_devices source=") + area + QStringLiteral(" status=") +
                                           (status ? QString::number(*status) : QStringLiteral("transport")) +
                                           QStringLiteral(" code=") + key;
  // An empty status compares unequal to each code, so these tests need no check for a value first.
  if (auth || status == 401) return kit::texts::signedOut();
  if (status == 403) return area + QStringLiteral("权限已更新");
  if (status == 404) return area + QStringLiteral("已不可访问");
  return area + QStringLiteral("更新失败，请重试");
}

}  // namespace veltro::devices
