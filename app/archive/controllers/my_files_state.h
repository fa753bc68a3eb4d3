#pragma once
// What the my-files page holds, without widgets: one list of the current identity context's files
// from both spaces (the cloud drive and the environmental archive), narrowed by a scope, a typed
// search and a filter set, read by pages of 50 with a cached first paint, sorted newest first, and
// the summary numbers the server counts. The page renders it; tests drive it against the fake
// service.
//
// A load shows its result only while its generation is current and the identity binding it noted
// still holds; an authentication failure is shown even when a newer load began, and then drops it.

#include "files/models/file_space_models.h"

#include "foundation/async/guard.h"
#include "foundation/json/json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::async {
class Clock;
}
namespace veltro::net {
class RequestScope;
}
namespace veltro::files {
class FileService;
}

namespace veltro::archive {

enum class FileSearchScope { all, cloud, environmentalArchive };
enum class UploadTarget { environmentalArchive, cloud };
enum class MyFileRowAction { preview, download };
[[nodiscard]] QString fileSearchScopeText(FileSearchScope scope);

struct MyFilesDateRange {
  QDate start;
  QDate end;
  friend bool operator==(const MyFilesDateRange &, const MyFilesDateRange &) = default;
};

// A filter set. Sets are compared by identity: every set the filter sheet or a chip makes is new.
struct MyFileFilters {
  QString enterprise;
  QString validityStatus;
  QString fileType;
  QString originType;
  bool conversationOnly = false;
  QString conversationQuery;
  QString question;
  QString resultType;
  std::optional<MyFilesDateRange> createdRange;

  // The one shared empty set.
  [[nodiscard]] static std::shared_ptr<const MyFileFilters> empty();
  [[nodiscard]] std::shared_ptr<const MyFileFilters> copyWith(bool conversationOnly) const;
  [[nodiscard]] int activeCount() const;
  [[nodiscard]] QString description() const;
};
using MyFileFiltersPtr = std::shared_ptr<const MyFileFilters>;

[[nodiscard]] QString validityStatusLabel(const QString &status);
[[nodiscard]] QString fileTypeLabel(const QString &type);
[[nodiscard]] QString originTypeLabel(const QString &type);
[[nodiscard]] QString _formatDateRangeLabel(const std::optional<MyFilesDateRange> &range);
[[nodiscard]] std::optional<QString> _formatFilterDate(const std::optional<QDate> &date, bool endOfDay = false);
// YYMMDD, or an ISO date or date-time (a blank may stand for "T"); none otherwise.
[[nodiscard]] std::optional<QDateTime> _parseFileDate(const std::optional<QString> &text);
[[nodiscard]] std::optional<QString> _sortDateText(const files::UnifiedFileItem &item);
// The instant of _parseFileDate as milliseconds since the epoch, read without QDateTime's parser for
// the service's usual forms ("yyyy-MM-dd HH:mm:ss", with "T", fractions, "Z" or an offset; YYMMDD).
[[nodiscard]] std::optional<qint64> fileDateKey(const std::optional<QString> &text);
// Newer first; undated rows after dated ones, by name.
[[nodiscard]] bool _compareUnifiedFiles(const files::UnifiedFileItem &a, const files::UnifiedFileItem &b);
// Sorts by _compareUnifiedFiles, reading each row's date once (equal rows keep their order).
void sortUnifiedFiles(QList<files::UnifiedFileItem> &rows);
[[nodiscard]] QString _unifiedFileKey(const files::UnifiedFileItem &item);

// How a further page went into the rows: the positions (ascending, in the merged rows) of the rows
// put in and of the rows replaced in place; `sorted` when a replaced row changed its place and the
// rows were sorted again (then the positions say nothing).
struct FurtherPageMerge {
  bool sorted = false;
  QList<qsizetype> inserted;
  QList<qsizetype> replaced;
};
// Merges `page` into `rows`, which are sorted by _compareUnifiedFiles and whose keys (_unifiedFileKey)
// `keys` holds; `keys` is kept in step. The result is the order sortUnifiedFiles gives the rows
// followed by the page (a row already there is replaced where it is; of equal rows the ones already
// there come first), reached without sorting the rows again: each new row's place is found by
// halving.
FurtherPageMerge mergeFurtherPage(QList<files::UnifiedFileItem> &rows, QSet<QString> &keys,
                                  const QList<files::UnifiedFileItem> &page);
[[nodiscard]] QString _readableFileError(const std::exception_ptr &error);
[[nodiscard]] QString _archiveStatusLabel(const std::optional<QString> &status);

struct MyFilesSummary {
  qint64 totalFiles = 0;
  qint64 totalBytes = 0;
  [[nodiscard]] static std::optional<MyFilesSummary> fromResponse(const Json &reply, const QString &contextId);
};

struct FileSearchPage {
  files::FileSpaceKind kind = files::FileSpaceKind::cloud;
  QList<files::UnifiedFileItem> rows;
  qint64 nextOffset = 0;
  std::optional<QString> nextCursor;
  qint64 total = 0;
  bool hasMore = false;
  std::optional<MyFilesSummary> summary;
};

struct MyFilesQueryKey {
  QString contextId;
  QString keyword;
  FileSearchScope scope = FileSearchScope::all;
  MyFileFiltersPtr filters;
  friend bool operator==(const MyFilesQueryKey &a, const MyFilesQueryKey &b) {
    return a.contextId == b.contextId && a.keyword == b.keyword && a.scope == b.scope && a.filters == b.filters;
  }
};

class MyFilesState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 50;
  static constexpr int kRestoreRows = 150;
  static constexpr int kRestorePages = 3;
  static constexpr int kSearchDelayMs = 420;

