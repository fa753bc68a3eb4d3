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

#include "foundation/async/guarded.h"
#include "kit/unsaved_changes_dialog.h"
#include "shell/widgets/shell_log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSessionManager>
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

  // Around every page, inside out: the window frame, then the member messages shell. The shell
  // (messages, calls and their host) serves signed-in users only, so the welcome page has the frame
  // in a plain box and the first sign-in moves it into the shell. Connected before the first page
  // exists, so the shell is there before any page follows the same sign-in.
  m_frame = new DesktopWindowFrame(m_navigator, m_navigator, chrome);
  m_shell = new QWidget;
  m_shell->setObjectName(QStringLiteral("window-content"));
  auto *box = new QVBoxLayout(m_shell);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  box->addWidget(m_frame);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_shell);
  connect(&context.auth().session(), &account::SessionState::changed, this, &MyApp::placeMembersShell);
  placeMembersShell();
  m_navigator->pushNamed(QStringLiteral("/"));

  // The one question before typed input is left, asked over the window.
  context.activity().setUnsavedQuestion([window = QPointer<MyApp>(this)](bool canSaveDraft)
                                            -> QCoro::Task<ActivityRegistry::UnsavedChoice> {
    if (!window) co_return ActivityRegistry::UnsavedChoice::KeepEditing;
    co_return co_await kit::askUnsavedChanges(window, canSaveDraft);
  });
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
    // Asked only with unsaved input: the manager may keep every other program waiting for it.
    const bool interaction = m_context.activity().hasUnsavedInput() && manager.allowsInteraction();
    const SessionEndAnswer answer = answerSessionEnd(m_context.activity(), interaction);
    if (answer.cancel) manager.cancel();
    if (interaction) manager.release();
    if (answer.raise) {
      showNormal();
      raise();
      activateWindow();
    }
  });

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
  m_context.activity().setUnsavedQuestion({});
  if (m_navigator) m_navigator->removeObserver(m_windowRoutes.get());
}

MyApp::SessionEndAnswer MyApp::answerSessionEnd(ActivityRegistry &activity, bool interactionAllowed) {
  // Whatever the manager does next, nothing typed is lost.
  activity.keepLocalCopies();
  SessionEndAnswer answer;
  if (!activity.hasUnsavedInput()) return answer;
  answer.cancel = interactionAllowed;
  answer.raise = interactionAllowed;
  return answer;
}

void MyApp::closeEvent(QCloseEvent *event) {
  ActivityRegistry &activity = m_context.activity();
  DesktopWindowChrome &chrome = *m_context.chrome();
  if (chrome.takeCloseApproval() || activity.closingForUpdate() || (!activity.hasUnsavedInput() && !activity.isBusy())) {
    event->accept();
    return;
  }
  event->ignore();
  if (!m_closeAsking) async::runDetached(lcShell, askThenClose());
}

QCoro::Task<> MyApp::askThenClose() {
  const QPointer<MyApp> self(this);
  m_closeAsking = true;
  const bool mayClose = co_await m_context.chrome()->confirmClose(m_navigator);
  if (!self) co_return;
  m_closeAsking = false;
  if (!mayClose) co_return;
  m_context.chrome()->approveClose();
  close();
}

QWidget *MyApp::closingOverlay() const { return m_overlay; }

void MyApp::placeMembersShell() {
  if (m_membersShellPlaced || !m_context.auth().hasUsableSession()) return;
  m_membersShellPlaced = true;
  QWidget *focused = QApplication::focusWidget();
  if (focused && !m_frame->isAncestorOf(focused)) focused = nullptr;
  QWidget *placed = shell::placeMemberMessagesShell(m_context, m_frame);
  if (!placed) return;
  placed->setEnabled(m_shell->isEnabled());
  delete layout()->replaceWidget(m_shell, placed);
  delete m_shell;
  m_shell = placed;
  m_shell->show();
  if (m_overlay) m_overlay->raise();
  if (focused) focused->setFocus();
}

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
