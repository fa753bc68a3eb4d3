/*
 * Holds the state of an archive workspace page: the overview with its directories, tasks and
 * issues, the file page of the open directory or search, and the writes a user can start. attach()
 * makes it follow the account; a changed context id or access hash wipes the state through
 * _scopeReset and schedules a load. Requests are coroutines that note generation counters before
 * suspending and compare them on waking, so answers for an older identity, overview or search are
 * dropped. Successful writes reload the overview, and a denied overview, search or paging request
 * clears the archive data.
 */
#include "archive/controllers/environmental_archive_workspace_state.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/async/shared_task.h"
#include "foundation/async/worker.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "account/models/organization_member_role.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "archive/services/environmental_archive_repository.h"
#include "files/services/file_metadata_cache.h"

#include <QDateTime>
#include <QTimer>
#include <QUuid>
#include <algorithm>

VELTRO_DECLARE_LOG_AREA(lcArchiveWorkspace)
VELTRO_LOG_AREA(lcArchiveWorkspace, "ArchiveWorkspace")

namespace veltro::archive {

namespace {

const QString kContextLoading = QStringLiteral("当前身份正在加载");
const QString kSignedOut = QStringLiteral("登录状态已失效");
const QString kForbidden = QStringLiteral("当前身份无权访问");
// Also compared with the service's own message in _userFacingError, so a change to this text
// changes which failures match there.
const QString kNetwork = QStringLiteral("网络连接失败");
const QString kFailed = QStringLiteral("请求失败，请稍后重试");
const QString kSwitchRefused = QStringLiteral("请先保存当前内容并完成任务，再切换档案工作区");

// Rethrows the error to learn its type, so it must not be null. The callers use the answer to
// decide whether the archive data held must be wiped, not merely whether to show a message.
bool isDenied(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &) {
    return true;
  } catch (const api::ApiException &e) {
    return e.errorCode() == 401 || e.errorCode() == 403;
  } catch (...) {
    return false;
  }
}

// The result depends on the order in which values are folded in. Where order must not count,
// unorderedHash sorts first.
quint64 mix(quint64 seed, quint64 value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

// The list is taken by value, so sorting leaves the caller's order alone. The separator keeps
// {"ab", "c"} apart from {"a", "bc"}, which would both join to "abc" without it.
quint64 unorderedHash(QStringList values) {
  values.sort();
  return qHash(values.join(QChar(0x1f)));
}

// A zero timer runs the function from the event loop, after the current call stack has unwound.
// With the owner as context, it does not run once the owner is destroyed.
void retryLater(QObject *owner, std::function<void()> run) { QTimer::singleShot(0, owner, std::move(run)); }

// An overview of thousands of materials takes a millisecond or more to free: the pool does it.
void releaseOnWorker(std::optional<EnvironmentalArchiveOverview> overview) {
  if (!overview) return;
  auto held = std::make_shared<EnvironmentalArchiveOverview>(std::move(*overview));
  // Moved in, so that the pool's is the last holder.
  (void)async::onWorkerThread([held = std::move(held)]() mutable {
    // Resetting inside the job makes the destructor run on the worker, whenever the closure itself
    // is destroyed.
    held.reset();
    return true;
  });
}

}  // namespace

// Tells _fetchOverview whether directories or recent materials changed. Ids, revisions, counts and
// parents of views count, as do id, update time and raw status of recent materials, each in list
// order. Titles, tasks and issues are not included, so a change in those alone leaves the search
// cache in place.
quint64 archiveDirectoryFingerprint(const EnvironmentalArchiveOverview &overview) {
  quint64 seed = 1469598103934665603ULL;
  for (const ArchiveLogicalView &view : overview.logicalViews) {
    quint64 h = qHash(view.viewId);
    h = mix(h, quint64(view.revision));
    h = mix(h, quint64(view.count));
    // The added 1 keeps a parent whose hash is 0 apart from a view without a parent.
    h = mix(h, view.parentId ? qHash(*view.parentId) + 1 : 0);
    seed = mix(seed, h);
  }
  for (const ArchiveMaterial &material : overview.recent) {
    quint64 h = quint64(material.fileId);
    h = mix(h, qHash(material.updatedAt));
    h = mix(h, qHash(material.rawStatus));
    seed = mix(seed, h);
  }
  return seed;
}

// Decides whether polling runs. A task that waits for confirmation or has ended does not count,
// since polling goes on for as long as this answers true.
bool archiveOverviewIsBusy(const EnvironmentalArchiveOverview &overview) {
  if (overview.directoryTask && overview.directoryTask->isActive()) return true;
  for (const ArchiveProcessingTask &task : overview.processingTasks) {
    switch (task.state) {
      case ArchiveProcessingState::queued:
      case ArchiveProcessingState::uploading:
      case ArchiveProcessingState::processing:
      case ArchiveProcessingState::recovering:
        return true;
      default:
        break;
    }
  }
  for (const ArchiveGovernanceSuggestion &suggestion : overview.pendingConfirmations) {
    // Normalised before comparing, so " Running " counts as "running".
    const QString status = suggestion.adjustmentStatus.trimmed().toLower();
    if (status == u"pending" || status == u"running") return true;
  }
  return false;
}

// Nothing is requested or connected before attach(). The account, registry and repository are held
// by reference and must outlive this object. The upload operation may be empty, in which case
// _openUpload does nothing.
EnvironmentalArchiveWorkspaceState::EnvironmentalArchiveWorkspaceState(account::AuthProvider &account,
                                                                       ActivityRegistry &activity,
                                                                       ApiEnvironmentalArchiveRepository &repository,
                                                                       UploadOperation upload, QObject *parent)
    : QObject(parent), m_account(account), m_activity(activity), m_repository(repository), m_upload(std::move(upload)) {}

EnvironmentalArchiveWorkspaceState::~EnvironmentalArchiveWorkspaceState() {
  // The busy callback registered in attach() reads members of this object, so it has to be
  // withdrawn before they are destroyed.
  m_activity.unregisterOwner(this);
  ++m_searchGeneration;
  ++m_scopeGeneration;
  _stopPolling();
}

// A second call does nothing, which prevents a double registration and a double connection.
void EnvironmentalArchiveWorkspaceState::attach() {
  if (m_attached) return;
  m_attached = true;
  m_activity.registerOwner(this, {.busy = [this] {
                                    return m_switchingWorkspace || m_requestingReview || m_reorganizing ||
                                           !m_tasksBeingRetried.isEmpty();
                                  }});
  connect(&m_account, &account::AuthProvider::changed, this, &EnvironmentalArchiveWorkspaceState::_dependencyChange);
  // Called directly because the account may be ready already; the first load would otherwise wait
  // for its next signal.
  _dependencyChange();
}

bool EnvironmentalArchiveWorkspaceState::isPolling() const { return m_pollingTimer && m_pollingTimer->isActive(); }

bool EnvironmentalArchiveWorkspaceState::hasCachedPage(const ArchiveSearchKey &key) const {
  return _cachedPage(key) != nullptr;
}

// The pointer leads into the cache list and is good until the cache next changes, so callers copy
// the page at once. Null means that nothing is held for this text and directory.
const ArchiveSearchPage *EnvironmentalArchiveWorkspaceState::_cachedPage(const ArchiveSearchKey &key) const {
  for (const auto &entry : m_searchCache) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// With dropOldest the entry moves to the end as the newest, and surplus entries leave from the
// front: storing A into A, B, C gives B, C, A. Without it a grown page replaces its entry in
// place, so paging does not alter an entry's age. Reading an entry does not renew it either.
void EnvironmentalArchiveWorkspaceState::_storeInCache(const ArchiveSearchKey &key, const ArchiveSearchPage &page,
                                                       bool dropOldest) {
  if (!dropOldest) {
    for (auto &entry : m_searchCache) {
      if (entry.first == key) {
        entry.second = page;
        return;
      }
    }
    m_searchCache.append({key, page});
    return;
  }
  m_searchCache.removeIf([&](const auto &entry) { return entry.first == key; });
  m_searchCache.append({key, page});
  while (m_searchCache.size() > kSearchCacheLimit) m_searchCache.removeFirst();
}

// ---- identity and scope ----

std::optional<QString> EnvironmentalArchiveWorkspaceState::_contextId() const {
  // An identity that is still loading or has a blank id counts as no context, and the requests in
  // this class are not sent without one.
  if (!m_account.isIdentityContextReady()) return std::nullopt;
  const QString id = m_account.currentIdentityContextId().value_or(QString()).trimmed();
  if (id.isEmpty()) return std::nullopt;
  return id;
}

// Summarises who is signed in and what they may do. _dependencyChange resets the page when the
// value differs, so a permission change within the same context also discards what was loaded
// under the old rights.
quint64 EnvironmentalArchiveWorkspaceState::_accessHash() const {
  quint64 h = 7;
  const std::optional<QString> binding = files::FileMetadataCache::identityBinding(m_account);
  h = mix(h, binding ? qHash(*binding) + 1 : 0);
  h = mix(h, qHash(_contextId().value_or(QString())));
  const std::optional<account::UserPermissionSummary> summary = m_account.permissionSummary();
  if (summary) {
    // The flags add up to distinct values: 1 for neither, 3 for an admin, 5 for one who can switch
    // and 7 for both.
    h = mix(h, 1 + (summary->isAdmin() ? 2 : 0) + (summary->canSwitchContext() ? 4 : 0));
    h = mix(h, qHash(summary->roleLabel()));
    h = mix(h, qHash(summary->scopeLabel()));
    for (const QStringList *list : {&summary->roles(), &summary->roleCodes(), &summary->permissionCodes(),
                                    &summary->allowedActions(), &summary->grantedFeatures()}) {
      // The order of entries within a list does not matter, but the lists are folded in a fixed
      // sequence, so a code that moves from one list to another changes the hash.
      h = mix(h, unorderedHash(*list));
    }
  }
  return h;
}

void EnvironmentalArchiveWorkspaceState::_dependencyChange() {
  if (!m_attached) return;
  const QString ctx = _contextId().value_or(QString());
  if (!m_workspacesLoading && m_account.hasUsableSession() && !m_account.hasLoadedOrganizationWorkspaces()) {
    // Set before the deferred call, so that further account signals in the meantime start no
    // second request.
    m_workspacesLoading = true;
    retryLater(this, [this] { async::runDetached(lcArchiveWorkspace, _loadWorkspaces()); });
  }
  const quint64 hash = _accessHash();
  // The hash is missing before the first call and after _clearDeniedArchiveData, and either case
  // forces a reset.
  if (ctx != m_contextIdValue || !m_accessHashValue || *m_accessHashValue != hash) _scopeReset(hash, ctx);
  // During a switch, _selectWorkspace starts the load itself once the new identity is in place.
  if (m_switchingWorkspace) return;
  // A signal that leaves the scope as it was loads nothing while its overview is held.
  if (m_loadScheduled || (ctx == m_contextIdValue && m_overview)) return;
  _scheduleLoad();
}

QCoro::Task<> EnvironmentalArchiveWorkspaceState::_loadWorkspaces() {
  const async::Guard self(this);
  try {
    co_await m_account.loadOrganizationWorkspaces(false);
  } catch (...) {
    // Not this page's to show: the selector keeps the personal entry.
  }
  // Cleared after a failure too, so a later account change can try again as long as the list has
  // not been loaded.
  if (self) m_workspacesLoading = false;
}

// Several account signals before the event loop runs again lead to one load, because
// _dependencyChange sees the flag. The flag is dropped just before the load begins.
void EnvironmentalArchiveWorkspaceState::_scheduleLoad() {
  m_loadScheduled = true;
  retryLater(this, [this] {
    m_loadScheduled = false;
    async::runDetached(lcArchiveWorkspace, _loadOverview());
  });
}

// Tells the search field to show the text but emits no changed(); the callers emit that after
// their remaining updates.
void EnvironmentalArchiveWorkspaceState::_setSearchTextSilently(const QString &text) {
  if (m_searchText == text) return;
  m_searchText = text;
  Q_EMIT searchTextReset(text);
}

// Puts the page back to its starting state for a new identity or new rights. The generations rise
// first, so coroutines still suspended for the old scope find themselves outdated when they wake.
void EnvironmentalArchiveWorkspaceState::_scopeReset(quint64 accessHash, const QString &contextId) {
  m_accessHashValue = accessHash;
  m_contextIdValue = contextId;
  ++m_scopeGeneration;
  ++m_searchGeneration;
  // Several of these flags are cleared by their coroutines only while the scope is unchanged, so
  // they have to be cleared here. m_reorganizing is left alone, because _reorganizeDirectory ends
  // it whatever the scope.
  m_uploading = m_snapshotShown = m_searching = m_requestingReview = m_loadingMoreFiles = false;
  m_issuesExpanded = m_moreIssuesAvailable = m_loadingMoreIssues = false;
  m_issueOffset = 0;
  m_issuePageError.reset();
  m_extraIssues.clear();
  m_issuesBeingUpdated.clear();
  m_evidenceOpening.clear();
  m_loading = m_browseByDirectory = m_assistantCollapsed = true;
  m_section = kSectionMaterials;
  // Drops just this reference. Callers already waiting on the old load hold their own, and the
  // next _loadOverview starts a new request instead of joining it.
  m_pendingLoad.reset();
  m_overview.reset();
  m_filePage.reset();
  m_filePageKey.reset();
  m_openDirectory.reset();
  m_errorText.reset();
  m_openIssueTotal.reset();
  _stopPolling();
  m_searchCache.clear();
  m_searchesInFlight.clear();
  m_directoryPath.clear();
  _setSearchTextSilently(QString());
  m_tasksBeingRetried.clear();
  m_filesTicked.clear();
  m_dialogueGoal.reset();
  m_dialogueFileIds.clear();
  Q_EMIT changed();
}

// Removes archive content after the service has denied access. It emits nothing and leaves
// m_errorText alone, so the callers set the error and emit changed() afterwards. Callers must
// compare their generations before this call, since it raises them.
void EnvironmentalArchiveWorkspaceState::_clearDeniedArchiveData() {
  files::FileMetadataCache::of(m_account).clear();
  m_extraIssues.clear();
  m_openIssueTotal.reset();
  m_issuePageError.reset();
  // _loadMoreIssues finds a newer scope generation after calling this and then leaves its flag
  // alone, so the flag is cleared here.
  m_moreIssuesAvailable = m_loadingMoreIssues = false;
  ++m_scopeGeneration;
  ++m_cacheGeneration;
  ++m_searchGeneration;
  ++m_overviewRequest;
  m_pendingLoad.reset();
  m_searchCache.clear();
  m_searchesInFlight.clear();
  _stopPolling();
  m_filePage.reset();
  m_overview.reset();
  m_openDirectory.reset();
  m_directoryPath.clear();
  _setSearchTextSilently(QString());
  // With no hash held, the next account signal resets the scope and loads again, even if the
  // identity and rights look the same.
  m_accessHashValue.reset();
  m_dialogueGoal.reset();
  m_dialogueFileIds.clear();
  m_assistantCollapsed = true;
  m_searching = false;
  m_loading = false;
}

QString EnvironmentalArchiveWorkspaceState::_userFacingError(const std::exception_ptr &error) {
  // By type and code: the service failures carry no useful text form to match on.
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &) {
    return kSignedOut;
  } catch (const api::ApiException &e) {
    if (e.errorCode() == 401) return kSignedOut;
    if (e.errorCode() == 403) return kForbidden;
    // Code 0 is a request that never reached the service (socket failure).
    if (e.errorCode() == 0 && e.message() == kNetwork) return kNetwork;
    // Other codes, such as 500, get the general text. _updateReviewIssue looks at the service's
    // own message for 502.
    return kFailed;
  } catch (const net::HttpError &e) {
    // A timeout is shown as a network failure like a broken connection; the remaining HTTP
    // failures get the general text.
    if (e.kind() == net::HttpFailure::Socket || e.kind() == net::HttpFailure::Timeout) return kNetwork;
    return kFailed;
  } catch (...) {
    return kFailed;
  }
}

// ---- permissions ----

bool EnvironmentalArchiveWorkspaceState::_canWriteArchive() const {
  // Without an organisation context the archive is the user's own and writable. In an organisation
  // the workspace must be known and the role other than viewer, so a workspace not yet loaded
  // refuses writes.
  if (!m_account.organizations().currentOrganizationContextId()) return true;
  const std::optional<account::OrganizationWorkspace> workspace = m_account.currentOrganizationWorkspace();
  return workspace && workspace->memberRole() != account::OrganizationMemberRole::viewer;
}

// Depends on permissions rather than on the member role that _canWriteArchive reads. One of the
// three names is enough, an admin needs none, and a missing summary refuses.
bool EnvironmentalArchiveWorkspaceState::_canReorganizeDirectory() const {
  if (!m_account.organizations().currentOrganizationContextId()) return true;
  const std::optional<account::UserPermissionSummary> summary = m_account.permissionSummary();
  if (!summary) return false;
  if (summary->isAdmin()) return true;
  for (const char *name : {"move", "moveFile", "org.file.move"}) {
    if (summary->hasPermission(QString::fromLatin1(name))) return true;
  }
  return false;
}

// ---- workspaces ----

QList<account::OrganizationWorkspace> EnvironmentalArchiveWorkspaceState::workspaceEntries() const {
  // The personal entry comes first in the list whatever the account returns, which is what lets
  // selectedWorkspace take the first entry without a check.
  QList<account::OrganizationWorkspace> entries{
      account::OrganizationWorkspace::personal(!m_account.organizations().currentOrganizationContextId())};
  for (const account::OrganizationWorkspace &workspace : m_account.organizationWorkspaces()) {
    // Personal workspaces from the account are skipped, as that entry is already in the list.
    if (!workspace.isPersonal() && workspace.isAvailable()) entries.append(workspace);
  }
  return entries;
}

account::OrganizationWorkspace EnvironmentalArchiveWorkspaceState::selectedWorkspace() const {
  const QList<account::OrganizationWorkspace> entries = workspaceEntries();
  if (const auto current = m_account.currentOrganizationWorkspace()) {
    for (const account::OrganizationWorkspace &entry : entries) {
      if (entry.isSameOrganization(*current)) return entry;
    }
  }
  // A current organisation that is not among the entries, for instance because it is unavailable,
  // shows as the personal entry.
  return entries.first();
}

QString EnvironmentalArchiveWorkspaceState::workspaceLabel(const account::OrganizationWorkspace &workspace) {
  if (workspace.isPersonal() || workspace.contextId().trimmed().toLower() == u"personal")
    return QStringLiteral("个人档案");
  return workspace.name().isEmpty() ? QStringLiteral("单位") : workspace.name();
}

// Asks for leave to change the identity, clears the page, switches the account and then loads the
// overview. The workspace is taken by value so that it outlives the suspensions.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_selectWorkspace(account::OrganizationWorkspace workspace) {
  const async::Guard self(this);
  const std::optional<account::OrganizationWorkspace> current = m_account.currentOrganizationWorkspace();
  if (m_switchingWorkspace) co_return;
  if (current && current->isSameOrganization(workspace)) co_return;
  if (!current && workspace.isPersonal()) co_return;
  // Work that must not be cut off (an upload, a form elsewhere) may refuse the change of identity.
  bool allowed = false;
  try {
    allowed = co_await m_activity.prepareForIdentityChange();
  } catch (...) {
    allowed = false;
  }
  if (!self) co_return;
  if (!allowed) {
    m_errorText = kSwitchRefused;
    Q_EMIT changed();
    co_return;
  }
  // Answers still on their way for the old workspace are outdated before the account changes.
  ++m_searchGeneration;
  ++m_scopeGeneration;
  // A load still running for the old workspace must not stand in for the new one's.
  m_pendingLoad.reset();
  _stopPolling();
  // Must be set before the account switches: its changed signal reaches _dependencyChange, which
  // leaves the loading to this coroutine while the flag is up.
  m_switchingWorkspace = true;
  m_loading = true;
  m_overview.reset();
  m_filePage.reset();
  m_openDirectory.reset();
  m_errorText.reset();
  m_directoryPath.clear();
  Q_EMIT changed();
  std::exception_ptr failure;
  try {
    co_await m_account.selectOrganizationWorkspace(workspace);
    if (!self) co_return;
    // Recording the new context and hash here makes later account signals compare equal, so they
    // do not reset the page that is about to load.
    m_contextIdValue = m_account.currentIdentityContextId().value_or(QString()).trimmed();
    m_accessHashValue = _accessHash();
    m_switchingWorkspace = false;
    Q_EMIT changed();
    co_await _loadOverview();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && self) {
    // The flag may still be up if the account refused the switch. The overview was already dropped
    // above, so the page shows the error without old content.
    m_switchingWorkspace = false;
    m_loading = false;
    m_errorText = _userFacingError(failure);
    Q_EMIT changed();
  }
}

