#pragma once
// The application's context: what the screens and widgets work with, made once by the composition
// root (app_entry.cpp) and handed down explicitly through constructors, never looked up from a
// widget or a singleton. It holds the account state, the activity registry, the clock, the root
// navigator, the window chrome client, the download transfers, member presence, the upload queue,
// the theme state, a way to make API clients and the enterprise set-up of the product gate.
//
// Areas reach each other's screens through it by name: the composition root registers what opens
// a screen (a pop-up over a page, or a page pushed on a navigator) and what one area places around
// another's page, and a screen opens another with openScreen(name, from). Names are declared by
// the area that opens them (account/screens/account_routes.h, shell/screens/shell_routes.h).
//
// The context outlives every view it is handed to: the entry point destroys the window first.
// This header only forward-declares area types, so including it gives no area another one.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace veltro {
class ActivityRegistry;
}
namespace veltro::async {
class Clock;
}
namespace veltro::api {
class ApiService;
}
namespace veltro::account {
class AuthProvider;
class EnterpriseWorkspaceSetup;
}  // namespace veltro::account
namespace veltro::files {
class DownloadTransferService;
class UploadProvider;
}  // namespace veltro::files
namespace veltro::members {
class MemberPresenceService;
struct MemberAttachmentTransfer;
}  // namespace veltro::members
namespace veltro::kit {
class Navigator;
}
namespace veltro::update {
class AppUpdateStatus;
}
namespace veltro::shell {
class AppThemeProvider;
class DesktopWindowChrome;
class SessionReturn;
}  // namespace veltro::shell

namespace veltro {

// A control that opens a registered screen carries the screen's name in this property, so that the
// census of reachable screens opens it as a user would.
inline constexpr char kOpensScreenProperty[] = "veltro.opensScreen";

class AppContext {
 public:
  // A new client of the service API holding `token` (none for calls made before signing in).
  using ApiClientFactory = std::function<api::ApiService(const std::optional<QString> &token)>;
  // The enterprise product gate's set-up for one session token.
  using EnterpriseSetupFactory =
      std::function<std::unique_ptr<account::EnterpriseWorkspaceSetup>(const QString &token)>;
  // Opens a screen from `from` with the route's arguments. The task completes when a pop-up closed
  // again, or once a page was pushed. It resumes from the event loop, possibly after `from` is gone.
  using ScreenOpener = std::function<QCoro::Task<>(QPointer<QWidget> from, QVariant arguments)>;
  // Places `page` inside what another area puts around it and answers the outer widget, which owns
  // the page.
  using Placement = std::function<QWidget *(QWidget *page)>;
  // Makes a page to embed inside another area's page, with the route's arguments.
  using PageFactory = std::function<QWidget *(QWidget *parent, QVariant arguments)>;

  struct Dependencies {
    account::AuthProvider *auth = nullptr;    // required
    ActivityRegistry *activity = nullptr;     // required
    async::Clock *clock = nullptr;            // null: the system clock
    // The root view needs the chrome; views that work without the window (and their tests) do not.
    shell::DesktopWindowChrome *chrome = nullptr;
    files::DownloadTransferService *transfers = nullptr;
    members::MemberPresenceService *presence = nullptr;
    files::UploadProvider *uploads = nullptr;
    update::AppUpdateStatus *updateStatus = nullptr;  // the update area's status and check
    ApiClientFactory apiClients;              // null: clients of the configured service address
    EnterpriseSetupFactory enterpriseSetup;   // null: the members area's configuration client
  };

  explicit AppContext(Dependencies dependencies);
  ~AppContext();
  AppContext(const AppContext &) = delete;
  AppContext &operator=(const AppContext &) = delete;

  [[nodiscard]] account::AuthProvider &auth() const;
  [[nodiscard]] ActivityRegistry &activity() const;
  [[nodiscard]] async::Clock &clock() const;
  [[nodiscard]] shell::DesktopWindowChrome *chrome() const;
  [[nodiscard]] files::DownloadTransferService *transfers() const;
  [[nodiscard]] members::MemberPresenceService *presence() const;
  [[nodiscard]] files::UploadProvider *uploads() const;
  // What a member message service is made with, so that chat attachments go through the transfers.
  [[nodiscard]] members::MemberAttachmentTransfer memberAttachmentTransfer() const;
  [[nodiscard]] update::AppUpdateStatus *updateStatus() const;
  [[nodiscard]] shell::AppThemeProvider &theme() const;

  // The root navigator, once the root view made it (null before and after).
  [[nodiscard]] kit::Navigator *navigator() const;
  void setNavigator(kit::Navigator *navigator);
  // The way back after an ended sign-in (the root view's; null without one): pages keep their place
  // with it, and the pages openScreen pushes on the root navigator are noted to open again.
  [[nodiscard]] shell::SessionReturn *sessionReturn() const;
  void setSessionReturn(shell::SessionReturn *sessionReturn);

  [[nodiscard]] api::ApiService apiClient(const std::optional<QString> &token) const;
  [[nodiscard]] std::unique_ptr<account::EnterpriseWorkspaceSetup> enterpriseSetup(const QString &token) const;

  // Registering a name again replaces what it opens.
  void registerScreen(const QString &name, ScreenOpener opener);
  [[nodiscard]] bool hasScreen(const QString &name) const;
  // The registered names, sorted (the census of reachable screens walks them).
  [[nodiscard]] QStringList screenNames() const;
  // Opens the screen registered under `name`; an unknown name opens nothing (and says so in the log).
  QCoro::Task<> openScreen(const QString &name, QWidget *from, const QVariant &arguments = {}) const;

  void registerPlacement(const QString &name, Placement placement);
  // `page` inside the placement registered under `name`, or `page` itself when there is none.
  [[nodiscard]] QWidget *place(const QString &name, QWidget *page) const;

  // Pages another area embeds by name (registering again replaces the factory).
  void registerPage(const QString &name, PageFactory factory);
  // A new page registered under `name`, or null when none is.
  [[nodiscard]] QWidget *createPage(const QString &name, QWidget *parent, const QVariant &arguments = {}) const;
  [[nodiscard]] QStringList pageNames() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace veltro
