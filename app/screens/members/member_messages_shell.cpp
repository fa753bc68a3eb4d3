/*
 * Owns the member messages controller of the current identity and replaces it whenever the user,
 * token or identity context changes. _followIdentity() is the centre: it compares currentKey()
 * with m_key, disposes of the old controller, builds and starts the new one and emits
 * controllerChanged(), which the pages made by conversation() follow. Asynchronous work copies the
 * key it began with and checks it again after waiting, so an answer for one identity does not
 * reach another. The m_life guard covers the other case, the shell itself being destroyed during a
 * wait.
 */
#include "screens/members/member_messages_shell.h"

#include "app_context.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "models/account/organization_member_directory.h"
#include "models/members/member_row_fields.h"
#include "providers/account/auth_provider.h"
#include "screens/members/member_messages_root.h"
#include "services/account/account_api.h"
#include "services/api/api_exception.h"
#include "services/api/api_service.h"
#include "services/members/member_native_proof_signer.h"
#include "widgets/kit/navigator.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

VELTRO_LOG_AREA(lcMemberMessagesShell, "MemberMessages")

namespace veltro::members {

namespace {

// Rethrows the stored exception to find out its type, so `error` must not be null. What comes back
// is a copy cut down to ApiException, enough for reading the error code; other exceptions give
// nullopt.
std::optional<api::ApiException> apiFailureOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    return failure;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

MemberMessagesShell::MemberMessagesShell(AppContext &context, MemberScreenServices services, QWidget *child,
                                         kit::Navigator *navigator, QWidget *parent)
    : QWidget(parent), m_context(context), m_services(std::move(services)), m_navigator(navigator) {
  setObjectName(QStringLiteral("member-messages-shell"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) {
    child->setParent(this);
    layout->addWidget(child);
  }
  m_requests = new MemberConversationRequests(this);
  connect(&m_context.auth(), &account::AuthProvider::changed, this, &MemberMessagesShell::_followIdentity);
  // These callbacks hold a bare `this`, which is why the destructor has to unregister the owner.
  m_context.activity().registerOwner(this, {.busy = [this] { return busy(); },
                                            .reasons = [] { return QStringList{QStringLiteral("memberMessages.send")}; },
                                            .forcePrepare = [this]() -> QCoro::Task<> { return prepareForForcedUpdate(); }});
  _followIdentity();
}

// Unregistering comes first so that the registry cannot call back into a shell that is being taken
// apart. Then the guards expire, and coroutines still waiting stop before they read m_key or
// m_messages.
MemberMessagesShell::~MemberMessagesShell() {
  m_context.activity().unregisterOwner(this);
  m_life.next();
  if (m_messages) m_messages->dispose();
}

// Every state maps to a complete key: without a usable session the user id is 0 and the token
// empty, and a context that is not ready or is blank becomes "personal". Two signed-out states
// therefore compare equal and cause no rebuild.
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
  return m_messages && (m_messages->sending() || m_messages->pendingSend().has_value());
}

void MemberMessagesShell::_followIdentity() {
  const MemberIdentityKey key = currentKey();
  if (m_key && *m_key == key) return;
  // A token change alone still rebuilds the controller, since the service carries the token, but
  // leaves the user on the open page. The first call has no earlier key and so does not count as a
  // change of identity.
  const bool identityChanged = m_key && (m_key->userId != key.userId || m_key->contextId != key.contextId);
  if (m_messages) {
    m_messages->dispose();
    // Deleted later rather than at once, because this can run while code of the old controller is
    // still on the call stack. release() also leaves m_messages null until the new one is in
    // place.
    m_messages.release()->deleteLater();
  }
  // Must be set before start(): _loadDirectory() refuses any key that differs from m_key.
  m_key = key;
  m_nativeBinding.reset();
  m_nativeBindingDone = false;

  // Without a user the service always works on "personal", even when key.contextId names an
  // organization; m_key keeps the real context for later comparisons.
  const QString serviceContext = key.userId < 1 ? QStringLiteral("personal") : key.contextId;
  auto service = std::make_unique<MemberMessageService>(serviceContext, key.token, m_context.memberAttachmentTransfer());
  QPointer<MemberMessagesShell> self(this);
  const MemberIdentityKey captured = key;
  m_messages = std::make_unique<MemberMessagesController>(
      key.userId,
      [self, captured]() -> QCoro::Task<account::OrganizationMemberDirectory> {
        // The controller can outlive the shell's interest in it, so the loader carries its own key
        // copy and a QPointer instead of reading the state of the moment.
        if (!self) throw api::ApiException(QStringLiteral("当前组织已切换"), 403);
        return self->_loadDirectory(captured);
      },
      channelNativeProofSigner(), std::move(service), m_context.clock());
  m_messages->start();
  if (m_messages->hasOrganization()) {
    m_nativeBinding = std::make_shared<bool>(false);
    async::runDetached(lcMemberMessagesShell, _bindNative(m_messages.get()));
  }
  // Emitted after the new controller has been stored and started, because listeners fetch it from
  // m_messages.
  Q_EMIT controllerChanged();
  if (identityChanged) {
    const async::Guard guard = m_life.guard();
    // Waits for the next turn of the event loop, so routes are not popped in the middle of the
    // provider's signal. If the identity changes again before then, the key no longer matches and
    // only the timer of the latest change pops.
    QTimer::singleShot(0, this, [this, guard, key] {
      if (guard && m_key && *m_key == key) _returnToFirstRoute();
    });
  }
}

void MemberMessagesShell::_returnToFirstRoute() {
  if (m_navigator) m_navigator->popUntil(kit::Navigator::isFirstRoute());
}

QCoro::Task<> MemberMessagesShell::_bindNative(QPointer<MemberMessagesController> controller) {
  const async::Guard guard = m_life.guard();
  try {
    if (controller) co_await controller->ensureNativeBinding();
  } catch (...) {
    // A later read-once action binds again.
  }
  // Also reached after a failed binding: the flag says that the attempt has ended, not that it
  // succeeded. An attempt for a controller since replaced leaves the flag alone.
  if (guard && controller == m_messages.get()) m_nativeBindingDone = true;
}

QCoro::Task<account::OrganizationMemberDirectory> MemberMessagesShell::_loadDirectory(MemberIdentityKey key) {
  const async::Guard guard = m_life.guard();
  const std::optional<account::OrganizationWorkspace> workspace = m_context.auth().currentOrganizationWorkspace();
  // Checked before the request because the workspace comes from the provider as it is now, while
  // the key dates from when the controller was made. Without the comparison, an old key's token
  // could be paired with a new organization's id.
  if (!guard || !m_key || !(*m_key == key) || !workspace || workspace->isPersonal())
    throw api::ApiException(QStringLiteral("当前组织已切换"), 403);
  net::RequestScope scope;
  account::AccountApi api(m_context.apiClient(key.token), scope);
  const Json reply = co_await api.listOrganizationMembers(workspace->id());
  // The guard is tested first, as m_key may only be read while the shell exists. A directory that
  // arrives after a switch is thrown away.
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
  // A switch during the request is reported as 401 here, whereas _loadDirectory() uses 403.
  if (!guard || !m_key || !(*m_key == key)) throw api::ApiException(QStringLiteral("登录或组织已切换"), 401);
  co_return account::OrganizationMemberDirectory::fromJson(reply);
}

// Asks the provider directly instead of m_key, so a change counts even before _followIdentity()
// has handled it. User, token and context must all match.
bool MemberMessagesShell::isCurrentIdentity(const MemberIdentityKey &key) const {
  const account::AuthProvider &auth = m_context.auth();
  return auth.hasUsableSession() && auth.isIdentityContextReady() && auth.userInfo() &&
         auth.userInfo()->userId() == key.userId && auth.sessionToken().value_or(QString()) == key.token &&
         auth.currentIdentityContextId().value_or(QString()).trimmed() == key.contextId;
}

// Fetches the text of a read-once message for the identity that opened it. A 409 from the server
// becomes alreadyRead, and 401, 403 or 410 become denied; anything else, such as a 500, goes on to
// the caller unchanged.
QCoro::Task<QString> MemberMessagesShell::fetchReadOnce(MemberIdentityKey key, qint64 conversationId, qint64 messageId) {
  const async::Guard guard = m_life.guard();
  if (!guard || !m_key || !(*m_key == key) || !m_messages) throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::denied);
  QPointer<MemberMessagesController> controller = m_messages.get();
  try {
    co_await controller->ensureNativeBinding();
    // Binding can take time, so the identity and controller are checked again before the read is
    // sent in their name.
    if (!guard || !m_key || !(*m_key == key) || !controller || controller != m_messages.get())
      throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::denied);
    const MemberReadOnceResult result = co_await controller->service()->readOnce(conversationId, messageId);
    if (!guard || !m_key || !(*m_key == key)) throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::denied);
    co_return result.text;
  } catch (const MemberReadOnceFailure &) {
    // Keeps the denials thrown above from falling into the general handler below.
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
  // Holds only the key and the two ids, and goes through the shell when it is called. If the shell
  // is gone by then, the reader gets a denial.
  request.fetch = [self, key, conversationId, messageId]() -> QCoro::Task<QString> {
    if (!self) throw MemberReadOnceFailure(MemberReadOnceFailure::Kind::denied);
    return self->fetchReadOnce(key, conversationId, messageId);
  };
  request.isCurrentIdentity = [self, key] { return self && self->isCurrentIdentity(key); };
  co_await m_services.openReadOnce(from, std::move(request));
}

