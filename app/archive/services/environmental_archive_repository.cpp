/*
 * Runs the archive and inspection calls of the current identity and turns their answers into
 * models. Every request passes through requestFrame, which ties it to the identity, refreshes the
 * session once after a 401 and maps failures to exceptions. Overview and search reads go through
 * the account's shared metadata cache, and the snapshot methods look into that cache without
 * sending anything. Archive writes go through _post, which clears the cache after the listed
 * actions; the inspection calls bypass the cache. The account may go away during any wait, so it
 * is held by a guarded pointer and checked again afterwards.
 */
#include "archive/services/environmental_archive_repository.h"

#include "foundation/async/worker.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "account/providers/auth_provider.h"
#include "api/api_endpoint_support.h"
#include "api/api_exception.h"
#include "archive/services/archive_repository_rules.h"
#include "files/services/file_metadata_cache.h"
#include "files/services/files_api.h"

VELTRO_LOG_AREA(lcArchiveRepository, "EnvironmentalArchive")

namespace veltro::archive {

using api::ApiException;
using api::AuthException;
using api::QueryParameters;
using namespace std::chrono_literals;

// _post looks its action up here. A write that changes what the overview or a search shows belongs
// in this list, otherwise cached listings keep showing the state before it.
const QStringList ApiEnvironmentalArchiveRepository::kCacheClearingActions{
    QStringLiteral("confirm_archive_governance"), QStringLiteral("request_archive_governance_adjustment"),
    QStringLiteral("retry_archive_task"),         QStringLiteral("update_archive_issue"),
    QStringLiteral("repair_archive_integrity"),   QStringLiteral("save_archive_logical_view"),
    QStringLiteral("reorganize_archive_directory"), QStringLiteral("confirm_archive_entity")};

namespace {

const QString kFileSpaces = QStringLiteral("/file_spaces.php");
const QString kInspectionWorkbench = QStringLiteral("/environmental_inspection_workbench.php");
// Used with status 409 both when the identity changed and when the account or the request scope is
// gone.
const QString kIdentitySwitched = QStringLiteral("身份已切换，请重新加载");

// One request as the frame sends it: the identity headers are the frame's own.
struct Outgoing {
  QByteArray method;
  QString path;
  QueryParameters query;
  std::optional<Json> body;
};

// One half of the identity comparison in requestFrame. No user gives no value, so signing out
// while a request waits counts as a change too.
std::optional<QString> phoneOf(const account::AuthProvider &account) {
  const auto &user = account.userInfo();
  if (!user) return std::nullopt;
  return user->phonenum();
}

// The repository's text reader: no value gives the empty text, the text "null" stays.
QString textOf(const Json *value) {
  if (!value || value->is_null()) return {};
  return json::textOf(*value).trimmed();
}

// Replaces a value in place and appends only a new name, so no name is doubled and the action
// stays first. A search query already has its contextId and keeps its order; an issues query gets
// it at the end.
void setParameter(QueryParameters &query, const QString &key, const QString &value) {
  for (auto &[name, current] : query) {
    if (name == key) {
      current = value;
      return;
    }
  }
  query.append({key, value});
}

// The cache parameters of a request. Every value is a text, the limit too ("50", not 50), and the
// snapshot methods must build the same form to address the same entry.
Json parametersJson(const QueryParameters &query) {
  Json out = Json::object();
  for (const auto &[name, value] : query) out[name.toStdString()] = json::str(value);
  return out;
}

Json idList(const QList<qint64> &ids) {
  Json out = Json::array();
  for (const qint64 id : ids) out.push_back(id);
  return out;
}

QCoro::Task<net::HttpResponse> sendOnce(api::ApiService core, Outgoing out, net::HttpHeaders headers,
                                        std::chrono::milliseconds timeout) {
  // Stays null for a request without a body, which then carries no Content-Type either.
  std::shared_ptr<net::HttpBody> body;
  if (out.body) {
    headers.append({QByteArray("Content-Type"), QByteArray(api::ApiService::kJsonContentType)});
    body = api::ApiService::jsonBody(*out.body);
  }
  const QUrl url = api::ApiService::withQuery(core._fileEndpointUri(out.path), out.query);
  co_return co_await core._send(out.method, url, std::move(headers), std::move(body),
                                api::fileapi::limit(timeout), api::fileapi::kNetworkFailure);
}

// Answers from this size on are decoded on the thread pool.
constexpr qsizetype kWorkerDecodeBytes = 256 * 1024;

// UTF-8 JSON; anything but an object reads as an empty object.
Json decodeResponse(const net::HttpResponse &response) {
  // Unreadable JSON keeps the HTTP status of the response, so a 502 with an HTML page is reported
  // as 502 with a general text.
  try {
    return json::objectOrEmpty(json::parse(response.body));
  } catch (const std::exception &) {
    throw ApiException(QStringLiteral("服务返回异常，请稍后重试"), response.status);
  }
}

// Overviews from this many business facts on are read on the thread pool.
constexpr std::size_t kWorkerReadFacts = 1000;

// The page of an answer: its "data" when present and not null, else the answer.
const Json &answerPage(const Json &answer) {
  // Returns a reference into the answer, without the copy archivePageObject makes; it is valid
  // only while the answer lives and is not moved.
  const Json *data = json::firstNonNull(answer, {"data"});
  return data ? *data : answer;
}

// Adds up the facts of all nodes to choose where the answer is read: nodes with 400 and 700 facts
// make 1100, over the limit of 1000, so the pool reads them. Malformed parts count as zero, and
// the check in readInspectionOverview deals with them.
std::size_t inspectionFactCount(const Json &answer) {
  const Json *nodes = json::find(answerPage(answer), "nodes");
  std::size_t count = 0;
  if (!nodes || !nodes->is_array()) return count;
  for (const Json &node : *nodes) {
    const Json *facts = node.is_object() ? json::find(node, "businessFacts") : nullptr;
    if (facts && facts->is_array()) count += facts->size();
  }
  return count;
}

// The inspection overview of an answer whose contract is checked; the answer is taken apart.
InspectionOverview readInspectionOverview(Json &&answer) {
  // page, contract and nodes all point into the answer, so they must not be used after it is moved
  // out below.
  const Json &page = answerPage(answer);
  const Json *contract = page.is_object() ? json::find(page, "contractVersion") : nullptr;
  const Json *nodes = page.is_object() ? json::find(page, "nodes") : nullptr;
  // The contract version must match exactly and "nodes" must be an array; an empty array passes.
  if (!contract || *contract != ApiEnvironmentalArchiveRepository::kInspectionContract || !nodes || !nodes->is_array())
    throw ApiException(QStringLiteral("迎检信息格式不完整，请重试"), 502);
  return InspectionOverview::fromJson(std::move(answer));
}

// The request frame: identity noted before, checked before sending and after the answer, one
// session refresh after a 401, failures as the ApiException family.
QCoro::Task<Json> requestFrame(QPointer<account::AuthProvider> account, QPointer<net::RequestScope> scope,
                               QString contextId, Outgoing out, bool bindIdentity,
                               std::chrono::milliseconds timeout = ApiEnvironmentalArchiveRepository::kTimeout) {
  // Both pointers turn null when their object is destroyed, which is how a frame that outlives the
  // repository or the account notices it.
  if (!account || !scope) throw ApiException(kIdentitySwitched, 409);
  const QString context = contextId.trimmed();
  // Noted before the first wait. Reading it later would compare the new user with itself and miss
  // a switch.
  const std::optional<QString> phone = phoneOf(*account);
  // Changed means the account is gone, another phone number is signed in, or the current context
  // differs from the trimmed one of this request. Having no current context counts as changed.
  const auto identityChanged = [&] {
    return !account || phoneOf(*account) != phone || account->currentIdentityContextId() != std::optional(context);
  };

  net::HttpResponse response;
  // At most two sends: the first, and one more after a 401 whose session refresh succeeded.
  for (int attempt = 0;; ++attempt) {
    // Sending for an identity that is no longer current would show its data to another one; the
    // caller reloads rather than signing the user out.
    if (bindIdentity && identityChanged()) throw ApiException(kIdentitySwitched, 409);
    // Still needed after the check above: that one does not look at the scope, and it is skipped
    // when bindIdentity is false. The refresh at the end of the loop can outlast both objects.
    if (!account || !scope) throw ApiException(kIdentitySwitched, 409);
    // Read anew in each pass, so the second send carries the refreshed token.
    const QString token = account->sessionToken().value_or(QString()).trimmed();
    if (account->status() != account::AuthStatus::authenticated || token.isEmpty())
      throw AuthException(QStringLiteral("用户未登录"));
    // Built per pass, because the headers depend on the token and are moved into the send.
    net::HttpHeaders headers = files::FilesApi::buildScopedFileAccessHeaders(context, token);
    // out is copied, not moved: a second pass has to send the same request again. The scope lets
    // the repository's destructor cancel the send.
    response = co_await sendOnce(account::AuthProvider::createApiService(token).withScope(scope.data()), out,
                                 std::move(headers), timeout);
    // Leaves the loop with any other status, with a second 401, or when the account went away
    // during the send; only a first 401 reaches the refresh.
    if (response.status != 401 || attempt > 0 || !account) break;
    qCDebug(lcArchiveRepository).noquote() << QStringLiteral("Archive request unauthorised path=%1").arg(out.path);
    const bool refreshed = co_await account->session().triggerRefreshSession();
    // The 401 response is kept and becomes the AuthException below.
    if (!refreshed) break;
  }

  // The body is decoded before the status is looked at, because a failure's message and error key
  // are in it.
  Json answer;
  if (response.body.size() >= kWorkerDecodeBytes) {
    // A large answer (an overview of thousands of materials) is read on the pool: parsing it here
    // would hold up the window for the length of a frame or more.
    std::shared_ptr<Json> parsed = co_await async::onWorkerThread(
        [response] { return std::make_shared<Json>(decodeResponse(response)); });
    answer = std::move(*parsed);
  } else {
    answer = decodeResponse(response);
  }
  // Checked again after the waits: the user may have switched while the request ran, and the
  // answer then belongs to the former identity. It stands before the status check, so a switch is
  // reported as one even if the request failed as well.
  if (bindIdentity && identityChanged()) throw ApiException(kIdentitySwitched, 409);
  if (response.status < 200 || response.status > 299) {
    const QString message = ApiEnvironmentalArchiveRepository::_failureMessage(answer);
    // A 401 that is left after the retry is the one status reported as AuthException; the others
    // outside 200 to 299 become ApiException with their status and, when present, the error key.
    if (response.status == 401) throw AuthException(message.isEmpty() ? QStringLiteral("登录已失效") : message);
    api::ApiExceptionDetails details;
    if (const QString key = textOf(json::firstNonNull(answer, {"errorKey", "error_key"})); !key.isEmpty())
      details.errorKey = key;
    throw ApiException(message.isEmpty() ? QStringLiteral("操作未完成，请稍后重试") : message, response.status,
                       details);
  }
  // A 2xx status alone is not success: an answer with "status":"error" is turned into an exception
  // here, with 502 as its status.
  if (const Json *status = json::find(answer, "status"); status && status->is_string() && *status == "error")
    api::ApiService::buildApiExceptionFromPayload(answer, 502)->raise();
  co_return answer;
}

// Wraps a write so that the cache is cleared whichever way it ends. The account is a guarded
// pointer because it can go away while the request runs.
QCoro::Task<Json> clearingAfter(QPointer<account::AuthProvider> account, QCoro::Task<Json> request) {
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  // Failed or not, the cached listings may no longer match the server.
  if (account) files::FileMetadataCache::of(*account).clear();
  // Rethrown only after the clearing, so the caller still gets the original error.
  if (failure) std::rethrow_exception(failure);
  co_return answer;
}

}  // namespace

ApiEnvironmentalArchiveRepository::ApiEnvironmentalArchiveRepository(account::AuthProvider &account)
    : m_account(&account) {}

// Ends the requests still running under this repository's scope. Their frames hold guarded
// pointers rather than this object.
ApiEnvironmentalArchiveRepository::~ApiEnvironmentalArchiveRepository() { m_scope.cancelAll(); }

// Looks at "message", then "error", then the "message" inside a "detail" object.
// {"detail":{"message":"x"}} gives "x"; with none of them the text is empty and requestFrame puts
// in its own.
QString ApiEnvironmentalArchiveRepository::_failureMessage(const Json &answer) {
  const Json *detail = json::find(answer, "detail");
  const Json *message = json::firstNonNull(answer, {"message", "error"});
  if (!message && detail && detail->is_object()) message = json::firstNonNull(*detail, {"message"});
  return textOf(message);
}

// Dereferences the account, so callers must have checked it, and again after each wait.
files::FileMetadataCache &ApiEnvironmentalArchiveRepository::_metadata() const {
  return files::FileMetadataCache::of(*m_account);
}

void ApiEnvironmentalArchiveRepository::_rememberOpenIssues(const Json &answer) {
  // A count that is not a number is ignored rather than failing the whole overview.
  m_openIssueCount = archiveOpenIssueCount(answer);
}

// Sends overview and search through the cache and everything else directly. The cached reads are
// always bound to the identity, whatever bindIdentity says.
QCoro::Task<Json> ApiEnvironmentalArchiveRepository::_get(QString contextId, QueryParameters query,
                                                          bool bindIdentity) {
  if (!m_account) throw ApiException(kIdentitySwitched, 409);
  // Relies on "action" being the first entry of the query.
  const QString action = query.isEmpty() ? QString() : query.first().second;
  if (action == u"archive_overview" || action == u"archive_search") {
    const std::shared_ptr<const Json> answer = co_await _getCached(std::move(contextId), std::move(query));
    // The cached answer is shared and constant, so the caller gets a copy of its own. loadOverview
    // calls _getCached itself to avoid this copy for large overviews.
    co_return Json(*answer);
  }
  setParameter(query, QStringLiteral("contextId"), contextId.trimmed());
  const Outgoing out{"GET", kFileSpaces, query, std::nullopt};
  co_return co_await requestFrame(m_account, &m_scope, contextId, out, bindIdentity);
}

QCoro::Task<std::shared_ptr<const Json>> ApiEnvironmentalArchiveRepository::_getCached(QString contextId,
                                                                                        QueryParameters query) {
  if (!m_account) throw ApiException(kIdentitySwitched, 409);
  // Set before the cache parameters are made, so " 7 " and "7" address the same entry, as in the
  // snapshot methods.
  setParameter(query, QStringLiteral("contextId"), contextId.trimmed());
  const QString action = query.isEmpty() ? QString() : query.first().second;
  const Outgoing out{"GET", kFileSpaces, query, std::nullopt};
  // Taken into locals so that the fetch below can capture them instead of this object.
  const QPointer<account::AuthProvider> account = m_account;
  const QPointer<net::RequestScope> scope = &m_scope;
  // The cache may run the fetch after this repository is gone: it holds no pointer to it.
  co_return co_await _metadata().readShared(action, parametersJson(query), [account, scope, contextId, out]() {
    return requestFrame(account, scope, contextId, out, true);
  });
}

QCoro::Task<Json> ApiEnvironmentalArchiveRepository::_post(QString contextId, QString action, Json members,
                                                           bool bindIdentity) {
  if (!m_account) throw ApiException(kIdentitySwitched, 409);
  Json body{{"action", json::str(action)}, {"contextId", json::str(contextId.trimmed())}};
  // Members are laid over the two fixed fields: one named "action" or "contextId" would replace
  // the value set above.
  for (auto it = members.begin(); it != members.end(); ++it) body[it.key()] = it.value();
  // QCoro tasks start when they are created, so the request is already under way before the choice
  // below; that choice only decides whether the cache is cleared afterwards.
  QCoro::Task<Json> request =
      requestFrame(m_account, &m_scope, contextId, Outgoing{"POST", kFileSpaces, {}, std::move(body)}, bindIdentity);
  if (!kCacheClearingActions.contains(action)) co_return co_await std::move(request);
  co_return co_await clearingAfter(m_account, std::move(request));
}

// Both directions use the same page and are always bound to the identity. Nothing here reads or
// clears the metadata cache.
QCoro::Task<Json> ApiEnvironmentalArchiveRepository::_inspectionRequest(QString contextId, Json members, bool write) {
  if (!m_account) throw ApiException(kIdentitySwitched, 409);
  // Trimmed as in the header, so the service never sees two spellings of one context.
  members["contextId"] = json::str(contextId.trimmed());
  Outgoing out{write ? QByteArray("POST") : QByteArray("GET"), kInspectionWorkbench, {}, std::nullopt};
  if (write) {
    // A write keeps the JSON types of its members, so file ids stay numbers; a read turns each
    // member into query text.
    out.body = std::move(members);
  } else {
    for (auto it = members.begin(); it != members.end(); ++it)
      out.query.append({json::qstr(it.key()), json::textOf(it.value())});
  }
  co_return co_await requestFrame(m_account, &m_scope, contextId, std::move(out), true);
}

// ---- Archive ----

QCoro::Task<EnvironmentalArchiveOverview> ApiEnvironmentalArchiveRepository::loadOverview(QString contextId) {
  // Tells after the waits whether this repository still exists. If it does not, the overview is
  // still returned and only the member is left untouched.
  const async::Guard life = m_life.guard();
  // Shared with the other waiters of the same read, never copied here.
  std::shared_ptr<const Json> answer =
      co_await _getCached(contextId, {{QStringLiteral("action"), QStringLiteral("archive_overview")}});
  // Reading thousands of materials is work for the pool, and the answer is let go there too when
  // this is its last holder.
  struct Read {
    EnvironmentalArchiveOverview overview;
    std::optional<qint64> openIssues;
  };
  // Overview and issue count are read from the same answer in one trip to the pool. The lambda is
  // mutable because it lets go of its hold on the answer.
  const std::shared_ptr<Read> read = co_await async::onWorkerThread([answer = std::move(answer)]() mutable {
    auto out = std::make_shared<Read>(Read{EnvironmentalArchiveOverview::fromJson(*answer), archiveOpenIssueCount(*answer)});
    answer.reset();
    return out;
  });
  // A count that is not a number is ignored rather than failing the whole overview.
  if (life) m_openIssueCount = read->openIssues;
  co_return std::move(read->overview);
}

// Gives what the cache holds without sending a request, or no value when it holds nothing for this
// context.
QCoro::Task<std::optional<EnvironmentalArchiveOverview>> ApiEnvironmentalArchiveRepository::snapshotOverview(
    QString contextId) {
  const async::Guard life = m_life.guard();
  if (!m_account) co_return std::nullopt;
  co_await _metadata().ready();
  // Repeated because the repository or the account may have gone while the cache got ready;
  // touching a member before this check would be unsafe.
  if (!life || !m_account) co_return std::nullopt;
  // Must equal what _getCached makes for loadOverview: the same two names, with the context
  // trimmed. Any difference would miss the entry.
  const Json parameters{{"action", "archive_overview"}, {"contextId", json::str(contextId.trimmed())}};
  const std::optional<Json> snapshot = _metadata().peek(QStringLiteral("archive_overview"), parameters);
  if (!snapshot) co_return std::nullopt;
  // The open-issue count follows the snapshot too, so it is there before the first load ends; a
  // snapshot without a numeric count clears it.
  _rememberOpenIssues(*snapshot);
  co_return EnvironmentalArchiveOverview::fromJson(*snapshot);
}

QCoro::Task<ArchiveSearchPage> ApiEnvironmentalArchiveRepository::search(QString contextId, QString query,
                                                                         std::optional<QString> viewId,
                                                                         std::optional<QString> cursor, qint64 limit) {
  // The cursor and limit are part of the cache parameters, so each page of a search is an entry of
  // its own.
  const Json answer = co_await _get(contextId, archiveSearchQuery(contextId, query, viewId, cursor, limit));
  co_return archiveSearchPage(answer);
}

QCoro::Task<std::optional<ArchiveSearchPage>> ApiEnvironmentalArchiveRepository::snapshotSearch(
    QString contextId, QString query, std::optional<QString> viewId) {
  const async::Guard life = m_life.guard();
  if (!m_account) co_return std::nullopt;
  co_await _metadata().ready();
  if (!life || !m_account) co_return std::nullopt;
  // Same builder as search(), with no cursor and the default limit. A first page loaded with
  // another limit is stored under other parameters.
  const QueryParameters parameters = archiveSearchQuery(contextId, query, viewId, std::nullopt, kDefaultSearchLimit);
  const std::optional<Json> snapshot = _metadata().peek(QStringLiteral("archive_search"), parametersJson(parameters));
  if (!snapshot) co_return std::nullopt;
  co_return ArchiveSearchPage::fromJson(*snapshot);
}

QCoro::Task<QList<ArchiveIssue>> ApiEnvironmentalArchiveRepository::loadIssues(QString contextId, qint64 offset) {
  // Not one of the cached actions, so each call asks the service.
  const Json answer = co_await _get(contextId,
                                    {{QStringLiteral("action"), QStringLiteral("archive_issues")},
                                     {QStringLiteral("offset"), QString::number(offset)}},
                                    true);
  QList<ArchiveIssue> issues;
  const Json page = archivePageObject(answer);
  if (const Json *list = json::find(page, "issues"); list && list->is_array()) {
    for (const Json &item : *list) {
      // Empty objects and entries of other types are skipped, so the result can be shorter than
      // the list received; a missing list gives an empty result.
      if (item.is_object() && !item.empty()) issues << ArchiveIssue::fromJson(item);
    }
  }
  co_return issues;
}

QCoro::Task<> ApiEnvironmentalArchiveRepository::requestReview(QString contextId, QList<qint64> fileIds) {
  // The request id is made here, so each call counts as a new request; the other writes that send
  // one take it from their caller, who can repeat it.
  co_await _post(contextId, QStringLiteral("request_archive_review"),
                 Json{{"fileIds", idList(fileIds)}, {"requestId", json::str(uuid::uuidV4())}});
}

QCoro::Task<ArchiveDirectoryTask> ApiEnvironmentalArchiveRepository::reorganizeDirectory(QString contextId,
                                                                                         QString requestId) {
  const Json answer =
      co_await _post(contextId, QStringLiteral("reorganize_archive_directory"), Json{{"requestId", json::str(requestId)}});
  const Json page = archivePageObject(answer);
  // The task is taken from "directoryTask", then "task"; with neither, the page object itself is
  // read as the task.
  const Json *task = json::firstNonNull(page, {"directoryTask", "task"});
  co_return ArchiveDirectoryTask::fromJson(task ? json::objectOrEmpty(*task) : page);
}

QCoro::Task<> ApiEnvironmentalArchiveRepository::repairIntegrity(QString contextId, qint64 fileId, QString issueId,
                                                                 QString requestId) {
  // Checked first, so invalid ids throw before anything is sent or the cache is cleared.
  const qint64 issue = archiveRepairIssueIdOf(issueId, fileId);
  co_await _post(contextId, QStringLiteral("repair_archive_integrity"),
                 Json{{"issueId", issue}, {"fileId", fileId}, {"requestId", json::str(requestId)}});
}

QCoro::Task<> ApiEnvironmentalArchiveRepository::updateIssue(QString contextId, QString decision, QString issueId,
                                                             QString reason, QString requestId) {
  const qint64 issue = archiveIssueIdOf(issueId);
  const Json answer = co_await _post(contextId, QStringLiteral("update_archive_issue"),
                                     Json{{"issueId", issue},
                                          {"decision", json::str(decision)},
                                          {"reason", json::str(reason)},
                                          {"requestId", json::str(requestId)}},
                                     true);
  // By now the cache is already cleared, so a missing or wrong receipt still makes the next
  // listing come from the service.
  checkArchiveIssueReceipt(answer, issue, decision, requestId);
}

QCoro::Task<> ApiEnvironmentalArchiveRepository::retryTask(QString contextId, QString taskId) {
  co_await _post(contextId, QStringLiteral("retry_archive_task"), Json{{"taskId", json::str(taskId)}});
}

// ---- Inspection workbench ----

QCoro::Task<InspectionOverview> ApiEnvironmentalArchiveRepository::inspectionOverview(QString contextId,
                                                                                    QString period, QString target) {
  Json answer = co_await _inspectionRequest(
      contextId, Json{{"action", "overview"}, {"period", json::str(period)}, {"target", json::str(target)}});
  // Thousands of business facts are read on the pool, as the answer was parsed there; the window
  // only takes the finished overview.
  if (inspectionFactCount(answer) < kWorkerReadFacts) co_return readInspectionOverview(std::move(answer));
  const std::shared_ptr<InspectionOverview> read =
      co_await async::onWorkerThread([answer = std::make_shared<Json>(std::move(answer))] {
        // The lambda is not mutable, so the answer sits behind a shared pointer: the pointer is
        // constant, but the JSON behind it can still be moved out.
        return std::make_shared<InspectionOverview>(readInspectionOverview(std::move(*answer)));
      });
  co_return std::move(*read);
}

QCoro::Task<> ApiEnvironmentalArchiveRepository::createInspectionReport(QString contextId, QString period,
                                                                        QString requestId, QString target) {
  // The answer's content is not used; the call succeeds unless the frame throws.
  co_await _inspectionRequest(contextId,
                              Json{{"action", "report"},
                                   {"requestId", json::str(requestId)},
                                   {"period", json::str(period)},
                                   {"target", json::str(target)}},
                              true);
}

QCoro::Task<> ApiEnvironmentalArchiveRepository::reviewInspection(QString contextId,
                                                                  std::optional<QList<qint64>> fileIds,
                                                                  QString nodeKey, QString period, QString requestId,
                                                                  QString target) {
  Json members{{"action", "review"},
               {"nodeKey", json::str(nodeKey)},
               {"requestId", json::str(requestId)},
               {"period", json::str(period)},
               {"target", json::str(target)}};
  // No value leaves the member out, while an empty list is sent as []; the service can tell the
  // two apart.
  if (fileIds) members["fileIds"] = idList(*fileIds);
  co_await _inspectionRequest(contextId, std::move(members), true);
}

}  // namespace veltro::archive
