#pragma once
// The whole program in a test's process, as runApplication builds it, against the development
// service started as a program of its own; and the list of the screens a user can reach in it (the
// home's destinations, the route table, the screens the composition root registers) with the ways
// to open each. The census of screens and the soak walk both go through these.

#include <QPointer>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QAbstractButton;
class QWidget;

namespace veltro {
class AppContext;
class ActivityRegistry;
class SessionBinding;
namespace account {
class AuthProvider;
}
namespace files {
class DownloadTransferService;
class UploadProvider;
}  // namespace files
namespace members {
class MemberPresenceService;
}
namespace platform {
class MethodChannel;
}
namespace shell {
class DesktopWindowChrome;
class MyApp;
}  // namespace shell
namespace workspace {
class EnterpriseHomeScreen;
}
}  // namespace veltro

namespace veltro::test {

// The development service as a program (veltro_dev_service beside the test), with a data folder of
// its own: the demo data as shipped, whatever earlier runs changed. A restart comes back on the
// same port with the same data, as the service does after a crash.
class DevServiceProcess {
 public:
  DevServiceProcess();
  ~DevServiceProcess();
  DevServiceProcess(const DevServiceProcess &) = delete;
  DevServiceProcess &operator=(const DevServiceProcess &) = delete;

  // Starts it (a free port the first time, the same one after); false with `error` when it did not.
  bool start(QString *error = nullptr);
  void stop();
  bool restart(QString *error = nullptr);
  [[nodiscard]] bool isRunning() const { return m_process.state() == QProcess::Running; }
  [[nodiscard]] QString origin() const { return m_origin; }
  // The end of what the service wrote to its standard error (all its runs).
  [[nodiscard]] QString errorOutput(qsizetype last = 4000) const;

 private:
  QProcess m_process;
  QTemporaryDir m_home;
  QString m_origin;
  quint16 m_port = 0;
};

// The program as runApplication builds it, in this process: account state, session services, window
// chrome over a channel pair, the context with every screen, the root view, shown.
class AppProgram {
 public:
  explicit AppProgram(QSize size = QSize(1280, 720));
  ~AppProgram();
  AppProgram(const AppProgram &) = delete;
  AppProgram &operator=(const AppProgram &) = delete;

  std::unique_ptr<account::AuthProvider> auth;
  std::unique_ptr<AppContext> context;
  std::unique_ptr<shell::MyApp> window;

 private:
  std::unique_ptr<platform::MethodChannel> m_channel;
  std::unique_ptr<ActivityRegistry> m_activity;
  std::unique_ptr<members::MemberPresenceService> m_presence;
  std::unique_ptr<files::DownloadTransferService> m_transfers;
  std::unique_ptr<files::UploadProvider> m_uploads;
  std::unique_ptr<shell::DesktopWindowChrome> m_chrome;
  std::unique_ptr<SessionBinding> m_binding;
};

// One screen a user can reach: a destination of the home (by its rail button), a route of the route
// table other than the home's, or a screen the composition root registers (by the control of the
// shell that names it, else by its name from the home).
struct ScreenTarget {
  enum class Kind { Destination, Route, Screen };
  Kind kind = Kind::Screen;
  QString id;
  // "tab:<id>", "route:<route>" or "screen:<name>".
  [[nodiscard]] QString name() const;
};

// Every screen reachable now: the visible destinations of the home shown (none before sign-in), then
// the routes, then the registered screens.
[[nodiscard]] QList<ScreenTarget> reachableScreens(const AppProgram &program);

// The home shown in the window, if any.
[[nodiscard]] workspace::EnterpriseHomeScreen *visibleHome(QWidget *window);
// The visible button of that object name.
[[nodiscard]] QAbstractButton *visibleButton(QWidget *window, const QString &name);
// The rail button of a destination.
[[nodiscard]] QAbstractButton *railButton(QWidget *window, const QString &destination);
// The visible, enabled control of the shell that opens `screen` (kOpensScreenProperty), if any.
[[nodiscard]] QAbstractButton *shellLink(QWidget *window, const QString &screen);
// Selects the destination of the home, if it is shown and visible; true when it changed.
bool selectDestination(const AppProgram &program, const QString &destination);
// Closes every dialog and window over the main one and pops the root navigator to its first page;
// answers what would not close (hidden then).
QStringList resetToHome(const AppProgram &program);
// What opens a screen that no control of the shell names: the current destination's rail button,
// focused from the keyboard as a user who tabbed there (the window without one).
[[nodiscard]] QPointer<QWidget> homeOpener(const AppProgram &program);
// Opens the target as a user would from the home: the rail button with the mouse, the route pushed
// on the root navigator, the shell's control with Space or the screen by name from `opener`.
// Answers false when a destination has no rail button.
bool openTarget(const AppProgram &program, const ScreenTarget &target, const QPointer<QWidget> &opener);

}  // namespace veltro::test
