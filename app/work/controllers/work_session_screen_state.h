#pragma once
// The state of one work session screen (UI-free): the session it shows and its run status, the
// one guarded action runner (`_execute`), loading and refreshing, the close preparation and the
// forced stop around an update. Its parts, reached by accessors, hold the rest: the composer with
// its dialogue draft that survives restarts, the pending turn and sending (`composer()`), the
// materials (`materials()`), the outputs (`outputs()`), the skill, workflow and forms
// (`workflow()`), permissions and questions (`approvals()`), the history (`history()`) and the
// event stream with its timers (5 s work refresh, one refresh 250 ms after an event burst, 5 s
// reconnection; `connection()`). The page renders it and forwards the user's actions; whatever
// needs a window (choosers, dialogs, previews, snack bars) comes through the Host the page hands in.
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

#include "work/controllers/work_approval_state.h"
#include "work/controllers/work_composer_state.h"
#include "work/controllers/work_connection_state.h"
#include "work/controllers/work_history_state.h"
#include "work/controllers/work_material_state.h"
#include "work/controllers/work_output_state.h"
#include "work/controllers/work_workflow_state.h"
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
  [[nodiscard]] const QList<Json> &messages() const { return m_messages; }
  [[nodiscard]] const QString &status() const { return m_status; }
  [[nodiscard]] const std::optional<qint64> &queuePosition() const { return m_queuePosition; }
  [[nodiscard]] const std::optional<QString> &workspaceId() const { return m_workspaceId; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool closing() const { return m_closing; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  [[nodiscard]] bool sessionLoaded() const { return m_sessionLoaded; }
  [[nodiscard]] bool sessionUnavailable() const { return m_sessionUnavailable; }
  [[nodiscard]] bool archived() const { return m_archived; }
  [[nodiscard]] bool workspaceArchived() const { return m_workspaceArchived; }
  [[nodiscard]] bool refreshing() const { return m_refreshing; }
  [[nodiscard]] bool stoppedForUpdate() const { return m_stoppedForUpdate; }
  [[nodiscard]] int refreshCount() const { return m_refreshCount; }

  // ---- Parts.
  [[nodiscard]] WorkApprovalState &approvals() { return m_approvals; }
  [[nodiscard]] const WorkApprovalState &approvals() const { return m_approvals; }
  [[nodiscard]] WorkComposerState &composer() { return m_composer; }
  [[nodiscard]] const WorkComposerState &composer() const { return m_composer; }
  [[nodiscard]] WorkConnectionState &connection() { return m_connection; }
  [[nodiscard]] const WorkConnectionState &connection() const { return m_connection; }
  [[nodiscard]] WorkHistoryState &history() { return m_history; }
  [[nodiscard]] const WorkHistoryState &history() const { return m_history; }
  [[nodiscard]] WorkMaterialState &materials() { return m_materials; }
  [[nodiscard]] const WorkMaterialState &materials() const { return m_materials; }
  [[nodiscard]] WorkOutputState &outputs() { return m_outputs; }
  [[nodiscard]] const WorkOutputState &outputs() const { return m_outputs; }
  [[nodiscard]] WorkWorkflowState &workflow() { return m_workflow; }
  [[nodiscard]] const WorkWorkflowState &workflow() const { return m_workflow; }

  // ---- Derived.
  [[nodiscard]] bool _running() const;
  [[nodiscard]] QString scopeDigest() const;
  [[nodiscard]] bool isBusy() const;
  [[nodiscard]] QStringList busyReasons() const;
  [[nodiscard]] QList<Json> _displayMessages() const;
  [[nodiscard]] std::optional<QString> _latestFinalBody() const;
  [[nodiscard]] std::optional<QString> _notice() const;
  [[nodiscard]] QString runStatusText() const;
  [[nodiscard]] QString compactRunStatusText() const;
  [[nodiscard]] bool isCurrentFor(const std::optional<QString> &sessionId) const;

  // ---- Close preparation: waits for a running action, keeps the draft, refuses while inputs wait.
  QCoro::Task<bool> _prepareDialogueClose();

  // ---- Loading.
  QCoro::Task<> _load();
  QCoro::Task<> _refresh();
  QCoro::Task<> _refreshSafely();

  // ---- Actions.
  QCoro::Task<> _execute(std::function<QCoro::Task<>()> action, bool preserveRequestError = false);

 Q_SIGNALS:
  // Something the page shows changed.
  void changed();
  // The running action of `_execute` ended.
  void actionFinished();

 private:
  using Capture = WorkScopeCapture;
  [[nodiscard]] Capture capture() const { return {m_params.service, m_params.scopeKey}; }
  [[nodiscard]] bool current(const Capture &c) const { return _isCurrentScope(c.service, c.scopeKey); }
  void notify();
  // Shared with the parts.
  [[nodiscard]] QString _savedKey() const;
  [[nodiscard]] bool _isCurrentScope(const std::shared_ptr<WorkSessionService> &service, const QString &scopeKey) const;
  [[nodiscard]] bool _matchesIdentityScope(const std::shared_ptr<WorkSessionService> &service,
                                           const QString &scopeKey) const;
  [[nodiscard]] static QString _errorMessage(const std::exception_ptr &error);
  [[nodiscard]] static bool isTransient(const std::exception_ptr &error);
  [[nodiscard]] std::optional<QString> _turnNotice() const;
  void _recordReadError(const std::exception_ptr &error);
  void setError(const std::optional<QString> &text);
  void _restoreBindings(const Json &session);
  QCoro::Task<bool> _prepareDialogueCloseOnce();
  QCoro::Task<> _loadOnce();
  QCoro::Task<> _refreshSession();
  QCoro::Task<> _runReviewPipeline(Capture c, quint64 generation, QString sessionId);
  QCoro::Task<> _forcePrepareAppUpdateClose();
  QCoro::Task<> _stopForAppUpdate();
  void _handleUpdateClosingChanged(bool closing);
  void _registerClosePreparation();
  void _resetForSession(const std::optional<Json> &row, bool opening);

  WorkSessionScreenParams m_params;
  WorkSessionScreenHost m_host;
  ActivityRegistry &m_activity;
  async::Clock &m_clock;
  WorkPreferenceStore &m_store;

  std::optional<QString> m_sessionId;
  QList<Json> m_messages;
  QString m_status = QStringLiteral("idle");
  std::optional<qint64> m_queuePosition;
  std::optional<QString> m_workspaceId;
  bool m_loading = false;
  quint64 m_executeCounter = 0;
  bool m_closing = false;
  std::optional<QString> m_error;
  bool m_sessionLoaded = false;
  bool m_sessionUnavailable = false;
  bool m_archived = false;
  bool m_workspaceArchived = false;
  bool m_refreshing = false;
  bool m_firstLoadDone = false;
  bool m_stoppedForUpdate = false;
  std::shared_ptr<async::SharedTask<void>> m_forcePrepare;
  quint64 m_updateStopGeneration = 0;
  std::shared_ptr<async::SharedTask<bool>> m_closePreparation;
  int m_refreshCount = 0;
  bool m_startedOnce = false;

  // The parts: after the data they read, before the generations.
  friend class WorkApprovalState;
  WorkApprovalState m_approvals{*this};
  friend class WorkComposerState;
  WorkComposerState m_composer{*this};
  friend class WorkConnectionState;
  WorkConnectionState m_connection{*this};
  friend class WorkHistoryState;
  WorkHistoryState m_history{*this};
  friend class WorkMaterialState;
  WorkMaterialState m_materials{*this};
  friend class WorkOutputState;
  WorkOutputState m_outputs{*this};
  friend class WorkWorkflowState;
  WorkWorkflowState m_workflow{*this};

  // Last members: they die first, so no guard reports a half-destroyed state as current.
  quint64 m_refreshGeneration = 0;
  async::Generation m_life;
};

}  // namespace veltro::work
