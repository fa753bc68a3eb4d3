/*
 * Drives a file list that comes from either the cloud drive or the environmental archive. A user
 * action changes the navigation or search fields and then calls _loadFiles, which raises the load
 * generation, sets the busy flags and detaches _load. _load asks the service and, once resumed,
 * hands the answer to _applyItems or _applyFailure if its generation is still current; both update
 * the rows and emit changed(). Typing first goes through _waitForSearch, which has a generation of
 * its own. Ticked selections are kept apart from the listed rows, so they survive reloads,
 * navigation and a switch of source.
 */
#include "archive/controllers/ai_cloud_file_picker_state.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "archive/models/environmental_archive_models.h"
#include "archive/services/archive_file_service.h"
#include "files/services/file_service.h"
#include "files/utils/file_texts.h"

#include <QHash>
#include <algorithm>
#include <chrono>

VELTRO_DECLARE_LOG_AREA(lcFilePicker)
VELTRO_LOG_AREA(lcFilePicker, "FilePicker")

namespace veltro::archive {

using files::CloudFileItem;
using files::CloudFolderItem;
using files::FileSpaceAttachmentSelection;
using files::FileSpaceAttachmentSource;

namespace {

// Sent as the system key, in place of a folder id, when the open folder is the conversation
// folder.
const QString kConversationFiles = QStringLiteral("conversation_files");

QSet<QString> setOf(std::initializer_list<const char *> items) {
  QSet<QString> out;
  for (const char *item : items) out.insert(QString::fromLatin1(item));
  return out;
}

// Folders the picker lists: ordinary ones and, of the system folders, the conversation files.
QList<CloudFolderItem> pickerFolders(const Json &reply) {
  QList<CloudFolderItem> out;
  // A reply without "folders" is passed on as a null Json value, so the pointer from find is not
  // dereferenced when the key is missing.
  for (const Json &entry : files::normalizeJsonList(json::find(reply, "folders") ? *json::find(reply, "folders") : Json())) {
    CloudFolderItem folder = CloudFolderItem::fromJson(entry);
    if (folder.isSystem && !folder.isConversationFolder()) continue;
    out << std::move(folder);
  }
  return out;
}

// The folder tree of a fresh cloud load; none when it could not be read (the held tree stays).
QCoro::Task<std::optional<QList<CloudFolderItem>>> loadCloudFolders(files::FileService service, QString contextId) {
  // The service and the id are taken by value, so the coroutine frame keeps its own copies while
  // it is suspended.
  try {
    const Json reply = co_await service.listCloudFolders(contextId);
    co_return pickerFolders(reply);
  } catch (...) {
    // A failed folder request ends as nullopt here instead of throwing at the co_await in _load,
    // so the files can be shown without a new tree.
    co_return std::nullopt;
  }
}

}  // namespace

QString aiCloudFilePickerInitialSourceText(AiCloudFilePickerInitialSource source) {
  return source == AiCloudFilePickerInitialSource::cloud ? QStringLiteral("AiCloudFilePickerInitialSource.cloud")
                                                          : QStringLiteral("AiCloudFilePickerInitialSource.environmentalArchive");
}

QString archivePickerModeText(ArchivePickerMode mode) {
  return mode == ArchivePickerMode::recent ? QStringLiteral("ArchivePickerMode.recent")
                                            : QStringLiteral("ArchivePickerMode.dynamicViews");
}

QSet<QString> AiCloudFilePickerOptions::chatExtensions() {
  return setOf({"pdf", "doc", "docx", "ppt", "pptx", "xls", "xlsx", "xlsm", "xlsb", "csv", "txt", "md", "markdown", "html",
                "zip", "rar", "7z", "tar", "gz", "tgz", "tsv", "ods", "et", "png", "jpg", "jpeg", "webp"});
}

QSet<QString> AiCloudFilePickerOptions::workSessionExtensions() {
  return setOf({"pdf", "docx", "xlsx", "csv", "txt", "md", "png", "jpg"});
}

// MB is the largest unit. 1023 gives "1023 B", 1024 gives "1.0 KB", 1572864 gives "1.5 MB" and
// 2147483648 gives "2048.0 MB".
QString _pickerFileSize(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes > 1048575) return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
  return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
}

QString _pickerErrorMessage(const std::exception_ptr &error) {
  return files::readableServiceFailure(error, QStringLiteral("文件加载失败"));
}

