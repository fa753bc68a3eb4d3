#pragma once
// The external authorization records as the API client returns them: the grants by which an enterprise
// lets an outside party see part of its data, with their subject, scope, scope review state and status
// history. Read-only: the client never writes these records.
//
// Every field comes from the first key of its list that the object holds, even when that key holds null
// or a value of another kind; texts are trimmed and never null.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltro::eia {

// "草稿", "生效中", … for the six statuses (trimmed, any case); another value as itself; blank "未知状态".
[[nodiscard]] QString externalAuthorizationStatusLabel(const QString &status);
// The first 10 characters of a time stamp; the text itself when shorter; `emptyLabel` when blank.
[[nodiscard]] QString externalAuthorizationShortDate(const QString &text, const QString &emptyLabel = QStringLiteral("-"));

class ExternalAuthorizationSubject {
 public:
  [[nodiscard]] static ExternalAuthorizationSubject fromJson(const Json &map);

  [[nodiscard]] const QString &subjectType() const { return m_subjectType; }
  [[nodiscard]] const QString &subjectName() const { return m_subjectName; }
  [[nodiscard]] const QString &contactName() const { return m_contactName; }
  [[nodiscard]] const QString &contactPhone() const { return m_contactPhone; }
  [[nodiscard]] const QString &contactEmail() const { return m_contactEmail; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  // "企业", "个人", "机构", "其他"; another value as itself; blank "外部主体".
  [[nodiscard]] QString subjectTypeLabel() const;
  // The contact's name, phone and mail, blanks left out, joined with " · ".
  [[nodiscard]] QString contactSummary() const;

 private:
  QString m_subjectType;
  QString m_subjectName;
  QString m_contactName;
  QString m_contactPhone;
  QString m_contactEmail;
  Json m_raw = Json::object();
};

class ExternalAuthorizationStatusLog {
 public:
  [[nodiscard]] static ExternalAuthorizationStatusLog fromJson(const Json &map);

  [[nodiscard]] qint64 id() const { return m_id; }
  [[nodiscard]] const QString &fromStatus() const { return m_fromStatus; }
  [[nodiscard]] const QString &toStatus() const { return m_toStatus; }
  [[nodiscard]] const QString &fromLabel() const { return m_fromLabel; }
  [[nodiscard]] const QString &toLabel() const { return m_toLabel; }
  [[nodiscard]] const QString &reason() const { return m_reason; }
  [[nodiscard]] const QString &createdAt() const { return m_createdAt; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  // An id above 0, or a status, reason or time; labels alone do not make a log.
  [[nodiscard]] bool hasContent() const;
  [[nodiscard]] QString fromDisplay() const;
  [[nodiscard]] QString toDisplay() const;

 private:
  qint64 m_id = 0;
  QString m_fromStatus;
  QString m_toStatus;
  QString m_fromLabel;
  QString m_toLabel;
  QString m_reason;
  QString m_createdAt;
  Json m_raw = Json::object();
};

// The review state of the material categories a scope covers, read from the readiness object (on the
// authorization, else on its scope) and its manual review contract.
class ExternalAuthorizationScopeRisk {
 public:
  [[nodiscard]] static ExternalAuthorizationScopeRisk fromJson(const Json &authorizationMap, const Json &scopeMap);

  [[nodiscard]] const QString &riskLevel() const { return m_riskLevel; }
  [[nodiscard]] const QString &readOnlyScopeSummary() const { return m_readOnlyScopeSummary; }
  [[nodiscard]] const QStringList &mappedFields() const { return m_mappedFields; }
  [[nodiscard]] const QStringList &unmappedCategoryCodes() const { return m_unmappedCategoryCodes; }
  [[nodiscard]] const QString &manualReviewStatus() const { return m_manualReviewStatus; }
  [[nodiscard]] qint64 reviewItemCount() const { return m_reviewItemCount; }
  [[nodiscard]] const QString &nextAction() const { return m_nextAction; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  [[nodiscard]] bool needsManualReview() const;
  [[nodiscard]] bool hasBroadScopeRisk() const;
  [[nodiscard]] bool hasContent() const;

 private:
  QString m_riskLevel;
  QString m_readOnlyScopeSummary;
  QStringList m_mappedFields;
  QStringList m_unmappedCategoryCodes;
  QString m_manualReviewStatus;
  qint64 m_reviewItemCount = 0;
  QString m_nextAction;
  Json m_raw = Json::object();
};

class ExternalAuthorization {
 public:
  // Reads one authorization; its own status logs, or `statusLogsFallback` when it has none. Never
  // fails.
  [[nodiscard]] static ExternalAuthorization fromJson(const Json &map, const Json &statusLogsFallback = Json::array());

