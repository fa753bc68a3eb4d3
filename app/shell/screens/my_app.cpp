#include "shell/screens/my_app.h"

#include "app_context.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "account/providers/auth_provider.h"
#include "shell/screens/account_views_bridge.h"
#include "shell/screens/app_routes.h"
#include "shell/screens/app_theme_provider.h"
#include "shell/screens/foreground_refresh.h"
#include "shell/screens/session_return.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "shell/widgets/app_update_closing_overlay.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "shell/widgets/desktop_window_frame.h"
#include "shell/widgets/desktop_window_route_observer.h"

#include <QApplication>
#include <QVBoxLayout>

namespace veltro::shell {

namespace {

// A free coroutine: it owns its guard while suspended, whatever happens to the caller.
QCoro::Task<bool> fetchUserInfoOf(QPointer<account::AuthProvider> auth) {
  if (!auth) co_return false;
  co_return co_await auth->fetchUserInfo();
}

}  // namespace

MyApp::MyApp(AppContext &context, QWidget *parent) : QWidget(parent), m_context(context) {
  Q_ASSERT(context.chrome());
  DesktopWindowChrome &chrome = *context.chrome();

  setObjectName(QStringLiteral("root-window"));
  setWindowTitle(QString::fromUtf16(DesktopWindowFrame::kWindowTitle));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  applyTheme();
  connect(&context.theme(), &AppThemeProvider::changed, this, &MyApp::applyTheme);

  // The root navigator, observed by the window chrome, starting at "/".
  m_navigator = new kit::Navigator;
  m_navigator->setObjectName(QStringLiteral("root-navigator"));
  m_navigator->setRoot(true);
  m_windowRoutes = std::make_unique<DesktopWindowRouteObserver>(chrome);
  m_navigator->addObserver(m_windowRoutes.get());
  installAppRoutes(*m_navigator, context);
  context.setNavigator(m_navigator);
  // An ended sign-in leads to the sign-in, and signing in again back to where the user was.
  m_sessionReturn = new SessionReturn(context, m_navigator, this);
  context.setSessionReturn(m_sessionReturn);

  // Around every page, inside out: the window frame, then the member messages shell.
  m_frame = new DesktopWindowFrame(m_navigator, m_navigator, chrome);
  m_shell = shell::makeMemberMessagesShell(context, m_frame, m_navigator);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_shell);
  m_navigator->pushNamed(QStringLiteral("/"));

  connect(&context.activity(), &ActivityRegistry::closingForUpdateChanged, this, &MyApp::setClosingForUpdate);
  setClosingForUpdate(context.activity().closingForUpdate());

  QPointer<account::AuthProvider> auth(&context.auth());
  m_refresh = std::make_unique<ForegroundRefresh>(
      [auth] { return auth && auth->status() == account::AuthStatus::authenticated && auth->sessionToken().has_value(); },
      [auth] { return fetchUserInfoOf(auth); },
      context.clock());
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this, [this](kit::AppLifecycle::State state) {
    if (state == kit::AppLifecycle::State::Resumed) onResumed();
  });
}

MyApp::~MyApp() {
  if (m_navigator) m_navigator->removeObserver(m_windowRoutes.get());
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

void MyApp::setClosingForUpdate(bool closing) {
  // Nothing under the veil takes a click, a key or a back request while the application closes.
  if (m_shell) m_shell->setEnabled(!closing);
  if (m_navigator) m_navigator->setPopBlocked(closing);
  if (closing) {
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    if (!m_overlay) m_overlay = new AppUpdateClosingOverlay(this);
    m_overlay->attachTo(this);
    m_overlay->show();
    m_overlay->setFocus();
  } else if (m_overlay) {
    m_overlay->hide();
    m_overlay->deleteLater();
    m_overlay = nullptr;
  }
}

}  // namespace veltro::shell
