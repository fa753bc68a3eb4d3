// The environmental archive endpoints: one file-space endpoint, the operation named by "action".

#include "archive/services/archive_api.h"

#include "api/api_endpoint_support.h"
#include "files/services/files_api.h"

#include <algorithm>
#include <functional>

namespace veltro::archive {

using namespace std::chrono_literals;

using api::ApiService;
using api::QueryParameters;
namespace fileapi = api::fileapi;

namespace {

using fileapi::addTrimmed;

// Shared path of the archive reads below: check the context id, build the query from the checked
// id, then send one GET. buildQuery is called only once a usable id is known, so no query is built
// for an absent or blank one. The parameters are taken by value because they must live in the
// coroutine's frame across the wait.
QCoro::Task<Json> getArchiveData(ApiService api, std::optional<QString> contextId,
                                 std::function<QueryParameters(const QString &)> buildQuery) {
  const QString context = files::FilesApi::requireFileIdentityContextId(contextId);
  // The checked context goes into both the query and the headers, so the two always name the same
  // context.
  const QUrl url = ApiService::withQuery(api._fileEndpointUri(QStringLiteral("/file_spaces.php")), buildQuery(context));
  co_return co_await fileapi::fetchObject(api, "GET", url, api._headersWithOptionalIdentityContext(context), nullptr,
                                          20s);
}

// A scope of four or more ":"-fragments names one object by its last fragment: "entityId" when its first
// fragment is "entity" (any case), else "viewId". A shorter scope is a view id of its own and goes
// whole, colons included; an empty scope, or an empty last fragment, sends neither.
void addWorkspaceView(QueryParameters &query, const std::optional<QString> &viewKey) {
  const QString key = fileapi::trimmed(viewKey);
  if (key.isEmpty()) return;
  const QStringList parts = key.split(u':');
  // "entity:a:b:42" has four parts and sends entityId=42; "list:a:b:42" sends viewId=42; "list:42"
  // has only two parts and goes out whole as viewId=list:42; "list:a:b:" ends in an empty part and
  // sends nothing.
  if (parts.size() < 4) {
    query.append({QStringLiteral("viewId"), key});
    return;
  }
  if (parts.last().isEmpty()) return;
  const bool entity = parts.first().compare(u"entity", Qt::CaseInsensitive) == 0;
  query.append({entity ? QStringLiteral("entityId") : QStringLiteral("viewId"), parts.last()});
}

}  // namespace

ArchiveApi::ArchiveApi(ApiService core, net::RequestScope &scope) : m_core(core.withScope(&scope)) {}

QCoro::Task<Json> ArchiveApi::getEnvironmentalArchiveOverview(std::optional<QString> contextId) const {
  return getArchiveData(m_core, std::move(contextId), [](const QString &context) {
    return QueryParameters{{QStringLiteral("action"), QStringLiteral("archive_overview")},
                           {QStringLiteral("contextId"), context}};
  });
}

QCoro::Task<Json> ArchiveApi::searchEnvironmentalArchive(std::optional<QString> contextId,
                                                         EnvironmentalArchiveSearch search) const {
  // The lambda owns a copy of the search: this function is not a coroutine, so its parameters end
  // as soon as it has returned the task.
  return getArchiveData(m_core, std::move(contextId), [search](const QString &context) {
    // The page size is fixed at 50. The offset is held between 0 and 2147483648, so -5 is sent as
    // 0.
    QueryParameters query{{QStringLiteral("action"), QStringLiteral("files")},
                          {QStringLiteral("space"), QStringLiteral("environmental_archive")},
                          {QStringLiteral("contextId"), context},
                          {QStringLiteral("limit"), QStringLiteral("50")},
                          {QStringLiteral("offset"), QString::number(std::clamp<qint64>(search.offset, 0, 2147483648LL))}};
    addTrimmed(query, QStringLiteral("cursor"), search.cursor);
    addTrimmed(query, QStringLiteral("q"), search.keyword);
    addTrimmed(query, QStringLiteral("enterprise"), search.enterprise);
    addTrimmed(query, QStringLiteral("validityStatus"), search.validityStatus);
    addTrimmed(query, QStringLiteral("createdFrom"), search.createdFrom);
    addTrimmed(query, QStringLiteral("createdTo"), search.createdTo);
    return query;
  });
}

// The default search has no filters, no cursor and offset 0, which makes this the first page of
// all files.
QCoro::Task<Json> ArchiveApi::searchEnvironmentalArchive(std::optional<QString> contextId) const {
  return searchEnvironmentalArchive(std::move(contextId), EnvironmentalArchiveSearch());
}

QCoro::Task<Json> ArchiveApi::searchArchiveWorkspace(std::optional<QString> contextId, std::optional<QString> cursor,
                                                     std::optional<QString> query,
                                                     std::optional<QString> viewKey) const {
  // Further pages are reached by the cursor alone here; unlike the file search above, no offset is
  // sent.
  return getArchiveData(m_core, std::move(contextId), [cursor, query, viewKey](const QString &context) {
    QueryParameters parameters{{QStringLiteral("action"), QStringLiteral("archive_search")},
                               {QStringLiteral("contextId"), context},
                               {QStringLiteral("limit"), QStringLiteral("50")}};
    addTrimmed(parameters, QStringLiteral("q"), query);
    // Adds at most one of "viewId" and "entityId", so a request is never narrowed by both.
    addWorkspaceView(parameters, viewKey);
    addTrimmed(parameters, QStringLiteral("cursor"), cursor);
    return parameters;
  });
}

}  // namespace veltro::archive
