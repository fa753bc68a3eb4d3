// The work session screen's state: parameters, lifecycle, busy registration, the action runner,
// close preparation and the forced stop around an update.

#include "work/controllers/work_session_screen_state.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/async/shared_task.h"
#include "foundation/crypto/crypto.h"
#include "foundation/net/http_client.h"
#include "foundation/store/preferences.h"
#include "foundation/text/text_patterns.h"
#include "work/models/work_business_messages.h"
#include "work/models/work_delivery_request.h"
#include "work/services/work_event_stream.h"
#include "work/services/work_log.h"
#include "work/services/work_session_service.h"

#include <QSettings>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace veltro::work {

namespace {

// Backs the preference interface with the application's shared preferences and turns the QSettings
// status into the success flag that callers rely on to detect an unsaved draft.
class ApplicationPreferenceStore final : public WorkPreferenceStore {
 public:
  std::optional<QString> text(const QString &key) const override {
    store::Preferences &prefs = store::Preferences::instance();
    // Keeps a key that was not stored apart from one stored with empty text.
    if (!prefs.contains(key)) return std::nullopt;
    return prefs.text(key);
  }
  bool setText(const QString &key, const QString &value) override {
    store::Preferences::instance().setText(key, value);
    return QSettings().status() == QSettings::NoError;
  }
  bool remove(const QString &key) override {
    store::Preferences::instance().remove(key);
    return QSettings().status() == QSettings::NoError;
  }
};

const QString kDraftUnsaved = QStringLiteral("对话草稿或发送标识未保存，请重试后再发送。");
const QString kDamagedPending = QStringLiteral("未发送的消息记录已损坏，已丢弃，请核对后重新发送");

// Keeps the first occurrence of each positive id in its order: 3, 0, 3, -1, 8 gives 3, 8.
QList<qint64> positiveOnce(const QList<qint64> &ids) {
  QList<qint64> out;
  for (qint64 id : ids) {
    if (id > 0 && !out.contains(id)) out.append(id);
  }
  return out;
}

}  // namespace

WorkPreferenceStore::~WorkPreferenceStore() = default;

WorkPreferenceStore &WorkPreferenceStore::application() {
  // Created on first use and shared by each caller for the life of the process.
  static ApplicationPreferenceStore store;
  return store;
}

