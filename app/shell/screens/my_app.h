#pragma once
// The root view: the window with its title, theme and root navigator (routes from
// generateAppRoute, starting at "/"), every page inside the desktop window frame and the member
// messages shell, the veil while the application closes for an update, and the foreground refresh
// of the user's information. It works with what the context holds (account state, activity
// registry, window chrome, clock, theme) and hands the context its root navigator.

#include "kit/navigator.h"
#include "shell/widgets/app_update_closing_overlay.h"

#include <QPointer>
#include <qcoro/qcorotask.h>
#include <QWidget>

#include <memory>

namespace veltro {
class ActivityRegistry;
class AppContext;
}

namespace veltro::shell {

class AppUpdateClosingOverlay;
class DesktopWindowFrame;
class DesktopWindowRouteObserver;
class ForegroundRefresh;
class SessionReturn;

class MyApp : public QWidget {
  Q_OBJECT

 public:
  // The context must hold the window chrome.
  explicit MyApp(AppContext &context, QWidget *parent = nullptr);
  ~MyApp() override;

  [[nodiscard]] kit::Navigator *navigator() const { return m_navigator; }
  [[nodiscard]] DesktopWindowFrame *frame() const { return m_frame; }
  [[nodiscard]] ForegroundRefresh &foregroundRefresh() const { return *m_refresh; }
  [[nodiscard]] QWidget *closingOverlay() const;
  [[nodiscard]] QWidget *shellWidget() const { return m_shell; }
  [[nodiscard]] SessionReturn *sessionReturn() const { return m_sessionReturn; }

  // The lifecycle changed to resumed (other states do nothing).
  void onResumed();

  // The session manager's end of session (log-off, shut-down): every editor keeps its local copy,
  // and with unsaved input the end is refused (when the manager lets us) and the window comes up.
  struct SessionEndAnswer {
    bool cancel = false;
    bool raise = false;
  };
  [[nodiscard]] static SessionEndAnswer answerSessionEnd(ActivityRegistry &activity, bool interactionAllowed);

 protected:
  // Alt+F4, the taskbar and the window system's close ask as the title bar's close does.
  void closeEvent(QCloseEvent *event) override;

 private:
  void applyTheme();
  void setClosingForUpdate(bool closing);
  void placeMembersShell();
  QCoro::Task<> askThenClose();

  AppContext &m_context;
  QPointer<kit::Navigator> m_navigator;
  std::unique_ptr<DesktopWindowRouteObserver> m_windowRoutes;
  DesktopWindowFrame *m_frame = nullptr;
  QWidget *m_shell = nullptr;
  QPointer<AppUpdateClosingOverlay> m_overlay;
  std::unique_ptr<ForegroundRefresh> m_refresh;
  bool m_closeAsking = false;
  bool m_membersShellPlaced = false;
  SessionReturn *m_sessionReturn = nullptr;
};

}  // namespace veltro::shell
