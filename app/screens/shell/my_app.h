#pragma once
// The root view: the window with its title, theme and root navigator (routes from
// generateAppRoute, starting at "/"), every page inside the desktop window frame and the member
// messages shell, the veil while the application closes for an update, the foreground refresh of
// the user's information and the binding of presence and transfers to the signed-in account.

#include "widgets/kit/navigator.h"
#include "widgets/shell/app_update_closing_overlay.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::files {
class DownloadTransferService;
}
namespace veltro::members {
class MemberPresenceService;
}

namespace veltro {
class ActivityRegistry;
}
namespace veltro::async {
class Clock;
}

namespace veltro::shell {

class AppStateTree;
class AppUpdateClosingOverlay;
class DesktopWindowChrome;
class DesktopWindowFrame;
class DesktopWindowRouteObserver;
class ForegroundRefresh;


class MyApp : public QWidget {
  Q_OBJECT

 public:
  // What the root view works with; the application's singletons unless given (tests).
  struct Services {
    ActivityRegistry *activity = nullptr;
    DesktopWindowChrome *chrome = nullptr;
    members::MemberPresenceService *presence = nullptr;
    files::DownloadTransferService *transfers = nullptr;
    async::Clock *clock = nullptr;
  };

  explicit MyApp(AppStateTree &tree, QWidget *parent = nullptr);
  MyApp(AppStateTree &tree, Services services, QWidget *parent = nullptr);
  ~MyApp() override;

  [[nodiscard]] kit::Navigator *navigator() const { return m_navigator; }
  [[nodiscard]] DesktopWindowFrame *frame() const { return m_frame; }
  [[nodiscard]] ForegroundRefresh &foregroundRefresh() const { return *m_refresh; }
  [[nodiscard]] QWidget *closingOverlay() const;
  [[nodiscard]] QWidget *shellWidget() const { return m_shell; }

  // The lifecycle changed to resumed (other states do nothing).
  void onResumed();

 private:
  void applyTheme();
  void listenTo(account::AuthProvider *auth);
  void syncPresenceBinding();
  void setClosingForUpdate(bool closing);

  AppStateTree &m_tree;
  Services m_services;
  QPointer<kit::Navigator> m_navigator;
  std::unique_ptr<DesktopWindowRouteObserver> m_windowRoutes;
  DesktopWindowFrame *m_frame = nullptr;
  QWidget *m_shell = nullptr;
  QPointer<AppUpdateClosingOverlay> m_overlay;
  std::unique_ptr<ForegroundRefresh> m_refresh;
  QPointer<account::AuthProvider> m_listened;
};

}  // namespace veltro::shell
