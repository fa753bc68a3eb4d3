#pragma once
// What the enterprise work service uses of later subsystems: the government workspace client (HTML
// sharing), the smart-device client (asset history) and the operation-report repository. Declared
// here as narrow interfaces; the areas that own them implement them and the composition root hands
// their factories to the service. Without a factory the operation fails with kUnavailableText.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::net {
class RequestScope;
}

namespace veltro::work {

inline constexpr char16_t kNeighbourUnavailableText[] = u"该功能暂不可用，请稍后重试";
inline constexpr int kNeighbourUnavailableCode = 501;

// The client of the government workspace script for one identity context.
class GovernmentWorkspaceService {
 public:
  struct Config {
    QString contextId;
    // Asked before and after every request; false makes the request fail with the client's
    // identity-change error.
    std::function<bool()> isActive;
    QString token;
    // Lent, not owned: the client's requests run under it.
    net::RequestScope *client = nullptr;
    QString endpoint;
  };

  virtual ~GovernmentWorkspaceService() = default;
  // Saves a standalone result ("save_result"); answers the result's data map.
  [[nodiscard]] virtual QCoro::Task<Json> saveStandaloneResult(QString text, QString sourceLabel, Json sourceMetadata,
                                                               QString title) = 0;
  // The same with the file source context (none: the service's own) and the result's summary.
  [[nodiscard]] virtual QCoro::Task<Json> saveStandaloneResult(QString text, QString sourceLabel, Json sourceMetadata,
                                                               QString title, std::optional<QString> fileSourceContextId,
                                                               QString summary) {
    Q_UNUSED(fileSourceContextId);
    Q_UNUSED(summary);
    return saveStandaloneResult(std::move(text), std::move(sourceLabel), std::move(sourceMetadata), std::move(title));
  }
  // Publishes a saved version ("publish_result"); the answer carries "url".
  [[nodiscard]] virtual QCoro::Task<Json> shareHtml(QString versionId, std::optional<QString> password,
                                                    int validDays) = 0;
};
using GovernmentWorkspaceFactory =
    std::function<std::unique_ptr<GovernmentWorkspaceService>(GovernmentWorkspaceService::Config config)>;

// The smart-device client of one identity context (it owns its own HTTP client).
class SmartDeviceService {
 public:
  virtual ~SmartDeviceService() = default;
  // The facility runtime items of the enterprise identity "app_org_<id>" between two dates.
  [[nodiscard]] virtual QCoro::Task<QList<Json>> assetHistory(QString identity, QDateTime from, QDateTime to) = 0;
  virtual void dispose() = 0;
};
using SmartDeviceFactory = std::function<std::unique_ptr<SmartDeviceService>(QString contextId, QString token)>;

// The operation-report documents of one enterprise. The documents themselves belong to the record
// area; this holds the credentials it is made with and a lent request scope.
class EnterpriseOperationReports420Repository {
 public:
  struct Config {
    QString baseUrl;
    QString contextId;
    QString enterpriseId;
    QString token;
    net::RequestScope *client = nullptr;  // lent; dispose() leaves it open
  };
  virtual ~EnterpriseOperationReports420Repository() = default;
  virtual void dispose() = 0;
};
using OperationReportsFactory =
    std::function<std::unique_ptr<EnterpriseOperationReports420Repository>(EnterpriseOperationReports420Repository::Config)>;

struct EnterpriseWorkNeighbours {
  GovernmentWorkspaceFactory governmentWorkspace;
  SmartDeviceFactory smartDevices;
  OperationReportsFactory operationReports;
};

}  // namespace veltro::work
