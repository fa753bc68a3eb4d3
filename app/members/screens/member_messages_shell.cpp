#include "members/screens/member_messages_shell.h"

#include "app_context.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/models/organization_member_directory.h"
#include "members/models/member_row_fields.h"
#include "account/providers/auth_provider.h"
#include "members/screens/member_call_host.h"
#include "members/screens/member_call_screen.h"
#include "members/screens/member_messages_root.h"
#include "account/services/account_api.h"
#include "api/api_exception.h"
#include "api/api_service.h"
#include "members/services/member_native_proof_signer.h"
#include "kit/app_lifecycle.h"
#include "kit/navigator.h"
#include "kit/one_shot.h"
#include "kit/snack_bar.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

VELTRO_LOG_AREA(lcMemberMessagesShell, "MemberMessages")

namespace veltro::members {

namespace {

std::optional<api::ApiException> apiFailureOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    return failure;
  } catch (...) {
    return std::nullopt;
  }
}

const QString kIdentityGone = QStringLiteral("登录或组织身份已切换，无法接听此来电");
constexpr int kForcedCallLimitMs = 6000;

// Calls cannot connect without media: every session says so at once.
class UnavailableCallMedia : public MemberCallMedia {
 public:
  QCoro::Task<> open(MemberCallKind) override { throw unavailable(); }
  QCoro::Task<> connect(MemberCallIceConfig) override { throw unavailable(); }
  bool canSwitchCamera() const override { return false; }
  bool hasVideo() const override { return false; }
  bool hasRemoteVideo() const override { return false; }
  QCoro::Task<Json> offer() override { throw unavailable(); }
  QCoro::Task<Json> answer(Json) override { throw unavailable(); }
  QCoro::Task<> receiveAnswer(Json) override { throw unavailable(); }
  QCoro::Task<> receiveCandidate(Json) override { throw unavailable(); }
  QCoro::Task<bool> hasReceivedMedia() override { co_return false; }
  QCoro::Task<QList<MemberCallStatsReport>> getStats() override { co_return QList<MemberCallStatsReport>{}; }
  QCoro::Task<> setQuality(MemberCallQuality) override { throw unavailable(); }
  QCoro::Task<> setMuted(bool) override { throw unavailable(); }
  QCoro::Task<> setVideoEnabled(bool) override { throw unavailable(); }
  QCoro::Task<> selectAudioOutput(QString) override { throw unavailable(); }
  QCoro::Task<> switchCamera() override { throw unavailable(); }
  QCoro::Task<> close() override { co_return; }

 private:
  static MemberCallMediaException unavailable() {
    return {QStringLiteral("本机暂不支持通话音视频"), QStringLiteral("media_unavailable")};
  }
};

// A window shown behind another program's is resumed too: only minimised or hidden is background.
std::optional<AppLifecycleState> memberLifecycle(kit::AppLifecycle::State state) {
  switch (state) {
    case kit::AppLifecycle::State::Resumed:
    case kit::AppLifecycle::State::Inactive:
      return AppLifecycleState::resumed;
    case kit::AppLifecycle::State::Hidden:
      return AppLifecycleState::hidden;
    case kit::AppLifecycle::State::Detached:
      break;
  }
  return std::nullopt;
}

// Waits for a task at most `limitMs` on the clock; false when the time ran out first.
QCoro::Task<bool> withinLimit(async::Clock &clock, QCoro::Task<> task, int limitMs) {
  kit::OneShot<bool> outcome;
  auto finish = [](QCoro::Task<> inner, kit::OneShot<bool> done) -> QCoro::Task<> {
    try {
      co_await std::move(inner);
    } catch (...) {
    }
    done.complete(true);
  };
  auto expire = [](async::Clock &timer, int ms, kit::OneShot<bool> done) -> QCoro::Task<> {
    co_await timer.sleep(std::chrono::milliseconds(ms));
    done.complete(false);
  };
  async::runDetached(finish(std::move(task), outcome));
  async::runDetached(expire(clock, limitMs, outcome));
  co_return co_await outcome;
}

}  // namespace