// ---- overview ----

QCoro::Task<> EnvironmentalArchiveWorkspaceState::_loadOverview(bool invalidateSearch) {
  // A load already running is joined, whichever flag this caller passed, so simultaneous callers
  // share one request and one result.
  if (m_pendingLoad) co_return co_await m_pendingLoad->result();
  if (invalidateSearch) {
    m_extraIssues.clear();
    // The extra issues are gone, so paging goes back to the end of the overview's own: with 20 in
    // the overview and 30 extra, the offset returns from 50 to 20.
    m_issueOffset = m_overview ? m_overview->issues.size() : 0;
    m_issuePageError.reset();
    // Raising the cache generation keeps a search already under way from storing its older answer
    // in the emptied cache.
    ++m_cacheGeneration;
    ++m_searchGeneration;
    m_searchCache.clear();
    m_searchesInFlight.clear();
    m_searching = false;
  }
  std::optional<QCoro::Task<>> search;
  // In the list of all files the search does not depend on the directories, so it starts alongside
  // the overview. When browsing, _runLoad waits to learn whether the open directory has children.
  if (invalidateSearch && !m_browseByDirectory) search.emplace(_search(m_openDirectory));
  auto load = std::make_shared<async::SharedTask<void>>(_runLoad(invalidateSearch, std::move(search)));
  // A load that finished without suspending has already passed its clean-up in _runLoad. Storing
  // it now would leave a finished load that later calls would join instead of refreshing.
  if (!load->isDone()) m_pendingLoad = load;
  co_return co_await load->result();
}

