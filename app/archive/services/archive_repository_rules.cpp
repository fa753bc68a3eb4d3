/*
 * Holds the pure steps around an archive request: building the search query, reading counts and
 * cursors from the answer, and checking ids and receipts. The repository calls the id checks
 * before it sends and the receipt check after the answer, so a bad id costs no request. Nothing
 * here keeps state. archivePageObject returns a copy, and pointers found in it are valid only
 * while that copy lives, which is why callers hold it in a local.
 */
#include "archive/services/archive_repository_rules.h"

#include "api/api_argument_error.h"
#include "api/api_exception.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltro::archive {

namespace {

// "0" and "-3" give no value, just like text that is not a whole number; the callers turn that
// into their own error.
std::optional<qint64> positiveId(const QString &text) {
  const std::optional<qint64> id = json::parseWholeNumber(text);
  if (!id || *id < 1) return std::nullopt;
  return id;
}

// Takes a null pointer, so the result of a lookup can be passed in directly. A text such as "5"
// gives no value.
std::optional<qint64> truncatedNumber(const Json *value) {
  if (!value || !value->is_number()) return std::nullopt;
  return json::integerValue(value);
}

// A JSON number equal to the id; a text with the same digits does not match.
bool sameNumber(const Json &value, qint64 id) {
  // For id 7 both 7 and 7.0 match, since a server may write the same number either way.
  if (value.is_number_integer()) return value.get<qint64>() == id;
  return value.is_number_float() && value.get<double>() == double(id);
}

}  // namespace

Json archivePageObject(const Json &answer) {
  const Json *data = json::firstNonNull(answer, {"data"});
  return json::objectOrEmpty(data ? *data : answer);
}

api::QueryParameters archiveSearchQuery(const QString &contextId, const QString &query,
                                        const std::optional<QString> &viewId, const std::optional<QString> &cursor,
                                        qint64 limit) {
  // "action" must stay the first entry: the repository reads the first value of the query to
  // decide whether the read goes through the cache. A limit of 0 becomes 1 and 500 becomes 100.
  api::QueryParameters parameters{{QStringLiteral("action"), QStringLiteral("archive_search")},
                                  {QStringLiteral("contextId"), contextId.trimmed()},
                                  {QStringLiteral("limit"), QString::number(std::clamp<qint64>(limit, 1, 100))}};
  if (const QString q = query.trimmed(); !q.isEmpty()) parameters.append({QStringLiteral("q"), q});
  const QString view = viewId.value_or(QString()).trimmed();
  // Only the part after the last colon is sent: "a:b:12" gives 12, "12" has no colon and stays
  // whole, and "a:" leaves nothing, so no viewId is added.
  if (const QString last = view.mid(view.lastIndexOf(u':') + 1); !last.isEmpty())
    parameters.append({QStringLiteral("viewId"), last});
  if (const QString next = cursor.value_or(QString()).trimmed(); !next.isEmpty()) {
    parameters.append({QStringLiteral("cursor"), next});
    // A cursor "50" is sent as cursor=50 and offset=50, which fits the numeric cursors
    // archiveSearchPage makes.
    if (const std::optional<qint64> offset = json::parseWholeNumber(next); offset && *offset >= 0)
      parameters.append({QStringLiteral("offset"), QString::number(*offset)});
  }
  return parameters;
}

ArchiveSearchPage archiveSearchPage(const Json &answer) {
  ArchiveSearchPage page = ArchiveSearchPage::fromJson(answer);
  // An empty page gets no cursor: offset plus zero items would ask for the same page again.
  if (!page.hasMore || page.nextCursor || page.items.isEmpty()) return page;
  // The temporary page object lives to the end of this statement, long enough for the number to be
  // copied out; a pointer kept from it would dangle.
  const std::optional<qint64> offset = truncatedNumber(json::find(archivePageObject(answer), "offset"));
  // An offset near the top of the range cannot be followed by a next page.
  if (!offset || *offset < 0 || *offset > std::numeric_limits<qint64>::max() - page.items.size()) return page;
  // Offset 50 with 50 items gives the cursor "100".
  page.nextCursor = QString::number(*offset + page.items.size());
  return page;
}

std::optional<qint64> archiveOpenIssueCount(const Json &answer) {
  const Json page = archivePageObject(answer);
  const Json *overview = json::find(page, "overview");
  const Json &holder = overview ? *overview : page;
  const Json *summary = json::find(holder, "summary");
  // A count that is not a number is ignored rather than failing the whole overview.
  return truncatedNumber(summary ? json::find(*summary, "openIssues") : nullptr);
}

qint64 archiveIssueIdOf(const QString &issueId) {
  const std::optional<qint64> id = positiveId(issueId);
  if (!id) throw api::ArgumentError(QStringLiteral("issueId"), QStringLiteral("资料问题编号无效"));
  return *id;
}

qint64 archiveRepairIssueIdOf(const QString &issueId, qint64 fileId) {
  const std::optional<qint64> id = positiveId(issueId);
  // A file id below 1 is reported with the same argument name and text as a bad issue id.
  if (!id || fileId < 1) throw api::ArgumentError(QStringLiteral("issueId"), QStringLiteral("内容指纹问题编号无效"));
  return *id;
}

// "success" is read from the answer itself, the issue from its page object. An absent "success" is
// accepted; only an explicit false refuses. For issue 12, "resolve" and request "r1", the issue
// must carry the number 12, "resolved" and "r1".
void checkArchiveIssueReceipt(const Json &answer, qint64 issueId, const QString &decision, const QString &requestId) {
  const Json *success = json::find(answer, "success");
  const Json page = archivePageObject(answer);
  const Json *issue = json::find(page, "issue");
  const Json *receivedId = issue ? json::find(*issue, "issueId") : nullptr;
  const Json *status = issue ? json::find(*issue, "status") : nullptr;
  const Json *receivedRequest = issue ? json::find(*issue, "requestId") : nullptr;
  // Every decision other than "resolve" expects "dismissed".
  const QString expectedStatus = decision == u"resolve" ? QStringLiteral("resolved") : QStringLiteral("dismissed");
  const bool confirmed = !(success && success->is_boolean() && !success->get<bool>()) && receivedId &&
                         sameNumber(*receivedId, issueId) && status &&
                         status->is_string() && json::qstr(status->get<std::string>()) == expectedStatus &&
                         receivedRequest && receivedRequest->is_string() &&
                         json::qstr(receivedRequest->get<std::string>()) == requestId;
  if (!confirmed) throw api::ApiException(QStringLiteral("未收到有效处理回执，请刷新后核对"), 502);
}

}  // namespace veltro::archive
