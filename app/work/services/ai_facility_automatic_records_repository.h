#pragma once
// Read access to the automatic running records of an organization's production facilities: one
// page of a listing, or one record. No cache and no state beyond the client core and the request
// scope, so every read asks the server afresh.
//
// A record the reader refuses does not fail its page: it is dropped (its type logged) and counted,
// so the records past it still show and paging advances by what the server sent.

#include "monitoring/models/ai_facility_automatic_record.h"
#include "api/api_service.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace veltro::work {

// An argument refused before anything is sent ("请选择单位身份", "自动记录分页参数无效").
class AutomaticRecordsArgumentError : public std::invalid_argument {
 public:
  AutomaticRecordsArgumentError(QString name, QString message, QString value = {});
  [[nodiscard]] const QString &name() const { return m_name; }
  [[nodiscard]] const QString &message() const { return m_message; }
  [[nodiscard]] const QString &value() const { return m_value; }

 private:
  QString m_name;
  QString m_message;
  QString m_value;
};

struct AiFacilityAutomaticRecordPage {
  QList<monitoring::AiFacilityAutomaticRecord> reports;
  bool hasMore = false;
  // Elements of "reports" the server sent, readable or not: the next page starts past them.
  int received = 0;
  // Elements that were not readable records and so are not in `reports`.
  int refused = 0;
};

class AiFacilityAutomaticRecordsRepository {
 public:
  // Requests go out with `core` and end when the repository goes away.
  explicit AiFacilityAutomaticRecordsRepository(api::ApiService core);
  ~AiFacilityAutomaticRecordsRepository();
  AiFacilityAutomaticRecordsRepository(const AiFacilityAutomaticRecordsRepository &) = delete;
  AiFacilityAutomaticRecordsRepository &operator=(const AiFacilityAutomaticRecordsRepository &) = delete;

  // `limit` in 1..100, `offset` 0 or more; a facility id of 0 or less lists every facility.
  [[nodiscard]] QCoro::Task<AiFacilityAutomaticRecordPage> list(QString contextId, std::optional<qint64> facilityId,
                                                                int limit, std::optional<QString> objectId,
                                                                int offset) const;
  [[nodiscard]] QCoro::Task<monitoring::AiFacilityAutomaticRecord> detail(QString contextId, qint64 id,
                                                                          std::optional<QString> objectId) const;

  // The trimmed id of an organization context (org_member, org_unit or enterprise_management with a
  // positive number); throws AutomaticRecordsArgumentError "请选择单位身份" for anything else.
  [[nodiscard]] static QString _organization(const QString &contextId);
  // The page of a listing's reply data; throws for a reply of the wrong shape.
  [[nodiscard]] static AiFacilityAutomaticRecordPage readPage(const Json &data);

 private:
  api::ApiService m_core;
  std::unique_ptr<net::RequestScope> m_scope;
};

}  // namespace veltro::work
