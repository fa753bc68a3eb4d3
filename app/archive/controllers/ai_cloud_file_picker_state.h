#pragma once
// What the cloud file picker sheet holds, without widgets: the space on display (the cloud drive or
// the environmental archive), the cloud folder path or the open archive view, the typed search,
// the listed files by pages of 50, and the files ticked so far in ticking order. The sheet renders
// it; tests drive it against the fake service.
//
// Loads are never cancelled: every load takes the next load generation and its answer is applied
// only while that generation is current, so a newer load, a change of source, folder, view or mode,
// or close() drops it.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "archive/models/archive_overview.h"
#include "files/models/file_space_models.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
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

namespace veltro::archive {

enum class AiCloudFilePickerInitialSource { cloud, environmentalArchive };
enum class ArchivePickerMode { recent, dynamicViews };

// "AiCloudFilePickerInitialSource.cloud", "ArchivePickerMode.recent", ...
[[nodiscard]] QString aiCloudFilePickerInitialSourceText(AiCloudFilePickerInitialSource source);
[[nodiscard]] QString archivePickerModeText(ArchivePickerMode mode);

// What a caller fixes for the sheet's life.
struct AiCloudFilePickerOptions {
  QString identityContextId;                  // passed to every file-space call
  QSet<qint64> heldIds;                       // shown ticked and added, never toggled
  QSet<QString> allowedExtensions;            // lower case, without the point
  int maximumCount = 10;                      // files that may be ticked
  AiCloudFilePickerInitialSource initialSource = AiCloudFilePickerInitialSource::cloud;

  // The 27 extensions of the AI chat and member messages.
  [[nodiscard]] static QSet<QString> chatExtensions();
  // The 8 extensions of the work session screen.
  [[nodiscard]] static QSet<QString> workSessionExtensions();
};

// "1.5 KB": below 1024 bytes, then KB, then MB from 1048576.
[[nodiscard]] QString _pickerFileSize(qint64 bytes);
// The readable service failure, "文件加载失败" otherwise.
[[nodiscard]] QString _pickerErrorMessage(const std::exception_ptr &error);
// The folder and its parents, root-most first; a parent cycle ends the walk.
[[nodiscard]] QList<files::CloudFolderItem> _buildFolderPath(const QList<files::CloudFolderItem> &tree,
                                                             const files::CloudFolderItem &folder);

class AiCloudFilePickerState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 50;
  static constexpr int kSearchDelayMs = 420;

  AiCloudFilePickerState(account::AuthProvider &account, async::Clock &clock, AiCloudFilePickerOptions options,
                         QObject *parent = nullptr);
  ~AiCloudFilePickerState() override;

  // The first fresh load.
  void start();
  // Nothing in flight is applied afterwards; the search timer is dropped.
  void close();

