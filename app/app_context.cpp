/*
 * Keeps the context's state behind one private struct: borrowed services, the theme state, the
 * current navigator and session return, and three name tables for screens, placements and pages.
 * The constructor checks the two required services and fills in defaults, so later calls use them
 * without testing again. Registration fills the tables; openScreen, place and createPage look a
 * name up at call time, and each has its own answer for an unknown one. openScreen also compares
 * the root navigator's history before and after the opener, to note new pages for the session
 * return.
 */
#include "app_context.h"

#include "foundation/async/clock.h"
#include "account/providers/auth_provider.h"
#include "shell/screens/app_theme_provider.h"
#include "shell/screens/session_return.h"
#include "account/services/enterprise_workspace_setup.h"
#include "api/api_service.h"
#include "files/services/member_attachment_transfer.h"
#include "members/services/enterprise_workspace_setup_client.h"
#include "members/services/member_message_service.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "shell/widgets/shell_log.h"

#include <QHash>

#include <stdexcept>

namespace veltro {

namespace {

// Gives openScreen, which is not itself a coroutine, a finished task to return, so awaiting an
// unknown name completes at once.
QCoro::Task<> openedNothing() { co_return; }

}  // namespace

// Members are destroyed in reverse order, so the registered functions go before the theme and the
// dependencies. The services are plain pointers that the context never deletes; the theme is its
// own.
struct AppContext::State {
  Dependencies dependencies;
  shell::AppThemeProvider theme;
  // Turns null by itself when the navigator is destroyed, as the session return below does.
  QPointer<kit::Navigator> navigator;
  QPointer<shell::SessionReturn> sessionReturn;
  QHash<QString, ScreenOpener> screens;
  QHash<QString, Placement> placements;
  QHash<QString, PageFactory> pages;
};

AppContext::AppContext(Dependencies dependencies) : m_state(std::make_unique<State>()) {
  if (!dependencies.auth || !dependencies.activity) {
    throw std::invalid_argument("the context needs the account state and the activity registry");
  }
  // The defaults go in before the dependencies are stored: clock() dereferences its pointer
  // unchecked, and calling an empty factory would throw std::bad_function_call.
  if (!dependencies.clock) dependencies.clock = &async::Clock::system();
  if (!dependencies.apiClients) {
    dependencies.apiClients = [](const std::optional<QString> &token) {
      return account::AuthProvider::createApiService(token);
    };
  }
  if (!dependencies.enterpriseSetup) dependencies.enterpriseSetup = members::EnterpriseWorkspaceSetupClient::factory();
  m_state->dependencies = std::move(dependencies);
}

// Defaulted here because the unique_ptr can only delete State where the type is complete.
AppContext::~AppContext() = default;

account::AuthProvider &AppContext::auth() const { return *m_state->dependencies.auth; }

ActivityRegistry &AppContext::activity() const { return *m_state->dependencies.activity; }

async::Clock &AppContext::clock() const { return *m_state->dependencies.clock; }

shell::DesktopWindowChrome *AppContext::chrome() const { return m_state->dependencies.chrome; }

files::DownloadTransferService *AppContext::transfers() const { return m_state->dependencies.transfers; }

members::MemberPresenceService *AppContext::presence() const { return m_state->dependencies.presence; }

files::UploadProvider *AppContext::uploads() const { return m_state->dependencies.uploads; }

members::MemberAttachmentTransfer AppContext::memberAttachmentTransfer() const {
  return files::memberAttachmentTransfer(m_state->dependencies.transfers);
}

update::AppUpdateStatus *AppContext::updateStatus() const { return m_state->dependencies.updateStatus; }

shell::AppThemeProvider &AppContext::theme() const { return m_state->theme; }

kit::Navigator *AppContext::navigator() const { return m_state->navigator; }

void AppContext::setNavigator(kit::Navigator *navigator) { m_state->navigator = navigator; }

shell::SessionReturn *AppContext::sessionReturn() const { return m_state->sessionReturn; }

void AppContext::setSessionReturn(shell::SessionReturn *sessionReturn) { m_state->sessionReturn = sessionReturn; }

api::ApiService AppContext::apiClient(const std::optional<QString> &token) const {
  return m_state->dependencies.apiClients(token);
}

std::unique_ptr<account::EnterpriseWorkspaceSetup> AppContext::enterpriseSetup(const QString &token) const {
  return m_state->dependencies.enterpriseSetup(token);
}

void AppContext::registerScreen(const QString &name, ScreenOpener opener) {
  m_state->screens.insert(name, std::move(opener));
}

bool AppContext::hasScreen(const QString &name) const { return m_state->screens.contains(name); }

QStringList AppContext::screenNames() const {
  QStringList names = m_state->screens.keys();
  // QHash keeps no order, so without the sort the list could differ between runs.
  names.sort();
  return names;
}

QCoro::Task<> AppContext::openScreen(const QString &name, QWidget *from, const QVariant &arguments) const {
  const auto found = m_state->screens.constFind(name);
  if (found == m_state->screens.constEnd()) {
    qCWarning(lcShell).noquote() << "No screen is registered under " + name;
    return openedNothing();
  }
  // A copy: the opener may register screens while it runs.
  const ScreenOpener opener = found.value();
  kit::Navigator *root = m_state->navigator;
  // Must be taken before the opener runs. With [home] before and [home, settings] after, only
  // settings is noted; without a root navigator nothing is.
  const QList<kit::Route *> before = root ? root->history() : QList<kit::Route *>();
  QCoro::Task<> opening = opener(QPointer<QWidget>(from), arguments);
  // Openers push their page before they first wait: a page that came on the root navigator now
  // opens again by this name after an ended sign-in.
  if (root && m_state->sessionReturn) {
    for (kit::Route *route : root->history()) {
      // Routes are compared by pointer, so a second page opened under the same name still counts
      // as new.
      if (!before.contains(route)) shell::SessionReturn::noteOpenedScreen(route, name, arguments);
    }
  }
  return opening;
}

void AppContext::registerPlacement(const QString &name, Placement placement) {
  m_state->placements.insert(name, std::move(placement));
}

// Falls back to the page itself, so the caller can use the result without checking whether a
// placement exists.
QWidget *AppContext::place(const QString &name, QWidget *page) const {
  const auto found = m_state->placements.constFind(name);
  return found == m_state->placements.constEnd() ? page : found.value()(page);
}

void AppContext::registerPage(const QString &name, PageFactory factory) {
  m_state->pages.insert(name, std::move(factory));
}

QStringList AppContext::pageNames() const {
  QStringList names = m_state->pages.keys();
  names.sort();
  return names;
}

QWidget *AppContext::createPage(const QString &name, QWidget *parent, const QVariant &arguments) const {
  const auto found = m_state->pages.constFind(name);
  // The factory runs straight from the table, without the copy openScreen takes, so it must not
  // register pages while it runs.
  return found == m_state->pages.constEnd() ? nullptr : found.value()(parent, arguments);
}

}  // namespace veltro
