#pragma once
// The page behind "/": the welcome page without a usable session (restoring while the saved
// session is still being tried); with one, the organization workspace gate around the enterprise
// home or, inside an organization, the enterprise product gate; wrapped in the update host once
// the identity context is ready and the workspaces are settled.

#include "account/providers/auth_provider.h"
#include "shell/screens/enterprise_welcome_screen.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace veltro {
class AppContext;
}

namespace veltro::shell {

// What the home page reads of the account state.
struct ProductHomeInputs {
  account::AuthStatus status = account::AuthStatus::unknown;
  bool hasUsableSession = false;
  bool isIdentityContextReady = false;
  bool hasLoadedOrganizationWorkspaces = false;
  bool isLoadingOrganizationWorkspaces = false;
  std::optional<account::OrganizationWorkspace> currentWorkspace;
  QString sessionToken;

  [[nodiscard]] static ProductHomeInputs of(const account::AuthProvider &auth);
};

// What the home page shows.
struct ProductHomeView {
  bool signedIn = false;
  bool restoring = false;      // welcome page only
  bool productGate = false;    // inside an organization: the product gate around the home
  QString gateKey;             // "<token>:<workspace id>"
  QString unitId;
  QString unitName;
  bool updateHost = false;     // the content is wrapped in the update host

  // Changes of this key make the content anew (another gate, the update host added or removed).
  [[nodiscard]] QString contentKey() const;
};

[[nodiscard]] ProductHomeView decideProductHome(const ProductHomeInputs &inputs);

class ProductHomeScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ProductHomeScreen(AppContext &context, QWidget *parent = nullptr);

  [[nodiscard]] const ProductHomeView &view() const { return m_view; }
  [[nodiscard]] EnterpriseWelcomeScreen *welcome() const { return m_welcome; }
  // The organization gate while signed in, else null.
  [[nodiscard]] QWidget *gate() const { return m_gate; }
  [[nodiscard]] QWidget *content() const { return m_content; }

 private:
  void rebuild();
  void rebuildOnce();

  AppContext &m_context;
  QPointer<account::AuthProvider> m_auth;
  QStackedWidget *m_stack = nullptr;
  QPointer<EnterpriseWelcomeScreen> m_welcome;
  QPointer<QWidget> m_gate;
  QPointer<QWidget> m_contentHolder;
  QPointer<QWidget> m_content;
  ProductHomeView m_view;
  QString m_contentKey;
  // The session whose home has been settled with the update host around it.
  QString m_settledToken;
  bool m_built = false;
  // A change that arrives while the home is being built is applied after that pass.
  bool m_rebuilding = false;
  bool m_rebuildAgain = false;
};

}  // namespace veltro::shell
