#pragma once
// What the cloud drive page holds, without widgets: the folder path of the current identity
// context, the folder tree, the files of the current view by pages of 100, the typed search, the
// trash view, the memory of recently shown views, and the changing operations (create, upload,
// rename, move, copy, trash, restore) each followed by a snack bar text and a reload. The page
// renders it and asks the user; tests drive it against the fake service.
//
// Three things decide whether an answer may still be shown: the load generation (a newer reload,
// typed search, identity change or authentication failure), the read-memory generation (cleared
// after every operation) and the identity binding noted when the load began.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "files/models/file_space_models.h"
#include "files/models/picked_file.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::async {
class Clock;
template <typename T>
class SharedTask;
}  // namespace veltro::async
namespace veltro::net {
class RequestScope;
}

namespace veltro::files {

class FileService;

// One list the drive can show.
struct CloudViewKey {
  QString contextId;
  std::optional<qint64> folderId;
  QString query;
  std::optional<QString> systemKey;
  bool trashed = false;
  friend bool operator==(const CloudViewKey &, const CloudViewKey &) = default;
  // A text that names the view (memory and scroll keys).
  [[nodiscard]] QString text() const;
};

// What one view showed when it was made.
struct CloudViewSnapshot {
  QList<CloudFileItem> files;
  qint64 loadedRows = 0;  // rows the server returned so far (the next page's offset)
  std::optional<QString> nextCursor;
  bool hasMore = false;
  qint64 total = 0;
  qint64 madeAtMs = 0;  // monotonic
};

enum class CloudFileAction { preview, download, rename, move, copy, remove, restore };
enum class CloudFolderAction { rename, move, remove, restore };

// "文件服务请求失败，请重试" unless an ApiException has a message (less its diagnostic number).
[[nodiscard]] QString _readableCloudError(const std::exception_ptr &error);
// An AuthException, or an ApiException of code 401 or 403.
[[nodiscard]] bool isCloudAuthFailure(const std::exception_ptr &error);
// "yyyy-MM-dd HH:mm" of a server time: the trimmed text cut to 16 characters.
[[nodiscard]] QString _compactCloudDate(const QString &text);

class CloudDriveState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 100;
  static constexpr int kMemoryViews = 8;
  static constexpr qint64 kSnapshotMs = 60'000;
  static constexpr int kMemoryMaxFiles = 300;
  static constexpr int kReloadMaxPages = 3;
  static constexpr qint64 kFolderMemoryMs = 30'000;
  static constexpr int kSearchDelayMs = 420;

  CloudDriveState(account::AuthProvider &account, async::Clock &clock, bool startWithUpload, QObject *parent = nullptr);
  ~CloudDriveState() override;

  // First display: follows the account state from now on.
  void attach();
  // The application came back to the foreground.
  void onResumed();