MemberMessagesShell::MemberMessagesShell(AppContext &context, MemberScreenServices services, QWidget *child,
                                         kit::Navigator *navigator, QWidget *parent)
    : QWidget(parent), m_context(context), m_services(std::move(services)), m_navigator(navigator) {
  setObjectName(QStringLiteral("member-messages-shell"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The call host holds the page area for the shell's whole life and follows each identity's controller.
  QPointer<MemberMessagesShell> self(this);
  m_host = new MemberCallHost(
      nullptr, child,
      [self](MemberCall call) -> QCoro::Task<> {
        if (!self) throw api::ApiException(kIdentityGone, 401);
        return self->acceptCall(std::move(call));
      },
      [self](const MemberCall &call) -> std::optional<QString> {
        if (!self || !self->m_messages) return std::nullopt;
        for (const MemberConversation &conversation : self->m_messages->conversations())
          if (conversation.id == call.conversationId && !conversation.peerName.trimmed().isEmpty()) return conversation.peerName;
        return std::nullopt;
      },
      m_services.ringtonePlayers, this);
  layout->addWidget(m_host);
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this, [this](kit::AppLifecycle::State state) {
    if (const std::optional<AppLifecycleState> mapped = memberLifecycle(state); mapped && m_calls)
      m_calls->didChangeAppLifecycleState(*mapped);
  });
  m_requests = new MemberConversationRequests(this);
  connect(&m_context.auth(), &account::AuthProvider::changed, this, &MemberMessagesShell::_followIdentity);
  m_context.activity().registerOwner(this, {.busy = [this] { return busy(); },
                                            .reasons = [this] {
                                              QStringList reasons;
                                              if (m_messages && (m_messages->sending() || m_messages->pendingSend()))
                                                reasons << QStringLiteral("memberMessages.send");
                                              if (m_calls && (!m_calls->isIdle() || m_calls->incomingCall()))
                                                reasons << QStringLiteral("memberCalls.call");
                                              return reasons;
                                            },
                                            .forcePrepare = [this]() -> QCoro::Task<> { return prepareForForcedUpdate(); }});
  _followIdentity();
}

MemberMessagesShell::~MemberMessagesShell() {
  m_context.activity().unregisterOwner(this);
  m_life.next();
  if (m_host) m_host->setController(nullptr);
  if (m_calls) m_calls->dispose();
  if (m_messages) m_messages->dispose();
}

MemberIdentityKey MemberMessagesShell::currentKey() const {
  const account::AuthProvider &auth = m_context.auth();
  MemberIdentityKey key;
  key.userId = (auth.hasUsableSession() && auth.userInfo()) ? auth.userInfo()->userId() : 0;
  key.token = auth.hasUsableSession() ? auth.sessionToken().value_or(QString()) : QString();
  const QString context = auth.isIdentityContextReady() ? auth.currentIdentityContextId().value_or(QString()).trimmed() : QString();
  key.contextId = context.isEmpty() ? QStringLiteral("personal") : context;
  return key;
}

bool MemberMessagesShell::busy() const {
  const bool calling = m_calls && (!m_calls->isIdle() || m_calls->incomingCall().has_value());
  return calling || (m_messages && (m_messages->sending() || m_messages->pendingSend().has_value()));
}

void MemberMessagesShell::_makeCallController(const MemberIdentityKey &key) {
  std::function<std::shared_ptr<MemberCallMedia>()> media = m_services.callMedia;
  if (!media) media = [] { return std::make_shared<UnavailableCallMedia>(); };
  auto service = std::make_shared<MemberCallService>(key.contextId, key.token);
  m_calls = std::make_unique<MemberCallController>(key.userId, std::move(service), std::move(media), m_context.clock());
  if (const std::optional<AppLifecycleState> state = memberLifecycle(kit::AppLifecycle::instance().state()))
    m_calls->didChangeAppLifecycleState(*state);
  m_calls->start();
  if (m_host) m_host->setController(m_calls.get());
}

QWidget *MemberMessagesShell::_navigationPlace() const {
  if (kit::Navigator *navigator = _appNavigator()) return navigator;
  return const_cast<MemberMessagesShell *>(this);
}

kit::Navigator *MemberMessagesShell::_appNavigator() const {
  // The shell may be placed before the window's navigator exists: then the root one is meant.
  if (m_navigator) return m_navigator;
  return kit::Navigator::root();
}

bool MemberMessagesShell::_followSettledIdentity() {
  const account::AuthProvider &auth = m_context.auth();
  if (!auth.hasUsableSession()) {
    // Signed out or expired: what was open belonged to that sign-in.
    const bool ended = m_settledIdentity.has_value();
    m_settledIdentity.reset();
    return ended;
  }
  // Signing in and the identity settling after it (the remembered organization entered) pass
  // through other contexts: they close nothing, so a page opened by a link or before the sign-in
  // stays.
  if (!auth.isIdentityContextReady() || !auth.hasLoadedOrganizationWorkspaces() ||
      auth.isLoadingOrganizationWorkspaces() || auth.identity().isRefreshingIdentityContext()) {
    return false;
  }
  const qint64 userId = auth.userInfo() ? auth.userInfo()->userId() : 0;
  const std::pair<qint64, QString> now{userId, auth.currentIdentityContextId().value_or(QString()).trimmed().toLower()};
  const bool changed = m_settledIdentity && *m_settledIdentity != now;
  m_settledIdentity = now;
  return changed;
}

void MemberMessagesShell::_followIdentity() {
  const bool identityChanged = _followSettledIdentity();
  const MemberIdentityKey key = currentKey();
  if (m_key && *m_key == key) {
    if (identityChanged) _returnToFirstRouteAfterFrame(key);
    return;
  }
  const bool callUnderWay = m_calls && (m_calls->starting() || m_calls->call().has_value());
  if (m_host) m_host->setController(nullptr);
  if (m_calls) {
    m_calls->dispose();
    m_calls.release()->deleteLater();
  }
  if (m_messages) {
    m_messages->dispose();
    m_messages.release()->deleteLater();
  }
  m_key = key;
  m_nativeBinding.reset();
  m_nativeBindingDone = false;

  const QString serviceContext = key.userId < 1 ? QStringLiteral("personal") : key.contextId;
  auto service = std::make_unique<MemberMessageService>(serviceContext, key.token, m_context.memberAttachmentTransfer());
  QPointer<MemberMessagesShell> self(this);
  const MemberIdentityKey captured = key;
  m_messages = std::make_unique<MemberMessagesController>(
      key.userId,
      [self, captured]() -> QCoro::Task<account::OrganizationMemberDirectory> {
        if (!self) throw api::ApiException(QStringLiteral("当前组织已切换"), 403);
        return self->_loadDirectory(captured);
      },
      channelNativeProofSigner(), std::move(service), m_context.clock());
  m_messages->start();
  if (m_messages->hasOrganization()) {
    m_nativeBinding = std::make_shared<bool>(false);
    async::runDetached(lcMemberMessagesShell, _bindNative(m_messages.get()));
  }
  _makeCallController(key);
  Q_EMIT controllerChanged();
  if (identityChanged || callUnderWay) _returnToFirstRouteAfterFrame(key);
}

void MemberMessagesShell::_returnToFirstRouteAfterFrame(const MemberIdentityKey &key) {
  const async::Guard guard = m_life.guard();
  QTimer::singleShot(0, this, [this, guard, key] {
    if (guard && m_key && *m_key == key) _returnToFirstRoute();
  });
}

void MemberMessagesShell::_returnToFirstRoute() {
  if (kit::Navigator *navigator = _appNavigator()) navigator->popUntil(kit::Navigator::isFirstRoute());
}

QCoro::Task<> MemberMessagesShell::_bindNative(QPointer<MemberMessagesController> controller) {
  const async::Guard guard = m_life.guard();
  try {
    if (controller) co_await controller->ensureNativeBinding();
  } catch (...) {
    // A later read-once action binds again.
  }
  if (guard && controller == m_messages.get()) m_nativeBindingDone = true;
}

QCoro::Task<account::OrganizationMemberDirectory> MemberMessagesShell::_loadDirectory(MemberIdentityKey key) {
  const async::Guard guard = m_life.guard();
  const std::optional<account::OrganizationWorkspace> workspace = m_context.auth().currentOrganizationWorkspace();
  if (!guard || !m_key || !(*m_key == key) || !workspace || workspace->isPersonal())
    throw api::ApiException(QStringLiteral("当前组织已切换"), 403);
  net::RequestScope scope;
  account::AccountApi api(m_context.apiClient(key.token), scope);
  const Json reply = co_await api.listOrganizationMembers(workspace->id());
  if (!guard || !m_key || !(*m_key == key)) throw api::ApiException(QStringLiteral("当前组织已切换"), 403);
  co_return account::OrganizationMemberDirectory::fromJson(reply);
}

QCoro::Task<account::OrganizationMemberDirectory> MemberMessagesShell::_loadMembers(MemberIdentityKey key) {
  const async::Guard guard = m_life.guard();
  const std::optional<account::OrganizationWorkspace> workspace = m_context.auth().currentOrganizationWorkspace();
  if (!MemberMessageService::isMemberContextId(key.contextId) || !workspace || workspace->isPersonal())
    throw api::ApiException(QStringLiteral("请先选择工作组织"), 403);
  net::RequestScope scope;
  account::AccountApi api(m_context.apiClient(key.token), scope);
  const Json reply = co_await api.listOrganizationMembers(workspace->id());
  if (!guard || !m_key || !(*m_key == key)) throw api::ApiException(QStringLiteral("登录或组织已切换"), 401);
  co_return account::OrganizationMemberDirectory::fromJson(reply);
}

bool MemberMessagesShell::isCurrentIdentity(const MemberIdentityKey &key) const {
  const account::AuthProvider &auth = m_context.auth();
  return auth.hasUsableSession() && auth.isIdentityContextReady() && auth.userInfo() &&
         auth.userInfo()->userId() == key.userId && auth.sessionToken().value_or(QString()) == key.token &&
         auth.currentIdentityContextId().value_or(QString()).trimmed() == key.contextId;
}

QCoro::Task<QString> MemberMessagesShell::fetchReadOnce(MemberIdentityKey key, qint64 conversationId, qint64 messageId) {
  const async::Guard guard = m_life.guard();
  if (!guard || !m_key || !(*m_key == key) || !m_messages) throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::denied);
  QPointer<MemberMessagesController> controller = m_messages.get();
  try {
    co_await controller->ensureNativeBinding();
    if (!guard || !m_key || !(*m_key == key) || !controller || controller != m_messages.get())
      throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::denied);
    const MemberReadOnceResult result = co_await controller->service()->readOnce(conversationId, messageId);
    if (!guard || !m_key || !(*m_key == key)) throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::denied);
    co_return result.text;
  } catch (const MemberReadOnceFailure &) {
    throw;
  } catch (...) {
    const std::optional<api::ApiException> failure = apiFailureOf(std::current_exception());
    if (failure && failure->errorCode() == 409) throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::alreadyRead);
    if (failure && (failure->errorCode() == 401 || failure->errorCode() == 403 || failure->errorCode() == 410))
      throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::denied);
    throw;
  }
}

