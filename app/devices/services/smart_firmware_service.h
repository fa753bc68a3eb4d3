#pragma once
// The client of the firmware endpoint for one identity context. It has its own request scope (its
// HTTP client), independent of SmartDeviceService; dispose() cancels it and later calls fail with the
// client's cancellation. It keeps no state between calls.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "devices/models/smart_firmware.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::devices {

class SmartFirmwareService {
 public:
  static constexpr std::chrono::milliseconds kRequestTimeout{30'000};

  SmartFirmwareService(QString token, QString contextId);
  ~SmartFirmwareService();
  SmartFirmwareService(const SmartFirmwareService &) = delete;
  SmartFirmwareService &operator=(const SmartFirmwareService &) = delete;

  [[nodiscard]] QCoro::Task<SmartFirmwareCheck> check(QString deviceId);
  [[nodiscard]] QCoro::Task<QList<SmartFirmwareUpdate>> updates(QString deviceId);
  // The job's update id; fails with ApiException 502 unless the reply echoes the request and release.
  [[nodiscard]] QCoro::Task<QString> start(QString deviceId, QString releaseId, QString requestId,
                                           QString expectedCurrentVersion);
  void dispose();

  // The request frame: the reply's "data" object.
  [[nodiscard]] QCoro::Task<Json> _request(QString action, QString deviceId, std::optional<Json> body = std::nullopt);

 private:
  QString m_token;
  QString m_contextId;
  net::RequestScope m_scope;
  bool m_disposed = false;
  async::Generation m_life;
};

}  // namespace veltro::devices
