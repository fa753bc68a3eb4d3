#pragma once
// The application's one upload queue: per account session and identity context a list of upload
// tasks, at most three resumable uploads at a time for the active context only, progress and speed
// of each, the server's results, and the server's upload history of each context (merged, polled
// every 2 s while the active context has incomplete work, with processing retries and feedback).
//
// Everything runs on the event loop. Each waiting step takes a guard of the account session before
// it waits; after an account change (or when the queue goes away) the guard no longer holds and the
// step ends without touching anything. Uploads and history loads go through FilesApi clients scoped
// to this object, so its requests end with it.

#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "files/models/file_list_item.h"
#include "files/models/picked_file.h"
#include "files/models/upload_models.h"
#include "api/api_service.h"
#include "files/services/files_api.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QTimer;

namespace veltro {
class ActivityRegistry;
}

namespace veltro::files {

// A refusal of the queue's own state ("当前身份无法上传附件"): raised before anything is sent.
class UploadStateError : public std::logic_error {
 public:
  explicit UploadStateError(QString message)
      : std::logic_error(message.toStdString()), m_message(std::move(message)) {}
  [[nodiscard]] const QString &message() const { return m_message; }

 private:
  QString m_message;
};

class UploadProvider : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxRunningUploads = 3;
  static constexpr char kActivityReason[] = "file.upload";

  explicit UploadProvider(api::ApiService apiClient, ActivityRegistry *activity = nullptr, QObject *parent = nullptr);
  ~UploadProvider() override;

  // ---- Binding ----
  // After every change of the account state. The first call and every other account id reset the
  // whole queue; an empty account id leaves no active context.
  void updateAuthenticatedSession(api::ApiService apiClient, const std::optional<QString> &accountId,
                                  const std::optional<QString> &contextId);
  void update(api::ApiService apiClient, const std::optional<QString> &contextId);
  void activateContext(const std::optional<QString> &contextId);
  // Unregisters, stops every timer and makes every step in flight stale. Also run by the destructor.
  void dispose();

  // ---- Queueing and running ----
  // Throws UploadStateError "当前身份无法上传附件" (queuing nothing) for a context that is not writable.
  void addFiles(const QList<PickedFile> &files, const std::optional<QString> &contextId = std::nullopt,
                const UploadFieldMap &uploadFields = {});
  void removeTask(const QString &uploadRequestId, const std::optional<QString> &contextId = std::nullopt);
  [[nodiscard]] QCoro::Task<> retryTask(QString uploadRequestId, std::optional<QString> contextId = std::nullopt);
  // Stored files as finished tasks of a chat; the number added. Throws UploadStateError for a
  // context that is not writable and api::ArgumentError("attachmentSource") for another source.
  int attachCloudFiles(const QList<FileListItem> &files, const QString &chatSessionId,
                       const std::optional<QString> &contextId, const QString &attachmentSource = QStringLiteral("cloud"));

  // ---- Queries ----
  [[nodiscard]] const QString &activeContextId() const { return m_activeContextId; }
  [[nodiscard]] const QString &accountId() const { return m_accountId; }
  [[nodiscard]] const api::ApiService &apiClient() const { return m_api; }
  // A client of the file endpoints over the current client core, scoped to this object.
  [[nodiscard]] FilesApi filesApi();
  [[nodiscard]] QList<std::shared_ptr<const UploadTask>> tasks() const { return tasksForContext(m_activeContextId); }
  // The live task objects of the scope in the order they were added.
  [[nodiscard]] QList<std::shared_ptr<const UploadTask>> tasksForContext(const std::optional<QString> &contextId) const;
  [[nodiscard]] bool hasIncompleteTasksForContext(const std::optional<QString> &contextId) const;
  [[nodiscard]] bool hasIncompleteTasks() const;
  // Some task still has bytes to send (no server file id, neither completed nor failed).
  [[nodiscard]] bool hasPendingTransfers() const;
  [[nodiscard]] std::optional<UploadTaskResult> resultForTask(const QString &uploadRequestId) const;
  [[nodiscard]] std::optional<QString> contextIdForTask(const QString &uploadRequestId) const;
  [[nodiscard]] bool isAvailableForAiChat(const UploadTask &task) const;
  [[nodiscard]] QList<qint64> availableFileIdsForAiChat(const std::optional<QString> &contextId) const;
  [[nodiscard]] int runningUploadCount() const { return m_runningUploads; }
  // Account sessions begun so far (every reset counts).
  [[nodiscard]] int resetCount() const { return int(m_accountGeneration); }
  [[nodiscard]] bool isHistoryPollPending() const;

  [[nodiscard]] static bool isOrganizationContextId(const std::optional<QString> &contextId);
  [[nodiscard]] static bool isWritableContextId(const std::optional<QString> &contextId);
  [[nodiscard]] static QString userFacingUploadError(const std::exception_ptr &error);

