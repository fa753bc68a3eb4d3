/*
 * Runs the development service as a child process and builds the whole application inside the test
 * process, then opens its screens much as a user would. The program object wires services, context
 * and window together in dependency order and takes them down in reverse. The free functions work
 * on a running program: one lists the targets, others find the widgets that lead to them, and
 * openTarget() picks a click, a route push, a key press or a direct call. resetToHome() and
 * homeOpener() give each visit the same starting point, so they belong before openTarget().
 */
#include "app_program.h"

#include "test_main.h"

#include "account/providers/auth_provider.h"
#include "app_composition.h"
#include "app_context.h"
#include "channels/method_channel.h"
#include "files/providers/upload_provider.h"
#include "files/services/download_transfer_service.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "kit/app_lifecycle.h"
#include "kit/navigator.h"
#include "members/services/enterprise_workspace_setup_client.h"
#include "members/services/member_presence_service.h"
#include "shell/screens/app_routes.h"
#include "shell/screens/my_app.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "update/services/app_update_status.h"
#include "workspace/screens/enterprise_home_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QUrl>
#include <QtTest/QtTest>

using namespace std::chrono_literals;

namespace veltro::test {

// ---- The development service ----

DevServiceProcess::DevServiceProcess() = default;

// The body runs before the members are destroyed, so the child has been killed before its
// temporary folder goes away.
DevServiceProcess::~DevServiceProcess() { stop(); }

// Succeeds at once when the service already runs. Otherwise it returns only after the child has
// printed its listening line, so origin and port are known on success.
bool DevServiceProcess::start(QString *error) {
  const auto fail = [error](const QString &why) {
    if (error) *error = why;
    return false;
  };
  if (isRunning()) return true;
  if (!m_home.isValid()) return fail(QStringLiteral("no temporary folder for the service"));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Both variables point into the temporary folder, keeping the service away from the user's own
  // data. The folder belongs to this object and not to one run, so files written there are still
  // present after restart().
  environment.insert(QStringLiteral("HOME"), m_home.path());
  environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
  m_process.setProcessEnvironment(environment);
  m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/veltro_dev_service"));
  m_process.setArguments({QStringLiteral("--port"), QString::number(m_port)});
  // Kept, so that a service that ended by itself can say why.
  m_process.setStandardErrorFile(m_home.filePath(QStringLiteral("stderr.log")), QIODevice::Append);
  m_process.start();
  if (!m_process.waitForStarted(10000)) return fail(m_process.errorString());
  QElapsedTimer waited;
  waited.start();
  // A partial line does not end the wait. The 200 ms slices let the loop notice a child that
  // exited or the 15 s limit; in both cases the line read below is empty or incomplete and fails
  // the prefix check.
  while (!m_process.canReadLine() && waited.elapsed() < 15000 && m_process.state() == QProcess::Running) {
    m_process.waitForReadyRead(200);
  }
  const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
  if (!line.startsWith(QStringLiteral("listening on "))) return fail(QStringLiteral("the service said: ") + line);
  // The prefix "listening on " is 13 characters long, so what remains is the URL.
  m_origin = line.mid(13);
  // Remembered for the next start, which passes it as --port, so a restarted service keeps the
  // origin clients already hold.
  m_port = quint16(QUrl(m_origin).port());
  return true;
}

void DevServiceProcess::stop() {
  if (m_process.state() == QProcess::NotRunning) return;
  // Ends the child without an orderly shutdown, then waits so that the caller normally continues
  // with the process gone.
  m_process.kill();
  m_process.waitForFinished(5000);
}

// The log covers every run of this object, as it is appended to. `last` counts bytes, not
// characters, and a value above the file size returns everything; a log that cannot be opened
// gives an empty string.
QString DevServiceProcess::errorOutput(qsizetype last) const {
  QFile file(m_home.filePath(QStringLiteral("stderr.log")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return QString::fromUtf8(all.right(last));
}

// Twenty attempts with 100 ms between them add about 2 s of pauses to the time the starts take. An
// earlier failed attempt may leave text in `error` even when a later one succeeds, so read it only
// on false.
bool DevServiceProcess::restart(QString *error) {
  stop();
  // The port can linger a moment after the old process.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (start(error)) return true;
    QTest::qWait(100);
  }
  return false;
}

// ---- The program ----

AppProgram::AppProgram(QSize size) {
  m_activity = std::make_unique<ActivityRegistry>();
  m_presence = std::make_unique<members::MemberPresenceService>();
  m_transfers = std::make_unique<files::DownloadTransferService>();
  auto [calls, callbacks] = platform::BinaryMessenger::createPair();
  m_channel = std::make_unique<platform::MethodChannel>(QStringLiteral("veltro/window_chrome"), callbacks);
  // Answers every window chrome call with a successful false, so the chrome gets a reply without a
  // native window behind it.
  m_channel->setMethodCallHandler([](const platform::MethodCall &) { return platform::MethodResult::success(false); });
  account::AuthProvider::Options options;
  options.activity = m_activity.get();
  auth = std::make_unique<account::AuthProvider>(std::move(options));
  const AppContext::ApiClientFactory apiClients = [](const std::optional<QString> &token) {
    return account::AuthProvider::createApiService(token);
  };
  m_uploads = std::make_unique<files::UploadProvider>(apiClients(auth->sessionToken()), m_activity.get());
  m_chrome = std::make_unique<shell::DesktopWindowChrome>(*m_activity, calls, calls);
  AppContext::Dependencies dependencies;
  // The context receives plain pointers while this object keeps ownership, so everything assigned
  // here must exist before the context and outlive it.
  dependencies.auth = auth.get();
  dependencies.activity = m_activity.get();
  dependencies.clock = &async::Clock::system();
  dependencies.chrome = m_chrome.get();
  dependencies.transfers = m_transfers.get();
  dependencies.presence = m_presence.get();
  dependencies.uploads = m_uploads.get();
  dependencies.updateStatus = &update::AppUpdateStatus::instance();
  dependencies.apiClients = apiClients;
  dependencies.enterpriseSetup = members::EnterpriseWorkspaceSetupClient::factory();
  context = std::make_unique<AppContext>(std::move(dependencies));
  installScreens(*context);
  m_binding = std::make_unique<SessionBinding>(*context);
  window = std::make_unique<shell::MyApp>(*context);
  window->setGeometry(10, 10, size.width(), size.height());
  kit::AppLifecycle::instance().setMainWindow(window.get());
  window->show();
  window->activateWindow();
}

AppProgram::~AppProgram() {
  // The lifecycle object is a singleton that outlives this program, so it must drop the window
  // before the window is destroyed.
  kit::AppLifecycle::instance().setMainWindow(nullptr);
  for (QWidget *top : QApplication::topLevelWidgets()) {
    if (top != window.get() && top->isVisible()) top->close();
  }
  // Users go before what they use: window, then binding, then context. The auth provider and the
  // services stay alive through settle(), since members are destroyed only after this body.
  window.reset();
  m_binding.reset();
  context.reset();
  auth->dispose();
  settle(10ms, 500ms);
}

// ---- The screens a user reaches ----

QString ScreenTarget::name() const {
  // Prefixes keep equal ids of different kinds apart: id "files" becomes "tab:files",
  // "route:files" or "screen:files".
  switch (kind) {
    case Kind::Destination: return QStringLiteral("tab:") + id;
    case Kind::Route: return QStringLiteral("route:") + id;
    case Kind::Screen: break;
  }
  return QStringLiteral("screen:") + id;
}

QList<ScreenTarget> reachableScreens(const AppProgram &program) {
  QList<ScreenTarget> targets;
  // Without a visible home screen the list has no destinations, only routes and screens.
  if (workspace::EnterpriseHomeScreen *home = visibleHome(program.window.get())) {
    const workspace::EnterpriseHomeTabs tabs = home->tabs();
    for (int index : tabs.visibleIndices()) targets.append({ScreenTarget::Kind::Destination, tabs.idOf(index)});
  }
  for (const QString &route : shell::appRouteNames()) {
    // A route that resolves to the home page would only show the starting point again.
    if (shell::decideAppRoute(route).page == shell::AppRouteDecision::Page::home) continue;
    targets.append({ScreenTarget::Kind::Route, route});
  }
  for (const QString &name : program.context->screenNames()) targets.append({ScreenTarget::Kind::Screen, name});
  return targets;
}

workspace::EnterpriseHomeScreen *visibleHome(QWidget *window) {
  for (auto *home : window->findChildren<workspace::EnterpriseHomeScreen *>()) {
    if (home->isVisible()) return home;
  }
  return nullptr;
}

QAbstractButton *visibleButton(QWidget *window, const QString &name) {
  for (QAbstractButton *button : window->findChildren<QAbstractButton *>(name)) {
    if (button->isVisible()) return button;
  }
  return nullptr;
}

QAbstractButton *railButton(QWidget *window, const QString &destination) {
  return visibleButton(window, QStringLiteral("enterprise-rail-") + destination);
}

QAbstractButton *shellLink(QWidget *window, const QString &screen) {
  for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
    // Disabled links are passed over, since a key press on one would open nothing; openTarget()
    // then asks the context instead.
    if (button->isVisible() && button->isEnabled() && button->property(kOpensScreenProperty).toString() == screen)
      return button;
  }
  return nullptr;
}

bool selectDestination(const AppProgram &program, const QString &destination) {
  workspace::EnterpriseHomeScreen *home = visibleHome(program.window.get());
  if (!home) return false;
  const int index = home->tabs().indexOf(destination);
  // False also covers a destination that is already current, so true means that a different tab
  // was selected.
  if (index < 0 || !home->tabs().visibleIndices().contains(index) || home->index() == index) return false;
  home->select(index);
  return true;
}

// Returns the windows that survived being closed, as class name and object name; an empty list
// means a full return to the start.
QStringList resetToHome(const AppProgram &program) {
  QWidget *window = program.window.get();
  for (QWidget *top : QApplication::topLevelWidgets()) {
    if (top == window || !top->isVisible() || top->windowType() == Qt::ToolTip) continue;
    if (auto *dialog = qobject_cast<QDialog *>(top)) {
      // Takes the dialog's cancel path, as a user dismissing it would.
      dialog->reject();
    } else {
      top->close();
    }
  }
  kit::Navigator *navigator = program.context->navigator();
  // Stops at the bottom page: depth 4 takes three pops. The limit of 10 ends the loop even if a
  // pop does not lower the depth.
  for (int i = 0; navigator && navigator->depth() > 1 && i < 10; ++i) navigator->pop();
  settle(30ms, 1s);
  QStringList leftOpen;
  // The list is fetched again because closing and popping can remove windows or open new ones.
  for (QWidget *top : QApplication::topLevelWidgets()) {
    if (top != window && top->isVisible() && top->windowType() != Qt::ToolTip) {
      leftOpen << QString::fromLatin1(top->metaObject()->className()) + QLatin1Char(' ') + top->objectName();
      // Hidden after being recorded, so that a stubborn window does not cover the next screen or
      // get reported twice.
      top->hide();
    }
  }
  return leftOpen;
}

QPointer<QWidget> homeOpener(const AppProgram &program) {
  QWidget *window = program.window.get();
  QWidget *opener = nullptr;
  if (workspace::EnterpriseHomeScreen *home = visibleHome(window))
    opener = railButton(window, home->tabs().idOf(home->index()));
  if (!opener) opener = window;
  // Focus arrives as if by keyboard, so the opener is the focused widget before a target opens.
  // The returned QPointer turns null if that widget is destroyed meanwhile.
  opener->setFocus(Qt::TabFocusReason);
  return opener;
}

// True means that opening was triggered, not that the screen is already showing. False comes only
// from a destination without a visible rail button.
bool openTarget(const AppProgram &program, const ScreenTarget &target, const QPointer<QWidget> &opener) {
  switch (target.kind) {
    case ScreenTarget::Kind::Destination: {
      QAbstractButton *button = railButton(program.window.get(), target.id);
      if (!button) return false;
      QTest::mouseClick(button, Qt::LeftButton);
      return true;
    }
    case ScreenTarget::Kind::Route: program.context->navigator()->pushNamed(target.id); return true;
    case ScreenTarget::Kind::Screen: break;
  }
  // A link in the shell is preferred, so the screen opens through the button's own handler;
  // `opener` matters only when there is none.
  if (QPointer<QAbstractButton> link = shellLink(program.window.get(), target.id)) {
    QTest::keyClick(link, Qt::Key_Space);
  } else {
    // The task is not awaited, so control returns to the test while the screen may still be open.
    async::runDetached(program.context->openScreen(target.id, opener));
  }
  return true;
}

}  // namespace veltro::test