// Loads the overview and then brings the file page up to date. The search is either the one
// already started by _loadOverview or one decided on here from the new directories.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_runLoad(bool invalidateSearch, std::optional<QCoro::Task<>> search) {
  const async::Guard self(this);
  const quint64 g = m_scopeGeneration;
  std::exception_ptr failure;
  try {
    co_await _fetchOverview();
    if (search) {
      co_await std::move(*search);
    } else if (self && m_scopeGeneration == g && invalidateSearch && m_overview && !m_errorText) {
      bool skip = false;
      // Without search text, a file search is needed only for an open directory that has no
      // children. If A is open and some view has A as parent, the page lists directories and the
      // search is skipped.
      if (m_browseByDirectory && m_searchText.trimmed().isEmpty()) {
        skip = !m_openDirectory ||
               std::any_of(m_overview->logicalViews.begin(), m_overview->logicalViews.end(),
                           [&](const ArchiveLogicalView &v) { return v.parentId == m_openDirectory; });
      }
      if (!skip) co_await _search(m_openDirectory);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // After a scope change m_pendingLoad may already belong to a newer load, which must not be
  // cleared from here.
  if (self && m_scopeGeneration == g) m_pendingLoad.reset();
  // Rethrown after the clean-up, so the waiting callers see the failure and a new load can begin.
  if (failure) std::rethrow_exception(failure);
}

// Shows the repository's snapshot while the service is still being asked. A failure here is
// dropped without a message, because the real load reports its own.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_snapshotOverview(QString ctx, quint64 n, quint64 g) {
  const async::Guard self(this);
  std::optional<EnvironmentalArchiveOverview> snapshot;
  try {
    snapshot = co_await m_repository.snapshotOverview(ctx);
  } catch (...) {
    co_return;
  }
  // The snapshot is used only while nothing is shown and the same request and scope are current,
  // so it cannot replace an overview that arrived first.
  if (!snapshot || !self || m_scopeGeneration != g || m_overviewRequest != n || m_overview) co_return;
  // Stored so that the real answer can be compared with the snapshot and outdated search pages
  // dropped if the two differ.
  m_overviewFingerprint = archiveDirectoryFingerprint(*snapshot);
  m_overview = std::move(snapshot);
  m_snapshotShown = true;
  m_openIssueTotal = m_repository.openIssueCount();
  m_loading = false;
  Q_EMIT changed();
}