// Copies the starting values out of the parameters into the parts that own them, then registers
// with the activity registry, which asks this object whether it is busy and can force it to stop.
WorkSessionScreenState::WorkSessionScreenState(WorkSessionScreenParams params, WorkSessionScreenHost host,
                                               ActivityRegistry &activity, async::Clock &clock,
                                               WorkPreferenceStore &store, QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_host(std::move(host)), m_activity(activity), m_clock(clock),
      m_store(store) {
  connect(&m_activity, &ActivityRegistry::closingForUpdateChanged, this,
          &WorkSessionScreenState::_handleUpdateClosingChanged);
  // Dialogue mode counts "full" as already chosen, so the user is not asked for a mode.
  if (m_params.dialogueMode) {
    m_approvals.m_permissionMode = QStringLiteral("full");
    m_approvals.m_permissionModeChosen = true;
  }
  m_composer.m_creationId = m_params.creationId;
  m_composer.m_input = m_params.prompt.value_or(QString());
  m_composer.m_dialogueContext = m_params.context;
  m_sessionId = m_params.sessionId;
  // Until a session exists the draft is kept under "new"; _bindDialogueSession moves it once the
  // id is known.
  m_composer.m_dialogueDraftKey =
      QStringLiteral("dialogue_draft:") + scopeDigest() + u':' + m_sessionId.value_or(QStringLiteral("new"));
  m_activity.registerOwner(this, ActivityRegistry::Callbacks{
                                     .busy = [this] { return isBusy(); },
                                     .reasons = [this] { return busyReasons(); },
                                     .forcePrepare = [this] { return _forcePrepareAppUpdateClose(); },
                                 });
  m_materials.m_pendingFileIds = positiveOnce(m_params.fileIds);
}

WorkSessionScreenState::~WorkSessionScreenState() {
  // Outside callers are detached first, so neither the close callback nor the registry can reach a
  // half-destroyed object.
  if (m_params.onClosePreparation) m_params.onClosePreparation(nullptr);
  m_activity.unregisterOwner(this);
  m_history.m_historyOpen = false;
  // Raising the generations and ending the life guard marks pending timers, replies and coroutines
  // as outdated. This comes before the stream is cancelled, so anything that cancelling sets off
  // already finds itself stale.
  ++m_refreshGeneration;
  ++m_connection.m_eventGeneration;
  m_connection.m_workTimerGeneration.next();
  m_connection.m_reconnectGeneration.next();
  m_life.next();
  if (m_connection.m_eventStream) m_connection.m_eventStream->cancel();
  m_connection.m_eventStream.reset();
  m_history.m_historySelection.dispose();
}

// Loads the session and then submits the initial request, if there is one. Later calls do nothing.
void WorkSessionScreenState::start() {
  if (m_startedOnce) return;
  m_startedOnce = true;
  const auto guard = m_life.guard();
  // Self and guard are passed as arguments, which are copied into the coroutine frame. Captures
  // would belong to the temporary lambda and dangle after the first suspension.
  async::runDetached(lcWork, [](WorkSessionScreenState *self, async::Guard guard) -> QCoro::Task<> {
    co_await self->_load();
    // Checked before self is used, as the screen may have closed during the load.
    if (!guard) co_return;
    self->m_firstLoadDone = true;
    co_await self->m_composer._submitInitialDelivery();
  }(this, guard));
  m_connection._startWorkTimers();
}

void WorkSessionScreenState::firstFrameShown() { _registerClosePreparation(); }

// Hands the owner a function to call before leaving the screen. The hand-over waits for the next
// turn of the event loop, so the owner is not called back in the middle of its own update.
void WorkSessionScreenState::_registerClosePreparation() {
  const auto callback = m_params.onClosePreparation;
  const quint64 revision = m_params.closePreparationRevision;
  if (!callback) return;
  QTimer::singleShot(0, this, [this, revision] {
    // If the parameters changed before the timer fired, the newer revision has its own
    // registration and this one is dropped.
    if (m_params.closePreparationRevision != revision || !m_params.onClosePreparation) return;
    m_params.onClosePreparation([this, guard = m_life.guard()]() -> QCoro::Task<bool> {
      // The owner may keep the function longer than this object lives; it then answers false
      // without touching any member.
      if (!guard) return []() -> QCoro::Task<bool> { co_return false; }();
      return _prepareDialogueClose();
    });
  });
}

// Takes in new parameters and compares them with the old ones to decide what to reset. Context,
// scope, history and prompt are handled separately, so a change in one leaves the others as they
// are.
void WorkSessionScreenState::updateParams(WorkSessionScreenParams params) {
  WorkSessionScreenParams old = std::exchange(m_params, std::move(params));
  if (old.closePreparationRevision != m_params.closePreparationRevision) {
    // The old owner's function is withdrawn before the new one is offered.
    if (old.onClosePreparation) old.onClosePreparation(nullptr);
    _registerClosePreparation();
  }
  if (old.context != m_params.context) {
    m_composer.m_dialogueContext = m_params.context;
    m_composer._saveDialogueDraft();
  }
  const bool scopeChanged = old.service != m_params.service || old.scopeKey != m_params.scopeKey;
  if (scopeChanged) {
    // A different service or scope key makes the loaded session and the history stale, and a
    // history request arriving in the same update is not acted on.
    m_sessionLoaded = false;
    m_history.resetForScope();
  } else if (m_params.historyRequest > old.historyRequest) {
    // The request number works as a counter: going from 3 to 4 opens the history once, and passing
    // 4 again does nothing. The values are checked again in the timer in case another update came
    // first.
    const int request = m_params.historyRequest;
    const auto service = m_params.service;
    const QString scope = m_params.scopeKey;
    QTimer::singleShot(0, this, [this, request, service, scope] {
      if (m_params.historyRequest == request && m_params.service == service && m_params.scopeKey == scope) {
        m_history._openHistory();
      }
    });
  }
  // The prompt and files are applied just when they changed, so an unrelated update does not
  // overwrite what the user is typing.
  if (old.prompt == m_params.prompt && old.fileIdsRevision == m_params.fileIdsRevision) {
    notify();
    return;
  }
  // During a running turn or a loading action the input is left alone and the user is told that
  // the new request has not been sent.
  if (_running() || m_loading) {
    m_error = QStringLiteral("当前任务正在处理，新增需求与资料尚未发送。");
  } else {
    // Without a new prompt the present input is kept while the file ids are replaced.
    m_composer.setInputText(m_params.prompt.value_or(m_composer.m_input));
    m_materials.m_pendingFileIds = positiveOnce(m_params.fileIds);
  }
  notify();
}

void WorkSessionScreenState::setInterfaceActive(bool active) {
  if (m_connection.m_interfaceActive == active) return;
  // Recorded even during a forced stop, so the value is right when the screen starts up again.
  m_connection.m_interfaceActive = active;
  if (m_stoppedForUpdate) return;
  if (active) {
    if (m_connection.m_reconnecting) m_connection._scheduleConnectionRetry();
  } else {
    m_connection._stopConnectionRetry();
  }
}

void WorkSessionScreenState::setForeground(bool foreground) {
  if (m_stoppedForUpdate) return;
  if (!foreground) {
    m_connection.m_paused = true;
    m_connection._stopConnectionRetry();
    return;
  }
  // Without an earlier pause there is nothing to catch up on, so repeated foreground events cause
  // no extra refresh.
  if (!m_connection.m_paused) return;
  m_connection.m_paused = false;
  // A lost connection goes back to retrying; otherwise a single refresh picks up what changed
  // while the screen was in the background.
  if (m_connection.m_reconnecting) {
    m_connection._scheduleConnectionRetry();
  } else if (m_sessionId && !m_loading) {
    async::runDetached(lcWork, _refreshSafely());
  }
}

void WorkSessionScreenState::notify() { Q_EMIT changed(); }

void WorkSessionScreenState::setError(const std::optional<QString> &text) {
  m_error = text;
  notify();
}

// ---- Derived.

bool WorkSessionScreenState::_running() const {
  // Statuses outside these three, such as "cancelled" or "offline", do not count as running.
  return m_status == u"busy" || m_status == u"queued" || m_status == u"retry";
}

// Hashing gives storage keys a fixed length and keeps the scope key itself out of them.
QString WorkSessionScreenState::scopeDigest() const { return crypto::sha256Hex(m_params.scopeKey.toUtf8()); }

QString WorkSessionScreenState::_savedKey() const { return QStringLiteral("work_session:") + scopeDigest(); }

bool WorkSessionScreenState::_matchesIdentityScope(const std::shared_ptr<WorkSessionService> &service,
                                                   const QString &scopeKey) const {
  // Without an identity callback, a matching service and scope key are enough. The stop flag is
  // left out on purpose: _stopForAppUpdate uses this check after setting that flag, when
  // _isCurrentScope would already answer false.
  return service && service == m_params.service && scopeKey == m_params.scopeKey &&
         (!m_params.isCurrentIdentity || m_params.isCurrentIdentity());
}

bool WorkSessionScreenState::_isCurrentScope(const std::shared_ptr<WorkSessionService> &service,
                                             const QString &scopeKey) const {
  return !m_stoppedForUpdate && _matchesIdentityScope(service, scopeKey);
}

bool WorkSessionScreenState::isCurrentFor(const std::optional<QString> &sessionId) const {
  return current(capture()) && m_sessionId == sessionId;
}

// Lists what would be lost or interrupted by closing now. isBusy() is derived from this list, so a
// new reason added here also holds back an update.
QStringList WorkSessionScreenState::busyReasons() const {
  QStringList reasons;
  if (!m_composer.m_input.trimmed().isEmpty() || !m_composer.m_questionDrafts.isEmpty())
    reasons << QStringLiteral("work.draft");
  if (!m_workflow.m_dirtyForms.isEmpty()) reasons << QStringLiteral("work.form");
  if (!m_materials.m_cloudMaterials.isEmpty() || m_materials.waitingInputs()) reasons << QStringLiteral("work.files");
  if (m_loading) reasons << QStringLiteral("work.loading");
  if (_running()) reasons << QStringLiteral("work.running");
  if (m_composer.m_creation) reasons << QStringLiteral("work.preparing");
  // The pending fields stay after a failed send, so an unconfirmed message keeps the screen busy
  // until it goes through.
  if (m_composer.m_pendingMessageId || m_composer.m_pendingText) reasons << QStringLiteral("work.sending");
  if (!m_approvals.m_permissions.isEmpty()) reasons << QStringLiteral("work.permission");
  return reasons;
}

bool WorkSessionScreenState::isBusy() const { return !busyReasons().isEmpty(); }

// Tells whether trying again may help. Status 503 or 429 gives true and 404 gives false, as does a
// request failure without any status.
bool WorkSessionScreenState::isTransient(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const WorkRequestException &failure) {
    const auto code = failure.statusCode();
    if (!code) return false;
    return *code == 0 || *code == 408 || *code == 429 || *code >= 500;
  } catch (const api::ApiTypeError &) {
    // A reply of the wrong shape or one that cannot be parsed is treated like a broken connection.
    return true;
  } catch (const json::ParseError &) {
    return true;
  } catch (const net::HttpError &failure) {
    return failure.kind() != net::HttpFailure::Cancelled;
  } catch (...) {
    return false;
  }
}