  // ---- read by the sheet ----
  [[nodiscard]] const AiCloudFilePickerOptions &options() const { return m_options; }
  [[nodiscard]] AiCloudFilePickerInitialSource source() const { return m_source; }
  [[nodiscard]] ArchivePickerMode archiveMode() const { return m_mode; }
  [[nodiscard]] const std::optional<ArchiveLogicalView> &openView() const { return m_openView; }
  [[nodiscard]] const QList<files::CloudFolderItem> &folderPath() const { return m_folderPath; }
  [[nodiscard]] std::optional<files::CloudFolderItem> _currentFolder() const;
  [[nodiscard]] QList<files::CloudFolderItem> _visibleFolders() const;
  [[nodiscard]] const QList<ArchiveLogicalView> &views() const { return m_views; }
  [[nodiscard]] const QList<files::CloudFolderItem> &folderTree() const { return m_folderTree; }
  [[nodiscard]] const QList<files::FileSpaceAttachmentSelection> &files() const { return m_files; }
  [[nodiscard]] const QString &searchText() const { return m_searchText; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool loadingMore() const { return m_loadingMore; }
  [[nodiscard]] bool hasMore() const { return m_hasMore; }
  [[nodiscard]] bool loadMoreFailed() const { return m_loadMoreFailed; }
  [[nodiscard]] qint64 rowsExamined() const { return m_rowsExamined; }
  [[nodiscard]] qint64 total() const { return m_total; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
  [[nodiscard]] quint64 loadGeneration() const { return m_loadGeneration; }
  [[nodiscard]] bool isHeld(qint64 id) const { return m_options.heldIds.contains(id); }
  [[nodiscard]] bool isTicked(qint64 id) const;
  [[nodiscard]] int tickedCount() const { return static_cast<int>(m_ticked.size()); }
  // Held files are never toggled; an unticked file only while fewer than the maximum are ticked.
  [[nodiscard]] bool canToggle(qint64 id) const;
  // The ticked files in the order they were ticked.
  [[nodiscard]] QList<files::FileSpaceAttachmentSelection> selections() const { return m_ticked; }
  [[nodiscard]] bool _isSupported(const files::FileSpaceAttachmentSelection &selection) const;
  [[nodiscard]] bool searchPending() const { return m_searchTimerArmed; }

  // ---- actions ----
  // A fresh load, or the next page (only when more rows exist and nothing loads).
  void _loadFiles(bool loadMore = false);
  // Each change restarts the 420 ms delay before a fresh load.
  void _onSearchChanged(const QString &text);
  // Enter in the search bar: a fresh load at once.
  void submitSearch();
  // The clear button: the text emptied and a fresh load.
  void clearSearch();
  void _toggleFile(qint64 id);
  void _openFolder(const files::CloudFolderItem &folder);
  void _goBack();
  void _openArchiveView(const ArchiveLogicalView &view);
  void _closeArchiveView();
  void _selectArchiveMode(ArchivePickerMode mode);
  void _selectSource(AiCloudFilePickerInitialSource source);

 Q_SIGNALS:
  // Something the sheet shows changed.
  void changed();
  // The search field should show this text (navigation empties it).
  void searchTextReset(const QString &text);

 private:
  QCoro::Task<> _load(bool loadMore, quint64 generation);
  QCoro::Task<> _waitForSearch(quint64 searchGeneration);
  void _applyItems(const QList<files::FileSpaceAttachmentSelection> &items, bool loadMore, qint64 offset, qint64 rows,
                   const Json &summary, const QList<files::CloudFolderItem> &folders);
  void _applyCloudResponse(const Json &reply, bool loadMore, qint64 offset, const QList<files::CloudFolderItem> &folders);
  void _applyFailure(bool loadMore, const std::exception_ptr &error);
  void _resetSearchText();

  account::AuthProvider &m_account;
  async::Clock &m_clock;
  AiCloudFilePickerOptions m_options;
  net::RequestScope *m_scope = nullptr;

  AiCloudFilePickerInitialSource m_source;
  QString m_searchText;
  QList<files::FileSpaceAttachmentSelection> m_ticked;  // ticking order
  QList<files::CloudFolderItem> m_folderPath;
  ArchivePickerMode m_mode = ArchivePickerMode::recent;
  std::optional<ArchiveLogicalView> m_openView;
  std::optional<QString> m_cursor;
  QList<ArchiveLogicalView> m_views;
  QList<files::CloudFolderItem> m_folderTree;
  QList<files::FileSpaceAttachmentSelection> m_files;
  bool m_loading = false;
  bool m_loadingMore = false;
  bool m_hasMore = false;
  bool m_loadMoreFailed = false;
  qint64 m_rowsExamined = 0;
  qint64 m_total = 0;
  std::optional<QString> m_errorText;
  quint64 m_loadGeneration = 0;
  quint64 m_searchGeneration = 0;
  bool m_searchTimerArmed = false;
  bool m_closed = false;

  async::Generation m_life;  // last: its guards die first
};

}  // namespace veltro::archive