QCoro::Task<> MemberMessagesShell::_openReadOnce(QPointer<QWidget> from, MemberConversation conversation,
                                                 MemberMessage message) {
  if (!m_services.openReadOnce || !m_messages || !m_key) co_return;
  QPointer<MemberMessagesShell> self(this);
  const MemberIdentityKey key = *m_key;
  MemberReadOnceRequest request;
  request.isSender = message.senderUserId == m_messages->currentUserId();
  const qint64 conversationId = conversation.id;
  const qint64 messageId = message.id;
  request.fetch = [self, key, conversationId, messageId]() -> QCoro::Task<QString> {
    if (!self) throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::denied);
    return self->fetchReadOnce(key, conversationId, messageId);
  };
  request.isCurrentIdentity = [self, key] { return self && self->isCurrentIdentity(key); };
  co_await m_services.openReadOnce(from, std::move(request));
}

MemberMessagesScreenInputs MemberMessagesShell::screenInputs() {
  MemberMessagesScreenInputs inputs;
  inputs.controller = m_messages.get();
  inputs.services = m_services;
  inputs.hasFileService = m_messages && m_messages->hasOrganization() && bool(m_services.uploadLocal);
  inputs.activity = &m_context.activity();
  inputs.clock = &m_context.clock();
  QPointer<MemberMessagesShell> self(this);
  inputs.onOpenReadOnce = [self](QPointer<QWidget> from, MemberConversation conversation,
                                 MemberMessage message) -> QCoro::Task<> {
    if (!self) return []() -> QCoro::Task<> { co_return; }();
    return self->_openReadOnce(from, conversation, message);
  };
  const MemberScreenServices services = m_services;
  inputs.onOpenAttachment = [self, services](QPointer<QWidget> from, MemberConversation conversation, MemberMessage message,
                                             MemberMessageAttachment attachment) -> QCoro::Task<> {
    QPointer<MemberMessagesController> controller = (self && self->m_messages) ? self->m_messages.get() : nullptr;
    return previewMemberAttachment(from, attachment, conversation, message, controller, services);
  };
  if (m_messages && m_messages->hasOrganization()) {
    inputs.onVoiceCall = [self](MemberConversation conversation) -> QCoro::Task<> {
      if (!self) return []() -> QCoro::Task<> { co_return; }();
      return self->startCall(std::move(conversation), MemberCallKind::voice);
    };
    inputs.onVideoCall = [self](MemberConversation conversation) -> QCoro::Task<> {
      if (!self) return []() -> QCoro::Task<> { co_return; }();
      return self->startCall(std::move(conversation), MemberCallKind::video);
    };
  }
  return inputs;
}

