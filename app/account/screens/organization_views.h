#pragma once
// Building blocks shared by the organization gate and the organization menu.

#include "account/widgets/organization_form.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace veltro::kit {
class ActionRow;
}  // namespace veltro::kit

namespace veltro::account {
class AuthProvider;
class OrganizationWorkspace;
}

namespace veltro::account {


// The create view's form: "单位名称", "例如：华东环保中心", "创建单位".
[[nodiscard]] OrganizationFormSpec createFormSpec();
// The join view's form: "单位邀请码", "请输入单位邀请码", "加入单位".
[[nodiscard]] OrganizationFormSpec joinFormSpec();
// The rounded badge with a building icon above the chooser's title.
[[nodiscard]] QWidget *createOrganizationBadge(QWidget *parent);
// A workspace tile: person icon for the personal space, building otherwise; the name in
// semi-bold on at most two lines ("单位" when empty); a forward arrow.
[[nodiscard]] kit::ActionRow *createOrganizationTile(const OrganizationWorkspace &workspace, QWidget *parent);
// Cross-fades a view that just changed (180 ms), when the kit animates.
void fadeIn(QWidget *widget);

// What the create and join forms ask of the account state, with their texts for an empty input and
// for a failure the account state gave no text for.
struct OrganizationFormAction {
  QCoro::Task<OrganizationWorkspace> (AuthProvider::*call)(QString);
  QString emptyText;
  QString failureText;
};
[[nodiscard]] OrganizationFormAction createFormAction();
[[nodiscard]] OrganizationFormAction joinFormAction();

// Wires the create and join forms of the gate or the menu: "back" runs `onBack`; a submit runs
// `onSubmit` with the form's action and typed text; an edit of the input runs `onEdited` (the
// owner drops the error the form showed, which no longer applies).
void connectOrganizationForms(QObject *owner, OrganizationForm *createForm, OrganizationForm *joinForm,
                              const std::function<void()> &onBack,
                              const std::function<void(OrganizationFormAction, QString)> &onSubmit,
                              const std::function<void()> &onEdited);

// The object names of an organization list's status rows.
struct OrganizationListStatusNames {
  QString progress;
  QString notice;
  QString error;
  QString retry;
};

// The top of an organization list: a loading bar while the account state loads, its notice, and
// an error band with the view's own error, else the account state's. The account state's error a
// form already showed (a refused join or create, `shownInForm`) is no failure of the list, which
// keeps its actions. A view that never lets the user into the personal space says so
// (`personalSpaceEntered` false) and its notice does not claim the user is there (see
// organizationNoticeForUser). The error band's "重试" runs `onRetry`, not while the account state
// loads. Answers the error shown.
std::optional<QString> addOrganizationListStatus(QVBoxLayout *column, QWidget *content, const AuthProvider *auth,
                                                 const std::optional<QString> &ownError,
                                                 const OrganizationListStatusNames &names,
                                                 const std::function<void()> &onRetry,
                                                 const std::optional<QString> &shownInForm = std::nullopt,
                                                 bool personalSpaceEntered = true);
// A text button with the refresh icon ("重试", "重新加载").
[[nodiscard]] QPushButton *createRefreshButton(const QString &text, const QString &objectName, QWidget *parent);

}  // namespace veltro::account
