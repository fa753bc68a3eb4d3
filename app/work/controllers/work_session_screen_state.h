#pragma once
// The state of one work session screen (UI-free): the session it shows and everything read of it,
// the composer with its dialogue draft that survives restarts, the pending turn, the queued local
// inputs and picked cloud files, the timers (5 s work refresh, one refresh 250 ms after an event
// burst, 5 s reconnection), the event subscription, the one guarded action runner (`_execute`), the
// close preparation and the forced stop around an update. The page renders it and forwards the
// user's actions; whatever needs a window (choosers, dialogs, previews, snack bars) comes through
// the Host the page hands in.
//
// Scope: every asynchronous step captures the service and the scope key when it starts and drops
// its result after a wait unless `_isCurrentScope` still holds for them (the state lives, it has
// not stopped for an update, the service and scope key are unchanged and the host's
// isCurrentIdentity() answers yes). Refreshes and event connections also carry generations.
//
// Preference keys are made from a SHA-256 of the scope key, so a phone number or context id in a
// scope never lands in the settings file in clear.
//
// Event-loop contract: everything runs on the GUI thread; coroutines may resume after the state is
// gone and then touch nothing (they hold a guard of the state's life).

#include "work/controllers/history_archive_selection.h"
#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "files/models/file_space_models.h"
#include "work/models/dialogue_input.h"
#include "work/models/work_session_display.h"
#include "work/government_import.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {
class ActivityRegistry;
}
namespace veltro::async {
template <typename T>
class SharedTask;
}

namespace veltro::work {

class WorkSessionService;
class WorkEventStream;

// The preference store of the dialogue drafts: each write and removal says whether it held.
class WorkPreferenceStore {
 public:
  virtual ~WorkPreferenceStore();
  [[nodiscard]] virtual std::optional<QString> text(const QString &key) const = 0;
  virtual bool setText(const QString &key, const QString &value) = 0;
  virtual bool remove(const QString &key) = 0;
  // The application's preferences.
  [[nodiscard]] static WorkPreferenceStore &application();
};

// The screen's whole interface to its host.
struct WorkSessionScreenParams {
  using ClosePreparation = std::function<QCoro::Task<bool>()>;

  std::shared_ptr<WorkSessionService> service;  // compared by identity
  QString scopeKey;
  std::function<bool()> isCurrentIdentity;
  std::optional<QString> sessionId;
  bool startNew = false;
  bool dialogueMode = false;
  bool embedded = false;
  bool compactArchive = false;
  bool resultFirst = false;
  bool autoSubmit = false;
  std::optional<QString> prompt;
  std::optional<QString> context;
  QList<qint64> fileIds;
  // Stands for the identity of the file id list: a host that hands a new list raises it.
  quint64 fileIdsRevision = 0;
  std::optional<QString> creationId;
  std::optional<QString> title;
  int historyRequest = 0;
  std::function<void()> onOpenNavigation;
  std::function<void()> onReturnToSource;
  std::function<QCoro::Task<bool>(Json output)> onRetainOutput;
  std::optional<QString> retainOutputLabel;
  std::function<void(QString sessionId)> onSessionChanged;
  std::function<void()> onHistoryChanged;
  // Handed the close preparation after the first frame, and none when it is withdrawn.
  std::function<void(ClosePreparation)> onClosePreparation;
  // Stands for the identity of onClosePreparation: a host that hands another callback raises it.
  quint64 closePreparationRevision = 0;
};

// What the state needs of the window, given by the page (tests give their own).
struct WorkSessionScreenHost {
  // Files (or a folder) read into memory; an empty list when cancelled. Throws FieldCaptureException.
  std::function<QCoro::Task<QList<GovernmentImportFile>>(bool folder)> chooseInputs;
  // The cloud file picker: chosen files, or none when dismissed. The screen gives the cloud file
  // picker sheet unless its host gives one; while there is none the work-mode attach control is
  // left out.
  std::function<QCoro::Task<std::optional<QList<files::FileSpaceAttachmentSelection>>>(QList<qint64> excluded)>
      pickCloudFiles;
  // The full-access risk question; true for "我了解风险，开启".
  std::function<QCoro::Task<bool>()> confirmFullAccess;
  // Shows a fetched output in the full-window preview and completes when it is closed.
  std::function<QCoro::Task<>(Json file, QByteArray bytes, std::function<bool()> isCurrent)> preview;
  // The save dialog for bytes when the download transfers are unbound.
  std::function<QCoro::Task<>(QByteArray bytes, QString name)> saveDialog;
  // Whether the download transfers are bound to an account, and saving into them.
  std::function<bool()> transfersBound;
  std::function<QCoro::Task<>(QByteArray bytes, QString name, Json businessSource)> saveBytes;
  // A snack bar; `transfers` adds "查看传输".
  std::function<void(QString text, bool transfers)> snack;
};

class WorkSessionScreenState : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kWorkTick{5000};
  static constexpr std::chrono::milliseconds kEventRefreshDelay{250};
  static constexpr std::chrono::milliseconds kReconnectTick{5000};
  static constexpr qint64 kMaxPickFileBytes = 67108864;
  static constexpr qint64 kMaxPickTotalBytes = 100663296;
  static constexpr int kMaxDialogueMaterials = 200;
  static constexpr int kMaxWorkMaterials = 20;