  // ---- Upload history ----
  // Throws UploadStateError for a context that is not writable; returns at once while a load of
  // that context is in flight.
  [[nodiscard]] QCoro::Task<> fetchHistory(std::optional<QString> contextId = std::nullopt);
  [[nodiscard]] QList<UploadHistoryItem> history() const { return historyForContext(m_activeContextId); }
  [[nodiscard]] QList<UploadHistoryItem> historyForContext(const std::optional<QString> &contextId) const;
  [[nodiscard]] std::optional<QString> historyErrorForContext(const std::optional<QString> &contextId) const;
  [[nodiscard]] bool isLoadingHistoryForContext(const std::optional<QString> &contextId) const;
  [[nodiscard]] bool isRetryingHistoryProcessing(qint64 fileId) const;
  // Absent on success (or when a retry of the row is already in flight), else the user text.
  [[nodiscard]] QCoro::Task<std::optional<QString>> retryHistoryProcessing(qint64 fileId,
                                                                           std::optional<QString> contextId = std::nullopt);
  [[nodiscard]] QCoro::Task<> sendFeedback(qint64 fileId, QString action, std::optional<QString> contextId,
                                           std::optional<QString> newName = std::nullopt);
  [[nodiscard]] static QString userFacingHistoryError(const std::exception_ptr &error);
  [[nodiscard]] static QString historyFailureMessage(const UploadHistoryItem &item);
  // Newest first by "created_at"; rows without a readable time last.
  static void sortHistoryNewestFirst(QList<UploadHistoryItem> &rows);
  // The rows of one history reply; throws std::runtime_error when the data is not a list of objects.
  [[nodiscard]] static QList<UploadHistoryItem> readHistoryPage(const Json &data);
  // The earlier rows still pending or processing that the page lacks, then the page, newest first.
  // `kept` receives the ids of those earlier rows (they fell off the page).
  [[nodiscard]] static QList<UploadHistoryItem> mergeHistory(const QList<UploadHistoryItem> &earlier,
                                                             const QList<UploadHistoryItem> &fetched,
                                                             QList<qint64> *kept = nullptr);
  // "completed", "failed" or "deleted" from a file detail row; empty while it is still processing or
  // when its state is unknown.
  [[nodiscard]] static QString processingStatusFromFileDetail(const Json &detail);

  // Tests shorten the history poll.
  void setHistoryPollIntervalForTesting(std::chrono::milliseconds interval) { m_pollInterval = interval; }

 Q_SIGNALS:
  void changed();

 private:
  using TaskPtr = std::shared_ptr<UploadTask>;
  struct SpeedState;

  [[nodiscard]] static QString normalizeId(const std::optional<QString> &id);
  [[nodiscard]] QString contextKey(const QString &normalizedContextId) const;
  [[nodiscard]] QString activeKey() const { return contextKey(m_activeContextId); }
  [[nodiscard]] QString requireWritableContext(const std::optional<QString> &contextId) const;
  [[nodiscard]] std::optional<QString> scopeKeyForTask(const QString &uploadRequestId,
                                                       const std::optional<QString> &contextId) const;
  [[nodiscard]] TaskPtr findTask(const QString &key, const QString &uploadRequestId) const;
  void forgetTask(const QString &uploadRequestId);

  bool setActiveContext(const std::optional<QString> &contextId, bool notify);
  void resetAccountSession(const QString &accountId);
  void scheduleNotification();
  // Byte progress reaches the listeners at most once per speed tick over all running uploads; a
  // tick that comes sooner after the last notification is held back until that time has passed.
  void scheduleProgressNotification();
  void notify();
  void stopProgressTimers();

  void processQueue(const QString &key);
  QCoro::Task<> runUpload(QString key, TaskPtr task);
  void onProgress(const TaskPtr &task, SpeedState &speed, qint64 sent, qint64 total);
  void onSpeedTick(const TaskPtr &task, SpeedState &speed);
  QCoro::Task<> retryProcessing(TaskPtr task);

  // False when the load failed (its error is kept for the scope).
  QCoro::Task<bool> loadHistory(QString contextId, std::optional<api::ApiService> apiClient = std::nullopt);
  void bringTasksInLine(const QString &contextId, const QString &key, const QList<UploadHistoryItem> &rows);
  QCoro::Task<> checkRowsOffThePage(QString contextId, QString key, api::ApiService apiClient, QList<qint64> ids,
                                    async::Guard guard);
  void restartHistoryPolling();
  [[nodiscard]] QString historyRetryKey(const QString &normalizedContextId, qint64 fileId) const;

  api::ApiService m_api;
  ActivityRegistry *m_activity;
  QHash<QString, QList<TaskPtr>> m_tasksByKey;
  QHash<QString, QList<UploadHistoryItem>> m_historyByKey;
  QHash<QString, QString> m_historyErrors;
  QHash<QString, QString> m_taskContexts;
  QHash<QString, UploadTaskResult> m_results;
  QHash<QString, bool> m_retainOnCompletion;
  QSet<QString> m_historyRetries;
  QSet<QString> m_cancelledRequests;
  QHash<QString, quint64> m_historyLoads;
  QSet<QTimer *> m_progressTimers;
  QTimer *m_historyPollTimer = nullptr;
  std::chrono::milliseconds m_pollInterval{2000};
  bool m_notificationScheduled = false;
  QElapsedTimer m_sinceNotified;
  QTimer *m_heldProgress = nullptr;
  bool m_disposed = false;
  quint64 m_historyRequestCounter = 0;
  quint64 m_contextGeneration = 0;
  quint64 m_accountGeneration = 0;
  bool m_sessionBound = false;
  QString m_accountId;
  QString m_activeContextId;
  int m_runningUploads = 0;
  // Every request of this object's clients: aborted when it goes away.
  net::RequestScope m_requestScope;
  // The account session: advanced on every reset and by dispose(); the guards of steps in flight
  // stop holding then. Last, so that it dies first.
  async::Generation m_session;
};

}  // namespace veltro::files
