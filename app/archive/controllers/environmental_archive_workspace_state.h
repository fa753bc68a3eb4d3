#pragma once
// What the archive workspace page owns, without widgets: the overview of the current identity
// context (the repository's snapshot first, then the server), the file page of a search, the
// all-files list or the open directory, the directory path, the workspace switch, the processing
// task retries, the check requests and the directory reorganisation. The page renders it and
// forwards the user's actions; tests drive it against the fake service.
//
// Nothing is cancelled: every answer notes the counters it depends on when it starts and is
// dropped when a newer search, a newer overview read, a change of identity, workspace or
// permissions, or the state's end overtook it.

#include "account/models/organization_workspace.h"
#include "archive/models/archive_overview.h"
#include "archive/models/environmental_archive_models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

namespace veltro {
class ActivityRegistry;
}
namespace veltro::account {
class AuthProvider;
}
namespace veltro::async {
template <typename T>
class SharedTask;
}

namespace veltro::archive {

class ApiEnvironmentalArchiveRepository;

// (trimmed query, directory id or none)
struct ArchiveSearchKey {
  QString query;
  std::optional<QString> viewId;
  friend bool operator==(const ArchiveSearchKey &, const ArchiveSearchKey &) = default;
};

// Changes whenever a directory, its revision or count, or a recent file's update or status changes.
[[nodiscard]] quint64 archiveDirectoryFingerprint(const EnvironmentalArchiveOverview &overview);
// The archive has work the server is still doing: worth polling for.
[[nodiscard]] bool archiveOverviewIsBusy(const EnvironmentalArchiveOverview &overview);

class EnvironmentalArchiveWorkspaceState : public QObject {
  Q_OBJECT

 public:
  using UploadOperation = std::function<QCoro::Task<>()>;
  static constexpr int kSearchCacheLimit = 12;
  static constexpr int kMaxDialogueFiles = 20;
  static constexpr int kIssuePageSize = 50;
  static constexpr int kPollingIntervalMs = 3000;
  static constexpr int kSectionMaterials = 0;
  static constexpr int kSectionTasks = 1;
  static constexpr int kSectionResults = 2;

  EnvironmentalArchiveWorkspaceState(account::AuthProvider &account, ActivityRegistry &activity,
                                     ApiEnvironmentalArchiveRepository &repository, UploadOperation upload,
                                     QObject *parent = nullptr);
  ~EnvironmentalArchiveWorkspaceState() override;

  // Registers with the activity registry and reads the account state (first display).
  void attach();
  // The application came back to the foreground.
  void onResumed();

