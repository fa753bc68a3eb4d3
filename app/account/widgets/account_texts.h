#pragma once
// The user-text rules of the account views: which server texts may be shown as they are.

#include <QString>
#include <optional>

namespace veltro::api {
class ApiException;
}

namespace veltro::account {
}

namespace veltro::account {

// The sign-in and recovery dialogs refuse a password of blanks only (passwords are sent as typed).
inline constexpr char16_t kBlankPasswordText[] = u"密码不能全为空格";

// Organization texts: true when the lower-cased text names an access list, context, identity,
// permission, readiness check, migration, exception, trace, SQL state, diagnostic, address or an
// internal role.
[[nodiscard]] bool containsInternalOrganizationDetail(const QString &text);
// The trimmed text when it is not empty and names nothing internal; otherwise the fallback.
[[nodiscard]] QString organizationErrorForUser(const std::optional<QString> &text, const QString &fallback);
// The notice to show for the account state's organization notice, or none. "已进入个人空间" is
// said only where the user is in the personal space: a view that never enters it
// (`personalSpaceEntered` false, an organization-only gate) asks to choose or join instead.
[[nodiscard]] std::optional<QString> organizationNoticeForUser(const std::optional<QString> &text,
                                                               bool personalSpaceEntered = true);

// The account dialogs' rule for an API failure: the business read-only text when the write window
// closed; the server's trimmed message only for codes 400-499 other than 408 when it is not
// technical; the fallback otherwise.
[[nodiscard]] QString apiFailureText(const api::ApiException &error, const QString &fallback);
[[nodiscard]] bool isTechnicalFailureMessage(const api::ApiException &error);

}  // namespace veltro::account