QString WorkSessionScreenState::_errorMessage(const std::exception_ptr &error) {
  const QString reconnect = QStringLiteral("连接暂时中断，正在自动重连…");
  try {
    std::rethrow_exception(error);
  } catch (const WorkRequestException &failure) {
    return failure.message();
  } catch (const api::ApiTypeError &) {
    return reconnect;
  } catch (const json::ParseError &) {
    return reconnect;
  } catch (const net::HttpError &failure) {
    // A cancelled request is not a connection problem, so it falls through to the general message
    // at the end.
    if (failure.kind() != net::HttpFailure::Cancelled) return reconnect;
  } catch (...) {
  }
  return QStringLiteral("操作未完成，请核对当前状态。");
}

QList<Json> WorkSessionScreenState::_displayMessages() const { return workDisplayMessages(m_messages); }

std::optional<QString> WorkSessionScreenState::_latestFinalBody() const { return workLatestFinalBody(m_messages); }

std::optional<QString> WorkSessionScreenState::_turnNotice() const { return workTurnNotice(m_status); }

std::optional<QString> WorkSessionScreenState::_notice() const {
  // The connection comes first because the other messages may be out of date while it is down.
  if (m_connection.m_connectionNotice) return m_connection.m_connectionNotice;
  if (m_error) return m_error;
  return _turnNotice();
}