  // ---- read by the page ----
  [[nodiscard]] const QString &searchText() const { return m_searchText; }
  [[nodiscard]] const std::optional<EnvironmentalArchiveOverview> &overview() const { return m_overview; }
  [[nodiscard]] bool snapshotShown() const { return m_snapshotShown; }
  [[nodiscard]] const std::optional<ArchiveSearchPage> &filePage() const { return m_filePage; }
  [[nodiscard]] const std::optional<QString> &openDirectory() const { return m_openDirectory; }
  [[nodiscard]] const QStringList &directoryPath() const { return m_directoryPath; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool searching() const { return m_searching; }
  [[nodiscard]] bool switchingWorkspace() const { return m_switchingWorkspace; }
  [[nodiscard]] bool uploading() const { return m_uploading; }
  [[nodiscard]] bool requestingReview() const { return m_requestingReview; }
  [[nodiscard]] bool reorganizing() const { return m_reorganizing; }
  [[nodiscard]] bool loadingMoreFiles() const { return m_loadingMoreFiles; }
  [[nodiscard]] bool browseByDirectory() const { return m_browseByDirectory; }
  [[nodiscard]] bool assistantCollapsed() const { return m_assistantCollapsed; }
  [[nodiscard]] int section() const { return m_section; }
  [[nodiscard]] const QSet<QString> &tasksBeingRetried() const { return m_tasksBeingRetried; }
  [[nodiscard]] const QSet<qint64> &filesTickedForCheck() const { return m_filesTicked; }
  [[nodiscard]] const std::optional<qint64> &openIssueTotal() const { return m_openIssueTotal; }
  [[nodiscard]] const std::optional<QString> &dialogueGoal() const { return m_dialogueGoal; }
  [[nodiscard]] const QList<qint64> &dialogueFileIds() const { return m_dialogueFileIds; }
  [[nodiscard]] bool issuesExpanded() const { return m_issuesExpanded; }
  [[nodiscard]] bool moreIssuesAvailable() const { return m_moreIssuesAvailable; }
  [[nodiscard]] bool loadingMoreIssues() const { return m_loadingMoreIssues; }
  [[nodiscard]] const std::optional<QString> &issuePageError() const { return m_issuePageError; }
  [[nodiscard]] qint64 issueOffset() const { return m_issueOffset; }
  [[nodiscard]] const QSet<QString> &issuesBeingUpdated() const { return m_issuesBeingUpdated; }
  [[nodiscard]] const QSet<qint64> &evidenceFilesOpening() const { return m_evidenceOpening; }
  [[nodiscard]] bool isPolling() const;
  [[nodiscard]] int searchCacheSize() const { return static_cast<int>(m_searchCache.size()); }
  [[nodiscard]] bool hasCachedPage(const ArchiveSearchKey &key) const;

  // Trimmed identity context id when the context is ready; none otherwise.
  [[nodiscard]] std::optional<QString> _contextId() const;
  // The failure text shown for any error: by exception type and code, never by its text form.
  [[nodiscard]] static QString _userFacingError(const std::exception_ptr &error);
  [[nodiscard]] bool _canWriteArchive() const;
  [[nodiscard]] bool _canReorganizeDirectory() const;
  // The business dialogue about the open directory (or the whole archive), as the arguments of
  // the route "business.dialogue": goal, source page, purpose, the selected view and the path.
  [[nodiscard]] QVariantMap _archiveDialogueArguments() const;

  // Workspace selector: the personal space first, then the available organizations.
  [[nodiscard]] QList<account::OrganizationWorkspace> workspaceEntries() const;
  [[nodiscard]] account::OrganizationWorkspace selectedWorkspace() const;
  [[nodiscard]] static QString workspaceLabel(const account::OrganizationWorkspace &workspace);

  // Directory tree of the overview on display.
  [[nodiscard]] QList<ArchiveLogicalView> topLevelViews() const;
  [[nodiscard]] QList<ArchiveLogicalView> childViews(const QString &parentId) const;
  [[nodiscard]] std::optional<ArchiveLogicalView> currentDirectory() const;
  [[nodiscard]] std::optional<ArchiveLogicalView> _selectedLogicalView() const;
  [[nodiscard]] QStringList breadcrumbLabels() const;
  // What the directory section lists: subdirectories, and files only inside a leaf directory.
  [[nodiscard]] QList<ArchiveLogicalView> listedDirectories() const;
  [[nodiscard]] QList<ArchiveMaterial> listedFiles() const;
  // Processing section.
  [[nodiscard]] QList<ArchiveProcessingTask> currentTasks() const;
  [[nodiscard]] QList<ArchiveProcessingTask> historyTasks() const;
  [[nodiscard]] static QString taskStatusText(const ArchiveProcessingTask &task);
  [[nodiscard]] static QString taskActionLabel(const ArchiveProcessingTask &task);
  [[nodiscard]] static bool isBackgroundTask(const ArchiveProcessingTask &task);
  [[nodiscard]] QString taskRecoveryDetail(const ArchiveProcessingTask &task) const;
  [[nodiscard]] bool taskHasRetry(const ArchiveProcessingTask &task) const;
  [[nodiscard]] QList<ArchiveIssue> visibleIssues() const;

  // ---- actions ----
  void setSearchText(const QString &text);
  void setSection(int section);
  void setAssistantCollapsed(bool collapsed);
  void clearSearch();
  void chooseAllFiles();
  void chooseBrowseByDirectory();
  QCoro::Task<> _loadOverview(bool invalidateSearch = true);
  QCoro::Task<> _search(std::optional<QString> viewId = std::nullopt);
  QCoro::Task<> _loadMoreFiles();
  void _openDirectory(const ArchiveLogicalView &view);
  void _leaveDirectoryLevel();
  void chooseCrumb(int index);
  // The back gesture: true when the page may be left, else one directory level was left.
  bool handleBack();
  void toggleTicked(qint64 fileId);
  QCoro::Task<> _selectWorkspace(account::OrganizationWorkspace workspace);
  QCoro::Task<> _retry(ArchiveProcessingTask task);
  QCoro::Task<> _requestMaterialReview(QList<qint64> fileIds);
  // `confirm` asks the user; the reorganisation is busy from the question to the reply.
  QCoro::Task<> _reorganizeDirectory(std::function<QCoro::Task<bool>()> confirm);
  QCoro::Task<> _openUpload();
  // Prepares the assistant's goal and at most 20 files for a material or the files of a directory,
  // then reveals the assistant; nothing is sent until the user sends it.
  // `subjects` are further lines of the goal (an issue, a conclusion) and `fileIds` their files.
  QCoro::Task<> _openArchiveManager(std::optional<ArchiveMaterial> material, std::optional<ArchiveLogicalView> view,
                                    QString goal = {}, QStringList subjects = {}, QList<qint64> fileIds = {});
  void setIssuesExpanded(bool expanded);
  QCoro::Task<> _loadMoreIssues();
  QCoro::Task<> _repairIntegrityIssue(ArchiveIssue issue);
  // `decision` is "resolve" or "dismiss".
  QCoro::Task<> _updateReviewIssue(ArchiveIssue issue, QString decision);
  // Marks the file as opening while `open` runs (it reads the file afresh and shows the preview).
  QCoro::Task<> _openEvidenceFile(qint64 fileId, std::function<QCoro::Task<>(QString contextId)> open);
  // The retry of the page's error cards.
  void retry();

  // One tick of the directory polling (public so that tests need not wait 3 s).
  void _onPollTick();

 Q_SIGNALS:
  // Something the page shows changed.
  void changed();
  // The search field should show this text (a reset empties it).
  void searchTextReset(const QString &text);
  // A short notice for the page's snack bar.
  void notice(const QString &text);

 private:
  struct InFlight;
  void _dependencyChange();
  void _scopeReset(quint64 accessHash, const QString &contextId);
  void _clearDeniedArchiveData();
  [[nodiscard]] quint64 _accessHash() const;
  void _syncDirectoryPolling(const EnvironmentalArchiveOverview &overview);
  void _stopPolling();
  void _storeInCache(const ArchiveSearchKey &key, const ArchiveSearchPage &page, bool dropOldest);
  [[nodiscard]] const ArchiveSearchPage *_cachedPage(const ArchiveSearchKey &key) const;
  QCoro::Task<> _runLoad(bool invalidateSearch, std::optional<QCoro::Task<>> search);
  QCoro::Task<> _fetchOverview();
  QCoro::Task<> _snapshotOverview(QString ctx, quint64 n, quint64 g);
  QCoro::Task<> _snapshotSearch(QString ctx, ArchiveSearchKey key, quint64 s, quint64 g,
                                std::shared_ptr<bool> answered);
  void _scheduleLoad();
  QCoro::Task<> _loadWorkspaces();
  void _setSearchTextSilently(const QString &text);
  void _emitChanged() { Q_EMIT changed(); }

  account::AuthProvider &m_account;
  ActivityRegistry &m_activity;
  ApiEnvironmentalArchiveRepository &m_repository;
  UploadOperation m_upload;
  bool m_attached = false;

  QString m_searchText;
  std::optional<EnvironmentalArchiveOverview> m_overview;
  // The directory fingerprint of m_overview, so that a poll computes only the new one's.
  quint64 m_overviewFingerprint = 0;
  bool m_snapshotShown = false;
  std::optional<ArchiveSearchPage> m_filePage;
  std::optional<ArchiveSearchKey> m_filePageKey;
  std::optional<QString> m_openDirectory;
  QStringList m_directoryPath;
  std::optional<QString> m_errorText;
  bool m_loading = true;
  bool m_searching = false;
  bool m_loadScheduled = false;
  bool m_workspacesLoading = false;
  bool m_switchingWorkspace = false;
  bool m_uploading = false;
  bool m_reorganizing = false;
  QString m_contextIdValue;
  QSet<QString> m_tasksBeingRetried;
  QSet<qint64> m_filesTicked;
  bool m_requestingReview = false;
  quint64 m_searchGeneration = 0;
  quint64 m_overviewRequest = 0;
  quint64 m_scopeGeneration = 0;
  quint64 m_cacheGeneration = 0;
  std::optional<quint64> m_accessHashValue;
  std::shared_ptr<async::SharedTask<void>> m_pendingLoad;
  QList<QPair<ArchiveSearchKey, ArchiveSearchPage>> m_searchCache;
  QList<QPair<ArchiveSearchKey, std::shared_ptr<async::SharedTask<ArchiveSearchPage>>>> m_searchesInFlight;
  QTimer *m_pollingTimer = nullptr;
  std::optional<qint64> m_openIssueTotal;
  bool m_assistantCollapsed = true;
  int m_section = kSectionMaterials;
  bool m_browseByDirectory = true;
  bool m_loadingMoreFiles = false;
  std::optional<QString> m_dialogueGoal;
  bool m_issuesExpanded = false;
  QList<ArchiveIssue> m_extraIssues;
  qint64 m_issueOffset = 0;
  bool m_moreIssuesAvailable = false;
  bool m_loadingMoreIssues = false;
  std::optional<QString> m_issuePageError;
  QSet<QString> m_issuesBeingUpdated;
  QSet<qint64> m_evidenceOpening;
  QList<qint64> m_dialogueFileIds;
};

}  // namespace veltro::archive
