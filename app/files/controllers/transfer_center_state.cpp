/*
 * Turns download tasks, queued uploads and upload history into display rows for one tab, and holds
 * the tab, filter, search and saving marks that choose them. Signals of the two services and of
 * the account end in changed(); a listener then pulls rows through rowUpdate() or rows(), which
 * collect a fresh input from the services. Download rows go through a cache that compares
 * snapshots, while upload rows are built anew each time. Row actions run as coroutines through
 * _act(), which turns a false result or an exception into one notice. attach() must run once
 * before service changes arrive, and it also starts the first refresh.
 */
#include "files/controllers/transfer_center_state.h"

#include "foundation/text/date_time.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "files/services/download_transfer_service.h"
#include "files/services/system_file_open_io.h"

#include <cmath>
#include "foundation/text/shared_texts.h"

VELTRO_DECLARE_LOG_AREA(lcTransferCenter)
VELTRO_LOG_AREA(lcTransferCenter, "TransferCenter")

namespace veltro::files {

namespace {

const QString kActionFailed = QStringLiteral("操作未完成，请确认文件仍存在后重试");

// `saving` matters only for a completed task, where it hides the saved or cached wording. A state
// without a case here gives an empty text.
QString downloadStatus(const DownloadTransferTask &task, bool saving) {
  switch (task.state) {
    case DownloadTransferState::queued: return QStringLiteral("等待下载");
    case DownloadTransferState::downloading: return QStringLiteral("下载中");
    case DownloadTransferState::paused: return QStringLiteral("已暂停");
    case DownloadTransferState::completed:
      if (saving) return QStringLiteral("保存中");
      return task.isCache ? QStringLiteral("预览缓存") : kit::texts::saved();
    case DownloadTransferState::failed: return QStringLiteral("下载失败");
    case DownloadTransferState::missing: return QStringLiteral("文件已清理");
  }
  return {};
}

// Anything but an object whose "kind" is the string "work" counts as no, including an absent
// source; a yes gives the row its openSource action.
bool isWorkSource(const std::optional<Json> &source) {
  if (!source || !source->is_object()) return false;
  const Json *kind = json::find(*source, "kind");
  return kind && kind->is_string() && json::textOf(*kind) == u"work";
}

}  // namespace

QString transferFileSize(double bytes) {
  // Written as a negated comparison so that NaN becomes 0 along with negative numbers; `bytes < 0`
  // would let NaN through to the last return.
  if (!(bytes >= 0)) bytes = 0;
  // The cast drops the fraction, while the larger units keep one decimal: 1023.9 gives "1023 B"
  // and 1536 gives 1536 / 1024 = "1.5 KB".
  if (bytes < 1024) return QStringLiteral("%1 B").arg(static_cast<qint64>(bytes));
  if (bytes < 1048576) return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
  if (bytes < 1073741824) return QStringLiteral("%1 MB").arg(bytes / 1048576.0, 0, 'f', 1);
  return QStringLiteral("%1 GB").arg(bytes / 1073741824.0, 0, 'f', 1);
}

// A search of nothing but spaces is trimmed to empty and so matches every name.
bool transferNameMatches(const QString &name, const QString &search) {
  const QString q = search.trimmed();
  return q.isEmpty() || name.contains(q, Qt::CaseInsensitive);
}

// Builds the row from the task, the tab and the saving mark alone. The cache depends on that: it
// reuses a row as long as these three are unchanged, so any other input read here would go
// unnoticed.
TransferRow downloadRow(const DownloadTransferTask &task, int tab, bool saving) {
  const bool local = tab == TransferCenterState::kLocalFiles;
  const DownloadTransferState state = task.state;
  TransferRow row;
  row.kind = TransferRow::Kind::download;
  row.key = QStringLiteral("download-") + task.id;
  row.id = task.id;
  row.name = task.fileName;
  row.isCache = task.isCache;
  row.status = downloadStatus(task, saving);
  const QString received = transferFileSize(double(task.receivedBytes));
  // An absent total and a total of 0 both count as unknown; the detail then shows the received
  // size without a percentage.
  const bool totalKnown = task.totalBytes && *task.totalBytes >= 1;
  if (local) {
    row.detail = received + (task.isCache ? QStringLiteral(" · 临时缓存") : QStringLiteral(" · 已保存到本机"));
    if (state == DownloadTransferState::completed && task.localPath) row.location = *task.localPath;
  } else if (state == DownloadTransferState::completed || !totalKnown) {
    row.detail = received;
  } else {
    // Rounded down so that an unfinished transfer does not read 100%: a progress of 0.999 shows
    // 99%.
    const int percent = static_cast<int>(std::floor(task.progress().value_or(0) * 100));
    row.detail = QStringLiteral("%1% · %2 / %3").arg(percent).arg(received, transferFileSize(double(*task.totalBytes)));
  }
  const bool downloading = state == DownloadTransferState::downloading;
  if (downloading) row.speed = transferFileSize(task.bytesPerSecond) + QStringLiteral("/s");
  row.progress = (downloading || state == DownloadTransferState::paused) ? task.progress() : std::nullopt;
  // A paused row shows its bar only when the progress is known. A downloading row shows it
  // regardless, so whoever draws the bar must cope with an empty progress.
  row.showProgress = downloading || (state == DownloadTransferState::paused && row.progress);
  row.active = downloading;
  row.failed = state == DownloadTransferState::failed;
  if (row.failed) row.error = task.errorMessage.value_or(QString());
  if (isWorkSource(task.businessSource)) row.actions << TransferAction::openSource;
  if (state == DownloadTransferState::queued || downloading) row.actions << TransferAction::pause;
  if (task.canResume) row.actions << TransferAction::resume;
  if (task.canRetry) row.actions << TransferAction::retry;
  // Opening and the menu need a file on disk, so a completed task without a local path gets
  // neither. During a save the menu stays in the row but is disabled.
  if (state == DownloadTransferState::completed && task.localPath) {
    row.actions << TransferAction::open << TransferAction::menu;
    row.menuEnabled = !saving;
  }
  return row;
}

namespace {

// Compares the task fields that downloadRow() reads. When downloadRow() starts to use another
// field, add it here, or cached rows keep showing the old value. The id is left out because it is
// the cache's hash key.
bool sameSnapshot(const DownloadTransferTask &a, const DownloadTransferTask &b) {
  return a.state == b.state && a.receivedBytes == b.receivedBytes && a.totalBytes == b.totalBytes &&
         a.bytesPerSecond == b.bytesPerSecond && a.canResume == b.canResume && a.canRetry == b.canRetry &&
         a.isCache == b.isCache && a.fileName == b.fileName && a.localPath == b.localPath &&
         a.errorMessage == b.errorMessage && a.fileId == b.fileId && a.businessSource == b.businessSource;
}

}  // namespace

// Walks the downloads once, reuses or rebuilds each chosen row, and compares the keys with m_order
// from the call before. With equal keys the caller gets just the rebuilt rows; otherwise it gets
// the full list and m_order is written anew.
TransferRowCache::Update TransferRowCache::update(const TransferRowInput &input, int shown) {
  Update result;
  // With the remembered order emptied, the first row listed below already fails the key
  // comparison. The default of -1 skips this check.
  if (shown >= 0 && shown != m_order.size()) m_order.clear();
  // Upload rows are not cached. sameKeys stays false, so the caller takes the full list, and the
  // emptied cache makes the download rows start afresh after a visit to this tab.
  if (input.tab == TransferCenterState::kUploads) {
    result.rows = transferRows(input);
    m_order.clear();
    m_downloads.clear();
    return result;
  }
  // The same choice of rows as transferRows(); a row is rebuilt only when its snapshot changed.
  const quint64 pass = ++m_pass;
  const QString query = input.search.trimmed();
  // Transfer ids, not pointers: an insertion may move the hash's entries.
  QStringList listed;
  listed.reserve(input.downloads.size());
  QStringList rebuilt;
  bool same = true;
  const bool local = input.tab == TransferCenterState::kLocalFiles;
  for (const DownloadTransferTask &task : input.downloads) {
    const DownloadTransferState state = task.state;
    if (local) {
      if (state != DownloadTransferState::completed && state != DownloadTransferState::missing) continue;
      if (input.filter == 1 && task.isCache) continue;
      if (input.filter == 2 && !task.isCache) continue;
    } else {
      if (input.filter == 1 && state != DownloadTransferState::queued && state != DownloadTransferState::downloading &&
          state != DownloadTransferState::paused)
        continue;
      if (input.filter == 2 && state != DownloadTransferState::completed) continue;
      if (input.filter == 3 && state != DownloadTransferState::failed) continue;
    }
    if (!query.isEmpty() && !task.fileName.contains(query, Qt::CaseInsensitive)) continue;
    const bool saving = !input.saving.isEmpty() && input.saving.contains(task.id);
    auto found = m_downloads.find(task.id);
    if (found == m_downloads.end()) {
      found = m_downloads.insert(task.id, Entry{task, input.tab, saving, downloadRow(task, input.tab, saving), pass});
      rebuilt << task.id;
    } else if (found->tab != input.tab || found->saving != saving || !sameSnapshot(found->task, task)) {
      found->task = task;
      found->tab = input.tab;
      found->saving = saving;
      found->row = downloadRow(task, input.tab, saving);
      rebuilt << task.id;
    }
    found->seen = pass;
    // Before the append, listed.size() is the position of this row. If the last keys were A, B, C
    // and now A, C come, position 1 holds C against B and the lists differ.
    if (same && (listed.size() >= m_order.size() || m_order.at(listed.size()) != found->row.key)) same = false;
    listed << task.id;
  }
  // Catches a list that merely lost its tail: A, B after A, B, C matches at each position, but 2
  // is not 3.
  if (listed.size() != m_order.size()) same = false;
  result.sameKeys = same;
  if (same) {
    // May well be empty, when no snapshot changed. The rows come in list order, and the caller
    // finds each by its key.
    for (const QString &id : rebuilt) result.rebuilt << m_downloads.value(id).row;
  } else {
    m_order.clear();
    m_order.reserve(listed.size());
    result.rows.reserve(listed.size());
    for (const QString &id : listed) {
      // The lookup cannot miss: each listed id was found or inserted in the loop above, and
      // nothing has been erased since.
      const auto entry = m_downloads.constFind(id);
      m_order << entry->row.key;
      result.rows << entry->row;
    }
  }
  // Rows not listed this time are forgotten only when many piled up (a search narrows and widens).
  if (m_downloads.size() > 2 * input.downloads.size() + 64) {
    for (auto it = m_downloads.begin(); it != m_downloads.end();) it = it->seen == pass ? std::next(it) : m_downloads.erase(it);
  }
  return result;
}

QList<TransferRow> TransferRowCache::rows(const TransferRowInput &input) {
  m_order.clear();  // the whole list every time
  return update(input).rows;
}

// The uncached way to the same rows. The tab and filter tests for downloads are repeated in
// TransferRowCache::update(), so a change to one has to be made in the other too.
QList<TransferRow> transferRows(const TransferRowInput &input) {
  QList<TransferRow> rows;
  if (input.tab != TransferCenterState::kUploads) {
    const bool local = input.tab == TransferCenterState::kLocalFiles;
    for (const DownloadTransferTask &task : input.downloads) {
      const DownloadTransferState state = task.state;
      if (local) {
        if (state != DownloadTransferState::completed && state != DownloadTransferState::missing) continue;
        if (input.filter == 1 && task.isCache) continue;
        if (input.filter == 2 && !task.isCache) continue;
      } else {
        // Filter numbers are positions in filterLabels(): here 1 is in progress, 2 done and 3
        // failed, while on the local files tab 1 is saved and 2 is preview cache. 0 tests nothing.
        if (input.filter == 1 && state != DownloadTransferState::queued && state != DownloadTransferState::downloading &&
            state != DownloadTransferState::paused)
          continue;
        if (input.filter == 2 && state != DownloadTransferState::completed) continue;
        if (input.filter == 3 && state != DownloadTransferState::failed) continue;
      }
      if (!transferNameMatches(task.fileName, input.search)) continue;
      rows << downloadRow(task, input.tab, input.saving.contains(task.id));
    }
    return rows;
  }

  // File ids already dealt with, shared by both loops below, so a file found in the upload queue
  // does not appear again from the history. The queue is walked from its end, so of two tasks with
  // the same file id the one later in the list wins.
  QSet<qint64> seen;
  for (auto it = input.uploads.crbegin(); it != input.uploads.crend(); ++it) {
    const UploadTask &task = **it;
    const QString source = task.uploadFields.value(QStringLiteral("attachment_source"));
    // Tasks from these two sources are skipped before their file id is noted, so a history item
    // with the same id can still be listed.
    if (source == u"cloud" || source == u"environmental_archive") continue;
    // A positive file id, not the status, tells that the file has arrived. A failed task with an
    // id therefore failed in processing, and one without an id failed in transfer.
    const bool uploaded = task.fileId.value_or(0) > 0;
    if (uploaded) {
      if (seen.contains(*task.fileId)) continue;
      // Noted before the search and filter tests: a queue task hidden by them must not come back
      // as its history row.
      seen.insert(*task.fileId);
    }
    if (!transferNameMatches(task.file.name, input.search)) continue;
    if (input.filter == 1 && task.status != UploadStatus::uploading && task.status != UploadStatus::pending) continue;
    // Tests the file id, so an upload whose processing failed is listed under filter 2 as well as
    // under filter 3.
    if (input.filter == 2 && !uploaded) continue;
    if (input.filter == 3 && task.status != UploadStatus::failed) continue;
    TransferRow row;
    row.kind = TransferRow::Kind::upload;
    row.key = QStringLiteral("upload-") + task.uploadRequestId;
    row.id = task.uploadRequestId;
    row.name = task.file.name;
    switch (task.status) {
      case UploadStatus::pending: row.status = QStringLiteral("等待上传"); break;
      case UploadStatus::uploading: row.status = QStringLiteral("上传中"); break;
      case UploadStatus::processing: row.status = QStringLiteral("已上传 · 后台处理中"); break;
      case UploadStatus::completed: row.status = QStringLiteral("已上传 · 处理完成"); break;
      case UploadStatus::failed: row.status = uploaded ? QStringLiteral("已上传 · 处理失败") : QStringLiteral("上传失败"); break;
    }
    // Once the file has arrived only its size is shown; before that it is sent and total, such as
    // "512 B / 2.0 KB" for 512 of 2048 bytes.
    row.detail = uploaded ? transferFileSize(double(task.totalBytes))
                          : transferFileSize(double(task.sentBytes)) + QStringLiteral(" / ") + transferFileSize(double(task.totalBytes));
    const bool uploading = task.status == UploadStatus::uploading;
    if (uploading) row.speed = transferFileSize(task.bytesPerSecond) + QStringLiteral("/s");
    row.progress = task.transferProgress();
    row.showProgress = row.active = uploading;
    row.failed = task.status == UploadStatus::failed;
    if (row.failed) {
      row.error = uploaded ? QStringLiteral("文件已保存，无需重复上传") : QStringLiteral("传输未完成，可重试上传");
      // Both kinds of failure carry the same action; only the label and the error text differ.
      row.actions << TransferAction::retryUpload;
      row.actionLabel = uploaded ? QStringLiteral("重新处理") : QStringLiteral("重试上传");
    }
    rows << std::move(row);
  }
  for (const UploadHistoryItem &item : input.history) {
    // Deleted items are passed over before their id is noted, so they do not hide another item
    // with that id.
    if (item.isDeleted) continue;
    if (seen.contains(item.id)) continue;
    seen.insert(item.id);
    const QString name = item.displayName.isEmpty() ? item.originalName : item.displayName;
    if (!transferNameMatches(name, input.search)) continue;
    // History items count as uploaded, so none belongs under filter 1, and filter 2 needs no test
    // because it lets them all through.
    if (input.filter == 1) continue;
    if (input.filter == 3 && item.status != u"failed") continue;
    TransferRow row;
    row.kind = TransferRow::Kind::history;
    row.key = QStringLiteral("upload-history-%1").arg(item.id);
    row.id = QString::number(item.id);
    row.name = name;
    row.iconName = item.originalName;
    // Any status other than "failed" and "completed", including an unfamiliar one, reads as still
    // processing.
    row.status = item.status == u"failed"      ? QStringLiteral("已上传 · 处理失败")
                 : item.status == u"completed" ? QStringLiteral("已上传 · 处理完成")
                                               : QStringLiteral("已上传 · 后台处理中");
    // The upload time in the screens' one clock; the text as the service sent it stays in the tooltip.
    if (const std::optional<QDateTime> created = time::parseIsoUtc8(item.createdAt)) {
      row.detail = time::formatUtc8(*created, u"yyyy-MM-dd HH:mm");
      if (row.detail != item.createdAt.trimmed()) row.receivedTime = item.createdAt.trimmed();
    } else {
      // A time that cannot be parsed is shown just as it came, rather than leaving the detail
      // empty.
      row.detail = item.createdAt;
    }
    row.failed = item.status == u"failed";
    if (row.failed) {
      row.error = UploadProvider::historyFailureMessage(item);
      row.actions << TransferAction::retryProcessing;
      row.actionLabel = QStringLiteral("重新处理");
      // The callback is optional; without it the button stays enabled.
      row.actionEnabled = !(input.retryingProcessing && input.retryingProcessing(item.id));
    }
    rows << std::move(row);
  }
  return rows;
}

// ---- state ----

TransferCenterState::TransferCenterState(Services services, QObject *parent) : QObject(parent), m_services(services) {}

// Moves the generation on, so that coroutines still suspended find their guard false and leave
// this object alone.
TransferCenterState::~TransferCenterState() { m_life.next(); }

// Further calls do nothing, which keeps the signals from being connected twice. m_scopeKey is
// still empty at the first call, so _scopeChanged() sees a new scope and starts the refresh.
void TransferCenterState::attach() {
  if (m_attached) return;
  m_attached = true;
  if (DownloadTransferService *downloads = m_services.transfers)
    connect(downloads, &DownloadTransferService::changed, this, &TransferCenterState::changed);
  if (UploadProvider *uploads = m_services.uploads) connect(uploads, &UploadProvider::changed, this, &TransferCenterState::changed);
  connect(&m_services.auth, &account::AuthProvider::changed, this, &TransferCenterState::_scopeChanged);
  _scopeChanged();
}

QString TransferCenterState::scopeKey() const {
  const auto &user = m_services.auth.userInfo();
  const QString phone = user ? user->phonenum() : QStringLiteral("<none>");
  return phone + QLatin1Char('|') + m_services.auth.currentIdentityContextId().value_or(QString());
}

bool TransferCenterState::still(const QString &scope) const { return scope == scopeKey(); }

// The account may report changes that leave the scope alone; these only announce changed(). A new
// scope drops the saving marks, search and filter of the old one but keeps the tab, then
// refreshes.
void TransferCenterState::_scopeChanged() {
  const QString key = scopeKey();
  if (m_scopeKey == key) {
    Q_EMIT changed();
    return;
  }
  m_scopeKey = key;
  m_saving.clear();
  m_search.clear();
  Q_EMIT searchReset(m_search);
  m_filter = 0;
  Q_EMIT changed();
  // The guard and the pointer are parameters, not captures: parameters live in the coroutine's
  // frame, whereas this lambda object is gone when the function returns, before the coroutine
  // resumes.
  auto next = [](TransferCenterState *self, async::Guard life) -> QCoro::Task<> {
    co_await async::yieldToEventLoop();
    // The object may have been destroyed during the yield, so the guard is asked before `self` is
    // touched.
    if (!life) co_return;
    co_await self->_refresh();
  };
  async::runDetached(lcTransferCenter, next(this, m_life.guard()));
}

bool TransferCenterState::signedIn() const { return m_services.auth.hasUsableSession(); }

std::optional<QString> TransferCenterState::bannerText() const {
  if (m_tab == kUploads) {
    // The failure of this object's own refresh comes first; otherwise the upload provider's error
    // for the active context is shown. The other two tabs share m_localError.
    if (m_historyError) return m_historyError;
    if (UploadProvider *uploads = m_services.uploads) return uploads->historyErrorForContext(uploads->activeContextId());
    return std::nullopt;
  }
  return m_localError;
}

QList<TransferRow> TransferCenterState::rows() const {
  TransferRowInput input;
  input.tab = m_tab;
  input.filter = m_filter;
  input.search = m_search;
  input.saving = m_saving;
  // Only the source of the current tab is read. An absent service leaves its lists empty, which
  // gives no rows.
  if (m_tab != kUploads) {
    if (DownloadTransferService *downloads = m_services.transfers) input.downloads = downloads->tasks();
  } else if (UploadProvider *uploads = m_services.uploads) {
    input.uploads = uploads->tasksForContext(uploads->activeContextId());
    input.history = uploads->history();
    input.retryingProcessing = [uploads](qint64 id) { return uploads->isRetryingHistoryProcessing(id); };
  }
  return transferRows(input);
}

// Collects the same input as rows() but goes through m_cache, which is mutable because this const
// call updates it. `shown` must be the number of rows the list holds at this moment.
TransferRowCache::Update TransferCenterState::rowUpdate(int shown) const {
  TransferRowInput input;
  input.tab = m_tab;
  input.filter = m_filter;
  input.search = m_search;
  input.saving = m_saving;
  if (m_tab != kUploads) {
    if (DownloadTransferService *downloads = m_services.transfers) input.downloads = downloads->tasks();
  } else if (UploadProvider *uploads = m_services.uploads) {
    input.uploads = uploads->tasksForContext(uploads->activeContextId());
    input.history = uploads->history();
    input.retryingProcessing = [uploads](qint64 id) { return uploads->isRetryingHistoryProcessing(id); };
  }
  return m_cache.update(input, shown);
}

QString TransferCenterState::emptyTitle() const {
  if (!m_search.isEmpty() || m_filter != 0) return QStringLiteral("没有符合条件的文件");
  if (m_tab == kDownloads) return QStringLiteral("暂无下载记录");
  if (m_tab == kUploads) return QStringLiteral("暂无上传记录");
  return QStringLiteral("暂无本地文件");
}

// The position of a label is the filter number tested in transferRows() and
// TransferRowCache::update(), so reordering the labels means changing those tests. Any tab other
// than the first two gets the local files labels.
QStringList TransferCenterState::filterLabels(int tab) {
  if (tab == kDownloads)
    return {QStringLiteral("全部"), QStringLiteral("进行中"), kit::texts::done(), QStringLiteral("失败")};
  if (tab == kUploads) return {QStringLiteral("全部"), QStringLiteral("上传中"), QStringLiteral("已上传"), QStringLiteral("需处理")};
  return {QStringLiteral("全部"), kit::texts::saved(), QStringLiteral("预览缓存")};
}

void TransferCenterState::setTab(int tab) {
  if (tab == m_tab) return;
  m_tab = std::clamp(tab, 0, 2);
  // The same number means something else on another tab, and local files has fewer filters, so the
  // choice is not carried over. The search is.
  m_filter = 0;
  Q_EMIT changed();
}

void TransferCenterState::setFilter(int filter) {
  // Limited to the labels of the current tab: on local files, with three labels, a 5 becomes 2.
  m_filter = std::clamp(filter, 0, int(filterLabels(m_tab).size()) - 1);
  Q_EMIT changed();
}

void TransferCenterState::setSearch(const QString &text) {
  m_search = text;
  Q_EMIT changed();
}

// Reloads local files and upload history side by side, each with its own error banner. A call
// during a running refresh returns at once without waiting for it.
QCoro::Task<> TransferCenterState::_refresh() {
  if (m_refreshing) co_return;
  // Guard and scope are taken before the first suspension; afterwards they tell whether the object
  // still exists and the account is still the same.
  const async::Guard life = m_life.guard();
  const QString scope = scopeKey();
  m_refreshing = true;
  m_localError.reset();
  m_historyError.reset();
  Q_EMIT changed();
  DownloadTransferService *downloads = m_services.transfers;
  UploadProvider *uploads = m_services.uploads;
  // Catches its own exception and answers with a bool, so that a failure here does not keep the
  // history result from being awaited. An absent service counts as success.
  const auto local = [](DownloadTransferService *service) -> QCoro::Task<bool> {
    if (!service) co_return true;
    try {
      co_await service->refreshLocalFiles();
      co_return true;
    } catch (...) {
      co_return false;
    }
  };
  const auto history = [](UploadProvider *queue, bool signedIn) -> QCoro::Task<bool> {
    // Signed out there is no history to fetch, and that is no failure, so no banner appears.
    if (!queue || !signedIn) co_return true;
    try {
      co_await queue->fetchHistory();
      co_return true;
    } catch (...) {
      co_return false;
    }
  };
  // A QCoro task starts running when it is called, so both loads are under way before the first is
  // awaited.
  auto localRun = local(downloads);
  auto historyRun = history(uploads, signedIn());
  const bool localOk = co_await std::move(localRun);
  const bool historyOk = co_await std::move(historyRun);
  if (!life) co_return;
  if (still(scope)) {
    if (!localOk) m_localError = QStringLiteral("本地文件更新失败，请重试");
    if (!historyOk) m_historyError = QStringLiteral("上传记录更新失败，请重试");
  }
  // Reset even when the scope changed: only the error texts belong to the old scope, and a flag
  // left set would turn away all later refreshes.
  m_refreshing = false;
  Q_EMIT changed();
}

// The action is taken by value so that it lives in this coroutine's frame: the lambda's captures
// are still read after it suspends.
QCoro::Task<> TransferCenterState::_act(std::function<QCoro::Task<bool>()> action) {
  const async::Guard life = m_life.guard();
  const QString scope = scopeKey();
  bool ok = false;
  try {
    ok = co_await action();
  } catch (...) {
    ok = false;
  }
  // `life` stands before still(), because still() reads members of this object.
  if (!ok && life && still(scope)) Q_EMIT notice(kActionFailed);
}

// An id already being saved is ignored, so a second click starts no second copy. The mark in
// m_saving gives the row its saving text and disables its menu until the copy ends.
QCoro::Task<> TransferCenterState::_saveLocal(QString id) {
  DownloadTransferService *downloads = m_services.transfers;
  if (!downloads || m_saving.contains(id)) co_return;
  const async::Guard life = m_life.guard();
  const QString scope = scopeKey();
  m_saving.insert(id);
  Q_EMIT changed();
  co_await _act([this, downloads, id, life, scope]() -> QCoro::Task<bool> {
    const bool saved = co_await downloads->saveCopy(id);
    // Only success is announced here; a false result or an exception gets its notice from _act().
    if (saved && life && still(scope)) Q_EMIT notice(QStringLiteral("已保存到本机"));
    co_return saved;
  });
  // After a scope change m_saving has already been cleared, and the same id in it now would be a
  // mark of the new scope, which must stay.
  if (!life || !still(scope)) co_return;
  m_saving.remove(id);
  Q_EMIT changed();
}

QCoro::Task<> TransferCenterState::pause(QString id) {
  DownloadTransferService *downloads = m_services.transfers;
  co_await _act([downloads, id]() -> QCoro::Task<bool> {
    if (!downloads) co_return false;
    co_await downloads->pause(id);
    // pause() hands back no verdict that is used here, so only an exception or an absent service
    // leads to the failure notice; resume() and retryUpload() work the same way.
    co_return true;
  });
}

QCoro::Task<> TransferCenterState::resume(QString id) {
  DownloadTransferService *downloads = m_services.transfers;
  co_await _act([downloads, id]() -> QCoro::Task<bool> {
    if (!downloads) co_return false;
    co_await downloads->resume(id);
    co_return true;
  });
}

QCoro::Task<> TransferCenterState::openExternally(QString id) {
  DownloadTransferService *downloads = m_services.transfers;
  if (downloads) {
    for (const DownloadTransferTask &task : downloads->tasks()) {
      if (task.id != id) continue;
      // Both names are tested, since the file on disk may be named differently from the task. A
      // match ends the call before _act(), so no failure notice follows.
      if (isExecutableFileName(task.fileName) || (task.localPath && isExecutableFileName(*task.localPath))) {
        Q_EMIT programBlocked(id);
        co_return;
      }
    }
  }
  // An absent service gives false, and so the same notice as a failed open; an id not found in the
  // loop above also ends up here.
  co_await _act([downloads, id]() -> QCoro::Task<bool> { co_return downloads && co_await downloads->open(id); });
}

QCoro::Task<> TransferCenterState::reveal(QString id) {
  DownloadTransferService *downloads = m_services.transfers;
  co_await _act([downloads, id]() -> QCoro::Task<bool> { co_return downloads && co_await downloads->reveal(id); });
}

QCoro::Task<> TransferCenterState::retryUpload(QString uploadRequestId) {
  UploadProvider *uploads = m_services.uploads;
  co_await _act([uploads, uploadRequestId]() -> QCoro::Task<bool> {
    if (!uploads) co_return false;
    co_await uploads->retryTask(uploadRequestId);
    co_return true;
  });
}

QCoro::Task<> TransferCenterState::retryProcessing(qint64 fileId) {
  UploadProvider *uploads = m_services.uploads;
  co_await _act([uploads, fileId]() -> QCoro::Task<bool> {
    if (!uploads) co_return false;
    // The answer (a failure text) is not shown here; the row's button comes back when it ends.
    co_await uploads->retryHistoryProcessing(fileId);
    co_return true;
  });
}

}  // namespace veltro::files
