/*
 * Connects the business pages to the project editor, the asset editor and smart creation. Each
 * opener is a coroutine that hands the detail surface a factory for its page and resumes with the
 * page's result, and `defaultProjectOpeners` bundles the three as replaceable callbacks. For smart
 * creation, the other functions decide whether it is offered, give it a title, build its choice
 * tables from the workbench and bind its requests to the work service.
 */
#include "projects/screens/project_openers.h"

#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "projects/screens/smart_create_screen.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/business_detail_surface.h"

namespace veltro::projects {

ProjectOpeners defaultProjectOpeners() {
  return ProjectOpeners{&openProjectEditor, &openAssetEditor, &openSmartCreate};
}

QCoro::Task<QVariant> openProjectEditor(QWidget *context, ProjectEditorInputs inputs) {
  // The factory keeps its own copy of the inputs, so the page can be built whenever the surface
  // calls it.
  co_return co_await business::openBusinessDetailSurface(context, [inputs] { return new EnterpriseProjectEditor(inputs); });
}

QCoro::Task<QVariant> openAssetEditor(QWidget *context, AssetEditorInputs inputs) {
  co_return co_await business::openBusinessDetailSurface(context, [inputs] { return new EnterpriseAssetScreen(inputs); });
}

QCoro::Task<QVariant> openSmartCreate(QWidget *context, SmartCreateInputs inputs) {
  co_return co_await business::openBusinessDetailSurface(context, [inputs] { return new EnterpriseSmartCreateScreen(inputs); });
}

QString smartCreateTitle(const QString &domain) {
  for (const records::EnterpriseDomain &entry : records::kEnterpriseDomains) {
    if (domain == QLatin1String(entry.key)) return QString::fromUtf16(entry.label) + QStringLiteral("智能新建");
  }
  return QStringLiteral("业务智能新建");
}

SmartChoices smartCreateChoices(const work::EnterpriseWorkbench &workbench) {
  SmartChoices choices;
  choices.insert(QStringLiteral("registrationStatus"), ChoiceTable{{"unknown", "待确认"},
                                                                   {"available_not_provided", "已有，待提供"},
                                                                   {"in_progress", "办理中"},
                                                                   {"other_or_historical", "历史项目或其他凭证"}});
  // The row for a new project comes first, so the table has an entry even when the workbench holds
  // no projects.
  ChoiceTable projects{{QString(), QStringLiteral("新建项目")}};
  for (const Json &project : workbench.projects()) projects.append({textAt(project, "id"), textAt(project, "name")});
  choices.insert(QStringLiteral("existingProjectId"), projects);
  ChoiceTable plans;
  for (const Json &entry : workbench.businessEntries()) {
    if (textAt(entry, "kind") == u"monitoring_plan") plans.append({textAt(entry, "id"), textAt(entry, "title")});
  }
  // Inserted even when no entry is a monitoring plan: the key is then present with an empty table.
  choices.insert(QStringLiteral("planId"), plans);
  ChoiceTable objects;
  const QList<Json> assets = workbench.assets();
  // The index is built once over the whole list and then asked for the title of each asset.
  // `assets` is a named local so that the index and the loop work on the same list.
  const records::EnterprisePickerIndex index(assets);
  for (const Json &asset : assets) objects.append({textAt(asset, "id"), index.title(asset)});
  choices.insert(QStringLiteral("objectIds"), objects);
  return choices;
}

// The callbacks copy the domain but hold the service as a plain pointer. They are lambda
// coroutines, which read their captures from the closure, so the callbacks must also stay alive
// until a request they started has finished.
void bindSmartCreateRequests(SmartCreateInputs &inputs, work::EnterpriseWorkService *service, const QString &domain) {
  inputs.loadJobs = [service, domain]() -> QCoro::Task<QList<Json>> {
    const Json answer = co_await service->listSmartCreateJobs(domain);
    co_return smartJobsOf(answer);
  };
  inputs.readJob = [service](QString jobId) -> QCoro::Task<Json> { co_return co_await service->readSmartCreateJob(jobId); };
  inputs.createJob = [service, domain](QList<qint64> fileIds, QString requestId) -> QCoro::Task<Json> {
    co_return co_await service->createSmartCreateJob(domain, fileIds, requestId);
  };
  inputs.saveProject = [service](QString jobId, qint64 revision, Json project) -> QCoro::Task<Json> {
    // The service takes the revision first and the job id third, unlike the callback. The
    // project's id travels beside the field map as an argument of its own.
    co_return co_await service->saveSmartCreateProject(revision, smartProposalFieldMap(project), jobId,
                                                       textAt(project, "id"));
  };
  inputs.confirmProjects = [service](QString jobId, qint64 revision, QStringList ids) -> QCoro::Task<Json> {
    co_return co_await service->confirmSmartCreateProjects(revision, jobId, ids);
  };
}

bool offersSmartCreate(const QString &domain, const work::EnterpriseWorkbench &workbench, bool canFill) {
  if (domain != u"permits" && domain != u"monitoring") return false;
  // Kept in a local because `manager` points into it.
  const Json actor = workbench.actor();
  const Json *manager = json::find(actor, "isManager");
  // Only a JSON boolean true counts: a missing `isManager`, the number 1 or the text "true" gives
  // false.
  return canFill && manager != nullptr && manager->is_boolean() && manager->get<bool>();
}

}  // namespace veltro::projects
