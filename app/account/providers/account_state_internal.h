#pragma once
// Shared fragments of the account state's parts: the log area, the preference keys, the local failure
// record and the classification of caught failures (handlers cannot co_await, so failures are
// caught as an exception_ptr and handled after the catch block).

#include "foundation/log/logging.h"
#include "api/api_exception.h"

#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

VELTRO_DECLARE_LOG_AREA(lcAuthProvider)

namespace veltro::async {
class Clock;
}
namespace veltro::store {
class Preferences;
}

namespace veltro::account::auth_internal {

inline constexpr char kUserInfoKey[] = "user_info";
inline constexpr char kUserPhoneKey[] = "user_phonenum";
inline constexpr char kSessionTokenKey[] = "session_token";
inline constexpr char kUserPasswordKey[] = "user_password";
inline constexpr char kAccountSwitchFailureKey[] = "account_switch_last_failure";
inline constexpr char kOrganizationFailureKey[] = "organization_workspace_last_failure";
inline constexpr char kOrganizationChoicePrefix[] = "organization_workspace_selection_v2_";
inline constexpr char kLegacyOrganizationChoicePrefix[] = "organization_choice_completed_v1_";

[[nodiscard]] store::Preferences &prefs();
[[nodiscard]] inline QString key(const char *name) { return QString::fromLatin1(name); }

// Replaces `field` by `value`; true when that changed it (the caller marks its part changed).
template <class T, class U>
bool assign(T &field, U &&value) {
  T next(std::forward<U>(value));
  if (field == next) return false;
  field = std::move(next);
  return true;
}

// A reply that does not have the shape the account state needs ("FormatException" in the records).
class FormatFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Failure {
  enum class Kind { auth, api, other };
  Kind kind = Kind::other;
  // A copy of the API failure (sliced to ApiException; `typeName` keeps the real type).
  std::shared_ptr<api::ApiException> api;
  QString typeName;
  QString text;
  // The code of a platform failure (credential store, native channel); empty for the others.
  QString platformCode;
  std::exception_ptr error;

  [[nodiscard]] bool isApi() const { return kind != Kind::other; }
};

[[nodiscard]] Failure classify(const std::exception_ptr &error);

// The diagnostic line "AuthProvider: <operation> failed; errorCode=...; ...; message=...".
void logApiException(const QString &operation, const api::ApiException &exception);
// The diagnostic id without white space, cut to 64 characters; none when absent or blank.
[[nodiscard]] std::optional<QString> shortDiagnosticId(const std::optional<QString> &diagnosticId);

// Writes the local failure record {"at", "stage", "type", "code", "stack"} under `key`.
void recordLocalFailure(async::Clock &clock, const QString &key, const QString &stage,
                        const std::exception_ptr &error);

}  // namespace veltro::account::auth_internal