MemberMessagesRoot *MemberMessagesShell::conversation(QWidget *dialogueArea, QWidget *parent) {
  auto *root = new MemberMessagesRoot(screenInputs(), QString::number(m_key ? m_key->userId : 0), dialogueArea, parent);
  // A new identity gets a new controller: the page follows it with its drafts dropped.
  QPointer<MemberMessagesRoot> guarded(root);
  connect(this, &MemberMessagesShell::controllerChanged, root, [this, guarded] {
    if (guarded && guarded->messagesScreen()) guarded->messagesScreen()->setController(m_messages.get());
  });
  return root;
}

QCoro::Task<> MemberMessagesShell::openMember(account::OrganizationMember member) {
  if (!m_messages || !m_messages->hasOrganization() || member.isCurrentUser() || !member.isActive() || !m_key) co_return;
  const async::Guard guard = m_life.guard();
  const MemberIdentityKey key = *m_key;
  QPointer<MemberMessagesController> controller = m_messages.get();
  co_await controller->openMember(member);
  if (!guard || !m_key || !(*m_key == key) || !controller || controller->error()) co_return;
  const std::optional<qint64> userId = memberUserIdOf(member);
  if (!controller->selectedConversation() || !userId || controller->selectedConversation()->peerUserId != *userId) co_return;
  controller->setIntelligentQaHistoryVisible(false);
  m_requests->raise();
}

