/*
 * Keeps the state behind a cloud drive page: the current folder path, the trash switch, the search
 * text, the lists of folders and files, and the loading flags. Navigation, search and operations
 * change that state and then run _reload, which shows remembered or cached rows first and replaces
 * them with the network's answer. Each read carries generation numbers and the identity binding it
 * started with, so a late result for another view or identity is dropped. Operations go through
 * _runOperation one at a time; it clears the read memory and, unless the login failed, reloads.
 * The methods are coroutines on one object, so a life guard is tested after an await before
 * members are touched.
 */
#include "files/controllers/cloud_drive_state.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/async/shared_task.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "files/services/file_metadata_cache.h"
#include "files/services/file_service.h"
#include "files/utils/file_texts.h"

#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <algorithm>
#include <chrono>

VELTRO_DECLARE_LOG_AREA(lcCloudDrive)
VELTRO_LOG_AREA(lcCloudDrive, "CloudDrive")

namespace veltro::files {

namespace {

const QString kConversationFiles = QStringLiteral("conversation_files");

// A reply without "folders" is passed on as a null Json, so it goes through the same normalizing
// step as a real list.
QList<CloudFolderItem> foldersOf(const Json &reply) {
  QList<CloudFolderItem> out;
  const Json *value = json::find(reply, "folders");
  for (const Json &entry : normalizeJsonList(value ? *value : Json())) out << CloudFolderItem::fromJson(entry);
  return out;
}

// Gives the raw rows rather than parsed files because paging counts what the service sent,
// including rows that filesOf drops.
QList<Json> rowsOf(const Json &page) {
  const Json *value = json::find(page, "files");
  return normalizeJsonList(value ? *value : Json());
}

// Rows without a positive id are left out: _loadMore uses the id as the key when it merges pages.
QList<CloudFileItem> filesOf(const QList<Json> &rows) {
  QList<CloudFileItem> out;
  for (const Json &row : rows) {
    CloudFileItem file = CloudFileItem::fromJson(row);
    if (file.id > 0) out << std::move(file);
  }
  return out;
}

}  // namespace

// Serves as part of the key for page reads under way. Folder 7 of context "u1" searched for "abc"
// gives "u1|7|abc||0". All five values go in through one arg() call, so a "%1" typed into the
// query is not replaced by a later value.
QString CloudViewKey::text() const {
  return QStringLiteral("%1|%2|%3|%4|%5")
      .arg(contextId, folderId ? QString::number(*folderId) : QString(), query, systemKey.value_or(QString()),
           trashed ? QStringLiteral("1") : QStringLiteral("0"));
}

QString _readableCloudError(const std::exception_ptr &error) {
  return readableServiceFailure(error, QStringLiteral("文件服务请求失败，请重试"));
}

// An exception_ptr can only be inspected by rethrowing it, hence the try block. A null pointer
// gives false, and so does an ApiException with a code other than 401 or 403.
bool isCloudAuthFailure(const std::exception_ptr &error) {
  if (!error) return false;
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

// Cuts to minutes: "2024-05-06T07:08:09" becomes "2024-05-06 07:08". Shorter text, such as a bare
// date, comes back merely trimmed.
QString _compactCloudDate(const QString &text) {
  QString trimmed = text.trimmed();
  if (trimmed.size() > 16) trimmed.truncate(16);
  // "yyyy-MM-ddTHH:mm" reads as the blank form the service usually sends.
  if (trimmed.size() > 10 && trimmed.at(10) == u'T') trimmed[10] = u' ';
  return trimmed;
}

// Starts no reading; that waits for attach().
CloudDriveState::CloudDriveState(account::AuthProvider &account, async::Clock &clock, bool startWithUpload,
                                 QObject *parent)
    : QObject(parent), m_account(account), m_clock(clock), m_startWithUpload(startWithUpload),
      m_scope(new net::RequestScope(this)) {}

CloudDriveState::~CloudDriveState() {
  // Ends the life that the guards test, so a coroutine resumed later returns before it uses this
  // object.
  m_life.next();
}

// Later calls do nothing, so the signal is connected once. The direct call after connecting picks
// up an identity that was ready before anyone listened.
void CloudDriveState::attach() {
  if (m_attached) return;
  m_attached = true;
  connect(&m_account, &account::AuthProvider::changed, this, &CloudDriveState::_identityChanged);
  _identityChanged();
}

void CloudDriveState::onResumed() {
  async::runDetached(lcCloudDrive, _reload());
}

// Resets the page to the root of the new identity and reads it. The context id counts only when
// the account is ready and the trimmed id is not empty.
void CloudDriveState::_identityChanged() {
  std::optional<QString> contextId;
  if (m_account.isIdentityContextReady()) {
    const QString id = m_account.currentIdentityContextId().value_or(QString()).trimmed();
    if (!id.isEmpty()) contextId = id;
  }
  const std::optional<QString> binding =
      m_account.isIdentityContextReady() ? FileMetadataCache::identityBinding(m_account) : std::nullopt;
  // The account's signal may fire for other reasons; with the same context and binding the folder
  // path, search and lists must survive.
  if (contextId == m_contextId && binding == m_binding) return;
  m_contextId = contextId;
  m_binding = binding;
  // Without this, _reload could take the rows of the former identity for a view already on screen.
  m_loadedView.reset();
  _cancelSearchTimer();
  _clearReadMemory();
  // Makes reads under way for the former identity stale, so their results are not applied.
  ++m_loadGeneration;
  m_folderPath.clear();
  m_folders.clear();
  m_files.clear();
  m_trash = false;
  _setSearchText(QString());
  Q_EMIT changed();
  // After the current frame: the page is built before the first read.
  const async::Guard life = m_life.guard();
  // A lambda without captures: the closure is gone once this method returns, while parameters are
  // copied into the coroutine frame and stay valid after the await.
  auto next = [](CloudDriveState *self, async::Guard life) -> QCoro::Task<> {
    co_await async::yieldToEventLoop();
    if (!life) co_return;
    co_await self->_reload();
    if (!life) co_return;
    // Asks for the upload once in the object's life, and only after a reload with a known context.
    // A later identity change does not ask again.
    if (self->m_startWithUpload && !self->m_autoUploadDone && self->m_contextId) {
      self->m_autoUploadDone = true;
      Q_EMIT self->uploadRequested();
    }
  };
  async::runDetached(lcCloudDrive, next(this, life));
}

std::optional<CloudFolderItem> CloudDriveState::_currentFolder() const {
  if (m_folderPath.isEmpty()) return std::nullopt;
  return m_folderPath.last();
}

// Folder id and system key exclude each other. A conversation folder is addressed by its system
// key, an ordinary one by its id, and the trash by neither, so the trash always lists as a whole.
CloudViewKey CloudDriveState::_viewKey(const QString &contextId) const {
  CloudViewKey view;
  view.contextId = contextId.trimmed();
  const std::optional<CloudFolderItem> folder = _currentFolder();
  const bool conversation = folder && folder->isConversationFolder();
  if (folder && !m_trash && !conversation) view.folderId = folder->id;
  view.query = m_searchText.trimmed();
  if (conversation && !m_trash) view.systemKey = kConversationFiles;
  view.trashed = m_trash;
  return view;
}

// Filters the folders already held, without a request. A conversation folder shows no subfolders.
QList<CloudFolderItem> CloudDriveState::_visibleFolders() const {
  const std::optional<CloudFolderItem> current = _currentFolder();
  if (current && current->isConversationFolder()) return {};
  const std::optional<qint64> parent = current ? current->id : std::nullopt;
  const QString q = m_searchText.trimmed().toLower();
  QList<CloudFolderItem> out;
  for (const CloudFolderItem &folder : m_folders) {
    // The trash shows its folders flat, and a search from the root looks through the whole tree.
    // Otherwise only direct children count, so a search inside folder 7 tests just the folders
    // whose parentId is 7. At the root both sides are empty and compare equal.
    const bool candidate = m_trash || (!current && !q.isEmpty()) || folder.parentId == parent;
    if (!candidate) continue;
    if (!q.isEmpty() && !folder.name.toLower().contains(q)) continue;
    out << folder;
  }
  // Conversation folders come first, the rest by name; equal names keep the order of the service.
  std::stable_sort(out.begin(), out.end(), [](const CloudFolderItem &a, const CloudFolderItem &b) {
    if (a.isConversationFolder() != b.isConversationFolder()) return a.isConversationFolder();
    return a.name < b.name;
  });
  return out;
}

// False in the trash, in a conversation folder and while no identity context is known.
bool CloudDriveState::_canAdd() const {
  const std::optional<CloudFolderItem> current = _currentFolder();
  return m_contextId && !m_contextId->isEmpty() && !m_trash && !(current && current->isConversationFolder());
}

// Climbs from the folder to its topmost known ancestor, then reverses. For C in B in A the chain
// grows as C, B, A and is returned as A, B, C. The pointers in byId point into m_folders, which
// must not change during the walk.
QList<CloudFolderItem> CloudDriveState::_buildFolderPath(const CloudFolderItem &folder) const {
  if (folder.isConversationFolder()) return {folder};
  QHash<qint64, const CloudFolderItem *> byId;
  for (const CloudFolderItem &item : m_folders) {
    if (item.id) byId.insert(*item.id, &item);
  }
  QList<CloudFolderItem> chain{folder};
  QSet<qint64> met;
  if (folder.id) met.insert(*folder.id);
  // The set of ids already met ends the climb when parent ids form a loop, for example A in B and
  // B in A; without it the loop would not end.
  while (chain.last().parentId && !met.contains(*chain.last().parentId)) {
    const CloudFolderItem *parent = byId.value(*chain.last().parentId, nullptr);
    // A parent that is not in the list ends the path there, so the result starts at the highest
    // folder known.
    if (!parent) break;
    met.insert(*chain.last().parentId);
    chain << *parent;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

QString CloudDriveState::_folderDisplayPath(const CloudFolderItem &folder) const {
  QStringList names;
  for (const CloudFolderItem &item : _buildFolderPath(folder)) names << item.name;
  return names.join(QStringLiteral(" / "));
}

// The first segment is the root, so outside the trash the index of a segment is the depth
// _navigateToDepth expects.
QStringList CloudDriveState::breadcrumbSegments() const {
  QStringList out{QStringLiteral("全部文件")};
  if (m_trash) {
    out << QStringLiteral("回收站");
  } else {
    for (const CloudFolderItem &folder : m_folderPath) out << folder.name;
  }
  return out;
}

// Tells only whether an entry is held; its age is judged in _reload.
bool CloudDriveState::remembers(const CloudViewKey &view) const {
  return std::any_of(m_snapshots.cbegin(), m_snapshots.cend(), [&view](const auto &entry) { return entry.first == view; });
}

// Reads the binding from the account afresh, so a change is noticed even before _identityChanged
// has run.
bool CloudDriveState::bindingHolds(const std::optional<QString> &binding) const {
  return binding == FileMetadataCache::identityBinding(m_account);
}

// Besides emptying the maps it raises the memory generation, which keeps a read that started
// earlier from storing its result afterwards. Coroutines still waiting on a pending read hold
// their own shared pointer, so dropping the map entries does not end them.
void CloudDriveState::_clearReadMemory() {
  ++m_memoryGeneration;
  m_folderMemory.clear();
  m_snapshots.clear();
  m_pendingFolders.clear();
  m_pendingPages.clear();
}

// Returns the folder list from memory while it is younger than kFolderMemoryMs, else from the
// network. With refresh the memory is skipped, but a read already under way is still joined.
// Memory is keyed by the trash flag alone, which works because an identity change clears it.
QCoro::Task<QList<CloudFolderItem>> CloudDriveState::_readFolders(CloudViewKey view, bool refresh) {
  const async::Guard life = m_life.guard();
  if (!refresh) {
    const auto memory = m_folderMemory.constFind(view.trashed);
    if (memory != m_folderMemory.cend() && m_clock.monotonicMs() - memory->second < kFolderMemoryMs)
      co_return memory->first;
  }
  std::shared_ptr<async::SharedTask<Json>> pending = m_pendingFolders.value(view.trashed);
  const quint64 memoryGeneration = m_memoryGeneration;
  // Only the caller that started the read removes the pending entry and stores the result; those
  // who joined just take the reply.
  const bool mine = !pending;
  if (mine) {
    pending = std::make_shared<async::SharedTask<Json>>(
        FileService(m_account, *m_scope).listCloudFolders(view.contextId, view.trashed));
    m_pendingFolders.insert(view.trashed, pending);
  }
  Json reply;
  try {
    reply = co_await pending->result();
  } catch (...) {
    // After _clearReadMemory a newer read may sit in this slot, so the entry is removed only if it
    // is still this one.
    if (life && mine && m_pendingFolders.value(view.trashed) == pending) m_pendingFolders.remove(view.trashed);
    throw;
  }
  if (!life) co_return QList<CloudFolderItem>();
  if (mine && m_pendingFolders.value(view.trashed) == pending) m_pendingFolders.remove(view.trashed);
  QList<CloudFolderItem> folders = foldersOf(reply);
  // A result from before a clear or an identity change is still returned, but not remembered.
  if (mine && m_memoryGeneration == memoryGeneration && m_contextId == view.contextId)
    m_folderMemory.insert(view.trashed, {folders, m_clock.monotonicMs()});
  co_return folders;
}

// Reads one page, either from the cached snapshots or from the network. Network callers who want
// the same cursor, offset and view at the same time share one request; nothing is kept once it
// ends.
QCoro::Task<Json> CloudDriveState::_readFilePage(bool snapshots, CloudViewKey view, qint64 offset,
                                                 std::optional<QString> cursor) {
  FilesApi::CloudFileListQuery query;
  query.limit = kPageSize;
  query.offset = offset;
  query.cursor = cursor;
  if (!view.query.isEmpty()) query.keyword = view.query;
  query.folderId = view.folderId;
  query.systemKey = view.systemKey;
  // Limits the list to files directly in the root only for the plain root view. A search or the
  // trash must reach files inside folders too.
  query.rootOnly = !view.trashed && !view.folderId && !view.systemKey && view.query.isEmpty();
  query.trashed = view.trashed;
  FileService network(m_account, *m_scope);
  if (snapshots) co_return co_await network.snapshots().listCloudFiles(view.contextId, query);
  const async::Guard life = m_life.guard();
  const QString key = QStringLiteral("%1|%2|%3").arg(cursor.value_or(QString())).arg(offset).arg(view.text());
  std::shared_ptr<async::SharedTask<Json>> pending = m_pendingPages.value(key);
  if (pending) co_return co_await pending->result();
  pending = std::make_shared<async::SharedTask<Json>>(network.listCloudFiles(view.contextId, query));
  m_pendingPages.insert(key, pending);
  try {
    Json page = co_await pending->result();
    if (life && m_pendingPages.value(key) == pending) m_pendingPages.remove(key);
    co_return page;
  } catch (...) {
    if (life && m_pendingPages.value(key) == pending) m_pendingPages.remove(key);
    throw;
  }
}

// The list runs from oldest to newest, so the new entry goes to the end and surplus ones leave
// from the front. A snapshot with more than kMemoryMaxFiles files is not stored, and the older one
// for that view is gone as well.
void CloudDriveState::_remember(const CloudViewKey &view, CloudViewSnapshot snapshot) {
  m_snapshots.erase(std::remove_if(m_snapshots.begin(), m_snapshots.end(), [&view](const auto &e) { return e.first == view; }),
                    m_snapshots.end());
  if (snapshot.files.size() <= kMemoryMaxFiles) m_snapshots.append({view, std::move(snapshot)});
  while (m_snapshots.size() > kMemoryViews) m_snapshots.removeFirst();
}

// Loads the current view in up to three steps: rows from memory or from the screen, cached rows if
// there are none, then the network. Raising the load generation at the start makes earlier reloads
// and page reads stale.
QCoro::Task<> CloudDriveState::_reload(bool refreshFolders) {
  const async::Guard life = m_life.guard();
  const QString contextId = m_account.currentIdentityContextId().value_or(QString()).trimmed();
  const quint64 generation = ++m_loadGeneration;
  if (!m_account.isIdentityContextReady() || contextId.isEmpty()) {
    _clearReadMemory();
    m_loading = m_refreshing = m_loadingMore = m_hasMore = false;
    m_loadedRows = 0;
    m_nextCursor.reset();
    m_total = 0;
    m_files.clear();
    m_folders.clear();
    m_errorText = QStringLiteral("当前身份正在加载");
    Q_EMIT changed();
    co_return;
  }
  const CloudViewKey view = _viewKey(contextId);
  const quint64 memoryGeneration = m_memoryGeneration;
  const std::optional<QString> binding = m_binding;

  std::optional<CloudViewSnapshot> snapshot;
  // Takes the entry out and puts it back at the end only while it is fresh enough. That drops
  // outdated entries and lets _remember discard the view that was used least recently.
  for (qsizetype i = 0; i < m_snapshots.size(); ++i) {
    if (!(m_snapshots.at(i).first == view)) continue;
    auto entry = m_snapshots.takeAt(i);
    if (m_clock.monotonicMs() - entry.second.madeAtMs <= kSnapshotMs) {
      snapshot = entry.second;
      m_snapshots.append(std::move(entry));
    }
    break;
  }
  // The same view is already on screen, so its rows stay visible during the read instead of giving
  // way to an empty page.
  if (!snapshot && m_loadedView == view) {
    snapshot = CloudViewSnapshot{m_files, m_loadedRows, m_nextCursor, m_hasMore, m_total, m_clock.monotonicMs()};
  }
  if (!bindingHolds(binding)) co_return;

  // Loading means there is nothing to show yet, refreshing means older rows are shown while the
  // read runs.
  m_loading = !snapshot;
  m_refreshing = snapshot.has_value();
  m_loadingMore = m_loadMoreFailed = false;
  m_errorText.reset();
  // The remembered folders are shown whatever their age; _readFolders decides below whether they
  // need a new read.
  const auto memory = m_folderMemory.constFind(view.trashed);
  m_folders = memory != m_folderMemory.cend() ? memory->first : QList<CloudFolderItem>();
  if (snapshot) {
    m_files = snapshot->files;
    m_loadedRows = snapshot->loadedRows;
    m_nextCursor = snapshot->nextCursor;
    m_hasMore = snapshot->hasMore;
    m_total = snapshot->total;
    m_loadedView = view;
  } else {
    m_files.clear();
    m_loadedRows = 0;
    m_nextCursor.reset();
    m_hasMore = false;
    m_total = 0;
  }
  Q_EMIT changed();

  // Shared because the cached paint runs detached and may outlast this coroutine; it tells that
  // paint to stay away once the network has answered.
  auto networkDone = std::make_shared<bool>(false);
  if (!snapshot) async::runDetached(lcCloudDrive, _cachedFirstPaint(view, generation, memoryGeneration, binding, networkDone));

  // Must be asked after each await before results are applied. The life guard comes first, so the
  // members are not read once the object is gone.
  const auto current = [this, life, generation, memoryGeneration, binding] {
    return life && m_loadGeneration == generation && m_memoryGeneration == memoryGeneration && bindingHolds(binding);
  };
  QList<CloudFolderItem> folders;
  QList<Json> rows;
  Json last;
  try {
    // Both reads run at once; both are awaited.
    auto folderRead = std::make_shared<async::SharedTask<QList<CloudFolderItem>>>(_readFolders(view, refreshFolders));
    auto pageRead = std::make_shared<async::SharedTask<Json>>(_readFilePage(false, view, 0, std::nullopt));
    // Holds the first failure until both reads have ended. When both fail, the page's error is the
    // one reported.
    std::exception_ptr failure;
    try {
      last = co_await pageRead->result();
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      folders = co_await folderRead->result();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    *networkDone = true;
    if (failure) std::rethrow_exception(failure);
    if (!current()) co_return;
    // The total is taken from the first page, while the cursor and the has-more flag come from the
    // last.
    const Json first = last;
    rows = rowsOf(first);
    // Reads as many rows as were shown before, so that a list extended by _loadMore does not
    // shrink on reload. With 120 files shown and a page size of 50, three pages are read, unless
    // kReloadMaxPages or the end of the list comes first.
    const qint64 target = snapshot ? std::clamp<qint64>(snapshot->files.size(), 0, kMemoryMaxFiles) : 0;
    int pages = 1;
    while (pages < kReloadMaxPages && rows.size() < target && fileSpacePageHasMore(last, kPageSize, 0, rows.size())) {
      last = co_await _readFilePage(false, view, rows.size(), fileSpacePageNextCursor(last));
      if (!current()) co_return;
      rows << rowsOf(last);
      ++pages;
    }
    CloudViewSnapshot fresh;
    fresh.files = filesOf(rows);
    fresh.hasMore = fileSpacePageHasMore(last, kPageSize, 0, rows.size());
    fresh.nextCursor = fileSpacePageNextCursor(last);
    fresh.loadedRows = rows.size();
    fresh.total = fileSpacePageTotal(first, fresh.files.size());
    fresh.madeAtMs = m_clock.monotonicMs();
    _remember(view, fresh);
    m_folders = folders;
    m_files = fresh.files;
    m_loadedRows = fresh.loadedRows;
    m_nextCursor = fresh.nextCursor;
    m_hasMore = fresh.hasMore;
    m_total = fresh.total;
    m_loadedView = view;
    m_loading = m_refreshing = false;
    Q_EMIT changed();
  } catch (...) {
    *networkDone = true;
    if (!life) co_return;
    _applyReloadFailure(std::current_exception(), view, generation, memoryGeneration);
  }
}

// A login failure counts even when its read is stale, since it concerns the whole account: it
// voids running loads and clears both the memory and the metadata cache. Any other failure of a
// stale read is ignored.
void CloudDriveState::_applyReloadFailure(const std::exception_ptr &error, const CloudViewKey &view, quint64 generation,
                                          quint64 memoryGeneration) {
  if (!bindingHolds(m_binding)) return;
  const bool auth = isCloudAuthFailure(error);
  if (auth) {
    ++m_loadGeneration;
    _clearReadMemory();
    FileMetadataCache::of(m_account).clear();
  } else if (m_loadGeneration != generation || m_memoryGeneration != memoryGeneration) {
    return;
  }
  m_loading = m_refreshing = m_loadingMore = false;
  // If this view is on screen, its rows stay and only the error text is added. Otherwise the lists
  // are emptied, as they do not belong to the view that failed.
  if (!auth && m_loadedView == view) {
    m_errorText = _readableCloudError(error);
  } else {
    m_loadedView.reset();
    m_hasMore = false;
    m_loadedRows = 0;
    m_nextCursor.reset();
    m_total = 0;
    m_folders.clear();
    m_files.clear();
    m_errorText = _readableCloudError(error);
  }
  Q_EMIT changed();
}

// Paints the first page from cached snapshots while the network read of _reload is under way. Both
// the folders and the page must be there, else nothing is painted.
QCoro::Task<> CloudDriveState::_cachedFirstPaint(CloudViewKey view, quint64 generation, quint64 memoryGeneration,
                                                 std::optional<QString> binding, std::shared_ptr<bool> networkDone) {
  const async::Guard life = m_life.guard();
  Json folders;
  Json page;
  try {
    FileService snapshots = FileService(m_account, *m_scope).snapshots();
    auto folderRead = std::make_shared<async::SharedTask<Json>>(snapshots.listCloudFolders(view.contextId, view.trashed));
    auto pageRead = std::make_shared<async::SharedTask<Json>>(_readFilePage(true, view, 0, std::nullopt));
    std::exception_ptr failure;
    try {
      folders = co_await folderRead->result();
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      page = co_await pageRead->result();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (failure) co_return;  // a miss (or anything else): the network read decides
  } catch (...) {
    co_return;
  }
  // The cache may answer after the network, or after the user has moved on; either way its older
  // rows must not overwrite the newer state. A failed network read counts as done too.
  if (!life || *networkDone || m_loadGeneration != generation || m_memoryGeneration != memoryGeneration ||
      !bindingHolds(binding))
    co_return;
  const QList<Json> rows = rowsOf(page);
  m_folders = foldersOf(folders);
  m_files = filesOf(rows);
  m_loadedRows = m_files.size();
  m_nextCursor = fileSpacePageNextCursor(page);
  m_hasMore = fileSpacePageHasMore(page, kPageSize, 0, rows.size());
  m_total = fileSpacePageTotal(page, m_files.size());
  // Marks the view as shown, so a network failure that follows keeps these rows and adds the error
  // text.
  m_loadedView = view;
  m_loading = false;
  m_refreshing = true;
  Q_EMIT changed();
}

// Asks for the folders anew even if the remembered list is still young.
void CloudDriveState::_refresh() {
  async::runDetached(lcCloudDrive, _reload(true));
}

// Appends the next page to the list. It does nothing while another load runs or when no more rows
// are expected.
QCoro::Task<> CloudDriveState::_loadMore() {
  if (m_loading || m_refreshing || m_loadingMore || !m_hasMore) co_return;
  const QString contextId = m_account.currentIdentityContextId().value_or(QString()).trimmed();
  if (!m_account.isIdentityContextReady() || contextId.isEmpty()) co_return;
  const async::Guard life = m_life.guard();
  // Taken without raising it: a reload that starts meanwhile wins, and this page is then dropped.
  const quint64 generation = m_loadGeneration;
  const qint64 offset = m_loadedRows;
  const CloudViewKey view = _viewKey(contextId);
  m_loadingMore = true;
  m_loadMoreFailed = false;
  Q_EMIT changed();
  Json page;
  try {
    page = co_await _readFilePage(false, view, offset, m_nextCursor);
  } catch (...) {
    if (!life || m_loadGeneration != generation) co_return;
    const std::exception_ptr error = std::current_exception();
    if (isCloudAuthFailure(error)) {
      _clearReadMemory();
      m_files.clear();
      m_folders.clear();
      m_hasMore = false;
      m_errorText = _readableCloudError(error);
    } else {
      // The rows and m_hasMore stay as they are, so the same page can be asked for again.
      m_loadMoreFailed = true;
    }
    m_loadingMore = false;
    Q_EMIT changed();
    co_return;
  }
  if (!life || m_loadGeneration != generation) co_return;
  const QList<Json> rows = rowsOf(page);
  QList<CloudFileItem> merged = m_files;
  // Maps file id to position, so a file that comes twice is replaced in place. With 1, 2, 3 shown
  // and a page of 3, 4 the result is 1, 2, 3, 4, with 3 in its newer form.
  QHash<qint64, qsizetype> at;
  for (qsizetype i = 0; i < merged.size(); ++i) at.insert(merged.at(i).id, i);
  for (CloudFileItem &file : filesOf(rows)) {
    const auto found = at.constFind(file.id);
    if (found != at.cend()) {
      merged[*found] = std::move(file);
    } else {
      // The size before appending is the new file's index, and the id has to be read before the
      // file is moved.
      at.insert(file.id, merged.size());
      merged << std::move(file);
    }
  }
  m_files = std::move(merged);
  // Counts rows, not files, since it is the offset of the next read. From offset 50 a page of 50
  // rows with 2 repeated files gives 100 here, though only 48 files were added.
  m_loadedRows = offset + rows.size();
  m_nextCursor = fileSpacePageNextCursor(page);
  m_hasMore = fileSpacePageHasMore(page, kPageSize, offset, rows.size());
  m_total = fileSpacePageTotal(page, m_files.size());
  m_loadingMore = false;
  if (m_loadedView) {
    const CloudViewKey shownView = *m_loadedView;
    // The list has outgrown the memory limit. Its shorter snapshot is removed too, so coming back
    // does not show a list cut off at an earlier page.
    if (m_files.size() > kMemoryMaxFiles) {
      m_snapshots.erase(std::remove_if(m_snapshots.begin(), m_snapshots.end(),
                                       [&shownView](const auto &e) { return e.first == shownView; }),
                        m_snapshots.end());
    } else {
      CloudViewSnapshot shown{m_files, m_loadedRows, m_nextCursor, m_hasMore, m_total, m_clock.monotonicMs()};
      auto existing = std::find_if(m_snapshots.begin(), m_snapshots.end(), [&shownView](const auto &e) { return e.first == shownView; });
      if (existing != m_snapshots.end()) {
        existing->second = std::move(shown);
      } else {
        _remember(shownView, std::move(shown));
      }
    }
  }
  Q_EMIT changed();
}

// Stops no clock: a waiting _waitForSearch finds another generation when it wakes and ends.
void CloudDriveState::_cancelSearchTimer() {
  ++m_searchGeneration;
}

// For changes that do not come from typing; the signal carries the new text out. _onQueryChanged
// sets the member directly, so typed text is not sent back.
void CloudDriveState::_setSearchText(const QString &text) {
  if (m_searchText == text) return;
  m_searchText = text;
  Q_EMIT searchTextReset(text);
}

void CloudDriveState::_openFolder(const CloudFolderItem &folder) {
  _cancelSearchTimer();
  // The path is built from the folders held now, before _reload replaces them.
  m_folderPath = _buildFolderPath(folder);
  m_trash = false;
  _setSearchText(QString());
  async::runDetached(lcCloudDrive, _reload());
}

// Leaves the trash for the root, or drops the last folder. Returns false when already at the root,
// where nothing is reloaded.
bool CloudDriveState::_navigateUp() {
  _cancelSearchTimer();
  if (m_trash) {
    m_trash = false;
    _setSearchText(QString());
  } else if (m_folderPath.isEmpty()) {
    return false;
  } else {
    m_folderPath.removeLast();
    _setSearchText(QString());
  }
  async::runDetached(lcCloudDrive, _reload());
  return true;
}

// Keeps the first depth folders of the path: in A / B / C a depth of 1 leads to A and 0 to the
// root. Values outside the path are clamped.
void CloudDriveState::_navigateToDepth(int depth) {
  _cancelSearchTimer();
  m_folderPath = m_folderPath.mid(0, std::clamp<qsizetype>(depth, 0, m_folderPath.size()));
  _setSearchText(QString());
  m_trash = false;
  async::runDetached(lcCloudDrive, _reload());
}

void CloudDriveState::_openTrash() {
  _cancelSearchTimer();
  m_trash = true;
  m_folderPath.clear();
  _setSearchText(QString());
  async::runDetached(lcCloudDrive, _reload());
}

// Empties the file list at once and waits with the read. The folders stay, and _visibleFolders
// filters them by the new text right away.
void CloudDriveState::_onQueryChanged(const QString &text) {
  m_searchText = text;
  // A read begun for the earlier text must not fill the emptied list during the delay.
  ++m_loadGeneration;
  const quint64 searchGeneration = ++m_searchGeneration;
  m_files.clear();
  m_hasMore = false;
  m_loading = true;
  m_refreshing = false;
  Q_EMIT changed();
  async::runDetached(lcCloudDrive, _waitForSearch(searchGeneration));
}

// Typing "abc" quickly starts three waits; the first two find a newer generation when they wake,
// and only the third reloads.
QCoro::Task<> CloudDriveState::_waitForSearch(quint64 generation) {
  const async::Guard life = m_life.guard();
  co_await m_clock.sleep(std::chrono::milliseconds(kSearchDelayMs));
  if (!life || m_searchGeneration != generation) co_return;
  co_await _reload();
}

// Searches without the delay and voids the waiting one, so the same text is not read twice.
void CloudDriveState::submitSearch() {
  _cancelSearchTimer();
  async::runDetached(lcCloudDrive, _reload());
}

void CloudDriveState::_clearSearch() {
  _cancelSearchTimer();
  _setSearchText(QString());
  Q_EMIT changed();
  async::runDetached(lcCloudDrive, _reload());
}

// ---- operations ----

QCoro::Task<> CloudDriveState::_runOperation(Operation operation, QString successText) {
  // A second operation during the first is dropped without a notice.
  if (m_busy) co_return;
  const async::Guard life = m_life.guard();
  m_busy = true;
  Q_EMIT changed();
  // The failure is carried out of the handler because co_await is not allowed inside a catch
  // block.
  std::exception_ptr failure;
  try {
    // The operation is held by value in this frame, so the captures of its lambda live until the
    // awaited work ends.
    co_await operation(FileService(m_account, *m_scope));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life) co_return;
  // Done after a failure as well: an upload that stops at the third file has already added two.
  _clearReadMemory();
  if (!failure) {
    Q_EMIT notice(successText, false);
    co_await _reload();
  } else {
    const QString text = _readableCloudError(failure);
    Q_EMIT notice(text, true);
    // After a login failure a reload is left out; the lists are emptied and the error stays on the
    // page.
    if (isCloudAuthFailure(failure)) {
      ++m_loadGeneration;
      m_loading = m_refreshing = m_loadingMore = m_hasMore = false;
      m_files.clear();
      m_folders.clear();
      m_errorText = text;
    } else {
      co_await _reload();
    }
  }
  if (!life) co_return;
  // Released only after the reload, so the next operation starts from the updated lists.
  m_busy = false;
  Q_EMIT changed();
}

namespace {
// Zero or a negative number stands for no target folder and is passed on as an empty id.
std::optional<qint64> targetOf(qint64 target) {
  return target > 0 ? std::optional<qint64>(target) : std::nullopt;
}
}  // namespace

QCoro::Task<> CloudDriveState::createFolder(QString name) {
  const std::optional<CloudFolderItem> folder = _currentFolder();
  // The folder is fixed before the first await, so later navigation does not change where the new
  // one goes. At the root there is no parent id.
  const std::optional<qint64> parent = folder ? folder->id : std::nullopt;
  co_await _runOperation([name, parent](FileService s) -> QCoro::Task<> { co_await s.createCloudFolder(name, parent); },
                         QStringLiteral("文件夹已创建"));
}

QCoro::Task<> CloudDriveState::uploadFiles(QList<PickedFile> files) {
  if (files.isEmpty()) co_return;
  const std::optional<CloudFolderItem> folder = _currentFolder();
  const std::optional<qint64> folderId = folder ? folder->id : std::nullopt;
  const QString text = files.size() == 1 ? QStringLiteral("文件已上传") : QStringLiteral("已上传 %1 个文件").arg(files.size());
  // Checked here besides _runOperation, since a second call would otherwise set the progress bar
  // of the running upload back to zero.
  if (m_busy) co_return;
  QList<qint64> sizes;
  qint64 total = 0;
  for (const PickedFile &file : files) {
    const QString path = file.existingPath();
    // An empty file counts as one byte, which keeps the total above zero for the division in
    // report.
    sizes << std::max<qint64>(1, !path.isEmpty() ? QFileInfo(path).size() : file.bytes.value_or(QByteArray()).size());
    total += sizes.last();
  }
  const async::Guard life = m_life.guard();
  // The bar follows the bytes sent, told in whole thousandths so that a large file does not
  // rebuild the page for every packet.
  const auto report = [this, life, total](qint64 before, qint64 size, qint64 sent, qint64 whole) {
    if (!life || whole < 1) return;
    // Scales the bytes sent to the file's own size, because whole comes from the transfer and may
    // differ from it. With files of 100 and 300 bytes and half of the second sent, the share is
    // (100 + 150) / 400 = 0.625.
    const double share = std::clamp((double(before) + double(size) * double(sent) / double(whole)) / double(total), 0.0, 1.0);
    // 0.6251 and 0.6259 both give 625 thousandths, so the second one causes no signal.
    if (m_uploadProgress && std::floor(*m_uploadProgress * 1000) == std::floor(share * 1000)) return;
    m_uploadProgress = share;
    Q_EMIT changed();
  };
  m_uploadProgress = 0.0;
  co_await _runOperation(
      [files, sizes, folderId, report](FileService s) -> QCoro::Task<> {
        // One after the other; the first failure stops the rest.
        qint64 before = 0;
        for (int i = 0; i < files.size(); ++i) {
          const qint64 size = sizes.at(i);
          co_await s.uploadCloudFile(files.at(i), std::nullopt, folderId, QStringLiteral("cloud_upload"),
                                     [report, before, size](qint64 sent, qint64 whole) { report(before, size, sent, whole); });
          before += size;
        }
      },
      text);
  if (!life) co_return;
  // Reached after a failed upload too, as _runOperation catches the error and reports it itself.
  m_uploadProgress.reset();
  Q_EMIT changed();
}

QCoro::Task<> CloudDriveState::renameFile(CloudFileItem file, QString name) {
  name = name.trimmed();
  // A blank or unchanged name ends quietly, with no request and no notice.
  if (name.isEmpty() || name == file.name) co_return;
  const qint64 id = file.id;
  co_await _runOperation([id, name](FileService s) -> QCoro::Task<> { co_await s.renameCloudFile(id, name); },
                         QStringLiteral("名称已更新"));
}

QCoro::Task<> CloudDriveState::moveFile(CloudFileItem file, qint64 target) {
  const qint64 id = file.id;
  co_await _runOperation([id, target](FileService s) -> QCoro::Task<> { co_await s.moveCloudFile(id, targetOf(target)); },
                         QStringLiteral("文件已移动"));
}

QCoro::Task<> CloudDriveState::copyFile(CloudFileItem file, qint64 target) {
  const qint64 id = file.id;
  co_await _runOperation([id, target](FileService s) -> QCoro::Task<> { co_await s.copyCloudFile(id, targetOf(target)); },
                         QStringLiteral("文件已复制"));
}

QCoro::Task<> CloudDriveState::deleteFile(CloudFileItem file) {
  const qint64 id = file.id;
  co_await _runOperation([id](FileService s) -> QCoro::Task<> { co_await s.softDeleteCloudFile(id); },
                         QStringLiteral("已移入回收站"));
}

QCoro::Task<> CloudDriveState::restoreFile(CloudFileItem file) {
  const qint64 id = file.id;
  co_await _runOperation([id](FileService s) -> QCoro::Task<> { co_await s.restoreCloudFile(id); },
                         QStringLiteral("文件已恢复"));
}

QCoro::Task<> CloudDriveState::renameFolder(CloudFolderItem folder, QString name) {
  name = name.trimmed();
  // Folders without an id and system folders cannot be changed; the other folder operations keep
  // the same rule.
  if (!folder.id || folder.isSystem || name.isEmpty() || name == folder.name) co_return;
  const qint64 id = *folder.id;
  co_await _runOperation([id, name](FileService s) -> QCoro::Task<> { co_await s.renameCloudFolder(id, name); },
                         QStringLiteral("文件夹名称已更新"));
}

QCoro::Task<> CloudDriveState::moveFolder(CloudFolderItem folder, qint64 target) {
  if (!folder.id || folder.isSystem) co_return;
  const qint64 id = *folder.id;
  co_await _runOperation([id, target](FileService s) -> QCoro::Task<> { co_await s.moveCloudFolder(id, targetOf(target)); },
                         QStringLiteral("文件夹已移动"));
}

QCoro::Task<> CloudDriveState::deleteFolder(CloudFolderItem folder) {
  if (!folder.id || folder.isSystem) co_return;
  const qint64 id = *folder.id;
  co_await _runOperation([id](FileService s) -> QCoro::Task<> { co_await s.softDeleteCloudFolder(id); },
                         QStringLiteral("文件夹已移入回收站"));
}

QCoro::Task<> CloudDriveState::restoreFolder(CloudFolderItem folder) {
  if (!folder.id || folder.isSystem) co_return;
  const qint64 id = *folder.id;
  co_await _runOperation([id](FileService s) -> QCoro::Task<> { co_await s.restoreCloudFolder(id); },
                         QStringLiteral("文件夹及其中内容已恢复"));
}

// Lists the folders that can be picked as a target, taken from the list held now. Folders below an
// excluded one stay in unless their own ids are in excludedIds.
QList<CloudFolderItem> CloudDriveState::chooserCandidates(std::optional<qint64> excluded,
                                                          const QList<qint64> &excludedIds) const {
  QList<std::pair<QString, CloudFolderItem>> keyed;
  for (const CloudFolderItem &folder : m_folders) {
    if (folder.isSystem || !folder.id || folder.id == excluded || excludedIds.contains(*folder.id)) continue;
    // The display path is worked out once per folder and kept beside it, so the sort need not
    // rebuild it for each comparison. Sorting by path puts "A" before "A / B".
    keyed.append({_folderDisplayPath(folder), folder});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  QList<CloudFolderItem> out;
  for (auto &entry : keyed) out << std::move(entry.second);
  return out;
}

}  // namespace veltro::files
