/*
 * Takes a snapshot of the account state and passes it to member presence and the transfer service.
 * AccountBinding::of decides whether the account is ready and collects the values;
 * syncPresenceBinding binds or clears both services from that snapshot alone, so it has to run
 * again whenever the session changes.
 */
#include "screens/shell/session_binding.h"

#include "foundation/async/guarded.h"
#include "providers/account/auth_provider.h"
#include "services/files/download_transfer_service.h"
#include "services/members/member_presence_service.h"
#include "widgets/shell/shell_log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace veltro::shell {

namespace {

// The failure's type, as the log line names it.
QString typeNameOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    const char *mangled = typeid(e).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter; on failure
    // the raw type name is logged.
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

}  // namespace

AccountBinding AccountBinding::of(const account::AuthProvider *auth) {
  AccountBinding binding;
  if (!auth || !auth->hasUsableSession() || !auth->isIdentityContextReady()) return binding;
  binding.ready = true;
  binding.contextId = auth->currentIdentityContextId();
  binding.token = auth->sessionToken();
  QString phone = auth->userInfo() ? auth->userInfo()->phonenum().trimmed() : QString();
  // The profile's number comes first, and one of blanks only counts as missing. If both sources
  // are blank, phone stays nullopt.
  if (phone.isEmpty() && auth->currentPhone()) phone = auth->currentPhone()->trimmed();
  if (!phone.isEmpty()) binding.phone = phone;
  return binding;
}

void syncPresenceBinding(const AccountBinding &binding, members::MemberPresenceService &presence,
                         files::DownloadTransferService &transfers) {
  if (binding.ready) {
    presence.bind(binding.contextId, binding.token);
  } else {
    presence.bind(std::nullopt, std::nullopt);
  }
  // The transfer service takes plain strings, so an absent value and a binding that is not ready
  // both arrive as empty ones.
  const QString phone = binding.ready ? binding.phone.value_or(QString()) : QString();
  const QString contextId = binding.ready ? binding.contextId.value_or(QString()) : QString();
  const QString token = binding.ready ? binding.token.value_or(QString()) : QString();
  async::runDetached(transfers.updateSession(phone, contextId, token), [](std::exception_ptr error) {
    qCDebug(lcShell).noquote() << "Transfer session initialization failed: " + typeNameOf(error);
  });
}

}  // namespace veltro::shell