QCoro::Task<> MemberMessagesShell::_startMemberCall(account::OrganizationMember member, bool video) {
  if (member.isCurrentUser() || !member.isActive() || !m_messages || !m_calls || !m_calls->isIdle() || !m_key) co_return;
  const async::Guard guard = m_life.guard();
  const MemberIdentityKey key = *m_key;
  QPointer<MemberMessagesController> controller = m_messages.get();
  const int opensBefore = controller->memberOpenCount();
  co_await controller->openMember(member);
  if (!guard || !m_key || !(*m_key == key) || !controller || controller != m_messages.get()) co_return;
  if (controller->memberOpenCount() != opensBefore + 1 || controller->error() || !controller->selectedConversation()) co_return;
  const MemberConversation conversation = *controller->selectedConversation();
  const std::optional<qint64> userId = memberUserIdOf(member);
  const std::optional<account::OrganizationWorkspace> workspace = m_context.auth().currentOrganizationWorkspace();
  bool unitMatches = false;
  const qint64 unitId = workspace ? workspace->id().toLongLong(&unitMatches) : 0;
  if (!userId || conversation.peerUserId != *userId || !unitMatches || conversation.unitId != unitId) co_return;
  co_await startCall(conversation, video ? MemberCallKind::video : MemberCallKind::voice);
}

QCoro::Task<> MemberMessagesShell::startCall(MemberConversation conversation, MemberCallKind kind) {
  if (!m_messages || !m_messages->hasOrganization() || !m_calls || !m_calls->isIdle() || !m_key) co_return;
  if (!m_messages->selectedConversation() || m_messages->selectedConversation()->id != conversation.id) co_return;
  const async::Guard guard = m_life.guard();
  const MemberIdentityKey key = *m_key;
  m_messages->setIntelligentQaHistoryVisible(false);
  const std::optional<MemberCallResult> result =
      co_await MemberCallScreen::outgoing(_appNavigator(), m_calls.get(), conversation, kind, m_services.audioOutputs);
  if (!guard) co_return;
  co_await _returnToChat(conversation, result, key);
}

