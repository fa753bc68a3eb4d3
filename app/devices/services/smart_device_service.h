#pragma once
// The client of the smart device endpoint for one identity context and one session token. Besides
// sending requests it keeps the last state read of each device (with its measurements and
// confirmed configuration version), the output commands that still wait for a settled receipt, and
// a permission epoch: any 401/403/404 reply, or dispose(), makes the success reply of every request
// started earlier fail, so nothing fetched before the user's rights changed is shown or cached.
//
// Event-loop contract: requests of one instance may overlap. A request suspended when the instance
// is destroyed resumes with net::HttpError (cancelled) and touches nothing. The clock is injectable:
// the pages that poll receipts and device state sleep on clock() so tests run on a virtual clock.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "devices/models/smart_device.h"
#include "devices/models/smart_rule.h"
#include "devices/models/smart_scene_map.h"
#include "api/api_exception.h"
#include "api/api_service.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::devices {

// A write (command, node or rule save) that the server answered with success after a permission
// change of this instance. The server may well have carried it out, so it is neither a refusal nor a
// result to show: an output command stays pending and is recovered from the command log.
class SmartWriteUnconfirmedException : public api::ApiException {
 public:
  SmartWriteUnconfirmedException();
  [[nodiscard]] const char *typeName() const override { return "SmartWriteUnconfirmedException"; }
  [[noreturn]] void raise() const override { throw *this; }
};

// How one request of the frame is sent.
struct SmartRequestOptions {
  QByteArray method = "GET";
  std::optional<QString> deviceId;
  api::QueryParameters query;
  std::optional<Json> body;
  QString endpoint = QStringLiteral("smart_devices.php");
  // A request that changes something on the server (see SmartWriteUnconfirmedException).
  bool write = false;
};

class SmartDeviceService {
 public:
  static constexpr std::chrono::milliseconds kRequestTimeout{30'000};
  static constexpr int kDevicePageLimit = 50;
  static constexpr int kRecoveryPageLimit = 200;
  // Server cursors are followed at most this many pages (10 000 devices, 10 000 log entries).
  static constexpr int kMaxDevicePages = 200;
  static constexpr int kMaxRecoveryPages = 50;
  // Recovery stops at log entries created this long before the command was remembered; the margin
  // allows for the computer's clock running ahead of the service's.
  static constexpr qint64 kRecoveryClockMarginMs = 10 * 60 * 1000;
  static constexpr int kSeriesPageLimit = 500;
  // A trend cursor is not made beyond this offset.
  static constexpr qint64 kMaxSeriesOffset = 100'000;
  // Facility run history: 50 rows a page, at most this many pages (10 000 rows).
  static constexpr int kMaxHistoryPages = 200;


  SmartDeviceService(QString contextId, QString token, async::Clock &clock = async::Clock::system());
  ~SmartDeviceService();
  SmartDeviceService(const SmartDeviceService &) = delete;
  SmartDeviceService &operator=(const SmartDeviceService &) = delete;

  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] async::Clock &clock() const { return m_clock; }
  [[nodiscard]] qint64 permissionEpoch() const { return m_permissionEpoch; }

  // The request frame: the reply's "data" object.
  [[nodiscard]] QCoro::Task<Json> _request(QString action, SmartRequestOptions options = {});

  [[nodiscard]] QCoro::Task<QList<SmartDevice>> devices();
  [[nodiscard]] QCoro::Task<SmartDevice> device(QString deviceId);
  [[nodiscard]] std::optional<SmartDevice> cachedDevice(const QString &deviceId) const;
  [[nodiscard]] QCoro::Task<QList<SmartNode>> nodes(QString deviceId);
  [[nodiscard]] QCoro::Task<> saveNode(SmartNode node, QString name, QString note);

