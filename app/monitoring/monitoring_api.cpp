// Device, HJ 212, map and facility reads.

#include "monitoring/monitoring_api.h"

#include "foundation/config/build_config.h"
#include "api/api_endpoint_support.h"

namespace veltro::monitoring {

using api::ApiException;
using api::ApiService;
using api::QueryParameters;
namespace fileapi = api::fileapi;

using namespace std::chrono_literals;

namespace {

using fileapi::addTrimmed;

// Says how a timeout leaves readDeviceData: PassOn keeps the HttpError, RequestTimeout turns it
// into an ApiException with code 408.
enum class TimeoutRule { PassOn, RequestTimeout };

QUrl serviceUrl(QStringView fileName, const QueryParameters &query) {
  return ApiService::withQuery(ApiService::endpointUrl(fileName), query);
}

// The shared path of all reads here: a GET whose reply data must pass requireObject. The
// parameters are taken by value because the coroutine outlives the call that starts it, and
// references to the caller's temporaries would dangle.
QCoro::Task<Json> readDeviceData(ApiService api, QUrl url, net::HttpHeaders headers, std::chrono::milliseconds timeout,
                                 TimeoutRule timeoutRule) {
  // The await has to sit inside the try; returning the inner task unawaited would let its
  // HttpError escape the handler below.
  try {
    co_return fileapi::requireObject(co_await fileapi::fetchData(api, "GET", std::move(url), std::move(headers),
                                                                 nullptr, timeout));
  } catch (const net::HttpError &error) {
    if (timeoutRule == TimeoutRule::RequestTimeout && error.kind() == net::HttpFailure::Timeout) {
      throw ApiException(QStringLiteral("请求超时"), 408);
    }
    // Other transport failures, and timeouts under PassOn, go on with their original type and
    // details.
    throw;
  }
}

// Adds one more layer over readDeviceData so that transport and standard exceptions reach the
// caller as an ApiException with a readable text. The handlers only record the text; the throw
// comes after them.
QCoro::Task<Json> readHj212Dashboard(ApiService api, QUrl url) {
  std::optional<QString> failureText;
  try {
    co_return co_await readDeviceData(api, std::move(url), api._getHeaders(), 20s, TimeoutRule::RequestTimeout);
  } catch (const ApiException &) {
    // This clause comes first so that the 408 timeout, or another ApiException, keeps its own text
    // and code instead of being wrapped with code 0.
    throw;
  } catch (const net::HttpError &error) {
    failureText = error.typeName() + QStringLiteral(": ") + error.message();
  } catch (const std::exception &error) {
    failureText = QString::fromUtf8(error.what());
  }
  // Control gets here only from a handler that has set failureText, because success returns and
  // ApiException is rethrown, so the dereference always has a value.
  throw ApiException(QStringLiteral("获取 212 设备数据失败: ") + *failureText, 0);
}

}  // namespace

// The stored core is the one bound to the owner's scope, and every read below starts from it.
MonitoringApi::MonitoringApi(ApiService core, net::RequestScope &scope) : m_core(core.withScope(&scope)) {}

QUrl MonitoringApi::buildAiDevicesUrl(const std::optional<QString> &contextId) {
  return serviceUrl(u"get_ai_devices.php", ApiService::buildIdentityContextQueryParameters(contextId));
}

// Both ids are trimmed and put in the list even when that leaves them empty. The identity
// parameters come last.
QUrl MonitoringApi::buildAiDeviceDetailsUrl(const QString &machineId, const QString &sensorId, bool withSeries,
                                            const std::optional<QString> &contextId) {
  QueryParameters query{{QStringLiteral("machine_id"), machineId.trimmed()},
                        {QStringLiteral("sensor_id"), sensorId.trimmed()}};
  // The flag is sent only when series are wanted; otherwise the key is left out rather than sent
  // as 0.
  if (withSeries) query.append({QStringLiteral("get_s"), QStringLiteral("1")});
  query.append(ApiService::buildIdentityContextQueryParameters(contextId));
  return serviceUrl(u"get_ai_device_details.php", query);
}

// The station and metric go through addTrimmed, while the model is always added in its wire form.
QUrl MonitoringApi::buildHj212DeviceDashboardUrl(const std::optional<QString> &contextId, const QString &mn,
                                                 Hj212ModelType model, const std::optional<QString> &metricCode) {
  QueryParameters query;
  addTrimmed(query, QStringLiteral("mn"), mn);
  addTrimmed(query, QStringLiteral("metric_code"), metricCode);
  query.append({QStringLiteral("model"), model.wireValue()});
  query.append(ApiService::buildIdentityContextQueryParameters(contextId));
  return serviceUrl(u"hj212_device_dashboard.php", query);
}

// Map endpoints are joined to the configured API base directly, unlike the other reads, which
// resolve a bare file name through endpointUrl.
QUrl MonitoringApi::_buildAiDeviceMapUrl(const QString &path, const QueryParameters &query) {
  // Gives the path exactly one added slash when it has none: "a.php" becomes "/a.php", and
  // "/a.php" stays as it is.
  const QString normalized = path.startsWith(u'/') ? path : QString(u'/' + path);
  return ApiService::withQuery(QUrl(BuildConfig::apiBase() + normalized), query);
}

QUrl MonitoringApi::buildAiDeviceMapGeofencesUrl(const std::optional<QString> &contextId) {
  QueryParameters query{{QStringLiteral("enabled_only"), QStringLiteral("1")}};
  query.append(ApiService::buildIdentityContextQueryParameters(contextId));
  return _buildAiDeviceMapUrl(QStringLiteral("/ai_device_map_geofences.php"), query);
}

// The heatmap and the points both ask for GCJ-02, so positions from these two reads are requested
// in the same system.
QUrl MonitoringApi::buildAiDeviceMapHeatmapUrl(const std::optional<QString> &contextId) {
  QueryParameters query{{QStringLiteral("coord_system"), QStringLiteral("GCJ-02")}};
  query.append(ApiService::buildIdentityContextQueryParameters(contextId));
  return _buildAiDeviceMapUrl(QStringLiteral("/ai_device_map_heatmap.php"), query);
}

// Offline devices are asked for explicitly, so the caller has to tell them apart from online ones
// in the reply.
QUrl MonitoringApi::buildAiDeviceMapPointsUrl(const std::optional<QString> &contextId) {
  QueryParameters query{{QStringLiteral("include_offline"), QStringLiteral("1")},
                        {QStringLiteral("coord_system"), QStringLiteral("GCJ-02")}};
  query.append(ApiService::buildIdentityContextQueryParameters(contextId));
  return _buildAiDeviceMapUrl(QStringLiteral("/ai_device_map_points.php"), query);
}

// Unlike the series flag of the device details, include_details is always sent, as 1 or 0. The
// facility id is added after the identity parameters.
QUrl MonitoringApi::buildAiFacilityDashboardUrl(bool includeDetails, const std::optional<QString> &contextId,
                                                const std::optional<QString> &facilityPublicId) {
  QueryParameters query{{QStringLiteral("include_details"), includeDetails ? QStringLiteral("1") : QStringLiteral("0")},
                        {QStringLiteral("score_contract"), QStringLiteral("2")}};
  query.append(ApiService::buildIdentityContextQueryParameters(contextId));
  addTrimmed(query, QStringLiteral("facility_public_id"), facilityPublicId);
  return serviceUrl(u"get_ai_facility_dashboard.php", query);
}

// A plain function, not a coroutine: the URL and headers are built during the call and handed over
// by value with a copy of the core, so the running read keeps no reference to this object or to
// the arguments. The other get methods work the same way.
QCoro::Task<Json> MonitoringApi::getAiDevices(std::optional<QString> contextId) const {
  return readDeviceData(m_core, buildAiDevicesUrl(contextId), m_core._getHeaders(), 20s, TimeoutRule::PassOn);
}

// Has the longest limit of the reads here, 30 seconds, whether or not the series are requested.
QCoro::Task<Json> MonitoringApi::getAiDeviceDetails(QString machineId, QString sensorId, bool withSeries,
                                                    std::optional<QString> contextId) const {
  return readDeviceData(m_core, buildAiDeviceDetailsUrl(machineId, sensorId, withSeries, contextId),
                        m_core._getHeaders(), 30s, TimeoutRule::PassOn);
}

// Goes through readHj212Dashboard, so a caller sees ApiException where the other device reads may
// give an HttpError.
QCoro::Task<Json> MonitoringApi::getHj212DeviceDashboard(std::optional<QString> contextId, QString mn,
                                                         Hj212ModelType model, std::optional<QString> metricCode) const {
  return readHj212Dashboard(m_core, buildHj212DeviceDashboardUrl(contextId, mn, model, metricCode));
}

// The only read here that takes no identity context as an argument; its URL has no query
// parameters of its own and its limit is 15 seconds.
QCoro::Task<Json> MonitoringApi::getAiDeviceMapConfig() const {
  return readDeviceData(m_core, _buildAiDeviceMapUrl(QStringLiteral("/ai_device_map_config.php"), {}),
                        m_core._getHeaders(), 15s, TimeoutRule::RequestTimeout);
}

// Like the other map reads, this one reports a timeout as ApiException 408, so map callers can
// handle it by code.
QCoro::Task<Json> MonitoringApi::getAiDeviceMapGeofences(std::optional<QString> contextId) const {
  return readDeviceData(m_core, buildAiDeviceMapGeofencesUrl(contextId), m_core._getHeaders(), 20s,
                        TimeoutRule::RequestTimeout);
}

QCoro::Task<Json> MonitoringApi::getAiDeviceMapHeatmap(std::optional<QString> contextId) const {
  return readDeviceData(m_core, buildAiDeviceMapHeatmapUrl(contextId), m_core._getHeaders(), 20s,
                        TimeoutRule::RequestTimeout);
}

QCoro::Task<Json> MonitoringApi::getAiDeviceMapPoints(std::optional<QString> contextId) const {
  return readDeviceData(m_core, buildAiDeviceMapPointsUrl(contextId), m_core._getHeaders(), 20s,
                        TimeoutRule::RequestTimeout);
}

// A timeout stays an HttpError here and in the two report reads, unlike in the map reads.
QCoro::Task<Json> MonitoringApi::getAiFacilityDashboard(bool includeDetails, std::optional<QString> contextId,
                                                        std::optional<QString> facilityPublicId) const {
  return readDeviceData(m_core, buildAiFacilityDashboardUrl(includeDetails, contextId, facilityPublicId),
                        m_core._getHeaders(), 20s, TimeoutRule::PassOn);
}

// The identity context travels in the headers here, not in the query as in the device and map
// reads. The limit and offset are sent as given.
QCoro::Task<Json> MonitoringApi::getAiFacilityReports(std::optional<QString> contextId, std::optional<qint64> facilityId,
                                                      int limit, std::optional<QString> objectId, int offset) const {
  QueryParameters query{{QStringLiteral("limit"), QString::number(limit)},
                        {QStringLiteral("offset"), QString::number(offset)},
                        {QStringLiteral("auto_generate"), QStringLiteral("0")}};
  // Zero and negative ids count as no filter: 7 is sent as facility_id=7, while 0 and -1 leave the
  // key out.
  if (facilityId && *facilityId > 0) query.append({QStringLiteral("facility_id"), QString::number(*facilityId)});
  query.append({QStringLiteral("record_source"), QStringLiteral("automatic")});
  // Sent untrimmed whenever the optional holds a value, even an empty one.
  if (objectId) query.append({QStringLiteral("objectId"), *objectId});
  return readDeviceData(m_core, serviceUrl(u"get_ai_facility_reports.php", query),
                        m_core._headersWithOptionalIdentityContext(contextId), 25s, TimeoutRule::PassOn);
}

// Follows the list read in passing the identity context by header and objectId only when it is
// set.
QCoro::Task<Json> MonitoringApi::getAiFacilityReportDetail(qint64 reportId, std::optional<QString> contextId,
                                                           std::optional<QString> objectId) const {
  QueryParameters query{{QStringLiteral("id"), QString::number(reportId)}};
  if (objectId) query.append({QStringLiteral("objectId"), *objectId});
  return readDeviceData(m_core, serviceUrl(u"get_ai_facility_report_detail.php", query),
                        m_core._headersWithOptionalIdentityContext(contextId), 20s, TimeoutRule::PassOn);
}

}  // namespace veltro::monitoring