// Fetches the overview, hashes it on a worker and replaces the held one if this request is still
// the newest. It shows its own failures as error text, so a caller does not see them as
// exceptions.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_fetchOverview() {
  const async::Guard self(this);
  const std::optional<QString> ctx = _contextId();
  if (!ctx) {
    m_loading = false;
    m_errorText = kContextLoading;
    Q_EMIT changed();
    co_return;
  }
  const quint64 n = ++m_overviewRequest;
  const quint64 g = m_scopeGeneration;
  if (!m_overview) async::runDetached(lcArchiveWorkspace, _snapshotOverview(*ctx, n, g));
  // An overview already on screen stays there without the loading state, so a refresh by polling
  // does not blank the page.
  m_loading = !m_overview;
  m_errorText.reset();
  Q_EMIT changed();
  std::optional<EnvironmentalArchiveOverview> fresh;
  quint64 fingerprint = 0;
  std::exception_ptr failure;
  try {
    auto loaded = std::make_shared<EnvironmentalArchiveOverview>(co_await m_repository.loadOverview(*ctx));
    // Hashing thousands of materials is a millisecond of the window's time: done on the pool.
    fingerprint = co_await async::onWorkerThread([loaded] { return archiveDirectoryFingerprint(*loaded); });
    // Moved out only after the worker's result is in, because the hashing job reads the same
    // object.
    fresh = std::move(*loaded);
  } catch (...) {
    failure = std::current_exception();
  }
  // One check covers both awaits: the object must live, and the request, the scope and the context
  // must be the ones noted at the start.
  if (!self || m_overviewRequest != n || m_scopeGeneration != g || _contextId() != ctx) co_return;
  if (failure) {
    if (isDenied(failure)) _clearDeniedArchiveData();
    m_loading = false;
    m_errorText = _userFacingError(failure);
    Q_EMIT changed();
    co_return;
  }
  // With nothing held there is nothing to compare, so a first load without a snapshot is not a
  // structural change.
  const bool structureChanged = m_overview && m_overviewFingerprint != fingerprint;
  if (structureChanged) {
    ++m_cacheGeneration;
    m_searchCache.clear();
    m_searchesInFlight.clear();
    // When browsing, a running search may concern a directory that has changed, so its answer is
    // dropped and the search is repeated below where needed. In the list of all files the running
    // search may still finish and be shown.
    if (m_browseByDirectory) {
      ++m_searchGeneration;
      m_searching = false;
    }
  }
  releaseOnWorker(std::exchange(m_overview, std::move(fresh)));
  m_overviewFingerprint = fingerprint;
  m_snapshotShown = false;
  m_openIssueTotal = m_repository.openIssueCount();
  // Extra issues loaded earlier stay in the list and count towards the offset: 20 in the overview
  // and 30 extra give 50, and with a total of 64 more can be loaded.
  m_issueOffset = m_overview->issues.size() + m_extraIssues.size();
  m_moreIssuesAvailable = m_openIssueTotal && m_issueOffset < *m_openIssueTotal;
  m_loading = false;
  Q_EMIT changed();
  _syncDirectoryPolling(*m_overview);
  // A directory without children shows files, and their cached page was dropped above, so it is
  // searched again. A directory with children is drawn from the new overview.
  if (structureChanged && m_openDirectory &&
      std::none_of(m_overview->logicalViews.begin(), m_overview->logicalViews.end(),
                   [&](const ArchiveLogicalView &v) { return v.parentId == m_openDirectory; })) {
    async::runDetached(lcArchiveWorkspace, _search(m_openDirectory));
  }
}

void EnvironmentalArchiveWorkspaceState::onResumed() {
  // Refreshes a page that is already loaded and still belongs to the current identity. Passing
  // false keeps the extra issues and, unless the structure changed, the cached searches.
  if (m_overview && _contextId() == std::optional(m_contextIdValue))
    async::runDetached(lcArchiveWorkspace, _loadOverview(false));
}

// ---- polling ----

void EnvironmentalArchiveWorkspaceState::_syncDirectoryPolling(const EnvironmentalArchiveOverview &overview) {
  // Runs after each overview that is applied, so polling ends with the first answer that shows no
  // active work.
  if (!archiveOverviewIsBusy(overview)) {
    _stopPolling();
    return;
  }
  // A running timer is left alone, since starting it again would push back its next tick.
  if (m_pollingTimer && m_pollingTimer->isActive()) return;
  _stopPolling();
  m_pollingTimer = new QTimer(this);
  m_pollingTimer->setInterval(kPollingIntervalMs);
  connect(m_pollingTimer, &QTimer::timeout, this, &EnvironmentalArchiveWorkspaceState::_onPollTick);
  m_pollingTimer->start();
}

void EnvironmentalArchiveWorkspaceState::_stopPolling() {
  if (!m_pollingTimer) return;
  m_pollingTimer->stop();
  // The timer may be the sender of the signal being handled, so its deletion is deferred. Clearing
  // the pointer at once makes isPolling() answer false.
  m_pollingTimer->deleteLater();
  m_pollingTimer = nullptr;
}

void EnvironmentalArchiveWorkspaceState::_onPollTick() {
  // A tick that falls into a load or a search is skipped, and the next one tries again.
  if (m_loading || m_searching) return;
  async::runDetached(lcArchiveWorkspace, _loadOverview(false));
}

// ---- search and paging ----

void EnvironmentalArchiveWorkspaceState::setSearchText(const QString &text) {
  // Stores the text without searching; a request follows only when something calls _search.
  if (m_searchText == text) return;
  m_searchText = text;
  Q_EMIT changed();
}

// The open directory is kept, so its own files are searched again without the text.
void EnvironmentalArchiveWorkspaceState::clearSearch() {
  _setSearchTextSilently(QString());
  m_errorText.reset();
  Q_EMIT changed();
  async::runDetached(lcArchiveWorkspace, _search(m_openDirectory));
}

// Fills the page from the repository's snapshot while _search waits. The two share the answered
// flag: once the service has answered or failed, a late snapshot is ignored.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_snapshotSearch(QString ctx, ArchiveSearchKey key, quint64 s,
                                                                  quint64 g, std::shared_ptr<bool> answered) {
  const async::Guard self(this);
  std::optional<ArchiveSearchPage> page;
  try {
    page = co_await m_repository.snapshotSearch(ctx, key.query, key.viewId);
  } catch (...) {
    co_return;
  }
  if (!page || *answered || !self || m_scopeGeneration != g || m_searchGeneration != s) co_return;
  m_filePage = std::move(page);
  m_searching = false;
  Q_EMIT changed();
}

// Shows what is at hand for the text and directory, then asks the service and replaces it. The
// generations for search, scope and cache are noted first, because they decide separately whether
// the answer may be shown and whether it may be cached.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_search(std::optional<QString> viewId) {
  const async::Guard self(this);
  const std::optional<QString> ctx = _contextId();
  if (!ctx) co_return;
  // An empty argument means the open directory, not all files. A search across everything needs
  // m_openDirectory cleared beforehand, as chooseAllFiles does.
  const ArchiveSearchKey key{m_searchText.trimmed(), viewId ? viewId : m_openDirectory};
  const quint64 s = ++m_searchGeneration;
  const quint64 g = m_scopeGeneration;
  const quint64 c = m_cacheGeneration;
  auto answered = std::make_shared<bool>(false);
  const ArchiveSearchPage *cached = _cachedPage(key);
  if (!cached) async::runDetached(lcArchiveWorkspace, _snapshotSearch(*ctx, key, s, g, answered));
  m_openDirectory = key.viewId;
  // A cached page is shown at once, but the request below still goes out to refresh it.
  if (cached) {
    m_filePage = *cached;
  } else if (!(m_filePageKey && *m_filePageKey == key)) {
    // Rows of another text or directory must not stay under the new heading. When the key is
    // unchanged, the old rows remain until the answer comes.
    m_filePage.reset();
  }
  m_filePageKey = key;
  m_searching = !m_filePage;
  m_errorText.reset();
  Q_EMIT changed();

  std::shared_ptr<async::SharedTask<ArchiveSearchPage>> request;
  // The same search already under way is awaited instead of being sent twice.
  for (const auto &entry : m_searchesInFlight) {
    if (entry.first == key) request = entry.second;
  }
  if (!request) {
    request = std::make_shared<async::SharedTask<ArchiveSearchPage>>(m_repository.search(*ctx, key.query, key.viewId));
    if (!request->isDone()) m_searchesInFlight.append({key, request});
  }
  std::optional<ArchiveSearchPage> page;
  std::exception_ptr failure;
  try {
    page = co_await request->result();
  } catch (...) {
    failure = std::current_exception();
  }
  *answered = true;
  if (!self) co_return;
  // Matched by the request and not by its key, because after the list was emptied a newer request
  // for the same key may be in it.
  if (m_scopeGeneration == g) m_searchesInFlight.removeIf([&](const auto &entry) { return entry.second == request; });
  if (page) {
    // The search generation is not asked for here: an answer overtaken by another search is still
    // right for its own key and worth caching.
    if (m_scopeGeneration == g && _contextId() == ctx && m_cacheGeneration == c) _storeInCache(key, *page, true);
    if (m_searchGeneration == s && m_scopeGeneration == g && _contextId() == ctx) {
      m_filePage = std::move(page);
      m_searching = false;
      Q_EMIT changed();
    }
    co_return;
  }
  if (m_searchGeneration == s && m_scopeGeneration == g && _contextId() == ctx) {
    m_searching = false;
    // The conditions were tested before this call, which raises the generations; the error text is
    // then set on the cleared page.
    if (isDenied(failure)) _clearDeniedArchiveData();
    m_errorText = _userFacingError(failure);
    Q_EMIT changed();
  }
}

