#pragma once
// Binds member presence and the download transfers to the signed-in account once the session is
// usable and the identity context ready, and unbinds them otherwise.

#include <QString>

#include <optional>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::files {
class DownloadTransferService;
}
namespace veltro::members {
class MemberPresenceService;
}

namespace veltro::shell {


struct AccountBinding {
  bool ready = false;
  std::optional<QString> contextId;
  std::optional<QString> token;
  std::optional<QString> phone;

  // Ready: the account state exists, its session is usable and its identity context ready.
  [[nodiscard]] static AccountBinding of(const account::AuthProvider *auth);
  // None of it (signed out, or the root view went away).
  [[nodiscard]] static AccountBinding none() { return {}; }
};

// Presence gets the context and token when ready (none otherwise); the transfers get the phone,
// context and token (none otherwise), not awaited, a failure only logged.
void syncPresenceBinding(const AccountBinding &binding, members::MemberPresenceService &presence,
                         files::DownloadTransferService &transfers);

}  // namespace veltro::shell