  // `value`: true switches a relay on; the millivolts of an analog output as a number.
  [[nodiscard]] QCoro::Task<SmartReceipt> outputCommand(SmartNode node, Json value, QString requestId);
  [[nodiscard]] std::optional<QString> pendingOutputRequest(const SmartNode &node) const;
  void forgetOutputRequest(const SmartNode &node, const QString &requestId);
  [[nodiscard]] QCoro::Task<SmartReceipt> command(QString deviceId, QString commandId);
  [[nodiscard]] QCoro::Task<SmartReceiptPage> records(QString deviceId, std::optional<QString> beforeId);
  [[nodiscard]] QCoro::Task<std::optional<SmartReceipt>> recoverOutputReceipt(SmartNode node, QString requestId);

  [[nodiscard]] QCoro::Task<SmartSeries> trend(QString deviceId, QString sensorId, QString window,
                                               std::optional<QString> cursor = std::nullopt);
  [[nodiscard]] QCoro::Task<SmartSeries> forecast(QString deviceId, QString sensorId, QString window,
                                                  QStringList sensorIds);

  // Scenes ("smart_scenes2d.php").
  [[nodiscard]] QCoro::Task<QList<SmartSceneMap>> sceneMaps();
  [[nodiscard]] QCoro::Task<Json> sceneRuntime(QString sceneId);
  [[nodiscard]] QCoro::Task<QByteArray> sceneBackground(QString sceneId);
  [[nodiscard]] QCoro::Task<SmartReceipt> sceneCommand(QString sceneId, Json pointId, Json fields);
  // Fails with ApiException 409 when the reply names another command than the one asked for.
  [[nodiscard]] QCoro::Task<SmartReceipt> sceneReceipt(QString sceneId, Json pointId, QString commandId);

  // Linkage rules.
  [[nodiscard]] QCoro::Task<QList<SmartRule>> rules();
  [[nodiscard]] QCoro::Task<QList<SmartRule>> sceneRules();
  [[nodiscard]] QCoro::Task<> setRuleEnabled(QString deviceId, QString ruleId, bool enabled);
  // A new rule (no rule given) is posted; an existing one is put with its revision as the expected one.
  [[nodiscard]] QCoro::Task<> saveScene(QString deviceId, Json definition, std::optional<SmartRule> rule);

  // The facility run rows of the enterprise identity "app_org_<id>", read through the enterprise
  // work endpoint. Fails with api::ArgumentError "企业场景身份无效" for another identity form.
  [[nodiscard]] QCoro::Task<QList<Json>> assetHistory(QString organizationContextId, QDateTime from, QDateTime to);
  [[nodiscard]] QCoro::Task<QList<Json>> assetTelemetry(QString organizationContextId);

  // Forgets every cache and pending command, refuses the replies of requests in flight and ends
  // them; later requests fail with the client's cancellation.
  void dispose();

  // Builders and helpers, public for the pages and tests that need them.
  [[nodiscard]] SmartDevice _device(const Json &device, const Json &state = Json::object(),
                                    std::optional<QDateTime> requestedAt = std::nullopt) const;
  [[nodiscard]] Json _window(const QString &sensorId, const QString &window) const;
  [[nodiscard]] std::optional<std::pair<double, double>> _seriesRange(const QString &deviceId, const QString &sensorId,
                                                                      const Json &row) const;
  [[nodiscard]] QString _seriesRangeLabel(const QString &deviceId, const Json &row) const;
  [[nodiscard]] std::optional<QString> cachedConfigVersion(const QString &deviceId) const;
  [[nodiscard]] std::optional<SmartMeasurement> cachedMeasurement(const QString &deviceId,
                                                                  const QString &sensorId) const;

 private:
  struct PendingOutput {
    QString requestId;
    QDateTime trackedSince;
  };

  void removeDeviceCaches(const QString &deviceId);
  void clearDeviceCaches();

  QString m_contextId;
  QString m_token;
  async::Clock &m_clock;
  net::RequestScope m_scope;
  QHash<QString, SmartDevice> m_deviceCache;
  QHash<QString, QHash<QString, SmartMeasurement>> m_measurementCache;
  QHash<QString, std::optional<QString>> m_configVersionCache;
  QHash<QString, QHash<QString, PendingOutput>> m_pendingOutputs;
  qint64 m_permissionEpoch = 0;
  // Last member: its guards die first, so a request resuming after the instance is gone sees it.
  async::Generation m_life;
};

}  // namespace veltro::devices