  // ---- read by the page ----
  [[nodiscard]] const QList<CloudFolderItem> &folderPath() const { return m_folderPath; }
  [[nodiscard]] std::optional<CloudFolderItem> _currentFolder() const;
  [[nodiscard]] const QList<CloudFolderItem> &folders() const { return m_folders; }
  [[nodiscard]] const QList<CloudFileItem> &files() const { return m_files; }
  [[nodiscard]] QList<CloudFolderItem> _visibleFolders() const;
  [[nodiscard]] bool _canAdd() const;
  [[nodiscard]] QList<CloudFolderItem> _buildFolderPath(const CloudFolderItem &folder) const;
  [[nodiscard]] QString _folderDisplayPath(const CloudFolderItem &folder) const;
  [[nodiscard]] QStringList breadcrumbSegments() const;
  [[nodiscard]] const QString &searchText() const { return m_searchText; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool refreshing() const { return m_refreshing; }
  [[nodiscard]] bool loadingMore() const { return m_loadingMore; }
  [[nodiscard]] bool hasMore() const { return m_hasMore; }
  [[nodiscard]] bool loadMoreFailed() const { return m_loadMoreFailed; }
  [[nodiscard]] qint64 loadedRows() const { return m_loadedRows; }
  [[nodiscard]] qint64 total() const { return m_total; }
  [[nodiscard]] bool busy() const { return m_busy; }
  // Share of the picked files' bytes sent, 0..1, while an upload runs; none otherwise.
  [[nodiscard]] std::optional<double> uploadProgress() const { return m_uploadProgress; }
  [[nodiscard]] bool trash() const { return m_trash; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
  [[nodiscard]] const std::optional<CloudViewKey> &loadedViewKey() const { return m_loadedView; }
  [[nodiscard]] const std::optional<QString> &identityContextId() const { return m_contextId; }
  [[nodiscard]] int rememberedViews() const { return static_cast<int>(m_snapshots.size()); }
  [[nodiscard]] bool remembers(const CloudViewKey &view) const;
  [[nodiscard]] CloudViewKey _viewKey(const QString &contextId) const;

  // ---- reading and navigation ----
  QCoro::Task<> _reload(bool refreshFolders = false);
  void _refresh();
  QCoro::Task<> _loadMore();
  void _openFolder(const CloudFolderItem &folder);
  // False when the page should be left (at the root outside the trash).
  bool _navigateUp();
  void _navigateToDepth(int depth);
  void _openTrash();
  // A back request that asks first: refused (and one level up) inside a folder or the trash.
  [[nodiscard]] bool mayLeave() const { return !m_trash && m_folderPath.isEmpty(); }
  void _onQueryChanged(const QString &text);
  void submitSearch();
  void _clearSearch();
  void _clearReadMemory();

  // ---- operations (the page has asked the user first) ----
  using Operation = std::function<QCoro::Task<>(FileService service)>;
  QCoro::Task<> _runOperation(Operation operation, QString successText);
  QCoro::Task<> createFolder(QString name);
  QCoro::Task<> uploadFiles(QList<PickedFile> files);
  QCoro::Task<> renameFile(CloudFileItem file, QString name);
  QCoro::Task<> moveFile(CloudFileItem file, qint64 target);
  QCoro::Task<> copyFile(CloudFileItem file, qint64 target);
  QCoro::Task<> deleteFile(CloudFileItem file);
  QCoro::Task<> restoreFile(CloudFileItem file);
  QCoro::Task<> renameFolder(CloudFolderItem folder, QString name);
  QCoro::Task<> moveFolder(CloudFolderItem folder, qint64 target);
  QCoro::Task<> deleteFolder(CloudFolderItem folder);
  QCoro::Task<> restoreFolder(CloudFolderItem folder);
  // The folders a file or folder may go to, sorted by display path.
  [[nodiscard]] QList<CloudFolderItem> chooserCandidates(std::optional<qint64> excluded, const QList<qint64> &excludedIds) const;

 Q_SIGNALS:
  void changed();
  void searchTextReset(const QString &text);
  // A snack bar text.
  void notice(const QString &text, bool failure);
  // The start-with-upload flag asks for the file picker (once).
  void uploadRequested();

 private:
  struct PendingPage;
  void _identityChanged();
  void _applyReloadFailure(const std::exception_ptr &error, const CloudViewKey &view, quint64 generation,
                           quint64 memoryGeneration);
  QCoro::Task<> _cachedFirstPaint(CloudViewKey view, quint64 generation, quint64 memoryGeneration,
                                  std::optional<QString> binding, std::shared_ptr<bool> networkDone);
  QCoro::Task<QList<CloudFolderItem>> _readFolders(CloudViewKey view, bool refresh);
  QCoro::Task<Json> _readFilePage(bool snapshots, CloudViewKey view, qint64 offset, std::optional<QString> cursor);
  QCoro::Task<> _waitForSearch(quint64 generation);
  void _cancelSearchTimer();
  void _setSearchText(const QString &text);
  void _remember(const CloudViewKey &view, CloudViewSnapshot snapshot);
  [[nodiscard]] bool bindingHolds(const std::optional<QString> &binding) const;

  account::AuthProvider &m_account;
  async::Clock &m_clock;
  bool m_startWithUpload = false;
  net::RequestScope *m_scope = nullptr;

  QString m_searchText;
  QList<CloudFolderItem> m_folderPath;
  std::optional<QString> m_contextId;
  std::optional<QString> m_binding;
  bool m_attached = false;
  std::optional<CloudViewKey> m_loadedView;
  QList<CloudFolderItem> m_folders;
  QList<CloudFileItem> m_files;
  bool m_loading = false;
  bool m_refreshing = false;
  quint64 m_memoryGeneration = 0;
  QHash<bool, std::pair<QList<CloudFolderItem>, qint64>> m_folderMemory;
  QList<std::pair<CloudViewKey, CloudViewSnapshot>> m_snapshots;  // oldest first
  QHash<bool, std::shared_ptr<async::SharedTask<Json>>> m_pendingFolders;
  QHash<QString, std::shared_ptr<async::SharedTask<Json>>> m_pendingPages;
  bool m_loadingMore = false;
  bool m_hasMore = false;
  bool m_loadMoreFailed = false;
  qint64 m_loadedRows = 0;
  std::optional<QString> m_nextCursor;
  qint64 m_total = 0;
  bool m_busy = false;
  std::optional<double> m_uploadProgress;
  bool m_trash = false;
  std::optional<QString> m_errorText;
  quint64 m_loadGeneration = 0;
  quint64 m_searchGeneration = 0;
  bool m_autoUploadDone = false;

  async::Generation m_life;  // last: its guards die first
};

}  // namespace veltro::files
