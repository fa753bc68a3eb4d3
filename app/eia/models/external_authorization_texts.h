#pragma once
// The texts the external authorizations workspace shows for its records and failures: the filter that
// keeps server texts meant for people, the risk notices, the failure texts and the status filters.
// UI-free, so the page and its state share one rule.

#include "eia/models/external_authorization.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace veltro::api {
class ApiException;
}

namespace veltro::eia {

// One status filter chip: the short label shown and the status sent (empty for all).
struct ExternalAuthorizationStatusFilter {
  QString label;
  QString value;
};
// "全部", "生效中", "草稿", "暂停", "撤销", "过期", "取消", in that order.
[[nodiscard]] const QList<ExternalAuthorizationStatusFilter> &externalAuthorizationStatusFilters();

// The trimmed text when it is Chinese prose without technical words or links; std::nullopt otherwise.
[[nodiscard]] std::optional<QString> safeExternalAuthorizationText(const QString &text);
// The text trimmed, "-" when empty, at most 19 characters (a time stamp to the second).
[[nodiscard]] QString externalAuthorizationShortText(const QString &text);

enum class ExternalAuthorizationRiskSeverity { Medium, High };
struct ExternalAuthorizationRiskNotice {
  QString title;
  QString message;
  ExternalAuthorizationRiskSeverity severity = ExternalAuthorizationRiskSeverity::Medium;
};
// The notice of the first risk that holds (the model's order); none for a record without risk.
[[nodiscard]] std::optional<ExternalAuthorizationRiskNotice> externalAuthorizationRiskNotice(
    const ExternalAuthorization &authorization, const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());

// Outside an external authorization context the items unchanged; inside one only the current
// authorization, nothing when its id is unknown.
[[nodiscard]] QList<ExternalAuthorization> visibleExternalAuthorizationsForContext(
    const QList<ExternalAuthorization> &items, std::optional<qint64> currentAuthorizationId,
    bool inExternalAuthorizationContext);

// The title and message of a failed list load; `error` null for a failure that is no ApiException.
[[nodiscard]] QString externalAuthorizationLoadErrorTitle(const api::ApiException *error);
[[nodiscard]] QString externalAuthorizationLoadErrorMessage(const api::ApiException *error);
// The transient message of a failed detail opening or draft submission; `error` as above.
[[nodiscard]] QString externalAuthorizationActionErrorText(const api::ApiException *error, bool draft);
// The debug line of a failed request: status, key, phase, diagnostic id and message.
[[nodiscard]] QString externalAuthorizationApiErrorLogLine(const QString &action, const api::ApiException &error);

}  // namespace veltro::eia
