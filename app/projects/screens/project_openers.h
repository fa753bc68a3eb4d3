#pragma once
// How the business pages open the project editor, the asset editor and smart creation: each opener
// shows its page in the business detail surface of `context` and resumes with the page's result
// (the saved record as compact JSON text, or none). The workspace fills the business page's
// openers with these.

#include "foundation/json/json.h"
#include "work/models/enterprise_workbench.h"
#include "projects/screens/asset_editor_screen.h"
#include "projects/screens/project_editor_screen.h"
#include "projects/controllers/smart_create_state.h"

#include <QVariant>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace veltro::projects {

struct ProjectOpeners {
  std::function<QCoro::Task<QVariant>(QWidget *context, ProjectEditorInputs inputs)> openProjectEditor;
  std::function<QCoro::Task<QVariant>(QWidget *context, AssetEditorInputs inputs)> openAssetEditor;
  std::function<QCoro::Task<QVariant>(QWidget *context, SmartCreateInputs inputs)> openSmartCreate;
};

[[nodiscard]] ProjectOpeners defaultProjectOpeners();

QCoro::Task<QVariant> openProjectEditor(QWidget *context, ProjectEditorInputs inputs);
QCoro::Task<QVariant> openAssetEditor(QWidget *context, AssetEditorInputs inputs);
QCoro::Task<QVariant> openSmartCreate(QWidget *context, SmartCreateInputs inputs);

// The title of smart creation in a domain: its label ("业务" when it has none) and "智能新建".
[[nodiscard]] QString smartCreateTitle(const QString &domain);
// The value tables of smart creation over a workbench (certificate states, projects, monitoring
// plans, assets by picker title).
[[nodiscard]] SmartChoices smartCreateChoices(const work::EnterpriseWorkbench &workbench);
// The request callbacks of smart creation bound to the work service and the domain. The service
// must outlive the page (the workspace owns both).
void bindSmartCreateRequests(SmartCreateInputs &inputs, work::EnterpriseWorkService *service, const QString &domain);
// Whether the business page offers "智能新建": the domains "permits" and "monitoring", to a manager.
[[nodiscard]] bool offersSmartCreate(const QString &domain, const work::EnterpriseWorkbench &workbench, bool canFill);

}  // namespace veltro::projects