QCoro::Task<> MemberMessagesShell::acceptCall(MemberCall call) {
  // Each refusal names its cause: the card shows it while the call still rings.
  if (!m_messages || !m_calls || !m_key) throw api::ApiException(kIdentityGone, 401);
  const async::Guard guard = m_life.guard();
  const MemberIdentityKey key = *m_key;
  QPointer<MemberMessagesController> controller = m_messages.get();
  auto sameIdentity = [this, &guard, &key, &controller] {
    return guard && m_key && *m_key == key && controller && controller == m_messages.get();
  };
  const MemberConversation opened = co_await controller->service()->openConversation(call.peerUserId(key.userId));
  if (!sameIdentity()) throw api::ApiException(kIdentityGone, 401);
  if (opened.id != call.conversationId) throw api::ApiException(QStringLiteral("来电会话已失效"), 403);
  co_await controller->openConversation(opened);
  if (!sameIdentity()) throw api::ApiException(kIdentityGone, 401);
  if (controller->error()) throw api::ApiException(*controller->error(), 409);
  if (controller->pendingSend()) throw api::ApiException(QStringLiteral("请先确认当前消息的发送结果"), 409);
  if (!controller->selectedConversation() || controller->selectedConversation()->id != opened.id)
    throw api::ApiException(QStringLiteral("来电会话未能打开，请重试"), 409);
  controller->setIntelligentQaHistoryVisible(false);
  // The chat comes forward only when that takes no typed input away: a question about it now would
  // stand behind the call page, and its answer would take the call page with the others. With
  // unsaved input the call page goes over the editor, and the call's end asks before the chat
  // replaces it.
  if (m_services.showConversations && !m_context.activity().hasUnsavedInput()) m_services.showConversations();
  m_requests->raise();
  const std::optional<MemberCallResult> result =
      co_await MemberCallScreen::accept(_appNavigator(), m_calls.get(), opened, call, m_services.audioOutputs);
  if (!guard) co_return;
  co_await _returnToChat(opened, result, key);
}

QCoro::Task<> MemberMessagesShell::_returnToChat(MemberConversation conversation, std::optional<MemberCallResult> result,
                                                 MemberIdentityKey key) {
  const async::Guard guard = m_life.guard();
  auto same = [this, &guard, &key] { return guard && m_key && *m_key == key && m_messages; };
  if (!same()) co_return;
  QPointer<MemberMessagesController> controller = m_messages.get();
  co_await controller->openConversation(conversation);
  if (!same() || !controller || controller != m_messages.get() || !controller->selectedConversation() ||
      controller->selectedConversation()->id != conversation.id)
    co_return;
  // The chat page comes forward; until the enterprise home holds the chat, that page is a route.
  if (m_services.showConversations) m_services.showConversations();
  else _returnToFirstRoute();
  controller->setIntelligentQaHistoryVisible(false);
  m_requests->raise();
  co_await controller->refresh();
  if (!same() || !result || !result->message) co_return;
  kit::showSnackBar(_navigationPlace(), *result->message);
}

QCoro::Task<> MemberMessagesShell::startVoiceCall(account::OrganizationMember member) {
  return _startMemberCall(std::move(member), false);
}

QCoro::Task<> MemberMessagesShell::startVideoCall(account::OrganizationMember member) {
  return _startMemberCall(std::move(member), true);
}

QCoro::Task<> MemberMessagesShell::prepareForForcedUpdate() {
  QStringList failures;
  if (m_messages) m_messages->cancelPendingForUpdate();
  QPointer<MemberCallController> calls = m_calls.get();
  if (calls && (calls->starting() || calls->accepting() || calls->ending() || calls->call())) {
    if (!co_await withinLimit(m_context.clock(), calls->end(), kForcedCallLimitMs)) failures << QStringLiteral("结束通话超时");
    else if (calls && calls->message()) failures << *calls->message();
  } else if (calls && calls->incomingCall()) {
    const MemberCall ringing = *calls->incomingCall();
    if (!co_await withinLimit(m_context.clock(), calls->rejectIncoming(ringing), kForcedCallLimitMs)) failures << QStringLiteral("拒绝来电超时");
    else if (calls && calls->actionError()) failures << *calls->actionError();
  }
  if (!failures.isEmpty()) throw std::runtime_error((QStringLiteral("成员消息更新清理：") + failures.join(u'；')).toStdString());
  co_return;
}

}  // namespace veltro::members
