// The work session screen's state: parameters, lifecycle, drafts, busy registration, close
// preparation and the forced stop around an update.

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

class ApplicationPreferenceStore final : public WorkPreferenceStore {
 public:
  std::optional<QString> text(const QString &key) const override {
    store::Preferences &prefs = store::Preferences::instance();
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
  static ApplicationPreferenceStore store;
  return store;
}

WorkSessionScreenState::WorkSessionScreenState(WorkSessionScreenParams params, WorkSessionScreenHost host,
                                               ActivityRegistry &activity, async::Clock &clock,
                                               WorkPreferenceStore &store, QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_host(std::move(host)), m_activity(activity), m_clock(clock),
      m_store(store) {
  connect(&m_historySelection, &HistoryArchiveSelection::changed, this, &WorkSessionScreenState::_notifyHistory);
  connect(&m_activity, &ActivityRegistry::closingForUpdateChanged, this,
          &WorkSessionScreenState::_handleUpdateClosingChanged);
  if (m_params.dialogueMode) {
    m_permissionMode = QStringLiteral("full");
    m_permissionModeChosen = true;
  }
  m_creationId = m_params.creationId;
  m_input = m_params.prompt.value_or(QString());
  m_dialogueContext = m_params.context;
  m_sessionId = m_params.sessionId;
  m_dialogueDraftKey = QStringLiteral("dialogue_draft:") + scopeDigest() + u':' + m_sessionId.value_or(QStringLiteral("new"));
  m_activity.registerOwner(this, ActivityRegistry::Callbacks{
                                     .busy = [this] { return isBusy(); },
                                     .reasons = [this] { return busyReasons(); },
                                     .forcePrepare = [this] { return _forcePrepareAppUpdateClose(); },
                                 });
  m_pendingFileIds = positiveOnce(m_params.fileIds);
}

WorkSessionScreenState::~WorkSessionScreenState() {
  if (m_params.onClosePreparation) m_params.onClosePreparation(nullptr);
  m_activity.unregisterOwner(this);
  m_historyOpen = false;
  ++m_refreshGeneration;
  ++m_eventGeneration;
  m_workTimerGeneration.next();
  m_reconnectGeneration.next();
  m_life.next();
  if (m_eventStream) m_eventStream->cancel();
  m_eventStream.reset();
  m_historySelection.dispose();
}

void WorkSessionScreenState::start() {
  if (m_startedOnce) return;
  m_startedOnce = true;
  const auto guard = m_life.guard();
  async::runDetached(lcWork, [](WorkSessionScreenState *self, async::Guard guard) -> QCoro::Task<> {
    co_await self->_load();
    if (!guard) co_return;
    self->m_firstLoadDone = true;
    co_await self->_submitInitialDelivery();
  }(this, guard));
  _startWorkTimers();
}

void WorkSessionScreenState::firstFrameShown() { _registerClosePreparation(); }

void WorkSessionScreenState::_registerClosePreparation() {
  const auto callback = m_params.onClosePreparation;
  const quint64 revision = m_params.closePreparationRevision;
  if (!callback) return;
  QTimer::singleShot(0, this, [this, revision] {
    if (m_params.closePreparationRevision != revision || !m_params.onClosePreparation) return;
    m_params.onClosePreparation([this, guard = m_life.guard()]() -> QCoro::Task<bool> {
      if (!guard) return []() -> QCoro::Task<bool> { co_return false; }();
      return _prepareDialogueClose();
    });
  });
}

void WorkSessionScreenState::updateParams(WorkSessionScreenParams params) {
  WorkSessionScreenParams old = std::exchange(m_params, std::move(params));
  if (old.closePreparationRevision != m_params.closePreparationRevision) {
    if (old.onClosePreparation) old.onClosePreparation(nullptr);
    _registerClosePreparation();
  }
  if (old.context != m_params.context) {
    m_dialogueContext = m_params.context;
    _saveDialogueDraft();
  }
  const bool scopeChanged = old.service != m_params.service || old.scopeKey != m_params.scopeKey;
  if (scopeChanged) {
    m_sessionLoaded = false;
    m_archiveBusy.clear();
    ++m_historyGeneration;
    m_historyMessage.reset();
    m_historySelection.reset();
    m_historyOpen = false;
  } else if (m_params.historyRequest > old.historyRequest) {
    const int request = m_params.historyRequest;
    const auto service = m_params.service;
    const QString scope = m_params.scopeKey;
    QTimer::singleShot(0, this, [this, request, service, scope] {
      if (m_params.historyRequest == request && m_params.service == service && m_params.scopeKey == scope) {
        _openHistory();
      }
    });
  }
  if (old.prompt == m_params.prompt && old.fileIdsRevision == m_params.fileIdsRevision) {
    notify();
    return;
  }
  if (_running() || m_loading) {
    m_error = QStringLiteral("当前任务正在处理，新增需求与资料尚未发送。");
  } else {
    setInputText(m_params.prompt.value_or(m_input));
    m_pendingFileIds = positiveOnce(m_params.fileIds);
  }
  notify();
}

void WorkSessionScreenState::setInterfaceActive(bool active) {
  if (m_interfaceActive == active) return;
  m_interfaceActive = active;
  if (m_stoppedForUpdate) return;
  if (active) {
    if (m_reconnecting) _scheduleConnectionRetry();
  } else {
    _stopConnectionRetry();
  }
}

void WorkSessionScreenState::setForeground(bool foreground) {
  if (m_stoppedForUpdate) return;
  if (!foreground) {
    m_paused = true;
    _stopConnectionRetry();
    return;
  }
  if (!m_paused) return;
  m_paused = false;
  if (m_reconnecting) {
    _scheduleConnectionRetry();
  } else if (m_sessionId && !m_loading) {
    async::runDetached(lcWork, _refreshSafely());
  }
}

void WorkSessionScreenState::notify() { Q_EMIT changed(); }

void WorkSessionScreenState::setError(const std::optional<QString> &text) {
  m_error = text;
  notify();
}

void WorkSessionScreenState::setInputText(const QString &text) {
  if (m_input == text) return;
  m_input = text;
  Q_EMIT inputReset(text);
}

// ---- Derived.

bool WorkSessionScreenState::_running() const {
  return m_status == u"busy" || m_status == u"queued" || m_status == u"retry";
}

bool WorkSessionScreenState::_answeringQuestion() const { return m_params.dialogueMode && !m_questions.isEmpty(); }

bool WorkSessionScreenState::_isDocumentDelivery() const {
  return m_skill && workDeliveryKindOf(*m_skill).has_value();
}

QString WorkSessionScreenState::scopeDigest() const { return crypto::sha256Hex(m_params.scopeKey.toUtf8()); }

QString WorkSessionScreenState::_savedKey() const { return QStringLiteral("work_session:") + scopeDigest(); }

QString WorkSessionScreenState::_reportBaselineKey() const {
  return QStringLiteral("report-baseline:") + scopeDigest() + u':' + m_sessionId.value_or(QString());
}

bool WorkSessionScreenState::_matchesIdentityScope(const std::shared_ptr<WorkSessionService> &service,
                                                   const QString &scopeKey) const {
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

QStringList WorkSessionScreenState::busyReasons() const {
  QStringList reasons;
  if (!m_input.trimmed().isEmpty() || !m_questionDrafts.isEmpty()) reasons << QStringLiteral("work.draft");
  if (!m_dirtyForms.isEmpty()) reasons << QStringLiteral("work.form");
  const bool waitingInput = std::any_of(m_dialogueInputs.cbegin(), m_dialogueInputs.cend(),
                                        [](const DialogueInput &input) { return !input.path; });
  if (!m_cloudMaterials.isEmpty() || waitingInput) reasons << QStringLiteral("work.files");
  if (m_loading) reasons << QStringLiteral("work.loading");
  if (_running()) reasons << QStringLiteral("work.running");
  if (m_creation) reasons << QStringLiteral("work.preparing");
  if (m_pendingMessageId || m_pendingText) reasons << QStringLiteral("work.sending");
  if (!m_permissions.isEmpty()) reasons << QStringLiteral("work.permission");
  return reasons;
}

bool WorkSessionScreenState::isBusy() const { return !busyReasons().isEmpty(); }

bool WorkSessionScreenState::isTransient(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const WorkRequestException &failure) {
    const auto code = failure.statusCode();
    if (!code) return false;
    return *code == 0 || *code == 408 || *code == 429 || *code >= 500;
  } catch (const api::ApiTypeError &) {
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
    if (failure.kind() != net::HttpFailure::Cancelled) return reconnect;
  } catch (...) {
  }
  return QStringLiteral("操作未完成，请核对当前状态。");
}

QList<Json> WorkSessionScreenState::_displayMessages() const { return workDisplayMessages(m_messages); }

std::optional<QString> WorkSessionScreenState::_latestFinalBody() const { return workLatestFinalBody(m_messages); }

std::optional<QString> WorkSessionScreenState::_turnNotice() const { return workTurnNotice(m_status); }

std::optional<QString> WorkSessionScreenState::_notice() const {
  if (m_connectionNotice) return m_connectionNotice;
  if (m_error) return m_error;
  return _turnNotice();
}

bool WorkSessionScreenState::_canContinue() const {
  if (m_archived || m_workspaceArchived || m_loading || m_reconnecting || m_sessionUnavailable || !m_sessionLoaded ||
      m_error || m_connectionNotice) {
    return false;
  }
  return _turnNotice().has_value() && m_permissions.isEmpty() && !m_pendingMessageId && !m_pendingText;
}

QString WorkSessionScreenState::runStatusText() const {
  if (m_reconnecting) return QStringLiteral("同步中");
  if (!m_permissions.isEmpty()) return QStringLiteral("待授权");
  if (m_status == u"queued") {
    return m_queuePosition ? QStringLiteral("排队 · %1").arg(*m_queuePosition) : QStringLiteral("排队");
  }
  return QStringLiteral("执行中");
}

QString WorkSessionScreenState::compactRunStatusText() const {
  if (m_status == u"cancelled") return QStringLiteral("任务已停止");
  if (m_reconnecting) return QStringLiteral("正在同步状态");
  if (!m_permissions.isEmpty()) return QStringLiteral("等待授权");
  if (m_status == u"queued") return QStringLiteral("排队中");
  return QStringLiteral("正在处理");
}

QString WorkSessionScreenState::permissionModeTooltip() const {
  const QString label = m_permissionMode == u"full" ? QStringLiteral("完全访问权限") : QStringLiteral("每次批准");
  QString hint;
  if (!m_permissionModeKnown) {
    hint = QStringLiteral("当前服务尚不支持权限模式切换");
  } else if (_running() || !m_permissions.isEmpty()) {
    hint = QStringLiteral("请先完成或停止当前请求；不会自动批准待办");
  } else {
    hint = QStringLiteral("仅当前会话生效，新会话默认每次批准");
  }
  return label + QStringLiteral("：") + hint;
}

bool WorkSessionScreenState::permissionModeSelectorEnabled() const {
  return !m_archived && !m_workspaceArchived && !m_loading && (!m_sessionId || m_sessionLoaded) && !_running() &&
         m_permissions.isEmpty() && m_status != u"offline" && m_permissionModeKnown;
}

bool WorkSessionScreenState::canSend() const {
  return !m_archived && !m_workspaceArchived && !m_loading && (!m_sessionId || m_sessionLoaded) &&
         m_status != u"offline";
}

bool WorkSessionScreenState::canPickMaterials() const {
  if (m_params.dialogueMode) {
    return !m_archived && !m_workspaceArchived && !_running() && !m_loading && !m_closing && !m_choosingFiles &&
           m_status != u"offline";
  }
  return !_running() && !m_loading && m_status != u"offline";
}

bool WorkSessionScreenState::skillMenuEnabled() const {
  return !m_sessionId && !_running() && !m_loading && !m_closing;
}

QString WorkSessionScreenState::skillMenuLabel() const {
  const auto key = _selectedSkillKey();
  if (!key) return QStringLiteral("工具 · 自动选择");
  for (const Json &skill : m_skills) {
    if (workSkillKey(skill) == *key) {
      const QString title = workText(skill, "title");
      if (!title.isEmpty()) return title;
    }
  }
  return m_skill.value_or(QString());
}

std::optional<QString> WorkSessionScreenState::_selectedSkillKey() const {
  if (!m_skill) return std::nullopt;
  return workSkillKey(*m_skill, m_capability);
}

QString WorkSessionScreenState::takeWorkflowPanelId() {
  if (!m_workflowPanelId) {
    if (m_sessionId) {
      m_workflowPanelId = m_sessionId;
    } else {
      m_workflowPanelId = _selectedSkillKey().value_or(QString());
    }
  }
  return *m_workflowPanelId;
}

Json WorkSessionScreenState::sourceDescriptor(const std::optional<Json> &sourceFile, const QString &name) const {
  Json source{{"kind", "work"},
              {"sessionId", m_sessionId.value_or(QString()).toStdString()},
              {"scopeKey", m_params.scopeKey.toStdString()},
              {"title", m_params.title.value_or(name).toStdString()},
              {"resultFirst", m_params.resultFirst}};
  if (sourceFile) source["path"] = workFilePath(*sourceFile).toStdString();
  return source;
}

QString WorkSessionScreenState::reportDownloadKey(const Json &file) const {
  const Json *digest = json::find(file, "sha256");
  const Json *modified = json::find(file, "modified");
  const QString version = digest != nullptr && !digest->is_null() ? json::textOf(*digest)
                          : modified != nullptr              ? json::textOf(*modified)
                                                             : QString();
  return m_params.scopeKey + u':' + m_sessionId.value_or(QString()) + u':' + workFilePath(file) + u':' + version;
}

// ---- Composer and drafts.

void WorkSessionScreenState::setInput(const QString &text) {
  if (m_input == text) return;
  m_input = text;
  if (m_params.dialogueMode) _saveDialogueDraft();
  notify();
}

void WorkSessionScreenState::setQuestionDraft(const QString &groupId, const Json &draft) {
  m_questionDrafts.insert(groupId, draft);
  _saveDialogueDraft();
}

QCoro::Task<> WorkSessionScreenState::_persistDialogueState() {
  if (!m_draftRestored) co_return;
  const QString key = m_dialogueDraftKey;
  const QString text = m_input;
  const std::optional<QString> context = m_dialogueContext;
  std::optional<QString> questions;
  if (!m_questionDrafts.isEmpty()) {
    Json object = Json::object();
    for (auto it = m_questionDrafts.cbegin(); it != m_questionDrafts.cend(); ++it) object[it.key().toStdString()] = it.value();
    questions = json::dumpCompactText(object);
  }
  std::optional<QString> pending;
  if (m_pendingMessageId) {
    pending = writeWorkPendingTurn({*m_pendingMessageId, m_pendingText.value_or(QString()), m_pendingContext});
  }
  // The store writes at once, so the writes of successive calls keep their order. An entry is
  // written only when its value differs from what this state last wrote there (typing changes the
  // text alone, not the three other entries).
  bool ok = true;
  const auto put = [&](const QString &entry, const std::optional<QString> &value) {
    const auto last = m_written.constFind(entry);
    if (last != m_written.cend() && *last == value) return;
    const bool done = value ? m_store.setText(entry, *value) : m_store.remove(entry);
    if (done) {
      m_written.insert(entry, value);
    } else {
      m_written.remove(entry);
    }
    ok = ok && done;
  };
  put(key, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
  put(key + QStringLiteral(":pending"), pending);
  put(key + QStringLiteral(":context"), context);
  put(key + QStringLiteral(":questions"), questions);
  if (!ok) {
    setError(kDraftUnsaved);
    throw WorkRequestException(kDraftUnsaved);
  }
}

void WorkSessionScreenState::_saveDialogueDraft() {
  async::runDetached(_persistDialogueState(), [](std::exception_ptr) {});
}

QCoro::Task<> WorkSessionScreenState::_restoreDraft(Capture c) {
  const QString digest = scopeDigest();
  const QString newKey = QStringLiteral("dialogue_draft:") + digest + QStringLiteral(":new");
  const QString key = QStringLiteral("dialogue_draft:") + digest + u':' + m_sessionId.value_or(QStringLiteral("new"));
  const bool migrate = key != newKey && !m_store.text(key) && !m_store.text(key + QStringLiteral(":pending")) &&
                       m_sessionId && m_store.text(_savedKey()) == *m_sessionId && m_store.text(newKey).has_value();
  const QString source = migrate ? newKey : key;
  if (const auto questions = m_store.text(source + QStringLiteral(":questions"))) {
    const auto decoded = json::tryParse(questions->toUtf8());
    if (decoded && decoded->is_object()) {
      m_questionDrafts.clear();
      for (auto it = decoded->begin(); it != decoded->end(); ++it) {
        if (it.value().is_object()) m_questionDrafts.insert(json::qstr(it.key()), it.value());
      }
    }
  }
  if (!m_dialogueContext) m_dialogueContext = m_store.text(source + QStringLiteral(":context"));
  if (const auto stored = m_store.text(source + QStringLiteral(":pending"))) {
    try {
      const WorkPendingTurn turn = readWorkPendingTurn(*stored);
      m_pendingMessageId = turn.messageId;
      m_pendingText = turn.text;
      m_pendingContext = turn.context;
    } catch (const WorkFormatError &) {
      // A damaged record would fail every load for good: it goes, the draft text stays.
      m_store.remove(source + QStringLiteral(":pending"));
      m_written.remove(source + QStringLiteral(":pending"));
      m_error = kDamagedPending;
    }
  }
  m_dialogueDraftKey = key;
  if (const auto text = m_store.text(source)) {
    if (m_input.isEmpty() || m_input == m_params.prompt.value_or(QString())) setInputText(*text);
  }
  m_draftRestored = true;
  if (m_params.resultFirst && m_sessionId) {
    const auto baseline = m_store.text(_reportBaselineKey());
    const auto decoded = baseline ? json::tryParse(baseline->toUtf8()) : std::nullopt;
    m_reportBaseline = decoded && decoded->is_object() ? decoded : std::nullopt;
  }
  notify();
  if (!migrate) co_return;
  co_await _persistDialogueState();
  if (!current(c)) co_return;
  bool removed = true;
  for (const QString &suffix : {QString(), QStringLiteral(":pending"), QStringLiteral(":context"), QStringLiteral(":questions")}) {
    m_written.remove(newKey + suffix);
    removed = m_store.remove(newKey + suffix) && removed;
  }
  if (!removed) throw WorkRequestException(QStringLiteral("会话草稿迁移未完成，请重试。"));
}

// ---- Close preparation.

QCoro::Task<bool> WorkSessionScreenState::_prepareDialogueClose() {
  if (!m_closePreparation || m_closePreparation->isDone()) {
    m_closePreparation = std::make_shared<async::SharedTask<bool>>(_prepareDialogueCloseOnce());
  }
  const auto shared = m_closePreparation;
  co_return co_await shared->result();
}

QCoro::Task<bool> WorkSessionScreenState::_prepareDialogueCloseOnce() {
  const auto guard = m_life.guard();
  if (m_choosingFiles) {
    setError(QStringLiteral("请先完成或取消资料选择，再返回。"));
    co_return false;
  }
  m_closing = true;
  notify();
  bool answer = false;
  try {
    if (m_loading) {
      co_await qCoro(this, &WorkSessionScreenState::actionFinished);
      if (!guard) co_return false;
    }
    if (m_params.isCurrentIdentity && !m_params.isCurrentIdentity()) {
      m_closing = false;
      notify();
      co_return false;
    }
    if (m_params.dialogueMode && !m_draftRestored) {
      throw WorkRequestException(QStringLiteral("对话状态尚未恢复，请刷新后再返回。"));
    }
    co_await _persistDialogueState();
    if (!guard) co_return false;
    const bool waiting = std::any_of(m_dialogueInputs.cbegin(), m_dialogueInputs.cend(),
                                     [](const DialogueInput &input) { return !input.path; });
    if (waiting || !m_cloudMaterials.isEmpty()) {
      m_error = QStringLiteral("还有未上传的资料，请发送上传或移除后再返回。");
    } else {
      answer = true;
    }
  } catch (...) {
    if (!guard) co_return false;
    m_error = _errorMessage(std::current_exception());
  }
  if (!guard) co_return false;
  m_closing = false;
  notify();
  co_return answer;
}

// ---- Forced stop around an update.

QCoro::Task<> WorkSessionScreenState::_forcePrepareAppUpdateClose() {
  if (!m_forcePrepare) m_forcePrepare = std::make_shared<async::SharedTask<void>>(_stopForAppUpdate());
  const auto shared = m_forcePrepare;
  co_await shared->result();
}

QCoro::Task<> WorkSessionScreenState::_stopForAppUpdate() {
  const Capture c = capture();
  if (!_matchesIdentityScope(c.service, c.scopeKey)) co_return;
  const auto guard = m_life.guard();
  const bool abortTurn = m_sessionId && (_running() || !m_permissions.isEmpty() || m_pendingMessageId);
  const std::optional<QString> session = m_sessionId;
  m_stoppedForUpdate = true;
  ++m_updateStopGeneration;
  m_initialSubmitted = true;
  m_paused = true;
  ++m_refreshGeneration;
  ++m_eventGeneration;
  m_eventRefreshPending = false;
  m_workTimerGeneration.next();
  _stopConnectionRetry();
  _cancelEventSubscription();
  notify();
  if (abortTurn && _matchesIdentityScope(c.service, c.scopeKey)) {
    co_await c.service->abort(*session);
    if (!guard) co_return;
  }
}

void WorkSessionScreenState::_handleUpdateClosingChanged(bool closing) {
  if (!m_stoppedForUpdate || closing) return;
  m_stoppedForUpdate = false;
  m_forcePrepare.reset();
  m_paused = false;
  m_loading = false;
  _startWorkTimers();
  notify();
  async::runDetached(lcWork, _load());
}

}  // namespace veltro::work
