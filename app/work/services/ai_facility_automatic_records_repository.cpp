/*
 * Checks the arguments of a listing or single-record read, sends the request and turns the reply
 * into typed records. Both reads are coroutines that follow the same path: number checks, then the
 * organization id, then a MonitoringApi call under the shared request scope. Argument errors are
 * thrown inside the coroutine, so a caller meets them when awaiting the task, not at the call.
 */
#include "work/services/ai_facility_automatic_records_repository.h"

#include "monitoring/models/monitoring_readers.h"
#include "monitoring/monitoring_api.h"
#include "work/services/work_log.h"

#include <QRegularExpression>

namespace veltro::work {

AutomaticRecordsArgumentError::AutomaticRecordsArgumentError(QString name, QString message, QString value)
    : std::invalid_argument(message.toStdString()),
      m_name(std::move(name)),
      m_message(std::move(message)),
      m_value(std::move(value)) {}

// Holding the scope by pointer lets the const read methods hand out a mutable RequestScope.
AiFacilityAutomaticRecordsRepository::AiFacilityAutomaticRecordsRepository(api::ApiService core)
    : m_core(std::move(core)), m_scope(std::make_unique<net::RequestScope>()) {}

AiFacilityAutomaticRecordsRepository::~AiFacilityAutomaticRecordsRepository() { m_scope->cancelAll(); }

QString AiFacilityAutomaticRecordsRepository::_organization(const QString &contextId) {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:org_(?:member|unit)|enterprise_management):[1-9][0-9]*$"));
  // Trimming comes first because the anchored pattern refuses surrounding spaces: " org_unit:12 "
  // gives "org_unit:12", while "org_unit:0" and "org_unit:012" throw. The exception carries the id
  // as it was passed in.
  const QString trimmed = contextId.trimmed();
  if (!pattern.match(trimmed).hasMatch()) {
    throw AutomaticRecordsArgumentError(QStringLiteral("contextId"), QStringLiteral("请选择单位身份"), contextId);
  }
  return trimmed;
}

AiFacilityAutomaticRecordPage AiFacilityAutomaticRecordsRepository::readPage(const Json &data) {
  const Json *reports = json::find(data, "reports");
  if (!reports || !reports->is_array()) throw monitoring::MonitoringFormatError(QStringLiteral("自动记录列表格式无效"));
  // The total must parse as a whole number or the whole reply is refused, yet its value is not
  // kept in the page.
  const Json *total = json::find(data, "total");
  if (!total || !json::parseWholeNumber(json::textOf(*total))) {
    throw monitoring::MonitoringFormatError(QStringLiteral("自动记录总数格式无效"));
  }
  AiFacilityAutomaticRecordPage page;
  // Counted before any record is read, so 20 elements with 2 refused give received 20, refused 2
  // and 18 reports.
  page.received = static_cast<int>(reports->size());
  for (const Json &item : *reports) {
    // The try sits inside the loop so that one bad element cannot end the reading of the rest.
    try {
      if (!item.is_object()) throw monitoring::MonitoringFormatError(QStringLiteral("不是生产设施自动记录"));
      page.reports.append(monitoring::AiFacilityAutomaticRecord::fromJson(item));
    } catch (const std::exception &error) {
      // Only the kind of refusal: the record itself may carry business data.
      ++page.refused;
      qCInfo(lcWork).noquote() << QStringLiteral("automatic record skipped: %1")
                                      .arg(QString::fromLatin1(dynamic_cast<const monitoring::MonitoringTypeError *>(&error)
                                                                   ? "type error"
                                                                   : "format error"));
    }
  }
  const Json *more = json::find(data, "has_more");
  // A missing or non-boolean flag counts as false, which ends paging instead of failing the page.
  page.hasMore = more && more->is_boolean() && more->get<bool>();
  return page;
}

QCoro::Task<AiFacilityAutomaticRecordPage> AiFacilityAutomaticRecordsRepository::list(
    QString contextId, std::optional<qint64> facilityId, int limit, std::optional<QString> objectId,
    int offset) const {
  if (limit < 1 || limit > 100 || offset < 0) {
    throw AutomaticRecordsArgumentError(QStringLiteral("limit"), QStringLiteral("自动记录分页参数无效"));
  }
  const QString organization = _organization(contextId);
  const monitoring::MonitoringApi api(m_core, *m_scope);
  const Json data = co_await api.getAiFacilityReports(organization, facilityId, limit, objectId, offset);
  co_return readPage(data);
}

QCoro::Task<monitoring::AiFacilityAutomaticRecord> AiFacilityAutomaticRecordsRepository::detail(
    QString contextId, qint64 id, std::optional<QString> objectId) const {
  if (id <= 0) throw AutomaticRecordsArgumentError(QStringLiteral("id"), QStringLiteral("运行记录编号无效"));
  const QString organization = _organization(contextId);
  const monitoring::MonitoringApi api(m_core, *m_scope);
  const Json data = co_await api.getAiFacilityReportDetail(id, organization, objectId);
  // Nothing is caught here, unlike in readPage: a record that fromJson refuses fails the task.
  co_return monitoring::AiFacilityAutomaticRecord::fromJson(data);
}

}  // namespace veltro::work