  WorkSessionScreenState(WorkSessionScreenParams params, WorkSessionScreenHost host, ActivityRegistry &activity,
                         async::Clock &clock, WorkPreferenceStore &store = WorkPreferenceStore::application(),
                         QObject *parent = nullptr);
  ~WorkSessionScreenState() override;

  // Creation steps 7 and 8: the first load, the work timer. Separate so that tests and pages wire
  // their signals first.
  void start();
  // The host's first frame: hands over the close preparation.
  void firstFrameShown();
  // New parameters from the host, reacted to in a fixed order.
  void updateParams(WorkSessionScreenParams params);
  [[nodiscard]] const WorkSessionScreenParams &params() const { return m_params; }

  // The page's part of the interface became active or inactive (hidden in a stack, window hidden).
  void setInterfaceActive(bool active);
  // The application came back to the foreground (true) or left it.
  void setForeground(bool foreground);

  // ---- State read by the page.
  [[nodiscard]] const std::optional<QString> &sessionId() const { return m_sessionId; }
  [[nodiscard]] const QList<Json> &sessions() const { return m_sessions; }
  [[nodiscard]] const QList<Json> &skills() const { return m_skills; }
  [[nodiscard]] const QList<Json> &messages() const { return m_messages; }
  [[nodiscard]] const QList<Json> &permissions() const { return m_permissions; }
  [[nodiscard]] const QList<Json> &questions() const { return m_questions; }
  [[nodiscard]] const QList<Json> &files() const { return m_files; }
  [[nodiscard]] const QStringList &boundInputs() const { return m_boundInputs; }
  [[nodiscard]] const QString &status() const { return m_status; }
  [[nodiscard]] const std::optional<qint64> &queuePosition() const { return m_queuePosition; }
  [[nodiscard]] const QString &permissionMode() const { return m_permissionMode; }
  [[nodiscard]] bool permissionModeChosen() const { return m_permissionModeChosen; }
  [[nodiscard]] bool permissionModeKnown() const { return m_permissionModeKnown; }
  [[nodiscard]] const std::optional<QString> &skill() const { return m_skill; }
  [[nodiscard]] const std::optional<Json> &capability() const { return m_capability; }
  [[nodiscard]] const QList<Json> &workflowSteps() const { return m_workflowSteps; }
  [[nodiscard]] const Json &formValues() const { return m_formValues; }
  [[nodiscard]] qint64 formRevision() const { return m_formRevision; }
  [[nodiscard]] const QSet<QString> &dirtyForms() const { return m_dirtyForms; }
  [[nodiscard]] const std::optional<Json> &reviewResult() const { return m_reviewResult; }
  [[nodiscard]] const QString &input() const { return m_input; }
  [[nodiscard]] const std::optional<QString> &dialogueContext() const { return m_dialogueContext; }
  [[nodiscard]] const std::optional<QString> &pendingMessageId() const { return m_pendingMessageId; }
  [[nodiscard]] const std::optional<QString> &pendingText() const { return m_pendingText; }
  [[nodiscard]] const std::optional<QString> &pendingContext() const { return m_pendingContext; }
  [[nodiscard]] const QHash<QString, Json> &questionDrafts() const { return m_questionDrafts; }
  [[nodiscard]] const QList<qint64> &pendingFileIds() const { return m_pendingFileIds; }
  [[nodiscard]] const QList<files::FileSpaceAttachmentSelection> &cloudMaterials() const { return m_cloudMaterials; }
  [[nodiscard]] const QList<DialogueInput> &dialogueInputs() const { return m_dialogueInputs; }
  [[nodiscard]] const std::optional<QString> &creationId() const { return m_creationId; }
  [[nodiscard]] const std::optional<QString> &workspaceId() const { return m_workspaceId; }
  [[nodiscard]] const QString &dialogueDraftKey() const { return m_dialogueDraftKey; }
  [[nodiscard]] bool draftRestored() const { return m_draftRestored; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool closing() const { return m_closing; }
  [[nodiscard]] bool choosingFiles() const { return m_choosingFiles; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  [[nodiscard]] const std::optional<QString> &connectionNotice() const { return m_connectionNotice; }
  [[nodiscard]] bool sessionLoaded() const { return m_sessionLoaded; }
  [[nodiscard]] bool sessionUnavailable() const { return m_sessionUnavailable; }
  [[nodiscard]] bool archived() const { return m_archived; }
  [[nodiscard]] bool workspaceArchived() const { return m_workspaceArchived; }
  [[nodiscard]] bool refreshing() const { return m_refreshing; }
  [[nodiscard]] bool reconnecting() const { return m_reconnecting; }
  [[nodiscard]] bool eventsNeedReconnect() const { return m_eventsReconnect; }
  [[nodiscard]] bool paused() const { return m_paused; }
  [[nodiscard]] bool stoppedForUpdate() const { return m_stoppedForUpdate; }
  [[nodiscard]] bool initialSubmitted() const { return m_initialSubmitted; }
  [[nodiscard]] bool filesOpen() const { return m_filesOpen; }
  [[nodiscard]] bool advancedOptionsOpen() const { return m_advancedOptionsOpen; }
  [[nodiscard]] const std::optional<QString> &workflowPanelId() const { return m_workflowPanelId; }
  [[nodiscard]] HistoryArchiveSelection &historySelection() { return m_historySelection; }
  [[nodiscard]] quint64 historyRevision() const { return m_historyRevision; }
  [[nodiscard]] bool historyOpen() const { return m_historyOpen; }
  [[nodiscard]] bool showArchived() const { return m_showArchived; }
  [[nodiscard]] const QSet<QString> &archiveBusy() const { return m_archiveBusy; }
  [[nodiscard]] const std::optional<QString> &historyMessage() const { return m_historyMessage; }
  [[nodiscard]] const std::optional<QString> &savedReportKey() const { return m_savedReportKey; }
  [[nodiscard]] const std::optional<Json> &reportBaseline() const { return m_reportBaseline; }
  [[nodiscard]] int refreshCount() const { return m_refreshCount; }
  [[nodiscard]] bool hasEventSubscription() const { return m_eventStream != nullptr; }
  [[nodiscard]] bool eventRefreshPending() const { return m_eventRefreshPending; }
  [[nodiscard]] bool reconnectTimerRunning() const { return m_reconnectTimer; }

  // ---- Derived.
  [[nodiscard]] bool _running() const;
  [[nodiscard]] bool _answeringQuestion() const;
  [[nodiscard]] bool _isDocumentDelivery() const;
  [[nodiscard]] QString _savedKey() const;
  [[nodiscard]] QString _reportBaselineKey() const;
  [[nodiscard]] QString scopeDigest() const;
  [[nodiscard]] bool _isCurrentScope(const std::shared_ptr<WorkSessionService> &service, const QString &scopeKey) const;
  [[nodiscard]] bool _matchesIdentityScope(const std::shared_ptr<WorkSessionService> &service,
                                           const QString &scopeKey) const;
  [[nodiscard]] bool isBusy() const;
  [[nodiscard]] QStringList busyReasons() const;
  [[nodiscard]] static QString _errorMessage(const std::exception_ptr &error);
  [[nodiscard]] static bool isTransient(const std::exception_ptr &error);
  [[nodiscard]] QList<Json> _displayMessages() const;
  [[nodiscard]] std::optional<QString> _latestFinalBody() const;
  [[nodiscard]] std::optional<QString> _turnNotice() const;
  [[nodiscard]] std::optional<QString> _notice() const;
  [[nodiscard]] bool _canContinue() const;
  [[nodiscard]] std::optional<QString> _selectedSkillKey() const;
  [[nodiscard]] QString runStatusText() const;
  [[nodiscard]] QString compactRunStatusText() const;
  [[nodiscard]] QString permissionModeTooltip() const;
  [[nodiscard]] bool permissionModeSelectorEnabled() const;
  [[nodiscard]] bool canSend() const;
  [[nodiscard]] bool canPickMaterials() const;
  [[nodiscard]] bool skillMenuEnabled() const;
  [[nodiscard]] QString skillMenuLabel() const;
  // History rows of the shown view and their keys.
  [[nodiscard]] QList<Json> historyRows() const;
  [[nodiscard]] QStringList historyTargetKeys() const;
  // The workflow panel's id for this drawing (remembered on first use).
  QString takeWorkflowPanelId();
  [[nodiscard]] Json sourceDescriptor(const std::optional<Json> &sourceFile, const QString &name) const;
  [[nodiscard]] QString reportDownloadKey(const Json &file) const;
  [[nodiscard]] bool isCurrentFor(const std::optional<QString> &sessionId) const;

  // ---- Composer and drafts.
  void setInput(const QString &text);
  QCoro::Task<> _persistDialogueState();
  void _saveDialogueDraft();
  void setQuestionDraft(const QString &groupId, const Json &draft);
  QCoro::Task<bool> _prepareDialogueClose();

  // ---- Loading.
  QCoro::Task<> _load();
  QCoro::Task<> _refresh();
  QCoro::Task<> _refreshSafely();
  void _connectEvents();
  void _scheduleConnectionRetry();
  QCoro::Task<> _retryConnection();
  void _stopConnectionRetry();
  void _stopRecoveredConnectionRetry();
  void _recordReadError(const std::exception_ptr &error);
  // One tick of the work timer (public so tests need not wait 5 s... they advance the fake clock).
  void _workTick();

  // ---- Actions.
  QCoro::Task<> _execute(std::function<QCoro::Task<>()> action, bool preserveRequestError = false);
  QCoro::Task<> _send();
  QCoro::Task<> _ensureSession(QString title);
  QCoro::Task<> _submitInitialDelivery();
  QCoro::Task<> _uploadDialogueInputs();
  QCoro::Task<> stop();
  QCoro::Task<> _continueWork();
  void _selectSkill(const std::optional<QString> &keyOrName);
  void chooseSkill(const QString &key);
  QCoro::Task<> _pickDialogueFiles(bool folder);
  QCoro::Task<> _pickFiles();
  [[nodiscard]] bool hasCloudPicker() const { return bool(m_host.pickCloudFiles); }
  void removeCloudMaterial(qint64 fileId);
  void removeDialogueInput(const QString &key);
  QCoro::Task<> retryDialogueInputs();
  QCoro::Task<> _replyPermission(QString permissionId, QString reply);
  QCoro::Task<> _changePermissionMode(QString mode);
  QCoro::Task<> _replyDialogueQuestion(QString groupId, QList<QStringList> answers);
  QCoro::Task<> rejectDialogueQuestion(QString groupId);
  QCoro::Task<Json> _saveForm(QString stepId, Json values);
  void setFormDirty(const QString &stepId, bool dirty);
  // Outputs.
  QCoro::Task<QByteArray> fetchFile(Json file);
  QCoro::Task<> _saveFile(QByteArray bytes, QString name, bool showSnackBar = true,
                          std::optional<Json> sourceFile = std::nullopt);
  QCoro::Task<> _previewFile(Json file);
  QCoro::Task<> downloadFile(Json file, bool panel = false);
  QCoro::Task<> downloadDialogueOutput(Json file);
  QCoro::Task<> downloadReport(Json file);
  QCoro::Task<bool> retainOutput(Json file);
  QCoro::Task<> _openFiles(bool wide);
  void closeFiles();
  void toggleAdvancedOptions();
  // History.
  void _openHistory();
  void historyClosed();
  void _toggleArchived();
  QCoro::Task<std::optional<QString>> _changeArchive(Json row, bool archived, bool workspace = false,
                                                     bool refresh = true);
  QCoro::Task<> _archiveSelection();
  QCoro::Task<> _newSession();
  QCoro::Task<> _openSession(QString sessionId);
  QCoro::Task<> restoreArchivedSession();
  QCoro::Task<> restoreArchivedProject();

 Q_SIGNALS:
  // Something the page shows changed.
  void changed();
  // The composer's text was set by the state (not by typing).
  void inputReset(const QString &text);
  // The page should show the history sheet (once; historyClosed() when it goes).
  void historySheetRequested();
  // The page should show the file panel as a sheet (narrow layout).
  void fileSheetRequested();
  // The running action of `_execute` ended.
  void actionFinished();

 private:
  struct Capture {
    std::shared_ptr<WorkSessionService> service;
    QString scopeKey;
  };
  [[nodiscard]] Capture capture() const { return {m_params.service, m_params.scopeKey}; }
  [[nodiscard]] bool current(const Capture &c) const { return _isCurrentScope(c.service, c.scopeKey); }
  void notify();
  void setError(const std::optional<QString> &text);
  void setInputText(const QString &text);
  void _restoreBindings(const Json &session);
  QCoro::Task<> _restoreDraft(Capture c);
  QCoro::Task<bool> _prepareDialogueCloseOnce();
  QCoro::Task<> _loadOnce();
  QCoro::Task<> _refreshSession();
  QCoro::Task<> _runReviewPipeline(Capture c, quint64 generation, QString sessionId);
  QCoro::Task<> _readEvents(std::shared_ptr<WorkEventStream> stream, quint64 generation, Capture c);
  void _handleEvent(const Json &event);
  QCoro::Task<> _eventRefreshAfterDelay(quint64 token);
  QCoro::Task<> _workTimerLoop();
  QCoro::Task<> _reconnectLoop();
  void _startWorkTimers();
  void _cancelEventSubscription();
  QCoro::Task<> _sendNow();
  QCoro::Task<> _createSession(QString title);
  QCoro::Task<> _bindDialogueSession(QString sessionId);
  QCoro::Task<> _chooseDialogueFiles(bool folder);
  QCoro::Task<> _forcePrepareAppUpdateClose();
  QCoro::Task<> _stopForAppUpdate();
  void _handleUpdateClosingChanged(bool closing);
  void _registerClosePreparation();
  void _notifyHistory();
  void _resetForSession(const std::optional<Json> &row, bool opening);
  QCoro::Task<> _sendTurn(Capture c, QString text, quint64 updateGeneration);
  QCoro::Task<> _replyQuestionNow(Capture c, QString groupId, QList<QStringList> answers);
  [[nodiscard]] QList<qint64> distinctMaterialIds() const;

  WorkSessionScreenParams m_params;
  WorkSessionScreenHost m_host;
  ActivityRegistry &m_activity;
  async::Clock &m_clock;
  WorkPreferenceStore &m_store;

  std::optional<QString> m_sessionId;
  QList<Json> m_sessions;
  QList<Json> m_skills;
  QList<Json> m_messages;
  QList<Json> m_permissions;
  QList<Json> m_questions;
  QList<Json> m_files;
  QStringList m_boundInputs;
  QString m_status = QStringLiteral("idle");
  std::optional<qint64> m_queuePosition;
  QString m_permissionMode = QStringLiteral("ask");
  bool m_permissionModeChosen = false;
  bool m_permissionModeKnown = true;
  std::optional<QString> m_skill;
  std::optional<Json> m_capability;
  std::optional<Json> m_sourceResultBinding;
  QList<Json> m_workflowSteps;
  Json m_formValues = Json::object();
  qint64 m_formRevision = 0;
  QSet<QString> m_dirtyForms;
  std::optional<QString> m_workflowPanelId;
  std::optional<Json> m_reviewResult;
  std::optional<QString> m_reviewManifestJson;
  QString m_input;
  std::optional<QString> m_dialogueContext;
  std::optional<QString> m_pendingMessageId;
  std::optional<QString> m_pendingText;
  std::optional<QString> m_pendingContext;
  QHash<QString, Json> m_questionDrafts;
  QList<qint64> m_pendingFileIds;
  QList<files::FileSpaceAttachmentSelection> m_cloudMaterials;
  QList<DialogueInput> m_dialogueInputs;
  std::optional<QString> m_creationId;
  std::optional<QString> m_workspaceId;
  QString m_dialogueDraftKey;
  // What this state last wrote under each draft entry (none: removed).
  QHash<QString, std::optional<QString>> m_written;
  bool m_draftRestored = false;
  bool m_loading = false;
  quint64 m_executeCounter = 0;
  bool m_closing = false;
  bool m_choosingFiles = false;
  std::optional<QString> m_error;
  std::optional<QString> m_connectionNotice;
  bool m_sessionLoaded = false;
  bool m_sessionUnavailable = false;
  bool m_archived = false;
  bool m_workspaceArchived = false;
  bool m_refreshing = false;
  bool m_reconnecting = false;
  bool m_retryingConnection = false;
  bool m_eventsReconnect = false;
  bool m_paused = false;
  bool m_interfaceActive = true;
  bool m_eventRefreshPending = false;
  quint64 m_eventRefreshToken = 0;
  std::shared_ptr<WorkEventStream> m_eventStream;
  bool m_reconnectTimer = false;
  bool m_initialSubmitted = false;
  bool m_firstLoadDone = false;
  bool m_stoppedForUpdate = false;
  std::shared_ptr<async::SharedTask<void>> m_forcePrepare;
  quint64 m_updateStopGeneration = 0;
  std::shared_ptr<async::SharedTask<bool>> m_closePreparation;
  std::shared_ptr<async::SharedTask<void>> m_creation;
  bool m_filesOpen = false;
  bool m_advancedOptionsOpen = false;
  HistoryArchiveSelection m_historySelection;
  quint64 m_historyRevision = 0;
  bool m_historyOpen = false;
  quint64 m_historyGeneration = 0;
  bool m_showArchived = false;
  QSet<QString> m_archiveBusy;
  std::optional<QString> m_historyMessage;
  std::optional<QString> m_savedReportKey;
  std::optional<Json> m_reportBaseline;
  int m_pickCounter = 0;
  int m_refreshCount = 0;
  bool m_startedOnce = false;

  // Last members: they die first, so no guard reports a half-destroyed state as current.
  quint64 m_refreshGeneration = 0;
  quint64 m_eventGeneration = 0;
  async::Generation m_workTimerGeneration;
  async::Generation m_reconnectGeneration;
  async::Generation m_life;
};

}  // namespace veltro::work