QString WorkSessionScreenState::runStatusText() const {
  // The order is one of priority: reconnecting hides a waiting permission, which hides the queue.
  // A queued turn at position 3 reads 排队 · 3, and without a known position just 排队.
  if (m_connection.m_reconnecting) return QStringLiteral("同步中");
  if (!m_approvals.m_permissions.isEmpty()) return QStringLiteral("待授权");
  if (m_status == u"queued") {
    return m_queuePosition ? QStringLiteral("排队 · %1").arg(*m_queuePosition) : QStringLiteral("排队");
  }
  return QStringLiteral("执行中");
}

QString WorkSessionScreenState::compactRunStatusText() const {
  if (m_status == u"cancelled") return QStringLiteral("任务已停止");
  if (m_connection.m_reconnecting) return QStringLiteral("正在同步状态");
  if (!m_approvals.m_permissions.isEmpty()) return QStringLiteral("等待授权");
  if (m_status == u"queued") return QStringLiteral("排队中");
  return QStringLiteral("正在处理");
}

// ---- Composer and drafts.

// ---- The action runner.

QCoro::Task<> WorkSessionScreenState::_execute(std::function<QCoro::Task<>()> action, bool preserveRequestError) {
  const Capture c = capture();
  // m_closing also turns new actions away, so nothing can start while close preparation waits for
  // the current one to end.
  if (m_loading || m_closing || !current(c)) co_return;
  const auto guard = m_life.guard();
  ++m_executeCounter;
  m_loading = true;
  // Each action starts with a clean error line, so a message shown afterwards comes from this run
  // or later.
  m_error.reset();
  notify();
  try {
    co_await action();
  } catch (...) {
    // An error from an earlier identity is dropped instead of being shown to the present one.
    if (guard && current(c)) {
      const std::exception_ptr error = std::current_exception();
      _recordReadError(error);
      if (preserveRequestError) {
        try {
          std::rethrow_exception(error);
        } catch (const WorkRequestException &failure) {
          m_error = failure.message();
          m_connection.m_connectionNotice.reset();
          notify();
        } catch (...) {
        }
      }
    }
  }
  if (!guard) co_return;
  if (current(c)) {
    m_loading = false;
    // Raised after the action so that an open history list can tell its content may have changed.
    if (m_history.m_historyOpen) ++m_history.m_historyRevision;
    notify();
  }
  Q_EMIT actionFinished();
}

// ---- Close preparation.

QCoro::Task<bool> WorkSessionScreenState::_prepareDialogueClose() {
  // Requests made during a running preparation share its answer. A finished one is replaced, so a
  // user who was refused and then removed the files gets a new decision.
  if (!m_closePreparation || m_closePreparation->isDone()) {
    m_closePreparation = std::make_shared<async::SharedTask<bool>>(_prepareDialogueCloseOnce());
  }
  const auto shared = m_closePreparation;
  co_return co_await shared->result();
}

