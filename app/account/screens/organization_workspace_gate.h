#pragma once
// The organization workspace gate: wraps a page that needs a workspace and, until the account
// state's current workspace is one the gate accepts and matches the identity context, shows a
// chooser in its place (pick a workspace, create an organization, join one by invite code). It
// keeps no workspace data: the list, the current workspace, loading, errors and every operation
// belong to the account state; the gate decides what to show and turns the texts into user texts.
//
// Element keys: "organization-resolving", "organization-gate", "organization-list",
// "organization-list-progress", "organization-notice", "organization-error",
// "organization-retry", "organization-error-switch-account", "organization-option-<contextId>",
// "organization-empty", "organization-empty-switch-account", "organization-reload",
// "organization-create-action", "organization-join-action", "organization-personal-switch-account",
// "organization-create", "organization-join" (forms, see OrganizationForm).

#include "account/screens/organization_views.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class ModelRowView;
}
namespace veltro::account {
class AuthProvider;
class OrganizationListModel;
class OrganizationWorkspace;
}  // namespace veltro::account

namespace veltro::account {

class OrganizationForm;

class OrganizationWorkspaceGate : public QWidget {
  Q_OBJECT

 public:
  enum class View { list, create, join, members };

  // The gate owns `child`.
  OrganizationWorkspaceGate(AppContext &context, QWidget *child, bool organizationOnly, QWidget *parent = nullptr);
  ~OrganizationWorkspaceGate() override;

  [[nodiscard]] QWidget *child() const { return m_child; }
  [[nodiscard]] bool organizationOnly() const { return m_organizationOnly; }
  [[nodiscard]] View view() const { return m_view; }
  [[nodiscard]] bool isEntered() const { return m_entered; }
  [[nodiscard]] const std::optional<QString> &gateError() const { return m_error; }
  // What the gate shows now: the child, the resolving page or the chooser.
  [[nodiscard]] QWidget *currentPage() const;
  // The organizations offered, one tile each.
  [[nodiscard]] OrganizationListModel *tileModel() const { return m_tileModel; }

 private:
  [[nodiscard]] AuthProvider *accountState() const;
  void scheduleRefresh();
  void refresh();
  void _syncEnteredWorkspaceState();
  void _ensureLoaded();
  [[nodiscard]] bool _hasValidCurrentOrganizationWorkspace() const;
  [[nodiscard]] bool _canEnterPersonalWhileLoading() const;
  void setView(View view);
  void showPage(QWidget *page);
  void rebuildList();
  void refreshForms();

  QCoro::Task<> _selectOrganization(OrganizationWorkspace workspace);
  // Creates or joins an organization with what was typed in that form.
  QCoro::Task<> _submitForm(OrganizationFormAction action, QString input);
  QPushButton *createSwitchAccountButton(const QString &key, QWidget *parent, bool busy);
  QCoro::Task<> _reload();
  QCoro::Task<> _runAutomaticLoad(QString token);

  AppContext &m_context;
  QPointer<AuthProvider> m_auth;
  QWidget *m_child = nullptr;
  bool m_organizationOnly;
  View m_view = View::list;
  std::optional<QString> m_error;
  // The account state's error from the last refused join or create, shown in its form.
  std::optional<QString> m_formFailure;
  bool m_entered = false;
  std::optional<QString> m_enteredToken;
  std::optional<QString> m_autoLoadToken;
  bool m_refreshScheduled = false;
  // The list action that opened the form shown, where the focus returns when the form closes.
  QString m_openerKey;

  QStackedWidget *m_pages = nullptr;
  QWidget *m_resolving = nullptr;
  QWidget *m_chooser = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_hint = nullptr;
  // The list and the two forms, one shown at a time and the column as tall as that one.
  QWidget *m_views = nullptr;
  QWidget *m_list = nullptr;
  QVBoxLayout *m_listLayout = nullptr;
  QPointer<QWidget> m_listStatus;
  OrganizationListModel *m_tileModel = nullptr;
  kit::ModelRowView *m_tiles = nullptr;
  QPointer<QWidget> m_listContent;
  OrganizationForm *m_createForm = nullptr;
  OrganizationForm *m_joinForm = nullptr;
};

}  // namespace veltro::account
