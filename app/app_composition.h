#pragma once
// The wiring of the composition root, apart from the entry point so that tests wire their context
// the same way: the screens the areas open by name and what one area places around another's page,
// and the binding of the session-scoped services to the account state.

#include <QObject>
#include <QPointer>

#include <memory>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::chat {
class AiChatScreenState;
}
namespace veltro::files {
class DownloadTransferService;
class UploadProvider;
}  // namespace veltro::files
namespace veltro::members {
class MemberPresenceService;
}

namespace veltro::work {
struct EnterpriseWorkNeighbours;
}

namespace veltro {

class ActivityRegistry;
class AppContext;

// What the enterprise work services of the program are given of the later areas: the result-delivery
// client for HTML sharing, the operation report repository and the smart-device history.
[[nodiscard]] work::EnterpriseWorkNeighbours enterpriseWorkNeighbours();

// Registers with the context, under the names the opening areas declare: the account dialogs
// (sign-in entry and dialog, recovery, account panel, organization menu), the settings page and the
// update host around the signed-in home.
void installScreens(AppContext &context);

// The conversation engine of one chat screen, hooked to the context for its whole life: its account
// follows the account state (sign-in, sign-out, token, user, identity context and workspace; an
// identity context still being switched to reaches it once the service confirmed it), a question
// asked while signed out opens the sign-in screen over the root navigator's page, its
// attachments live in the context's upload queue, it follows the application lifecycle and the
// registry's closing-for-update flag, and it is an owner of the context's activity registry: busy
// with "chat.voice" while voice works (which also holds back an identity change), and wound down by
// the forced close of an update. The context outlives it, as it outlives every view.
[[nodiscard]] std::unique_ptr<chat::AiChatScreenState> makeAiChatScreenState(AppContext &context);

// Keeps the context's session-scoped services on its account state, from its construction and on
// every change of the state: member presence and the download transfers once the session is usable
// and the identity context ready (unbound otherwise), and the upload queue with a client for the
// current token, the phone and the identity context. Destroying it unbinds presence and clears the
// transfer session. Services the context does not hold are left alone. Expired workbench snapshots
// are removed when it is made, and every workbench snapshot when the account signs out.
class SessionBinding : public QObject {
  Q_OBJECT

 public:
  explicit SessionBinding(AppContext &context, QObject *parent = nullptr);
  ~SessionBinding() override;

 private:
  void sync();

  QPointer<account::AuthProvider> m_auth;
  QPointer<members::MemberPresenceService> m_presence;
  QPointer<files::DownloadTransferService> m_transfers;
  QPointer<files::UploadProvider> m_uploads;
  ActivityRegistry *m_activity = nullptr;
  bool m_hadSession = false;
};

}  // namespace veltro
