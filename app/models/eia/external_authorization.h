#pragma once
// The external authorization replies as the API client returns them: the list and the detail of
// the grants by which an enterprise lets an outside party see part of its data.
//
// Placeholder: the external authorization workspace replaces ExternalAuthorization with the full
// record (subject, scope, scope risk, labels); the readers keep the same entry points.

#include "foundation/json/json.h"

#include <QList>
#include <QString>

namespace veltro::eia {

class ExternalAuthorization {
 public:
  // Reads one authorization; its own status logs, or `statusLogsFallback` when it has none. Never
  // fails.
  [[nodiscard]] static ExternalAuthorization fromJson(const Json &map, const Json &statusLogsFallback = Json::array());

  [[nodiscard]] qint64 id() const { return m_id; }
  [[nodiscard]] const QString &authorizationNo() const { return m_authorizationNo; }
  [[nodiscard]] const QString &title() const { return m_title; }
  [[nodiscard]] const QString &status() const { return m_status; }
  [[nodiscard]] const QString &scopeSummary() const { return m_scopeSummary; }
  [[nodiscard]] const QString &subjectName() const { return m_subjectName; }
  [[nodiscard]] const QList<Json> &statusLogs() const { return m_statusLogs; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  // An id above 0, or a title, number or subject name that is not blank.
  [[nodiscard]] bool hasContent() const;

 private:
  qint64 m_id = 0;
  QString m_authorizationNo;
  QString m_title;
  QString m_status;
  QString m_scopeSummary;
  QString m_subjectName;
  QList<Json> m_statusLogs;
  Json m_raw = Json::object();
};

struct ExternalAuthorizationListResponse {
  QList<ExternalAuthorization> items;
  Json raw = Json::object();

  // The authorizations under the first of "items" or "rows" that is a list, object items only,
  // those without content left out. Never fails.
  [[nodiscard]] static ExternalAuthorizationListResponse fromJson(const Json &data);
};

struct ExternalAuthorizationDetailResponse {
  ExternalAuthorization authorization;
  QString scopeSummary;
  Json raw = Json::object();

  // The authorization under the first of "authorization", "item" or "detail" that is an object; the
  // reply's own status logs serve when the authorization carries none; the scope summary of the reply, else
  // the authorization's. Never fails.
  [[nodiscard]] static ExternalAuthorizationDetailResponse fromJson(const Json &data);
};

}  // namespace veltro::eia
