#pragma once
// What the composition root registers for the app shell, under the shell's names
// (shell/screens/shell_routes.h), to bring in the self-update and the settings page:
//
//   // placed where the product home shows the signed-in page, once the identity context is ready,
//   // the organization workspaces are loaded and no organization operation blocks:
//   QWidget *page = installAppUpdateHost(context, enterpriseHome);
//   // opened from the account drawer's "设置" row (or any settings entry):
//   showSettingsScreen(context, from);

class QWidget;

namespace veltro {
class AppContext;
}

namespace veltro::update {

// Wraps `productPage` in the update host (ProductUpdateHost) and returns the host, which takes
// ownership of the page. When the host first appears it registers the one update check with
// AppUpdateStatus (the settings page's "检查更新" runs it) and follows the application's
// lifecycle; after its first frame it checks, then every 900 s while in the foreground and on every
// return to the foreground. The status line "查看更新" appears at its bottom while an update notice
// exists. Destroying the host unregisters the check, cancels a running download and clears the
// notice. The host works with the context's activity registry and window chrome.
[[nodiscard]] QWidget *installAppUpdateHost(AppContext &context, QWidget *productPage, QWidget *parent = nullptr);

// Pushes the settings page "应用偏好" on the navigator of `from` (the context's root navigator when
// `from` is in none), with the context's activity registry and theme. False when there is no
// navigator.
bool showSettingsScreen(AppContext &context, QWidget *from);

}  // namespace veltro::update
