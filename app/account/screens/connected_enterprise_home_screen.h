#pragma once
// The enterprise home as the home page and the enterprise product gate place it: it follows the
// account state by itself. With a usable session, a ready identity context and an organization
// workspace it shows that workspace (a fresh one for every token, context and workspace); with a
// usable session otherwise it asks to choose a unit; without one it offers the sign-in.
//
// The workspace itself is the page registered under routes::kEnterpriseWorkspacePage, held in a
// frame keyed by the three values ("enterprise-workspace-frame"); replacing the frame ends that
// workspace and its services.
// Element keys: "enterprise-home-choose" with "enterprise-home-choose-unit",
// "enterprise-home-signed-out" with "enterprise-home-login".

#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedWidget;

namespace veltro {
class AppContext;
}
namespace veltro::account {
class AuthProvider;
}

namespace veltro::account {

// The workspace shown for one token, identity context and organization.
class EnterpriseWorkspaceFrame : public QWidget {
  Q_OBJECT

 public:
  EnterpriseWorkspaceFrame(AppContext &context, QString sessionToken, QString contextId, QString workspaceId,
                           QString workspaceName, QWidget *parent = nullptr);

  // "<token>:<context id>:<workspace id>".
  [[nodiscard]] const QString &key() const { return m_key; }
  [[nodiscard]] const QString &workspaceName() const { return m_workspaceName; }
  // The registered workspace page, or null when the program registered none.
  [[nodiscard]] QWidget *page() const { return m_page; }

 private:
  QString m_key;
  QString m_workspaceName;
  QWidget *m_page = nullptr;
};

class ConnectedEnterpriseHomeScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ConnectedEnterpriseHomeScreen(AppContext &context, QWidget *parent = nullptr);

  // The workspace shown now, or null.
  [[nodiscard]] EnterpriseWorkspaceFrame *workspace() const { return m_workspace; }
  [[nodiscard]] QWidget *currentPage() const;

 private:
  [[nodiscard]] AuthProvider *accountState() const;
  void refresh();
  void dropWorkspace();

  AppContext &m_context;
  QPointer<AuthProvider> m_auth;
  QStackedWidget *m_pages = nullptr;
  QWidget *m_choose = nullptr;
  QWidget *m_signedOut = nullptr;
  QPointer<EnterpriseWorkspaceFrame> m_workspace;
};

}  // namespace veltro::account