QCoro::Task<bool> WorkSessionScreenState::_prepareDialogueCloseOnce() {
  const auto guard = m_life.guard();
  // Refused before m_closing is set, so the picker can finish normally.
  if (m_materials.m_choosingFiles) {
    setError(QStringLiteral("请先完成或取消资料选择，再返回。"));
    co_return false;
  }
  // Must be set before the wait below; otherwise another action could start as soon as the current
  // one ends.
  m_closing = true;
  notify();
  bool answer = false;
  try {
    if (m_loading) {
      // The signal is emitted after failed actions too, so the wait does not depend on success.
      co_await qCoro(this, &WorkSessionScreenState::actionFinished);
      if (!guard) co_return false;
    }
    // With the identity gone, nothing is persisted and the answer is no.
    if (m_params.isCurrentIdentity && !m_params.isCurrentIdentity()) {
      m_closing = false;
      notify();
      co_return false;
    }
    if (m_params.dialogueMode && !m_composer.m_draftRestored) {
      throw WorkRequestException(QStringLiteral("对话状态尚未恢复，请刷新后再返回。"));
    }
    co_await m_composer._persistDialogueState();
    if (!guard) co_return false;
    // The draft has been saved by now, but the waiting files have not been uploaded, so the user
    // must send or remove them before leaving.
    if (m_materials.waitingInputs() || !m_materials.m_cloudMaterials.isEmpty()) {
      m_error = QStringLiteral("还有未上传的资料，请发送上传或移除后再返回。");
    } else {
      answer = true;
    }
  } catch (...) {
    if (!guard) co_return false;
    m_error = _errorMessage(std::current_exception());
  }
  if (!guard) co_return false;
  // Cleared even when the answer is yes, so the screen is usable again if the owner decides to
  // stay.
  m_closing = false;
  notify();
  co_return answer;
}

// ---- Forced stop around an update.

QCoro::Task<> WorkSessionScreenState::_forcePrepareAppUpdateClose() {
  // Unlike close preparation, a finished stop is kept and later calls get its result. It is
  // released when the update is called off.
  if (!m_forcePrepare) m_forcePrepare = std::make_shared<async::SharedTask<void>>(_stopForAppUpdate());
  const auto shared = m_forcePrepare;
  co_await shared->result();
}

QCoro::Task<> WorkSessionScreenState::_stopForAppUpdate() {
  const Capture c = capture();
  if (!_matchesIdentityScope(c.service, c.scopeKey)) co_return;
  const auto guard = m_life.guard();
  // Decided before the state below changes. A pending message id counts too, because its request
  // may have reached the service before the status turned to busy.
  const bool abortTurn =
      m_sessionId && (_running() || !m_approvals.m_permissions.isEmpty() || m_composer.m_pendingMessageId);
  const std::optional<QString> session = m_sessionId;
  // From here on _isCurrentScope answers false, and the raised counter makes a turn in progress
  // give up at its next check.
  m_stoppedForUpdate = true;
  ++m_updateStopGeneration;
  m_composer.m_initialSubmitted = true;
  m_connection.m_paused = true;
  // Replies and events already under way carry the old generations and are ignored when they
  // arrive.
  ++m_refreshGeneration;
  ++m_connection.m_eventGeneration;
  m_connection.m_eventRefreshPending = false;
  m_connection.m_workTimerGeneration.next();
  m_connection._stopConnectionRetry();
  m_connection._cancelEventSubscription();
  notify();
  // The identity is tested again because notify() runs outside code; the turn is aborted just for
  // the identity that started it.
  if (abortTurn && _matchesIdentityScope(c.service, c.scopeKey)) {
    // The session has a value here, since abortTurn requires one.
    co_await c.service->abort(*session);
    if (!guard) co_return;
  }
}

void WorkSessionScreenState::_handleUpdateClosingChanged(bool closing) {
  // Acts just when this screen was really stopped and the update is no longer closing the
  // application.
  if (!m_stoppedForUpdate || closing) return;
  m_stoppedForUpdate = false;
  m_forcePrepare.reset();
  m_connection.m_paused = false;
  // An action cut short by the stop may have left the flag set, which would block each later
  // action.
  m_loading = false;
  m_connection._startWorkTimers();
  notify();
  // The event subscription was cancelled and replies were dropped during the stop, so the state is
  // loaded anew.
  async::runDetached(lcWork, _load());
}

}  // namespace veltro::work
