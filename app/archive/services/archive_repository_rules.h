#pragma once
// The request and answer rules of the archive repository that need no connection: the search
// query, the completion of a search page's cursor, the open-issue count and the checks of the
// issue operations (ids before sending, the receipt after).

#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "api/api_service.h"

#include <QString>
#include <optional>

namespace veltro::archive {

// "data" when present and not null, else the answer itself, as an object (empty for anything else).
[[nodiscard]] Json archivePageObject(const Json &answer);

// "action", "contextId", "limit" (1 to 100), then "q", "viewId", "cursor" and "offset" when given.
[[nodiscard]] api::QueryParameters archiveSearchQuery(const QString &contextId, const QString &query,
                                                      const std::optional<QString> &viewId,
                                                      const std::optional<QString> &cursor, qint64 limit);

// The page as read; a page with more but no cursor gets one from a numeric "offset" plus its items.
[[nodiscard]] ArchiveSearchPage archiveSearchPage(const Json &answer);

// "summary"."openIssues" of the overview (else of the page object): a number truncated; no value
// when absent or not a number.
[[nodiscard]] std::optional<qint64> archiveOpenIssueCount(const Json &answer);

// The issue id of updateIssue: an integer of 1 or more, else ArgumentError "issueId" "资料问题编号无效".
[[nodiscard]] qint64 archiveIssueIdOf(const QString &issueId);
// The ids of repairIntegrity: both 1 or more, else ArgumentError "内容指纹问题编号无效".
[[nodiscard]] qint64 archiveRepairIssueIdOf(const QString &issueId, qint64 fileId);
// Throws ApiException "未收到有效处理回执，请刷新后核对" (502) unless the answer confirms this decision.
void checkArchiveIssueReceipt(const Json &answer, qint64 issueId, const QString &decision, const QString &requestId);

}  // namespace veltro::archive