// Appends the next page to the one on show. The answer counts only if no other search or scope has
// begun since, as it continues exactly the page copied here.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_loadMoreFiles() {
  const async::Guard self(this);
  const std::optional<QString> ctx = _contextId();
  if (m_loadingMoreFiles || !m_filePage || !m_filePage->hasMore || !m_filePage->nextCursor || !ctx) co_return;
  const ArchiveSearchPage shown = *m_filePage;
  const quint64 g = m_scopeGeneration;
  const quint64 s = m_searchGeneration;
  const ArchiveSearchKey key{m_searchText.trimmed(), m_openDirectory};
  m_loadingMoreFiles = true;
  Q_EMIT changed();
  std::optional<ArchiveSearchPage> next;
  std::exception_ptr failure;
  try {
    next = co_await m_repository.search(*ctx, key.query, key.viewId, shown.nextCursor);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (next && m_scopeGeneration == g && m_searchGeneration == s && _contextId() == ctx) {
    ArchiveSearchPage merged = shown;
    // Rows are matched by file id, so one that moved between pages appears once: 1, 2, 3 followed
    // by 3, 4 gives 1, 2, the newer 3 and 4.
    QHash<qint64, qsizetype> rowOf;
    for (qsizetype i = 0; i < merged.items.size(); ++i) rowOf.insert(merged.items.at(i).fileId, i);
    for (const ArchiveMaterial &material : next->items) {
      const auto it = rowOf.constFind(material.fileId);
      if (it != rowOf.constEnd()) {
        merged.items[*it] = material;
      } else {
        rowOf.insert(material.fileId, merged.items.size());
        merged.items.append(material);
      }
    }
    merged.total = next->total;
    merged.hasMore = next->hasMore;
    merged.nextCursor = next->nextCursor;
    m_filePage = merged;
    // The grown page replaces the cached one, so returning to this directory shows the rows
    // gathered so far.
    _storeInCache(key, merged, false);
    Q_EMIT changed();
  } else if (failure && m_scopeGeneration == g && m_searchGeneration == s) {
    if (isDenied(failure)) _clearDeniedArchiveData();
    m_errorText = _userFacingError(failure);
    Q_EMIT changed();
  }
  if (m_scopeGeneration == g) {
    m_loadingMoreFiles = false;
    Q_EMIT changed();
  }
}

// ---- directories ----

QList<ArchiveLogicalView> EnvironmentalArchiveWorkspaceState::topLevelViews() const {
  QList<ArchiveLogicalView> views;
  if (!m_overview) return views;
  for (const ArchiveLogicalView &view : m_overview->logicalViews) {
    if (view.depth == 1) views.append(view);
  }
  std::stable_sort(views.begin(), views.end(), [](const auto &a, const auto &b) { return a.sortOrder < b.sortOrder; });
  return views;
}

// Lists depth 2 only, the second of the two levels this page shows; a blank parent id yields
// nothing.
QList<ArchiveLogicalView> EnvironmentalArchiveWorkspaceState::childViews(const QString &parentId) const {
  QList<ArchiveLogicalView> views;
  if (!m_overview || parentId.isEmpty()) return views;
  for (const ArchiveLogicalView &view : m_overview->logicalViews) {
    if (view.depth == 2 && view.parentId == std::optional(parentId)) views.append(view);
  }
  std::stable_sort(views.begin(), views.end(), [](const auto &a, const auto &b) { return a.sortOrder < b.sortOrder; });
  return views;
}

// Looks up the last id of the path in the current overview. If a reload has removed that directory
// the result is empty, and listedDirectories then falls back to the top level.
std::optional<ArchiveLogicalView> EnvironmentalArchiveWorkspaceState::currentDirectory() const {
  if (!m_overview || m_directoryPath.isEmpty()) return std::nullopt;
  std::optional<ArchiveLogicalView> found;
  for (const ArchiveLogicalView &view : m_overview->logicalViews) {
    if (view.viewId == m_directoryPath.last()) found = view;
  }
  return found;
}

// Goes by m_openDirectory, whereas currentDirectory goes by the path.
std::optional<ArchiveLogicalView> EnvironmentalArchiveWorkspaceState::_selectedLogicalView() const {
  const QString id = m_openDirectory.value_or(QString()).trimmed();
  if (id.isEmpty() || !m_overview) return std::nullopt;
  for (const ArchiveLogicalView &view : m_overview->logicalViews) {
    if (view.viewId == id) return view;
  }
  return std::nullopt;
}

// Builds the arguments from the goal and files that _openArchiveManager stored. An unset goal gets
// a general one, and contextId is left out while no identity is ready.
QVariantMap EnvironmentalArchiveWorkspaceState::_archiveDialogueArguments() const {
  const std::optional<ArchiveLogicalView> selected = _selectedLogicalView();
  const QString goal = m_dialogueGoal.value_or(QString());
  Json path = Json::array();
  for (const QString &id : m_directoryPath) path.push_back(id.toStdString());
  const Json context{
      {"目标", (goal.trimmed().isEmpty() ? QStringLiteral("整理当前档案，核对资料归属与缺项") : goal).toStdString()},
      {"来源页面", "企业环保管理 → 环保档案"},
      {"页面用途", "整理或核对当前选定环保档案、目录及其资料依据"},
      {"资料范围", selected ? Json(selected->title.toStdString()) : Json()},
      {"当前目录", path}};
  const QString directory = m_openDirectory.value_or(QString()).trimmed();
  QVariantList fileIds;
  for (const qint64 id : m_dialogueFileIds) fileIds.append(id);
  // The key is tied to the open directory: "archive:v12" for a directory with id v12, and
  // "archive:all" when none is open.
  QVariantMap arguments{{QStringLiteral("businessKey"),
                         QStringLiteral("archive:") + (directory.isEmpty() ? QStringLiteral("all") : directory)},
                        {QStringLiteral("title"), QStringLiteral("档案整理交流")},
                        {QStringLiteral("context"), json::dumpCompactText(context)},
                        {QStringLiteral("fileIds"), fileIds}};
  if (const std::optional<QString> contextId = _contextId()) arguments.insert(QStringLiteral("contextId"), *contextId);
  return arguments;
}

QStringList EnvironmentalArchiveWorkspaceState::breadcrumbLabels() const {
  QStringList labels;
  for (const QString &id : m_directoryPath) {
    QString label = QStringLiteral("目录");  // a directory the server has since reorganised away
    if (m_overview) {
      for (const ArchiveLogicalView &view : m_overview->logicalViews) {
        if (view.viewId == id) label = view.title;
      }
    }
    labels.append(label);
  }
  return labels;
}

QList<ArchiveLogicalView> EnvironmentalArchiveWorkspaceState::listedDirectories() const {
  const std::optional<ArchiveLogicalView> current = currentDirectory();
  return current ? childViews(current->viewId) : topLevelViews();
}

// Files are listed only for an open directory without children; at the top level and above
// subdirectories the list is empty, even if a page is held.
QList<ArchiveMaterial> EnvironmentalArchiveWorkspaceState::listedFiles() const {
  const std::optional<ArchiveLogicalView> current = currentDirectory();
  if (!current || !childViews(current->viewId).isEmpty() || !m_filePage) return {};
  return m_filePage->items;
}