  MyFilesState(account::AuthProvider &account, async::Clock &clock, QObject *parent = nullptr);
  ~MyFilesState() override;

  void attach();
  void onResumed();

  // ---- read by the page ----
  [[nodiscard]] const QList<files::UnifiedFileItem> &rows() const { return m_rows; }
  // Counts the changes of rows(); with the revision a view showed, the further page that led from
  // it to the current rows, if that was the only change since.
  [[nodiscard]] quint64 rowsRevision() const { return m_rowsRevision; }
  [[nodiscard]] const FurtherPageMerge *mergeSince(quint64 revision) const;
  [[nodiscard]] const QString &searchText() const { return m_searchText; }
  [[nodiscard]] FileSearchScope scope() const { return m_scope; }
  [[nodiscard]] const MyFileFiltersPtr &filters() const { return m_filters; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool loadingMore() const { return m_loadingMore; }
  [[nodiscard]] bool loadMoreFailed() const { return m_loadMoreFailed; }
  [[nodiscard]] bool hasMore() const { return m_cloud.hasMore || m_archive.hasMore; }
  [[nodiscard]] qint64 total() const { return m_cloud.total + m_archive.total; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
  [[nodiscard]] const std::optional<MyFilesSummary> &summary() const { return m_summary; }
  [[nodiscard]] const std::optional<QString> &summaryErrorText() const { return m_summaryError; }
  [[nodiscard]] const std::optional<MyFilesQueryKey> &shownQuery() const { return m_shownQuery; }
  [[nodiscard]] quint64 loadGeneration() const { return m_loadGeneration; }
  // Network reads of loads still under way (a cached first paint may already show their query).
  [[nodiscard]] int networkReadsInFlight() const { return m_networkReads; }
  // The cloud and archive paging positions (tests).
  [[nodiscard]] qint64 nextOffset(files::FileSpaceKind kind) const;

  // ---- actions ----
  QCoro::Task<> _loadFiles();
  void reload();
  QCoro::Task<> _loadMore();
  void _onQueryChanged(const QString &text);
  void submitSearch();
  void _clearSearch();
  void _setScope(FileSearchScope scope);
  // The scope chips "全部", "档案文件", "云盘文件" and "对话文件".
  void chooseScopeChip(std::optional<FileSearchScope> scope);
  void setFilters(MyFileFiltersPtr filters);
  void clearFilters();
  // After a file space or upload flow was closed: the cache cleared and a load waited for.
  QCoro::Task<> afterFileSpace();

 Q_SIGNALS:
  void changed();
  void searchTextReset(const QString &text);

 private:
  struct SpacePaging {
    qint64 nextOffset = 0;
    std::optional<QString> nextCursor;
    qint64 total = 0;
    bool hasMore = false;
  };
  struct FirstPages;
  void _identityChanged();
  QCoro::Task<FileSearchPage> _loadCloudPage(files::FileService service, QString contextId, MyFileFiltersPtr filters,
                                              QString keyword, qint64 offset, std::optional<QString> cursor, int limit);
  QCoro::Task<FileSearchPage> _loadArchivePage(files::FileService service, QString contextId,
                                                std::optional<QString> cursor, MyFileFiltersPtr filters, QString keyword,
                                                qint64 offset);
  QCoro::Task<FileSearchPage> _readSpace(files::FileService service, files::FileSpaceKind kind, QString contextId,
                                          QString keyword, MyFileFiltersPtr filters, int target);
  QCoro::Task<std::shared_ptr<FirstPages>> _readFirstPages(files::FileService service, QString contextId, QString keyword,
                                                           FileSearchScope scope, MyFileFiltersPtr filters, int cloudTarget,
                                                           int archiveTarget);
  QCoro::Task<> _cachedFirstPaint(MyFilesQueryKey key, quint64 generation, std::optional<QString> binding,
                                  std::shared_ptr<bool> networkDone);
  void _presentPages(const QList<FileSearchPage> &pages);
  QCoro::Task<> _waitForSearch(quint64 generation);
  void _setSearchText(const QString &text);
  [[nodiscard]] bool bindingHolds(const std::optional<QString> &binding) const;

  account::AuthProvider &m_account;
  async::Clock &m_clock;
  net::RequestScope *m_requests = nullptr;
  bool m_attached = false;

  QString m_searchText;
  std::optional<QString> m_contextId;
  std::optional<QString> m_binding;
  std::optional<MyFilesQueryKey> m_shownQuery;
  FileSearchScope m_scope = FileSearchScope::all;
  void _clearRows();
  void _setRows(QList<files::UnifiedFileItem> rows, QString fingerprint);
  [[nodiscard]] const QString &_fingerprint();

  QList<files::UnifiedFileItem> m_rows;
  quint64 m_rowsRevision = 0;
  QSet<QString> m_rowKeys;  // the keys of m_rows, while m_rowKeysValid
  bool m_rowKeysValid = false;
  quint64 m_mergeFrom = 0;  // m_lastMerge led from this revision to the one after it
  FurtherPageMerge m_lastMerge;
  QString m_fingerprint;  // of m_rows, unless m_fingerprintStale (computed when a reload compares)
  bool m_fingerprintStale = false;
  bool m_loading = false;
  bool m_loadingMore = false;
  bool m_loadMoreFailed = false;
  SpacePaging m_cloud;
  SpacePaging m_archive;
  std::optional<QString> m_errorText;
  quint64 m_loadGeneration = 0;
  quint64 m_searchGeneration = 0;
  int m_networkReads = 0;
  MyFileFiltersPtr m_filters;
  std::optional<MyFilesSummary> m_summary;
  std::optional<QString> m_summaryError;

  async::Generation m_life;  // last
};

}  // namespace veltro::archive