// Climbs from the folder through the parent ids and then reverses the chain. With folder 1 at the
// top, 5 under 1 and 9 under 5, opening 9 collects 9, 5, 1 and returns 1, 5, 9. The folder itself
// is copied from the argument, so it is in the path even when the tree lacks it.
QList<CloudFolderItem> _buildFolderPath(const QList<CloudFolderItem> &tree, const CloudFolderItem &folder) {
  QHash<qint64, const CloudFolderItem *> byId;
  for (const CloudFolderItem &item : tree) {
    if (item.id) byId.insert(*item.id, &item);
  }
  QList<CloudFolderItem> chain{folder};
  QSet<qint64> seen;
  // The starting id counts as seen before the walk, so a folder that names itself as parent ends
  // the loop at once.
  if (folder.id) seen.insert(*folder.id);
  std::optional<qint64> parent = folder.parentId;
  while (parent && !seen.contains(*parent)) {
    const CloudFolderItem *found = byId.value(*parent, nullptr);
    // A parent that is not in the tree ends the walk, and the path then starts at the highest
    // ancestor that was found.
    if (!found) break;
    seen.insert(*parent);
    chain << *found;
    parent = found->parentId;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// m_source reads m_options rather than the moved-from parameter, which relies on m_options being
// declared before it in the class. No request goes out until start().
AiCloudFilePickerState::AiCloudFilePickerState(account::AuthProvider &account, async::Clock &clock,
                                               AiCloudFilePickerOptions options, QObject *parent)
    : QObject(parent),
      m_account(account),
      m_clock(clock),
      m_options(std::move(options)),
      m_scope(new net::RequestScope(this)),
      m_source(m_options.initialSource) {}

AiCloudFilePickerState::~AiCloudFilePickerState() {
  // Suspended loads wake up as the scope aborts their requests: they must find the world gone.
  m_life.next();
  m_closed = true;
}

void AiCloudFilePickerState::start() {
  _loadFiles(false);
}

// Raising both counters drops the load and the search delay in flight, while m_closed keeps
// _loadFiles and _onSearchChanged from starting new ones. No changed() is emitted and the loading
// flags stay as they were.
void AiCloudFilePickerState::close() {
  m_closed = true;
  ++m_loadGeneration;
  ++m_searchGeneration;
  m_searchTimerArmed = false;
}

std::optional<CloudFolderItem> AiCloudFilePickerState::_currentFolder() const {
  if (m_folderPath.isEmpty()) return std::nullopt;
  return m_folderPath.last();
}

// Computed from the held tree on each call, without a request. Inside a folder the direct children
// are filtered by name; at the root, typed text searches the whole tree. With "Reports" lying
// under "A", the root shows "A", and typing "rep" there shows "Reports".
QList<CloudFolderItem> AiCloudFilePickerState::_visibleFolders() const {
  if (m_source != AiCloudFilePickerInitialSource::cloud) return {};
  const std::optional<CloudFolderItem> current = _currentFolder();
  if (current && current->isConversationFolder()) return {};
  // At the root this is empty and so equals the parentId of folders without a parent, which makes
  // the comparison below pick the top level.
  const std::optional<qint64> parent = current ? current->id : std::nullopt;
  const QString query = m_searchText.trimmed().toLower();
  QList<CloudFolderItem> out;
  for (const CloudFolderItem &folder : m_folderTree) {
    const bool qualifies = (!current && !m_searchText.isEmpty()) || folder.parentId == parent;
    if (!qualifies) continue;
    if (!query.isEmpty() && !folder.name.toLower().contains(query)) continue;
    out << folder;
  }
  // This order is case-sensitive, unlike that of the files in _applyItems; folders of equal name
  // keep the order of the tree.
  std::stable_sort(out.begin(), out.end(),
                   [](const CloudFolderItem &a, const CloudFolderItem &b) { return a.name < b.name; });
  return out;
}

bool AiCloudFilePickerState::isTicked(qint64 id) const {
  return std::any_of(m_ticked.cbegin(), m_ticked.cend(),
                     [id](const FileSpaceAttachmentSelection &s) { return s.item.id == id; });
}

// A ticked file can be unticked even at the limit: with 10 of 10 ticked an eleventh is refused,
// but the ten still toggle. _toggleFile repeats these conditions, so the two must stay in step.
bool AiCloudFilePickerState::canToggle(qint64 id) const {
  if (id <= 0 || isHeld(id)) return false;
  return isTicked(id) || tickedCount() < m_options.maximumCount;
}

// Applied as rows arrive in _applyItems, so an unsupported file is not listed at all. Archive rows
// must also be marked ready. The extension has to match an allowed one exactly.
bool AiCloudFilePickerState::_isSupported(const FileSpaceAttachmentSelection &selection) const {
  if (selection.item.isFolder) return false;
  if (selection.source == FileSpaceAttachmentSource::environmentalArchive && !selection.item.archiveReady) return false;
  return m_options.allowedExtensions.contains(selection.item.extension());
}

void AiCloudFilePickerState::_loadFiles(bool loadMore) {
  if (m_closed) return;
  // The next page is refused while anything loads, whereas a fresh load goes ahead because its new
  // generation outdates the running one.
  if (loadMore && (m_loading || m_loadingMore || !m_hasMore)) return;
  const quint64 generation = ++m_loadGeneration;
  if (loadMore) {
    m_loadingMore = true;
    m_loadMoreFailed = false;
  } else {
    m_loading = true;
    // A page load outdated by this fresh load will not reach the step that clears its flag, so the
    // flag is cleared here.
    m_loadingMore = false;
    m_loadMoreFailed = false;
    m_errorText.reset();
  }
  Q_EMIT changed();
  async::runDetached(lcFilePicker, _load(loadMore, generation));
}

QCoro::Task<> AiCloudFilePickerState::_load(bool loadMore, quint64 generation) {
  // The guard is tested before any member is read after a suspension, since this object may be
  // gone by then. The search text and context id are copied for the same reason.
  const async::Guard life = m_life.guard();
  const auto current = [this, life, generation] { return life && !m_closed && m_loadGeneration == generation; };
  const QString query = m_searchText.trimmed();
  const QString contextId = m_options.identityContextId;
  files::FileService service(m_account, *m_scope);

  if (m_source == AiCloudFilePickerInitialSource::environmentalArchive) {
    const QString viewId = m_openView ? m_openView->viewId.trimmed() : QString();
    // Without search text or an open view the archive shows its overview, which comes whole:
    // hasMore is passed as false and no cursor is kept. In dynamicViews mode the file list stays
    // empty and the views are shown instead.
    if (query.isEmpty() && viewId.isEmpty()) {
      const ArchivePickerMode mode = m_mode;
      Json reply;
      try {
        reply = co_await ArchiveFileService(service).getEnvironmentalArchiveOverview(contextId);
      } catch (...) {
        if (current()) _applyFailure(loadMore, std::current_exception());
        co_return;
      }
      if (!current()) co_return;
      const EnvironmentalArchiveOverview overview = EnvironmentalArchiveOverview::fromJson(reply);
      QList<FileSpaceAttachmentSelection> items;
      if (mode == ArchivePickerMode::recent) {
        for (const ArchiveMaterial &material : overview.recent)
          items << FileSpaceAttachmentSelection{material.fileListItem(), FileSpaceAttachmentSource::environmentalArchive};
      }
      m_views = mode == ArchivePickerMode::dynamicViews ? overview.logicalViews : QList<ArchiveLogicalView>();
      m_cursor.reset();
      const qint64 rows = items.size();
      _applyItems(items, false, 0, rows, Json{{"total", rows}, {"hasMore", false}}, {});
      co_return;
    }
    // The archive pages by cursor. The offset does not go to the service and serves the row counts
    // in _applyItems.
    const std::optional<QString> cursor = loadMore ? m_cursor : std::nullopt;
    const qint64 offset = loadMore ? m_files.size() : 0;
    Json reply;
    try {
      // Search text takes precedence: the open view is sent only when the text is empty.
      reply = co_await ArchiveFileService(service).searchArchiveWorkspace(
          contextId, cursor, query.isEmpty() ? std::nullopt : std::optional<QString>(query),
          query.isEmpty() && !viewId.isEmpty() ? std::optional<QString>(viewId) : std::nullopt);
    } catch (...) {
      if (current()) _applyFailure(loadMore, std::current_exception());
      co_return;
    }
    if (!current()) co_return;
    const ArchiveSearchPage page = ArchiveSearchPage::fromJson(reply);
    m_cursor = page.nextCursor;
    m_views.clear();
    QList<FileSpaceAttachmentSelection> items;
    for (const ArchiveMaterial &material : page.items)
      items << FileSpaceAttachmentSelection{material.fileListItem(), FileSpaceAttachmentSource::environmentalArchive};
    _applyItems(items, loadMore, offset, page.items.size(), Json{{"total", page.total}, {"hasMore", page.hasMore}}, {});
    co_return;
  }

  // The cloud drive.
  const std::optional<CloudFolderItem> folder = _currentFolder();
  files::FilesApi::CloudFileListQuery options;
  options.limit = kPageSize;
  if (folder && folder->isConversationFolder()) {
    options.systemKey = kConversationFiles;
  } else if (folder) {
    options.folderId = folder->id;
  }
  // Search text at the root lifts the restriction to root files, so the keyword is not confined to
  // the top level.
  options.rootOnly = !folder && query.isEmpty();
  if (!query.isEmpty()) options.keyword = query;
  // The offset counts the rows the service returned, not the rows listed. If 30 of the first 50
  // are supported, the next page starts at 50; starting at 30 would fetch 20 rows twice.
  options.offset = loadMore ? m_rowsExamined : 0;
  const qint64 offset = options.offset;

  // The folder tree comes in parallel with the first page of a fresh load. Both tasks start here
  // and both are awaited before the coroutine ends.
  std::optional<QCoro::Task<std::optional<QList<CloudFolderItem>>>> folders;
  if (!loadMore) folders.emplace(loadCloudFolders(service, contextId));
  std::exception_ptr failure;
  Json reply;
  try {
    reply = co_await service.listCloudFiles(contextId, options);
  } catch (...) {
    // Kept instead of returning at once, because the folder task started above still has to be
    // awaited.
    failure = std::current_exception();
  }
  if (current()) {
    if (failure) {
      _applyFailure(loadMore, failure);
    } else {
      // The files are shown with the held tree straight away; the new tree follows below once it
      // has arrived.
      _applyCloudResponse(reply, loadMore, offset, m_folderTree);
    }
  }
  if (!folders) co_return;
  const std::optional<QList<CloudFolderItem>> tree = co_await std::move(*folders);
  // The await was another suspension, so currency is checked again. After a failed file load the
  // tree stays empty, as _applyFailure left it.
  if (!current() || failure || !tree) co_return;
  m_folderTree = *tree;
  Q_EMIT changed();
}

void AiCloudFilePickerState::_applyCloudResponse(const Json &reply, bool loadMore, qint64 offset,
                                                 const QList<CloudFolderItem> &folders) {
  const Json *filesValue = json::find(reply, "files");
  const QList<Json> entries = files::normalizeJsonList(filesValue ? *filesValue : Json());
  QList<FileSpaceAttachmentSelection> items;
  for (const Json &entry : entries) {
    const CloudFileItem file = CloudFileItem::fromJson(entry);
    if (file.id <= 0) continue;
    items << FileSpaceAttachmentSelection{file.fileListItem(), FileSpaceAttachmentSource::cloud};
  }
  // The row count is taken from the raw entries, including those skipped for their id, so that the
  // next offset moves past all of them.
  _applyItems(items, loadMore, offset, entries.size(), reply, folders);
}

void AiCloudFilePickerState::_applyItems(const QList<FileSpaceAttachmentSelection> &items, bool loadMore, qint64 offset,
                                         qint64 rows, const Json &summary, const QList<CloudFolderItem> &folders) {
  // Merging keeps one row per id. With 1, 2 listed and a page of 2, 3 arriving, the result is 1,
  // the new 2, then 3.
  QList<FileSpaceAttachmentSelection> merged;
  QHash<qint64, qsizetype> position;
  const auto add = [&](const FileSpaceAttachmentSelection &selection) {
    const qint64 id = selection.item.id.value_or(0);
    if (id <= 0) return;
    const auto at = position.constFind(id);
    if (at != position.cend()) {
      merged[*at] = selection;  // the first place, the newest row
      return;
    }
    position.insert(id, merged.size());
    merged << selection;
  };
  if (loadMore) {
    for (const FileSpaceAttachmentSelection &selection : m_files) add(selection);
  }
  for (const FileSpaceAttachmentSelection &selection : items) {
    if (_isSupported(selection)) add(selection);
  }
  // Sorting has to follow the merge, because position holds indexes into the unsorted list.
  // Archive rows keep the order in which they were merged.
  if (m_source == AiCloudFilePickerInitialSource::cloud) {
    std::stable_sort(merged.begin(), merged.end(), [](const auto &a, const auto &b) {
      return a.item.name.toLower() < b.item.name.toLower();
    });
  }
  m_files = std::move(merged);
  // Archive loads pass an empty list and so drop the cloud tree; a cloud load passes the held tree
  // and thereby keeps it.
  if (!loadMore) m_folderTree = folders;
  m_rowsExamined = offset + rows;
  m_hasMore = files::fileSpacePageHasMore(summary, kPageSize, offset, rows);
  m_total = files::fileSpacePageTotal(summary, m_files.size());
  m_loading = false;
  m_loadingMore = false;
  Q_EMIT changed();
}

// A failed next page keeps the rows and m_hasMore, so the same page can be asked for again. A
// failed fresh load empties the list and sets the error text.
void AiCloudFilePickerState::_applyFailure(bool loadMore, const std::exception_ptr &error) {
  if (loadMore) {
    m_loadingMore = false;
    m_loadMoreFailed = true;
  } else {
    m_loading = false;
    m_loadingMore = false;
    m_hasMore = false;
    m_rowsExamined = 0;
    m_total = 0;
    m_errorText = _pickerErrorMessage(error);
    m_files.clear();
    m_folderTree.clear();
    m_views.clear();
    m_cursor.reset();
  }
  Q_EMIT changed();
}

void AiCloudFilePickerState::_onSearchChanged(const QString &text) {
  if (m_closed) return;
  m_searchText = text;
  const quint64 searchGeneration = ++m_searchGeneration;
  m_searchTimerArmed = true;
  Q_EMIT changed();
  async::runDetached(lcFilePicker, _waitForSearch(searchGeneration));
}

// Earlier delays are not cancelled; they run out and find a newer generation. With keystrokes at 0
// and 200 ms, the first wakes at 420 ms and returns, and the second loads at 620 ms.
QCoro::Task<> AiCloudFilePickerState::_waitForSearch(quint64 searchGeneration) {
  const async::Guard life = m_life.guard();
  co_await m_clock.sleep(std::chrono::milliseconds(kSearchDelayMs));
  if (!life || m_closed || m_searchGeneration != searchGeneration) co_return;
  m_searchTimerArmed = false;
  _loadFiles(false);
}

void AiCloudFilePickerState::submitSearch() {
  _loadFiles(false);
}

void AiCloudFilePickerState::clearSearch() {
  // Outdates a pending delay, which would otherwise load a second time.
  ++m_searchGeneration;
  m_searchTimerArmed = false;
  _resetSearchText();
  _loadFiles(false);
}

// Emits no changed() itself; its callers go on to _loadFiles, which does.
void AiCloudFilePickerState::_resetSearchText() {
  m_searchText.clear();
  Q_EMIT searchTextReset(m_searchText);
}

void AiCloudFilePickerState::_toggleFile(qint64 id) {
  if (id <= 0 || isHeld(id)) return;
  const auto at = std::find_if(m_ticked.begin(), m_ticked.end(),
                               [id](const FileSpaceAttachmentSelection &s) { return s.item.id == id; });
  if (at != m_ticked.end()) {
    m_ticked.erase(at);
  } else {
    if (tickedCount() >= m_options.maximumCount) return;
    // The whole row is copied into the ticked list, so the selection stays complete after the file
    // has left the listing.
    const auto listed = std::find_if(m_files.cbegin(), m_files.cend(),
                                     [id](const FileSpaceAttachmentSelection &s) { return s.item.id == id; });
    if (listed == m_files.cend()) return;
    m_ticked << *listed;
  }
  Q_EMIT changed();
}

void AiCloudFilePickerState::_openFolder(const CloudFolderItem &folder) {
  m_folderPath = _buildFolderPath(m_folderTree, folder);
  _resetSearchText();
  _loadFiles(false);
}

void AiCloudFilePickerState::_goBack() {
  if (m_folderPath.isEmpty()) return;
  m_folderPath.removeLast();
  _resetSearchText();
  _loadFiles(false);
}

void AiCloudFilePickerState::_openArchiveView(const ArchiveLogicalView &view) {
  m_openView = view;
  m_cursor.reset();
  // The text has to be emptied before the load, because _load would otherwise search for it and
  // leave the view out.
  _resetSearchText();
  _loadFiles(false);
}

void AiCloudFilePickerState::_closeArchiveView() {
  if (!m_openView) return;
  m_openView.reset();
  m_cursor.reset();
  _resetSearchText();
  _loadFiles(false);
}

void AiCloudFilePickerState::_selectArchiveMode(ArchivePickerMode mode) {
  // Choosing the current mode again still has an effect while a view is open: it closes that view.
  if (mode == m_mode && !m_openView) return;
  m_mode = mode;
  m_openView.reset();
  m_cursor.reset();
  _resetSearchText();
  _loadFiles(false);
}

// The folder path and open view belong to the old source and are dropped. The archive mode and the
// ticks are kept, so one selection can mix files of both sources.
void AiCloudFilePickerState::_selectSource(AiCloudFilePickerInitialSource source) {
  if (source == m_source) return;
  m_source = source;
  m_folderPath.clear();
  m_openView.reset();
  m_cursor.reset();
  _resetSearchText();
  _loadFiles(false);
}

}  // namespace veltro::archive