  [[nodiscard]] qint64 id() const { return m_id; }
  [[nodiscard]] const QString &authorizationNo() const { return m_authorizationNo; }
  [[nodiscard]] const QString &title() const { return m_title; }
  [[nodiscard]] const QString &status() const { return m_status; }
  [[nodiscard]] const QString &statusLabel() const { return m_statusLabel; }
  [[nodiscard]] const QString &scopeSummary() const { return m_scopeSummary; }
  [[nodiscard]] const QString &effectiveAt() const { return m_effectiveAt; }
  [[nodiscard]] const QString &expiresAt() const { return m_expiresAt; }
  [[nodiscard]] const QString &statusChangedAt() const { return m_statusChangedAt; }
  [[nodiscard]] const QString &statusReason() const { return m_statusReason; }
  [[nodiscard]] const ExternalAuthorizationSubject &subject() const { return m_subject; }
  [[nodiscard]] const Json &scope() const { return m_scope; }
  [[nodiscard]] const ExternalAuthorizationScopeRisk &scopeRisk() const { return m_scopeRisk; }
  [[nodiscard]] const QList<ExternalAuthorizationStatusLog> &statusLogs() const { return m_statusLogs; }
  [[nodiscard]] const QString &updatedAt() const { return m_updatedAt; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  // An id above 0, or a title, number or subject name that is not blank.
  [[nodiscard]] bool hasContent() const;
  [[nodiscard]] bool isActive() const;
  // The expiry lies before `nowUtc`; a zone-free expiry is UTC+8 wall time; empty or unreadable never
  // expires.
  [[nodiscard]] bool isExpired(const QDateTime &nowUtc = QDateTime::currentDateTimeUtc()) const;
  [[nodiscard]] bool isActiveButExpired(const QDateTime &nowUtc = QDateTime::currentDateTimeUtc()) const;
  // The first risk that holds, empty for an active grant without one.
  [[nodiscard]] QString appRiskTitle(const QDateTime &nowUtc = QDateTime::currentDateTimeUtc()) const;
  [[nodiscard]] bool hasAppRisk(const QDateTime &nowUtc = QDateTime::currentDateTimeUtc()) const;
  [[nodiscard]] QString displayTitle() const;
  [[nodiscard]] QString displayStatusLabel() const;
  [[nodiscard]] QString scopeSummaryLabel() const;
  [[nodiscard]] QString effectiveDateLabel() const;
  [[nodiscard]] QString expiresDateLabel() const;
  [[nodiscard]] QString updatedDateLabel() const;
  [[nodiscard]] QStringList scopeResourceIds() const;
  [[nodiscard]] QStringList scopeCategoryCodes() const;
  [[nodiscard]] QStringList scopeResourceTypes() const;

  // Same record read from the same objects (list models compare rows by this).
  [[nodiscard]] bool operator==(const ExternalAuthorization &other) const;

 private:
  qint64 m_id = 0;
  QString m_authorizationNo;
  QString m_title;
  QString m_status;
  QString m_statusLabel;
  QString m_scopeSummary;
  QString m_effectiveAt;
  QString m_expiresAt;
  QString m_statusChangedAt;
  QString m_statusReason;
  ExternalAuthorizationSubject m_subject;
  Json m_scope = Json::object();
  ExternalAuthorizationScopeRisk m_scopeRisk;
  QList<ExternalAuthorizationStatusLog> m_statusLogs;
  QString m_updatedAt;
  Json m_raw = Json::object();
};

struct ExternalAuthorizationListResponse {
  QList<ExternalAuthorization> items;
  Json raw = Json::object();

  // The authorizations of the list under the first present of "items" or "rows", object items only,
  // those without content left out, in the answer's order. Never fails.
  [[nodiscard]] static ExternalAuthorizationListResponse fromJson(const Json &data);
};

struct ExternalAuthorizationDetailResponse {
  ExternalAuthorization authorization;
  QString scopeSummary;
  Json raw = Json::object();

  // The authorization under the first present of "authorization", "item" or "detail"; the answer's own
  // status logs serve when the authorization carries none; the answer's scope summary, else the
  // authorization's. Never fails.
  [[nodiscard]] static ExternalAuthorizationDetailResponse fromJson(const Json &data);
};

}  // namespace veltro::eia