MemberMessagesScreenInputs MemberMessagesShell::screenInputs() {
  MemberMessagesScreenInputs inputs;
  // A snapshot: after an identity change this pointer is outdated, and conversation() passes the
  // new controller to its page on controllerChanged().
  inputs.controller = m_messages.get();
  inputs.services = m_services;
  inputs.hasFileService = m_messages && m_messages->hasOrganization() && bool(m_services.uploadLocal);
  inputs.activity = &m_context.activity();
  inputs.clock = &m_context.clock();
  QPointer<MemberMessagesShell> self(this);
  inputs.onOpenReadOnce = [self](QPointer<QWidget> from, MemberConversation conversation,
                                 MemberMessage message) -> QCoro::Task<> {
    // The shell is gone, so the caller gets a task that is already finished and can await it as
    // usual.
    if (!self) return []() -> QCoro::Task<> { co_return; }();
    return self->_openReadOnce(from, conversation, message);
  };
  const MemberScreenServices services = m_services;
  inputs.onOpenAttachment = [self, services](QPointer<QWidget> from, MemberConversation conversation, MemberMessage message,
                                             MemberMessageAttachment attachment) -> QCoro::Task<> {
    // Looked up at the moment of opening, so the preview gets the controller in use then, or null
    // once the shell is gone. The services were copied and do not depend on the shell.
    QPointer<MemberMessagesController> controller = (self && self->m_messages) ? self->m_messages.get() : nullptr;
    return previewMemberAttachment(from, attachment, conversation, message, controller, services);
  };
  // Calls are offered once the call controller is part of the shell.
  return inputs;
}

