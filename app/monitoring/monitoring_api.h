/*
 * Splits each read into building a URL and sending it. The static builders need no instance and
 * send nothing, so a URL can be made and compared on its own. The get methods add headers and a
 * time limit and return a task that gives the reply's JSON object or throws. The two report reads
 * have no public builder, since they assemble their query themselves. The client keeps nothing but
 * its core, so reads do not affect one another through this class.
 */
#pragma once
// The client of the device, HJ 212, map and facility reads. Made over a client core and the request
// scope of its owner: every request it sends ends when that scope goes away.

#include "foundation/json/json.h"
#include "monitoring/models/hj212_model_type.h"
#include "api/api_service.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::monitoring {

class MonitoringApi {
 public:
  // The scope is taken by reference and stays with the owner; the client does not take it over.
  MonitoringApi(api::ApiService core, net::RequestScope &scope);

  // Gives the scoped core, not the one passed in, so calls made through it are bound to the same
  // scope.
  [[nodiscard]] const api::ApiService &core() const { return m_core; }

  [[nodiscard]] static QUrl buildAiDevicesUrl(const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildAiDeviceDetailsUrl(const QString &machineId, const QString &sensorId, bool withSeries,
                                                    const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildHj212DeviceDashboardUrl(const std::optional<QString> &contextId, const QString &mn,
                                                         Hj212ModelType model, const std::optional<QString> &metricCode);
  [[nodiscard]] static QUrl buildAiDeviceMapGeofencesUrl(const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildAiDeviceMapHeatmapUrl(const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildAiDeviceMapPointsUrl(const std::optional<QString> &contextId);
  [[nodiscard]] static QUrl buildAiFacilityDashboardUrl(bool includeDetails, const std::optional<QString> &contextId,
                                                        const std::optional<QString> &facilityPublicId);
  // The path may come with or without its leading slash.
  [[nodiscard]] static QUrl _buildAiDeviceMapUrl(const QString &path, const api::QueryParameters &query);
  [[nodiscard]] QCoro::Task<Json> getAiDevices(std::optional<QString> contextId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceDetails(QString machineId, QString sensorId, bool withSeries,
                                                     std::optional<QString> contextId = std::nullopt) const;
  // Failures to reach or read the service arrive as ApiException, with code 408 for a timeout and
  // 0 for other wrapped errors.
  [[nodiscard]] QCoro::Task<Json> getHj212DeviceDashboard(std::optional<QString> contextId, QString mn,
                                                          Hj212ModelType model,
                                                          std::optional<QString> metricCode = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceMapConfig() const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceMapGeofences(std::optional<QString> contextId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceMapHeatmap(std::optional<QString> contextId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiDeviceMapPoints(std::optional<QString> contextId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<Json> getAiFacilityDashboard(bool includeDetails,
                                                         std::optional<QString> contextId = std::nullopt,
                                                         std::optional<QString> facilityPublicId = std::nullopt) const;
  // A facilityId of none, zero or less asks for reports without a facility filter.
  [[nodiscard]] QCoro::Task<Json> getAiFacilityReports(std::optional<QString> contextId,
                                                       std::optional<qint64> facilityId, int limit,
                                                       std::optional<QString> objectId, int offset) const;
  [[nodiscard]] QCoro::Task<Json> getAiFacilityReportDetail(qint64 reportId, std::optional<QString> contextId,
                                                            std::optional<QString> objectId = std::nullopt) const;

 private:
  // Copied into each read when it starts.
  api::ApiService m_core;
};

}  // namespace veltro::monitoring
