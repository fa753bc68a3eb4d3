#pragma once
// The enterprise home as the home page and the enterprise product gate place it: it follows the
// account state by itself. With a usable session, a ready identity context and an organization
// workspace it shows that workspace (a fresh one for every token, context and workspace); with a
// usable session otherwise it asks to choose a unit; without one it offers the sign-in.
//
// The enterprise workspace itself is a placeholder here ("enterprise-workspace-placeholder"), with a
// button for each registered screen of workspace_entries.h ("enterprise-workspace-entries").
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

// The workspace shown for one account state, token, identity context and organization.
class EnterpriseWorkspacePlaceholder : public QWidget {
  Q_OBJECT

 public:
  EnterpriseWorkspacePlaceholder(AppContext &context, AuthProvider *auth, QString sessionToken, QString contextId,
                                 QString workspaceId, QString workspaceName, QWidget *parent = nullptr);

  // "<token>:<context id>:<workspace id>".
  [[nodiscard]] const QString &key() const { return m_key; }
  [[nodiscard]] const QString &workspaceName() const { return m_workspaceName; }

 private:
  QPointer<AuthProvider> m_auth;
  QString m_key;
  QString m_workspaceName;
};

class ConnectedEnterpriseHomeScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ConnectedEnterpriseHomeScreen(AppContext &context, QWidget *parent = nullptr);

  // The workspace shown now, or null.
  [[nodiscard]] EnterpriseWorkspacePlaceholder *workspace() const { return m_workspace; }
  [[nodiscard]] QWidget *currentPage() const;

 private:
  [[nodiscard]] AuthProvider *accountState() const;
  void refresh();

  AppContext &m_context;
  QPointer<AuthProvider> m_auth;
  QStackedWidget *m_pages = nullptr;
  QWidget *m_choose = nullptr;
  QWidget *m_signedOut = nullptr;
  QPointer<EnterpriseWorkspacePlaceholder> m_workspace;
};

}  // namespace veltro::account
