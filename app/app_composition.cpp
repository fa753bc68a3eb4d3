#include "app_composition.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "providers/account/auth_provider.h"
#include "providers/files/upload_provider.h"
#include "screens/account/account_panel.h"
#include "screens/account/account_routes.h"
#include "screens/account/find_account_dialog.h"
#include "screens/account/login_dialog.h"
#include "screens/account/organization_workspace_menu.h"
#include "screens/shell/shell_routes.h"
#include "screens/update/app_update_shell.h"
#include "services/files/download_transfer_service.h"
#include "services/members/member_presence_service.h"
#include "services/work/enterprise_work_service.h"
#include "widgets/shell/shell_log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>

namespace veltro {

namespace {

// ---- screens ----

// The settings page is a page: it is pushed, and the opening completes with that.
QCoro::Task<> openSettings(AppContext *context, QPointer<QWidget> from) {
  update::showSettingsScreen(*context, from);
  co_return;
}

// ---- session binding ----

struct AccountBinding {
  bool ready = false;
  std::optional<QString> contextId;
  std::optional<QString> token;
  std::optional<QString> phone;
};

// Ready: the account state exists, its session is usable and its identity context ready.
AccountBinding bindingOf(const account::AuthProvider *auth) {
  AccountBinding binding;
  if (!auth || !auth->hasUsableSession() || !auth->isIdentityContextReady()) return binding;
  binding.ready = true;
  binding.contextId = auth->currentIdentityContextId();
  binding.token = auth->sessionToken();
  QString phone = auth->userInfo() ? auth->userInfo()->phonenum().trimmed() : QString();
  if (phone.isEmpty() && auth->currentPhone()) phone = auth->currentPhone()->trimmed();
  if (!phone.isEmpty()) binding.phone = phone;
  return binding;
}

// The failure's type, as the log line names it.
QString typeNameOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    const char *mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

// Presence gets the context and token when ready (none otherwise).
void bindPresence(const AccountBinding &binding, members::MemberPresenceService &presence) {
  if (binding.ready) {
    presence.bind(binding.contextId, binding.token);
  } else {
    presence.bind(std::nullopt, std::nullopt);
  }
}

// The transfers get the phone, context and token (none otherwise), not awaited, a failure only logged.
void bindTransfers(const AccountBinding &binding, files::DownloadTransferService &transfers) {
  const QString phone = binding.ready ? binding.phone.value_or(QString()) : QString();
  const QString contextId = binding.ready ? binding.contextId.value_or(QString()) : QString();
  const QString token = binding.ready ? binding.token.value_or(QString()) : QString();
  async::runDetached(transfers.updateSession(phone, contextId, token), [](std::exception_ptr error) {
    qCDebug(lcShell).noquote() << "Transfer session initialization failed: " + typeNameOf(error);
  });
}

// The upload queue follows every notification of the account state, signed in or not.
void feedUploads(const account::AuthProvider &auth, files::UploadProvider &uploads) {
  std::optional<QString> phone;
  if (auth.status() == account::AuthStatus::authenticated && auth.sessionToken()) {
    QString number = auth.userInfo() ? auth.userInfo()->phonenum() : QString();
    if (number.trimmed().isEmpty() && auth.currentPhone()) number = *auth.currentPhone();
    phone = number;
  }
  uploads.updateAuthenticatedSession(auth.apiService(), phone, auth.currentIdentityContextId());
}

}  // namespace

void installScreens(AppContext &context) {
  // The openers are plain lambdas that hand back the screens' coroutines: nothing of a closure is
  // used once the coroutine waits.
  AppContext *app = &context;
  context.registerScreen(account::routes::kSignIn,
                         [app](QPointer<QWidget> from, QVariant) { return account::showLoginDialog(app, from); });
  context.registerScreen(account::routes::kSignInDialog, [app](QPointer<QWidget> from, QVariant arguments) {
    account::SignInDialogRequest request = arguments.value<account::SignInDialogRequest>();
    return account::openLoginDialog(app, from, std::move(request.options), request.barrierDismissible);
  });
  context.registerScreen(account::routes::kRecovery,
                         [app](QPointer<QWidget> from, QVariant) { return account::openFindAccountDialog(app, from); });
  context.registerScreen(account::routes::kAccountPanel,
                         [app](QPointer<QWidget> from, QVariant) { return account::showAccountPanel(app, from); });
  context.registerScreen(account::routes::kOrganizationMenu, [app](QPointer<QWidget> from, QVariant) {
    return account::showOrganizationWorkspaceMenu(app, from);
  });
  context.registerScreen(shell::routes::kSettings,
                         [app](QPointer<QWidget> from, QVariant) { return openSettings(app, std::move(from)); });
  context.registerPlacement(shell::routes::kUpdateHost,
                            [app](QWidget *page) { return update::installAppUpdateHost(*app, page); });
}

SessionBinding::SessionBinding(AppContext &context, QObject *parent)
    : QObject(parent),
      m_auth(&context.auth()),
      m_presence(context.presence()),
      m_transfers(context.transfers()),
      m_uploads(context.uploads()) {
  // Workbench snapshots older than their 7 days are of no use to any account.
  work::EnterpriseWorkService::pruneExpiredSnapshots(QDateTime::currentDateTimeUtc());
  connect(&m_auth->session(), &account::SessionState::changed, this, &SessionBinding::sync);
  sync();
}

SessionBinding::~SessionBinding() {
  // Leaving: presence unbound and the transfer session cleared.
  if (m_presence) bindPresence(AccountBinding{}, *m_presence);
  if (m_transfers) bindTransfers(AccountBinding{}, *m_transfers);
}

void SessionBinding::sync() {
  if (m_auth && m_auth->status() == account::AuthStatus::authenticated) {
    m_hadSession = true;
  } else if (m_hadSession && m_auth && m_auth->status() == account::AuthStatus::unauthenticated) {
    // Signed out: no workbench of that session may show again, and none may pile up.
    m_hadSession = false;
    work::EnterpriseWorkService::removeAllSnapshots();
  }
  if (m_auth && m_uploads) feedUploads(*m_auth, *m_uploads);
  const AccountBinding binding = bindingOf(m_auth);
  if (m_presence) bindPresence(binding, *m_presence);
  if (m_transfers) bindTransfers(binding, *m_transfers);
}

}  // namespace veltro
