/*
 * Assembles the root window and ties it to the account, the theme, the application lifecycle and
 * the update state. The constructor fills in the services, builds the navigator inside the frame
 * and the shell, opens the first page and only then connects the closing state, which acts on
 * those widgets. After that a session change rebinds presence and transfers, a resume reaches the
 * foreground refresh, and a closing signal raises or removes the veil.
 */
#include "screens/shell/my_app.h"

#include "foundation/async/clock.h"
#include "providers/account/auth_provider.h"
#include "screens/shell/account_views_bridge.h"
#include "screens/shell/app_routes.h"
#include "screens/shell/app_state_tree.h"
#include "screens/shell/app_theme_provider.h"
#include "screens/shell/foreground_refresh.h"
#include "screens/shell/session_binding.h"
#include "foundation/activity/activity_registry.h"
#include "services/files/download_transfer_service.h"
#include "services/members/member_presence_service.h"
#include "widgets/kit/app_lifecycle.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/theme.h"
#include "widgets/shell/app_update_closing_overlay.h"
#include "widgets/shell/desktop_window_chrome.h"
#include "widgets/shell/desktop_window_frame.h"
#include "widgets/shell/desktop_window_route_observer.h"

#include <QApplication>
#include <QVBoxLayout>

namespace veltro::shell {

namespace {

// A free coroutine: it owns its guard while suspended, whatever happens to the caller.
QCoro::Task<bool> fetchUserInfoOf(QPointer<account::AuthProvider> auth) {
  // A provider destroyed before the refresh fires ends in false instead of a null dereference.
  if (!auth) co_return false;
  co_return co_await auth->fetchUserInfo();
}

}  // namespace

MyApp::MyApp(AppStateTree &tree, QWidget *parent) : MyApp(tree, Services{}, parent) {}

MyApp::MyApp(AppStateTree &tree, Services services, QWidget *parent) : QWidget(parent), m_tree(tree), m_services(services) {
  // Each service left null falls back to the shared instance, so the code below dereferences all
  // five without a check. This has to come before the chrome and the clock are first used.
  if (!m_services.activity) m_services.activity = &ActivityRegistry::instance();
  if (!m_services.chrome) m_services.chrome = &DesktopWindowChrome::instance();
  if (!m_services.presence) m_services.presence = &members::MemberPresenceService::instance();
  if (!m_services.transfers) m_services.transfers = &files::DownloadTransferService::instance();
  if (!m_services.clock) m_services.clock = &async::Clock::system();

  setObjectName(QStringLiteral("root-window"));
  setWindowTitle(QString::fromUtf16(DesktopWindowFrame::kWindowTitle));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  applyTheme();
  connect(&tree.theme(), &AppThemeProvider::changed, this, &MyApp::applyTheme);

  // The root navigator, observed by the window chrome, starting at "/".
  m_navigator = new kit::Navigator;
  m_navigator->setObjectName(QStringLiteral("root-navigator"));
  m_navigator->setRoot(true);
  m_windowRoutes = std::make_unique<DesktopWindowRouteObserver>(*m_services.chrome);
  // The observer and the routes are in place before "/" is pushed below, so the chrome sees the
  // first route too and the name can be resolved.
  m_navigator->addObserver(m_windowRoutes.get());
  installAppRoutes(*m_navigator, &tree.auth());

  // Around every page, inside out: the window frame, then the member messages shell.
  m_frame = new DesktopWindowFrame(m_navigator, m_navigator, m_services.chrome);
  m_shell = shell::makeMemberMessagesShell(m_frame, m_navigator);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_shell);
  m_navigator->pushNamed(QStringLiteral("/"));

  connect(m_services.activity, &ActivityRegistry::closingForUpdateChanged, this, &MyApp::setClosingForUpdate);
  // The signal tells only of changes; a window made while closing is already under way has to read
  // the state once.
  setClosingForUpdate(m_services.activity->closingForUpdate());

  QPointer<account::AuthProvider> auth(&tree.auth());
  m_refresh = std::make_unique<ForegroundRefresh>(
      [auth] { return auth && auth->status() == account::AuthStatus::authenticated && auth->sessionToken().has_value(); },
      [auth] { return fetchUserInfoOf(auth); },
      *m_services.clock);
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this, [this](kit::AppLifecycle::State state) {
    if (state == kit::AppLifecycle::State::Resumed) onResumed();
  });

  listenTo(&tree.auth());
}

MyApp::~MyApp() {
  // m_windowRoutes is destroyed with the members, before the QWidget base deletes the child
  // widgets, so a navigator still alive must drop its raw pointer first.
  if (m_navigator) m_navigator->removeObserver(m_windowRoutes.get());
  if (m_listened) disconnect(m_listened, nullptr, this, nullptr);
  // Leaving: presence unbound and the transfer session cleared.
  shell::syncPresenceBinding(AccountBinding::none(), *m_services.presence, *m_services.transfers);
}

QWidget *MyApp::closingOverlay() const { return m_overlay; }

void MyApp::applyTheme() {
  if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
    kit::applyTheme(*app, kit::Theme::application());
  }
}

void MyApp::onResumed() {
  if (m_refresh) m_refresh->onResumed();
}

void MyApp::listenTo(account::AuthProvider *auth) {
  // Listening again to the same provider would connect the session signal twice and sync twice per
  // change.
  if (m_listened == auth) return;
  if (m_listened) disconnect(&m_listened->session(), nullptr, this, nullptr);
  m_listened = auth;
  if (auth) connect(&auth->session(), &account::SessionState::changed, this, &MyApp::syncPresenceBinding);
  syncPresenceBinding();
}

void MyApp::syncPresenceBinding() {
  shell::syncPresenceBinding(AccountBinding::of(m_listened), *m_services.presence, *m_services.transfers);
}

void MyApp::setClosingForUpdate(bool closing) {
  // Nothing under the veil takes a click, a key or a back request while the application closes.
  if (m_shell) m_shell->setEnabled(!closing);
  if (m_navigator) m_navigator->setPopBlocked(closing);
  if (closing) {
    // Focus is dropped only when it lies inside this window; a separate window keeps its own.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    // A repeated closing signal reuses the veil that is already there.
    if (!m_overlay) m_overlay = new AppUpdateClosingOverlay(this);
    m_overlay->attachTo(this);
    m_overlay->show();
    m_overlay->setFocus();
  } else if (m_overlay) {
    m_overlay->hide();
    m_overlay->deleteLater();
    // Deletion waits for the event loop, so the pointer is cleared now; closing again before then
    // makes a new veil instead of showing the dying one.
    m_overlay = nullptr;
  }
}

}  // namespace veltro::shell