// A depth 1 directory starts a new path and a deeper one is appended: from A, opening A1 gives A,
// A1, and opening B then gives B alone. An id already in the path is removed first, so it does not
// appear twice.
void EnvironmentalArchiveWorkspaceState::_openDirectory(const ArchiveLogicalView &view) {
  if (view.depth == 1) {
    m_directoryPath.clear();
  } else {
    m_directoryPath.removeAll(view.viewId);
  }
  m_directoryPath.append(view.viewId);
  m_openDirectory = view.viewId;
  const ArchiveSearchPage *cached = _cachedPage({m_searchText.trimmed(), view.viewId});
  m_filePage = cached ? std::optional(*cached) : std::nullopt;
  Q_EMIT changed();
  // A directory with children is drawn from the overview alone, so no file request is made for it.
  if (childViews(view.viewId).isEmpty()) async::runDetached(lcArchiveWorkspace, _search(view.viewId));
}

void EnvironmentalArchiveWorkspaceState::_leaveDirectoryLevel() {
  if (m_directoryPath.isEmpty()) return;
  // Keeps a search of the directory being left from filling the page after the user has gone up.
  ++m_searchGeneration;
  m_directoryPath.removeLast();
  m_openDirectory = m_directoryPath.isEmpty() ? std::nullopt : std::optional(m_directoryPath.last());
  m_filePage.reset();
  m_searching = false;
  Q_EMIT changed();
}

// The index is the number of levels to keep: with A, A1 open, 1 leaves A and 0 returns to the top.
void EnvironmentalArchiveWorkspaceState::chooseCrumb(int index) {
  while (m_directoryPath.size() > index) _leaveDirectoryLevel();
}

// False means the step back was used up by leaving a directory; true tells the caller that this
// page has nothing left to close.
bool EnvironmentalArchiveWorkspaceState::handleBack() {
  if (!m_directoryPath.isEmpty() && m_section == kSectionMaterials) {
    _leaveDirectoryLevel();
    return false;
  }
  return true;
}

void EnvironmentalArchiveWorkspaceState::setSection(int section) {
  if (section == m_section || section < 0 || section > 2) return;
  m_section = section;
  Q_EMIT changed();
}

void EnvironmentalArchiveWorkspaceState::setAssistantCollapsed(bool collapsed) {
  if (m_assistantCollapsed == collapsed) return;
  m_assistantCollapsed = collapsed;
  Q_EMIT changed();
}

// The open directory must be cleared before the search, which would otherwise fall back to it.
void EnvironmentalArchiveWorkspaceState::chooseAllFiles() {
  m_browseByDirectory = false;
  m_openDirectory.reset();
  m_directoryPath.clear();
  Q_EMIT changed();
  async::runDetached(lcArchiveWorkspace, _search(std::nullopt));
}

void EnvironmentalArchiveWorkspaceState::chooseBrowseByDirectory() {
  if (m_browseByDirectory) return;
  m_browseByDirectory = true;
  Q_EMIT changed();
}

void EnvironmentalArchiveWorkspaceState::toggleTicked(qint64 fileId) {
  if (!_canReorganizeDirectory()) return;
  // remove answers whether the id was in the set, so one call both unticks and tells when to tick.
  if (!m_filesTicked.remove(fileId)) m_filesTicked.insert(fileId);
  Q_EMIT changed();
}

// Repeats what the page was showing: the search when a directory is open or text is typed,
// otherwise the overview.
void EnvironmentalArchiveWorkspaceState::retry() {
  if (m_openDirectory || !m_searchText.trimmed().isEmpty()) {
    async::runDetached(lcArchiveWorkspace, _search(m_openDirectory));
  } else {
    async::runDetached(lcArchiveWorkspace, _loadOverview());
  }
}

// ---- processing tasks ----

bool EnvironmentalArchiveWorkspaceState::isBackgroundTask(const ArchiveProcessingTask &task) {
  // The content can already be viewed and just a follow-up step failed. Such tasks are left out of
  // currentTasks, offer no retry and read as viewable in taskStatusText.
  return task.contentAvailable &&
         (task.errorCode == u"EntityExtractionIncomplete" || task.errorCode == u"ArchiveModelUnavailable" ||
          task.errorCode == u"ArchiveNamingResultInvalid");
}

namespace {
// Names the finished states. A finished task that is recoverable still counts as current work, so
// callers combine this with the recoverable flag.
bool isHistorical(const ArchiveProcessingTask &task) {
  return task.state == ArchiveProcessingState::ready || task.state == ArchiveProcessingState::failed ||
         task.state == ArchiveProcessingState::cancelled;
}
}  // namespace

// Lists the tasks that still concern the user. Files among the recognition exceptions and
// background tasks are left out, and a finished task stays only if it can be recovered.
QList<ArchiveProcessingTask> EnvironmentalArchiveWorkspaceState::currentTasks() const {
  QList<ArchiveProcessingTask> tasks;
  if (!m_overview) return tasks;
  QSet<qint64> recognition;
  for (const auto &exception : m_overview->recognitionExceptions) recognition.insert(exception.fileId);
  for (const ArchiveProcessingTask &task : m_overview->processingTasks) {
    if (!task.isCurrent || (task.fileId && recognition.contains(*task.fileId)) || isBackgroundTask(task)) continue;
    // A task that waits for confirmation is dropped when its file is among the pending
    // confirmations, so the same question does not appear twice.
    if (task.state == ArchiveProcessingState::awaitingConfirmation && task.fileId &&
        std::any_of(m_overview->pendingConfirmations.begin(), m_overview->pendingConfirmations.end(),
                    [&](const auto &s) { return s.material.fileId == *task.fileId; }))
      continue;
    if (isHistorical(task) && !task.recoverable) continue;
    tasks.append(task);
  }
  return tasks;
}

// This is not the exact remainder of currentTasks: a current, unfinished task left out there, such
// as one for a recognition exception, is in neither list.
QList<ArchiveProcessingTask> EnvironmentalArchiveWorkspaceState::historyTasks() const {
  QList<ArchiveProcessingTask> tasks;
  if (!m_overview) return tasks;
  for (const ArchiveProcessingTask &task : m_overview->processingTasks) {
    if (!task.isCurrent || (isHistorical(task) && !task.recoverable)) tasks.append(task);
  }
  return tasks;
}

QList<ArchiveIssue> EnvironmentalArchiveWorkspaceState::visibleIssues() const {
  QList<ArchiveIssue> issues;
  if (!m_overview) return issues;
  // The overview's issues come first. _loadMoreIssues keeps their ids out of the extra list when
  // it merges a page.
  for (const QList<ArchiveIssue> *list : {&m_overview->issues, &m_extraIssues}) {
    for (const ArchiveIssue &issue : *list) {
      if (!issue.isInternalProcessing()) issues.append(issue);
    }
  }
  return issues;
}

QString EnvironmentalArchiveWorkspaceState::taskStatusText(const ArchiveProcessingTask &task) {
  // Tested before the state, so a failed follow-up step on readable content does not read as a
  // failure.
  if (isBackgroundTask(task)) return QStringLiteral("资料可查看");
  if (task.state == ArchiveProcessingState::partial && !task.contentStatusText.isEmpty()) return task.contentStatusText;
  switch (task.state) {
    case ArchiveProcessingState::queued: return QStringLiteral("等待处理");
    case ArchiveProcessingState::uploading: return QStringLiteral("正在上传");
    case ArchiveProcessingState::processing: return QStringLiteral("正在整理");
    case ArchiveProcessingState::awaitingConfirmation: return QStringLiteral("等待确认");
    case ArchiveProcessingState::partial: return QStringLiteral("资料整理尚未全部完成");
    case ArchiveProcessingState::ready: return QStringLiteral("已完成");
    case ArchiveProcessingState::failed: return QStringLiteral("处理失败");
    case ArchiveProcessingState::recovering: return QStringLiteral("正在恢复");
    case ArchiveProcessingState::cancelled: return QStringLiteral("已取消");
    default: return QStringLiteral("状态待更新");
  }
}

QString EnvironmentalArchiveWorkspaceState::taskActionLabel(const ArchiveProcessingTask &task) {
  // A task with this or the next code has a retry only while its content is not available;
  // otherwise isBackgroundTask holds and no retry is offered.
  if (task.errorCode == u"ArchiveNamingResultInvalid") return QStringLiteral("重试命名");
  if (task.errorCode == u"EntityExtractionIncomplete") return QStringLiteral("重新核对资料关联");
  return QStringLiteral("继续");
}

