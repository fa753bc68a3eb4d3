// The facility run history of SmartDeviceService, read through the enterprise work endpoint.

#include "devices/services/smart_device_history.h"

#include "devices/models/smart_json.h"
#include "api/api_argument_error.h"
#include "devices/services/smart_device_service.h"
#include "work/services/enterprise_work_service.h"

#include <QRegularExpression>

namespace veltro::devices {

// Collects all pages of the facility matrix into one list. The caller gets either the complete
// list or an exception, never a partial one.
QCoro::Task<QList<Json>> SmartDeviceService::assetHistory(QString organizationContextId, QDateTime from, QDateTime to) {
  // Accepts "app_org_12" and captures "12"; "app_org_0" and "app_org_012" fail because the number
  // may not start with zero. "\z" also refuses a trailing newline, which "$" would let through.
  static const QRegularExpression identity(QStringLiteral("^app_org_([1-9][0-9]*)\\z"));
  const QRegularExpressionMatch match = identity.match(organizationContextId);
  if (!match.hasMatch()) {
    throw api::ArgumentError(QStringLiteral("organizationContextId"), QStringLiteral("企业场景身份无效"));
  }
  const auto guard = m_life.guard();
  work::EnterpriseWorkService::Options options;
  // The nested service works on this object's request scope, the one that dispose() and the
  // destructor cancel.
  options.client = &m_scope;
  auto work = std::make_unique<work::EnterpriseWorkService>(m_contextId, match.captured(1), m_token, options);
  QList<Json> rows;
  try {
    for (int page = 1;; ++page) {
      // The count of rows held so far is the position of the next page: after pages of 50 and 30
      // rows the calls pass 0, 50 and 80.
      const Json data = co_await work->loadFacilityMatrix(from, to, rows.size());
      // Must come straight after the await, before this object is used again, since it may have
      // been destroyed meanwhile.
      if (!guard) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("smart device service is gone"));
      const qsizetype before = rows.size();
      const Json *items = smartFind(data, "items");
      for (const Json &item : smartRows(items ? *items : Json())) rows.append(item);
      if (!smartIsTrue(data, "hasMore")) break;
      // An endless cursor, or one past the cap, is not followed.
      if (rows.size() == before || page >= kMaxHistoryPages) {
        throw api::ApiException(QStringLiteral("运行数据分页无效"), 502);
      }
    }
  } catch (...) {
    work->dispose();
    throw;
  }
  work->dispose();
  co_return rows;
}

QCoro::Task<QList<Json>> SmartDeviceService::assetTelemetry(QString organizationContextId) {
  // Both ends of the range are the same local instant, so this is a history query for the present
  // moment.
  const QDateTime now = m_clock.nowUtc().toLocalTime();
  co_return co_await assetHistory(organizationContextId, now, now);
}

namespace {

// Adapts the device client to the interface the work service expects. It owns the client, so the
// two live and end together.
class HistoryNeighbour final : public work::SmartDeviceService {
 public:
  HistoryNeighbour(QString contextId, QString token) : m_service(std::move(contextId), std::move(token)) {}
  QCoro::Task<QList<Json>> assetHistory(QString identity, QDateTime from, QDateTime to) override {
    return m_service.assetHistory(std::move(identity), std::move(from), std::move(to));
  }
  void dispose() override { m_service.dispose(); }

 private:
  // The qualification is needed: inside this class the bare name would find the base class,
  // work::SmartDeviceService.
  devices::SmartDeviceService m_service;
};

}  // namespace

work::SmartDeviceFactory smartDeviceHistoryFactory() {
  return [](QString contextId, QString token) -> std::unique_ptr<work::SmartDeviceService> {
    return std::make_unique<HistoryNeighbour>(std::move(contextId), std::move(token));
  };
}

}  // namespace veltro::devices