MemberMessagesRoot *MemberMessagesShell::conversation(QWidget *dialogueArea, QWidget *parent) {
  auto *root = new MemberMessagesRoot(screenInputs(), QString::number(m_key ? m_key->userId : 0), dialogueArea, parent);
  // A new identity gets a new controller: the page follows it with its drafts dropped.
  QPointer<MemberMessagesRoot> guarded(root);
  // With `root` as the connection's context, the link ends when the page is destroyed.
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
  // The user may have picked another conversation during the wait. The message area is raised only
  // if the selected one belongs to the requested member.
  if (!controller->selectedConversation() || !userId || controller->selectedConversation()->peerUserId != *userId) co_return;
  controller->setIntelligentQaHistoryVisible(false);
  m_requests->raise();
}

QCoro::Task<> MemberMessagesShell::_startMemberCall(account::OrganizationMember member, bool) {
  // The call controller arrives with the member calls; a member row is still checked here.
  if (member.isCurrentUser() || !member.isActive()) co_return;
  co_return;
}

QCoro::Task<> MemberMessagesShell::startVoiceCall(account::OrganizationMember member) {
  return _startMemberCall(std::move(member), false);
}

QCoro::Task<> MemberMessagesShell::startVideoCall(account::OrganizationMember member) {
  return _startMemberCall(std::move(member), true);
}

// Called through the forcePrepare callback registered in the constructor. It acts on the
// controller in place at that moment, and without one it finishes at once.
QCoro::Task<> MemberMessagesShell::prepareForForcedUpdate() {
  QStringList failures;
  if (m_messages) m_messages->cancelPendingForUpdate();
  if (!failures.isEmpty()) throw std::runtime_error((QStringLiteral("成员消息更新清理：") + failures.join(u'；')).toStdString());
  co_return;
}

}  // namespace veltro::members