bool EnvironmentalArchiveWorkspaceState::taskHasRetry(const ArchiveProcessingTask &task) const {
  return !isBackgroundTask(task) && task.isCurrent && task.recoverable && _canWriteArchive();
}

// Adds the next possible step to the task's own detail. The order matters: missing write access is
// reported before any advice to retry, and a document that could not be parsed gets advice of its
// own before the general cases.
QString EnvironmentalArchiveWorkspaceState::taskRecoveryDetail(const ArchiveProcessingTask &task) const {
  if (isBackgroundTask(task)) return {};
  const QString detail = task.recoveryDetail();
  if (!task.isCurrent) return detail;
  if (detail.isEmpty()) return {};
  if (!_canWriteArchive()) return detail + QStringLiteral(" 当前身份无法继续处理，请联系有权限的成员核查。");
  if (task.errorCode == u"DocumentParseFailed" && task.state == ArchiveProcessingState::failed) {
    // The hint to press continue appears only if the task is recoverable; the advice to upload a
    // readable file is given either way.
    return detail + QLatin1Char(' ') +
           (task.recoverable ? QStringLiteral("点击“继续”重新读取；若仍无法读取，") : QString()) +
           QStringLiteral("可点右上角“＋”上传可读取的文件。");
  }
  if (!task.recoverable) {
    const bool ask = task.state == ArchiveProcessingState::failed || task.state == ArchiveProcessingState::partial ||
                     task.state == ArchiveProcessingState::unknown || task.state == ArchiveProcessingState::ready;
    return ask ? detail + QStringLiteral(" 请联系管理员核查处理记录。") : detail;
  }
  // Uses the same label as the button, so the sentence names what the user sees.
  return detail + QStringLiteral(" 点击“") + taskActionLabel(task) + QStringLiteral("”重试。");
}

QCoro::Task<> EnvironmentalArchiveWorkspaceState::_retry(ArchiveProcessingTask task) {
  const async::Guard self(this);
  const std::optional<QString> ctx = _contextId();
  // The set of ids blocks a second retry of the same task, while different tasks may be retried at
  // the same time.
  if (!ctx || task.taskId.isEmpty() || !_canWriteArchive() || m_tasksBeingRetried.contains(task.taskId)) co_return;
  const quint64 g = m_scopeGeneration;
  m_tasksBeingRetried.insert(task.taskId);
  Q_EMIT changed();
  std::exception_ptr failure;
  bool done = false;
  try {
    co_await m_repository.retryTask(*ctx, task.taskId);
    done = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && m_scopeGeneration == g && _contextId() == ctx) {
    if (done) {
      Q_EMIT notice(QStringLiteral("已加入处理队列"));
      try {
        // A failed reload is swallowed here, because the retry itself was accepted and the user
        // has already been told so.
        co_await _loadOverview();
      } catch (...) {
      }
    } else {
      Q_EMIT notice(_userFacingError(failure));
    }
  }
  if (self && m_scopeGeneration == g) {
    m_tasksBeingRetried.remove(task.taskId);
    Q_EMIT changed();
  }
}

// ---- writes ----

QCoro::Task<> EnvironmentalArchiveWorkspaceState::_requestMaterialReview(QList<qint64> fileIds) {
  const async::Guard self(this);
  const quint64 g = m_scopeGeneration;
  const std::optional<QString> ctx = _contextId();
  // One review request runs at a time, whichever files are chosen.
  if (!ctx || m_requestingReview) co_return;
  m_requestingReview = true;
  m_errorText.reset();
  Q_EMIT changed();
  std::exception_ptr failure;
  bool done = false;
  try {
    co_await m_repository.requestReview(*ctx, fileIds);
    done = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && m_scopeGeneration == g) {
    if (done) {
      // The ticks are cleared once the service has accepted the request; after a failure they
      // stay, so the user need not choose again.
      m_filesTicked.clear();
      Q_EMIT changed();
      Q_EMIT notice(QStringLiteral("已安排资料检查，将在服务空闲时处理"));
      try {
        co_await _loadOverview();
      } catch (...) {
      }
    } else {
      m_errorText = _userFacingError(failure);
    }
  }
  if (self && m_scopeGeneration == g) {
    m_requestingReview = false;
    Q_EMIT changed();
  }
}

