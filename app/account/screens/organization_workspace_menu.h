#pragma once
// The organization menu: a sheet over the current page that lists the account state's workspaces
// (the personal one included), offers to create or join an organization, and enters the one the
// user picks. Like the gate it keeps no workspace data.
//
// Element keys: "organization-menu" (the sheet's content), "organization-menu-title",
// "organization-menu-progress", "organization-menu-notice", "organization-menu-error",
// "organization-menu-retry", "organization-menu-empty", "organization-menu-reload",
// "organization-menu-option-<contextId>", "organization-menu-create-action",
// "organization-menu-join-action", "organization-create" / "organization-join" (forms).

#include "account/models/organization_workspace.h"

#include "account/screens/organization_views.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace veltro {
class AppContext;
}
namespace veltro::account {
class AuthProvider;
}

namespace veltro::kit {
class Button;
class ModelRowView;
}  // namespace veltro::kit

namespace veltro::account {

class OrganizationForm;
class OrganizationListModel;

class OrganizationWorkspaceMenu : public QWidget {
  Q_OBJECT

 public:
  enum class View { list, create, join };

  // `choice` receives the workspace to enter when a row is chosen.
  OrganizationWorkspaceMenu(AuthProvider *auth, std::shared_ptr<std::optional<OrganizationWorkspace>> choice,
                            QWidget *parent = nullptr);

  [[nodiscard]] View view() const { return m_view; }
  [[nodiscard]] const std::optional<QString> &sheetError() const { return m_error; }
  // The workspace rows, bound to the sheet's list model (for tests).
  [[nodiscard]] OrganizationListModel *listModel() const { return m_model; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 private:
  void scheduleRefresh();
  void refresh();
  void refreshForms();
  void rebuildList();
  void buildListParts();
  void setView(View view);
  void close();

  void _select(const OrganizationWorkspace &workspace);
  // Creates or joins an organization with what was typed in that form.
  QCoro::Task<> _submitForm(OrganizationFormAction action, QString input);
  QCoro::Task<> _reload();

  QPointer<AuthProvider> m_auth;
  std::shared_ptr<std::optional<OrganizationWorkspace>> m_choice;
  View m_view = View::list;
  std::optional<QString> m_error;
  // The account state's error from the last refused join or create, shown in its form.
  std::optional<QString> m_formFailure;
  bool m_refreshScheduled = false;
  bool m_closed = false;
  // The list action that opened the form shown, where the focus returns when the form closes.
  QString m_openerKey;

  QLabel *m_title = nullptr;
  // The list and the two forms, one shown at a time and the sheet as tall as that one.
  QWidget *m_views = nullptr;
  QWidget *m_list = nullptr;
  QVBoxLayout *m_listLayout = nullptr;
  // The status part (progress, notice, error) is small and made afresh; the workspace rows follow
  // the model row by row; the actions stay.
  QPointer<QWidget> m_listContent;
  QVBoxLayout *m_statusLayout = nullptr;
  OrganizationListModel *m_model = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  kit::Button *m_createAction = nullptr;
  kit::Button *m_joinAction = nullptr;
  OrganizationForm *m_createForm = nullptr;
  OrganizationForm *m_joinForm = nullptr;
};

// Opens the menu over `from` and, when a workspace was chosen, enters it through the account
// state. Without a usable session it shows "正在验证登录" while the sign-in is being verified, or
// opens the sign-in entry (routes::kSignIn) otherwise. Completes when all of that is done
// (routes::kOrganizationMenu).
QCoro::Task<> showOrganizationWorkspaceMenu(AppContext *context, QWidget *from);

}  // namespace veltro::account
