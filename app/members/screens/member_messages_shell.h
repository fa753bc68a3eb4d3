#pragma once
// The application-wide host of member messaging, placed around the window frame for the life of the
// root view. For every signed-in (identity context, session token, user id) it owns one messages
// controller with its service, replacing both when the identity changes; it binds this client for
// read-once messages, declares itself busy while a message is sent or unconfirmed, cleans up before
// a forced update, and offers what pages reach member messaging through: the controller, the
// conversation-request counter, the messages view for a place, opening a member's conversation.
// It also owns the identity's call controller and wraps the page area in the call host, so that
// an incoming call reaches the user on any page.
// The composition root makes it (a named placement of the shell area) and hands it to the pages
// that need it; nothing looks it up from the widget tree.
//
// Event-loop contract: the flows that wait (accepting, opening, reading once) remember the key they
// began under and stop when the shell is gone or the key changed.

#include "members/controllers/member_call_controller.h"
#include "members/controllers/member_messages_controller.h"
#include "foundation/async/guard.h"
#include "account/models/organization_member.h"
#include "members/screens/member_messages_screen.h"
#include "members/screens/member_screen_services.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class Navigator;
}

namespace veltro::members {

class MemberMessagesRoot;
class MemberCallHost;

// Raised by 1 whenever the member chat should come forward.
class MemberConversationRequests : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  [[nodiscard]] int value() const { return m_value; }
  void raise() {
    ++m_value;
    Q_EMIT raised(m_value);
  }
 Q_SIGNALS:
  void raised(int value);

 private:
  int m_value = 0;
};

struct MemberIdentityKey {
  QString contextId;
  QString token;
  qint64 userId = 0;
  friend bool operator==(const MemberIdentityKey &, const MemberIdentityKey &) = default;
};

class MemberMessagesShell : public QWidget {
  Q_OBJECT
 public:
  // The shell takes the child (the window frame).
  MemberMessagesShell(AppContext &context, MemberScreenServices services, QWidget *child, kit::Navigator *navigator,
                      QWidget *parent = nullptr);
  ~MemberMessagesShell() override;

  [[nodiscard]] MemberMessagesController *controller() const { return m_messages.get(); }
  [[nodiscard]] MemberCallController *callController() const { return m_calls.get(); }
  [[nodiscard]] MemberCallHost *callHost() const { return m_host; }
  [[nodiscard]] MemberConversationRequests *conversationRequests() const { return m_requests; }
  [[nodiscard]] const std::optional<MemberIdentityKey> &identityKey() const { return m_key; }
  [[nodiscard]] bool nativeBindingStarted() const { return m_nativeBinding != nullptr; }
  [[nodiscard]] bool busy() const;

  // The member messages view for a page, holding `dialogueArea` beside the member chat (it takes it).
  [[nodiscard]] MemberMessagesRoot *conversation(QWidget *dialogueArea, QWidget *parent = nullptr);
  // Opens the conversation with a member and asks for the conversation view.
  QCoro::Task<> openMember(account::OrganizationMember member);
  // A call with an active colleague, from their chat; nothing while another call is under way.
  QCoro::Task<> startVoiceCall(account::OrganizationMember member);
  QCoro::Task<> startVideoCall(account::OrganizationMember member);
  // A call in the open conversation (the chat's call actions).
  QCoro::Task<> startCall(MemberConversation conversation, MemberCallKind kind);
  // The call host's accept: opens the caller's chat, then the call page until it closes. Fails with
  // the reason the chat could not be opened.
  QCoro::Task<> acceptCall(MemberCall call);

  // The read-once fetch as the reader gets it (public for its tests).
  QCoro::Task<QString> fetchReadOnce(MemberIdentityKey key, qint64 conversationId, qint64 messageId);
  [[nodiscard]] bool isCurrentIdentity(const MemberIdentityKey &key) const;

  // The cleanup before a forced update; throws "成员消息更新清理：..." when something failed.
  QCoro::Task<> prepareForForcedUpdate();

  // Which identity the account state stands for now.
  [[nodiscard]] MemberIdentityKey currentKey() const;

 Q_SIGNALS:
  void controllerChanged();

 private:
  void _followIdentity();
  QCoro::Task<> _bindNative(QPointer<MemberMessagesController> controller);
  QCoro::Task<account::OrganizationMemberDirectory> _loadDirectory(MemberIdentityKey key);
  QCoro::Task<account::OrganizationMemberDirectory> _loadMembers(MemberIdentityKey key);
  QCoro::Task<> _openReadOnce(QPointer<QWidget> from, MemberConversation conversation, MemberMessage message);
  QCoro::Task<> _startMemberCall(account::OrganizationMember member, bool video);
  void _returnToFirstRoute();
  void _makeCallController(const MemberIdentityKey &key);
  // Closes the pages above the home when the settled identity becomes another one or ends; true
  // when it did.
  bool _followSettledIdentity();
  void _returnToFirstRouteAfterFrame(const MemberIdentityKey &key);
  QCoro::Task<> _returnToChat(MemberConversation conversation, std::optional<MemberCallResult> result,
                              MemberIdentityKey key);
  [[nodiscard]] QWidget *_navigationPlace() const;
  [[nodiscard]] kit::Navigator *_appNavigator() const;
  [[nodiscard]] MemberMessagesScreenInputs screenInputs();

  AppContext &m_context;
  MemberScreenServices m_services;
  QPointer<kit::Navigator> m_navigator;
  std::unique_ptr<MemberMessagesController> m_messages;
  std::unique_ptr<MemberCallController> m_calls;
  MemberCallHost *m_host = nullptr;
  MemberConversationRequests *m_requests = nullptr;
  std::optional<MemberIdentityKey> m_key;
  // The user and identity context once settled (identity ready, workspace list loaded): the pages
  // above the home belong to it.
  std::optional<std::pair<qint64, QString>> m_settledIdentity;
  std::shared_ptr<bool> m_nativeBinding;  // set while the start-up binding is out or done
  bool m_nativeBindingDone = false;

  async::Generation m_life;  // last
};

}  // namespace veltro::members