QCoro::Task<> EnvironmentalArchiveWorkspaceState::_reorganizeDirectory(std::function<QCoro::Task<bool>()> confirm) {
  const async::Guard self(this);
  const std::optional<QString> ctx = _contextId();
  // Busy from the question to the reply: a second click starts no second reorganisation.
  if (!ctx || !_canReorganizeDirectory() || m_reorganizing) co_return;
  m_reorganizing = true;
  Q_EMIT changed();
  bool yes = false;
  try {
    // Without a confirm function the request counts as confirmed. A confirmation that throws
    // counts as a refusal.
    yes = confirm ? co_await confirm() : true;
  } catch (...) {
    yes = false;
  }
  if (!self) co_return;
  // The identity may change while the question is open, and a yes given for one archive must not
  // reorganise another.
  if (!yes || _contextId() != ctx) {
    m_reorganizing = false;
    Q_EMIT changed();
    co_return;
  }
  // The request id comes from the clock in milliseconds times 1000, so a reading of 1234 gives
  // archive-directory-1234000.
  const QString requestId =
      QStringLiteral("archive-directory-%1").arg(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000);
  std::optional<ArchiveDirectoryTask> task;
  std::exception_ptr failure;
  try {
    task = co_await m_repository.reorganizeDirectory(*ctx, requestId);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (task && _contextId() == ctx) {
    Q_EMIT notice(task->isActive() ? task->stageLabel() : QStringLiteral("目录整理任务已创建"));
    try {
      co_await _loadOverview();
    } catch (...) {
    }
    if (!self) co_return;
  } else if (failure) {
    Q_EMIT notice(_userFacingError(failure));
  }
  // Cleared without looking at the scope generation, since _scopeReset does not touch this flag.
  m_reorganizing = false;
  Q_EMIT changed();
}

QCoro::Task<> EnvironmentalArchiveWorkspaceState::_openUpload() {
  const async::Guard self(this);
  // An empty upload operation also ends here, so the call below has a target.
  if (m_uploading || m_switchingWorkspace || !_canWriteArchive() || !m_upload) co_return;
  const quint64 g = m_scopeGeneration;
  m_uploading = true;
  Q_EMIT changed();
  std::exception_ptr failure;
  try {
    co_await m_upload();
    // After a change of scope the uploaded file belongs to an archive no longer shown, so no
    // reload is made for it.
    if (self && m_scopeGeneration == g) co_await _loadOverview();
  } catch (...) {
    // Catches failures of the upload and of the reload alike; either one ends as the error text.
    failure = std::current_exception();
  }
  if (self && m_scopeGeneration == g) {
    if (failure) m_errorText = _userFacingError(failure);
    m_uploading = false;
    Q_EMIT changed();
  }
}

// ---- issues ----

void EnvironmentalArchiveWorkspaceState::setIssuesExpanded(bool expanded) {
  if (m_issuesExpanded == expanded) return;
  m_issuesExpanded = expanded;
  Q_EMIT changed();
}

// Fetches the page at m_issueOffset and merges it into the extra issues. The overview request
// number is noted as well, because a reload recomputes the offset.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_loadMoreIssues() {
  const async::Guard self(this);
  const std::optional<QString> ctx = _contextId();
  if (!ctx || m_loadingMoreIssues) co_return;
  const quint64 g = m_scopeGeneration;
  const quint64 n = m_overviewRequest;
  const qint64 offset = m_issueOffset;
  m_loadingMoreIssues = true;
  m_issuePageError.reset();
  Q_EMIT changed();
  std::optional<QList<ArchiveIssue>> page;
  std::exception_ptr failure;
  try {
    page = co_await m_repository.loadIssues(*ctx, offset);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // A page asked for before an overview reload may no longer fit its offset.
  if (m_scopeGeneration == g && m_overviewRequest == n) {
    if (page && _contextId() == ctx) {
      QSet<QString> inOverview;
      if (m_overview) {
        for (const ArchiveIssue &issue : m_overview->issues) inOverview.insert(issue.issueId);
      }
      QList<ArchiveIssue> merged = m_extraIssues;
      QHash<QString, qsizetype> rowOf;
      for (qsizetype i = 0; i < merged.size(); ++i) rowOf.insert(merged.at(i).issueId, i);
      for (const ArchiveIssue &issue : *page) {
        // The list may have shifted on the server, so an issue that the overview already shows is
        // skipped instead of being listed twice.
        if (inOverview.contains(issue.issueId)) continue;
        if (const auto it = rowOf.constFind(issue.issueId); it != rowOf.constEnd()) {
          merged[*it] = issue;
        } else {
          rowOf.insert(issue.issueId, merged.size());
          merged.append(issue);
        }
      }
      m_extraIssues = merged;
      // Advances by the full page, skipped rows included: from offset 20 a page of 30 leads to 50,
      // even if 3 of them were known.
      m_issueOffset = offset + page->size();
      // A short page means the end. After a full one the total decides, and when no total is known
      // a full page alone suggests more.
      m_moreIssuesAvailable =
          page->size() == kIssuePageSize && (!m_openIssueTotal || m_issueOffset < *m_openIssueTotal);
      Q_EMIT changed();
    } else if (failure) {
      // A denial wipes the page and shows the general error. Other failures appear as the issue
      // list's own error and leave the rest standing.
      if (isDenied(failure)) {
        _clearDeniedArchiveData();
        m_errorText = _userFacingError(failure);
      } else {
        m_issuePageError = _userFacingError(failure);
      }
      Q_EMIT changed();
    }
  }
  if (m_scopeGeneration == g) {
    m_loadingMoreIssues = false;
    Q_EMIT changed();
  }
}

QCoro::Task<> EnvironmentalArchiveWorkspaceState::_repairIntegrityIssue(ArchiveIssue issue) {
  const async::Guard self(this);
  const std::optional<QString> ctx = _contextId();
  // An issue without a positive file id ends here, which is what allows the optional to be
  // dereferenced in the request below.
  if (!ctx || issue.fileId.value_or(0) <= 0 || m_issuesBeingUpdated.contains(issue.issueId)) co_return;
  m_issuesBeingUpdated.insert(issue.issueId);
  Q_EMIT changed();
  const QString requestId =
      QStringLiteral("archive-integrity-%1").arg(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000);
  std::exception_ptr failure;
  bool done = false;
  try {
    co_await m_repository.repairIntegrity(*ctx, *issue.fileId, issue.issueId, requestId);
    done = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (done && _contextId() == ctx) {
    Q_EMIT notice(QStringLiteral("原件校验已完成"));
    try {
      co_await _loadOverview();
    } catch (...) {
    }
    if (!self) co_return;
  } else if (failure) {
    Q_EMIT notice(_userFacingError(failure));
  }
  // Removed without a scope check; if a reset has emptied the set meanwhile, this does nothing.
  m_issuesBeingUpdated.remove(issue.issueId);
  Q_EMIT changed();
}

QCoro::Task<> EnvironmentalArchiveWorkspaceState::_updateReviewIssue(ArchiveIssue issue, QString decision) {
  const async::Guard self(this);
  const quint64 g = m_scopeGeneration;
  const std::optional<QString> ctx = _contextId();
  if (!ctx || m_issuesBeingUpdated.contains(issue.issueId)) co_return;
  m_issuesBeingUpdated.insert(issue.issueId);
  Q_EMIT changed();
  // Any decision other than "resolve" is recorded with the reason for postponing.
  const QString reason = decision == u"resolve" ? QStringLiteral("用户标记已处理") : QStringLiteral("用户暂不处理");
  std::exception_ptr failure;
  bool done = false;
  try {
    // A fresh id is made for each call, so repeating the decision later is sent as a request of
    // its own.
    co_await m_repository.updateIssue(*ctx, decision, issue.issueId, reason,
                                      QUuid::createUuid().toString(QUuid::WithoutBraces));
    done = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && m_scopeGeneration == g) {
    if (done) {
      try {
        co_await _loadOverview();
      } catch (...) {
      }
    } else {
      // A receipt that does not match is a failure too: nothing is shown as done, and the
      // repository's own text says why.
      QString text = _userFacingError(failure);
      try {
        std::rethrow_exception(failure);
      } catch (const api::ApiException &e) {
        if (e.errorCode() == 502 && !e.message().trimmed().isEmpty()) text = e.message().trimmed();
      } catch (...) {
      }
      m_errorText = text;
    }
  }
  if (self && m_scopeGeneration == g) {
    m_issuesBeingUpdated.remove(issue.issueId);
    Q_EMIT changed();
  }
}

// Runs the caller's open function with the context id noted at the start and blocks a second
// opening of the same file until it ends. Different files can be opened side by side.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_openEvidenceFile(
    qint64 fileId, std::function<QCoro::Task<>(QString contextId)> open) {
  const async::Guard self(this);
  const quint64 g = m_scopeGeneration;
  const std::optional<QString> ctx = _contextId();
  if (!ctx || fileId <= 0 || m_evidenceOpening.contains(fileId)) co_return;
  m_evidenceOpening.insert(fileId);
  Q_EMIT changed();
  Q_EMIT notice(QStringLiteral("正在打开原件…"));
  std::exception_ptr failure;
  try {
    co_await open(*ctx);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // A failure is reported only under the identity that asked for the file.
  if (failure && m_scopeGeneration == g && _contextId() == ctx) Q_EMIT notice(_userFacingError(failure));
  if (m_scopeGeneration == g) {
    m_evidenceOpening.remove(fileId);
    Q_EMIT changed();
  }
}

// Gathers files and a goal for the assistant and opens it. The results go into m_dialogueFileIds
// and m_dialogueGoal, which _archiveDialogueArguments reads, so nothing is stored until the checks
// have passed.
QCoro::Task<> EnvironmentalArchiveWorkspaceState::_openArchiveManager(std::optional<ArchiveMaterial> material,
                                                                      std::optional<ArchiveLogicalView> view,
                                                                      QString goal, QStringList subjects,
                                                                      QList<qint64> fileIds) {
  const async::Guard self(this);
  const std::optional<QString> ctx = _contextId();
  if (!ctx) co_return;
  QList<qint64> directoryIds;
  if (view) {
    std::exception_ptr failure;
    try {
      // Asks the repository directly instead of through _search, so the page on show, the cache
      // and the open directory stay as they are.
      const ArchiveSearchPage page = co_await m_repository.search(*ctx, QString(), view->viewId, std::nullopt,
                                                                  kMaxDialogueFiles);
      for (const ArchiveMaterial &item : page.items) {
        if (item.fileId > 0 && !directoryIds.contains(item.fileId)) directoryIds.append(item.fileId);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    // An empty directory is reported as an error, since the dialogue would otherwise open without
    // the files the user meant.
    if (failure || directoryIds.isEmpty()) {
      m_errorText = failure ? _userFacingError(failure) : QStringLiteral("当前动态目录还没有可用资料");
      Q_EMIT changed();
      co_return;
    }
  }
  QList<qint64> ids;
  if (material && material->fileId > 0) ids.append(material->fileId);
  // The chosen material comes first, then the passed ids, then those of the directory, each once:
  // material 7 with 7, 9 and a directory of 9, 12 gives 7, 9, 12.
  for (const qint64 id : fileIds + directoryIds) {
    if (id <= 0) continue;
    if (!ids.contains(id)) ids.append(id);
  }
  if (ids.size() > kMaxDialogueFiles) {
    // Too many files are refused rather than cut, and the user hears how many there were. The text
    // states the limit of 20 itself, so it has to change together with kMaxDialogueFiles.
    m_errorText = QStringLiteral("本次选择%1份资料，一次最多20份。需求保持，请减少资料后发送。").arg(ids.size());
    Q_EMIT changed();
    co_return;
  }
  // The directory search above may have suspended, and files of one identity must not enter a
  // dialogue under another.
  if (_contextId() != ctx) co_return;
  QStringList lines{goal.trimmed().isEmpty()
                        ? QStringLiteral("请核对所选档案，说明结论和资料依据；资料不足时列明需要补充的内容。")
                        : goal.trimmed()};
  if (material) {
    // The original file name is preferred; the display name stands in when it is empty.
    lines.append(QStringLiteral("资料：") + (material->originalName.isEmpty() ? material->displayName
                                                                             : material->originalName));
  }
  if (view) lines.append(QStringLiteral("资料范围：") + view->title);
  lines += subjects;
  m_dialogueFileIds = ids;
  m_dialogueGoal = lines.join(QLatin1Char('\n'));
  m_assistantCollapsed = false;
  Q_EMIT changed();
}

}  // namespace veltro::archive
