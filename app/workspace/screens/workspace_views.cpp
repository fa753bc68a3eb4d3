/*
 * Builds the screens of an enterprise workspace and wires them to its state. defaultWorkspaceViews
 * returns a set of builder functions; each one, when called, reads identity, rights and services
 * from the workspace, packs them into the input struct of a page from another area and returns the
 * new widget. Pages reach back through callbacks made by the helpers in the anonymous namespace,
 * which hold the workspace by QPointer and test it when called, since a page or a pending task may
 * outlive it. Work started from a plain click runs detached under the workspace log area. The
 * entry links take another path: they open screens by route on the app's navigator and mark those
 * that need the workspace's callbacks, so that they can be opened again later.
 */
#include "workspace/screens/workspace_views.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/models/user_info.h"
#include "account/providers/auth_provider.h"
#include "account/permission_gate.h"
#include "archive/screens/archive_material_picker_entry.h"
#include "business/screens/business_dialogue_panel.h"
#include "business/screens/business_entry_pages.h"
#include "business/screens/cases_page.h"
#include "business/screens/enterprise_business_screen.h"
#include "business/screens/enterprise_operating_record_screen.h"
#include "files/screens/files_routes.h"
#include "files/screens/managed_file_actions.h"
#include "files/services/file_service.h"
#include "foundation/net/http_client.h"
#include "files/providers/upload_provider.h"
#include "projects/screens/asset_editor_screen.h"
#include "projects/screens/project_editor_screen.h"
#include "projects/screens/project_openers.h"
#include "projects/controllers/smart_create_state.h"
#include "shell/screens/session_return.h"
#include "workspace/screens/enterprise_employee_workbench.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_resource_visibility.h"
#include "business/screens/enterprise_record_entry_page.h"
#include "business/screens/operation_records_page.h"
#include "business/screens/runtime_board_page.h"
#include "business/screens/workspace_page_callbacks.h"
#include "kit/navigator.h"
#include "devices/screens/smart_devices_workspace.h"
#include "inspection/screens/inspection_entries.h"
#include "inspection/widgets/environmental_inspection_layout.h"
#include "projects/widgets/project_timeline.h"
#include "members/screens/enterprise_configuration_screen.h"
#include "members/screens/enterprise_organization_screen.h"
#include "members/screens/member_messages_shell.h"
#include "work/screens/enterprise_conversations_screen.h"
#include "workspace/screens/enterprise_workspace.h"
#include "workspace/screens/workspace_log.h"
#include "devices/services/smart_device_history.h"
#include "monitoring/monitoring_api.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "records/services/government_workspace_client.h"
#include "work/services/ai_facility_automatic_records_repository.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/work_business_automatic_records.h"
#include "business/widgets/work_business_operations.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltro::workspace {

namespace {

// Starts at the widget itself and climbs its parents, so the nearest shell wins. Builders pass the
// parent of a screen that does not exist yet. The result is null when no shell is above, and that
// null is handed on to the screen.
members::MemberMessagesShell *messagesShellAbove(QWidget *widget) {
  for (QWidget *up = widget; up; up = up->parentWidget()) {
    if (auto *shell = qobject_cast<members::MemberMessagesShell *>(up)) return shell;
  }
  return nullptr;
}

// The inspection tab's project timeline over the current workbench's projects. The tab outlives a
// workbench, so the timeline is made anew whenever the projects change. A project opens as its
// permits page, read-only.
QWidget *projectTimelineHost(EnterpriseWorkspace &workspace) {
  auto *host = new QWidget;
  host->setObjectName(QStringLiteral("workspace-project-timeline"));
  auto *column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  // The click handler below is handed to the timeline and reaches the workspace through this
  // guarded pointer, which turns null once the workspace is destroyed.
  QPointer<EnterpriseWorkspace> state(&workspace);
  // Shared, because the direct call below and the copy of the lambda stored in the connection must
  // compare against the same last list. The optional tells "nothing built yet" from "built with
  // zero projects": on the first run an empty list still differs from nullopt, so an empty
  // timeline is added.
  auto shown = std::make_shared<std::optional<QList<Json>>>();
  const auto refresh = [host, column, state, shown] {
    if (!state) return;
    QList<Json> rows = state->workbench() ? state->workbench()->projects() : QList<Json>{};
    // The changed signal can come without a change to the projects. Equal rows leave the present
    // timeline widget in place instead of replacing it under the user.
    if (*shown && **shown == rows) return;
    *shown = rows;
    // takeAt hands over the layout item, so it is deleted here, but not the widget inside it. The
    // old timeline is hidden and detached at once, and destroyed later from the event loop, so it
    // does not stay visible beside its successor.
    while (QLayoutItem *item = column->takeAt(0)) {
      if (QWidget *old = item->widget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
      }
      delete item;
    }
    column->addWidget(new projects::EnterpriseProjectTimeline(
        rows,
        [state](const Json &project) {
          // A click can arrive after the workspace has gone or has stopped being the current one;
          // it is then ignored.
          if (!state || !state->_current()) return;
          Json reference = Json::object();
          reference["kind"] = "project";
          // A project without an id still gives a complete reference, with an empty string as its
          // id, so the "id" key is present in each case.
          reference["id"] = project.is_object() && project.contains("id") ? project["id"] : Json("");
          reference["domain"] = "permits";
          async::runDetached(lcWorkspace, state->_openReference(std::move(reference), true));
        },
        host));
  };
  refresh();
  // The host is the receiver, so the connection ends with it. This matters because the lambda
  // holds the host and its layout as raw pointers.
  QObject::connect(&workspace, &EnterpriseWorkspace::changed, host, refresh);
  return host;
}

// Common input for the automatic records, used by the compact list on the operations board and by
// the separate records view. Each call makes a new repository over a client for the workspace's
// token. The callers then narrow the result themselves, one with the compact flag and the other
// with a facility id.
business::WorkBusinessAutomaticRecordsInput automaticRecordsInput(EnterpriseWorkspace &workspace, AppContext &app) {
  business::WorkBusinessAutomaticRecordsInput input;
  input.repository = std::make_shared<work::AiFacilityAutomaticRecordsRepository>(app.apiClient(workspace.identity().token));
  input.contextId = workspace.identity().contextId;
  input.isCurrent = workspace.currentTest();
  input.account = workspace.account();
  return input;
}

// The picker of the facilities' automatic records ("选择要补充的自动运行记录") over the workspace's page.
std::function<QCoro::Task<std::optional<qint64>>()> automaticPicker(EnterpriseWorkspace &workspace, AppContext &) {
  QPointer<EnterpriseWorkspace> state(&workspace);
  return [state]() -> QCoro::Task<std::optional<qint64>> {
    // The outer lambda is no coroutine; it only calls this inner one and returns its task.
    // Coroutine parameters are copied into the coroutine frame, while captures stay in the closure
    // object, so a captured pointer would dangle after a suspension if the closure had been
    // destroyed. The other helpers that return tasks follow the same pattern.
    return [](QPointer<EnterpriseWorkspace> state) -> QCoro::Task<std::optional<qint64>> {
      // With the workspace gone the picker reports no choice, just as an absent result would.
      if (!state) co_return std::nullopt;
      co_return co_await state->_pickAutomatic();
    }(state);
  };
}

// --- The workspace's callbacks in the forms the record, case and business pages take.

records::EnterpriseCaptureEvidence captureOf(EnterpriseWorkspace &workspace) {
  // Wraps the workspace's evidence capture as a free-standing function for the record and case
  // pages. The request is moved through both lambdas into the coroutine frame, so it lives as long
  // as the capture runs. A workspace that is gone yields no capture.
  QPointer<EnterpriseWorkspace> state(&workspace);
  return [state](records::EnterpriseCaseCaptureRequest request) {
    return [](QPointer<EnterpriseWorkspace> state,
              records::EnterpriseCaseCaptureRequest request) -> QCoro::Task<std::optional<records::EnterpriseCaseCapture>> {
      if (!state) co_return std::nullopt;
      co_return co_await state->_captureEvidence(std::move(request));
    }(state, std::move(request));
  };
}

// The form (or workflow) template configuration a record screen (or the case creation) offers.
std::function<QCoro::Task<QList<Json>>(Json scope)> templatesOf(EnterpriseWorkspace &workspace, bool workflow = false) {
  QPointer<EnterpriseWorkspace> state(&workspace);
  // The closure may go with its owner while the page is open: the coroutine keeps its own copy.
  return [state, workflow](Json scope) {
    return [](QPointer<EnterpriseWorkspace> state, Json scope, bool workflow) -> QCoro::Task<QList<Json>> {
      if (!state) co_return QList<Json>{};
      // One helper serves both kinds of template. The flag is fixed when the callback is made,
      // while the scope comes with each call; with the default flag the record templates are
      // configured.
      if (workflow) co_return co_await state->_configureWorkflowTemplates(std::move(scope));
      co_return co_await state->_configureRecordTemplates(std::move(scope));
    }(state, std::move(scope), workflow);
  };
}

// Archive materials as the record screens take them: {"fileId", "name"} rows.
std::function<QCoro::Task<std::optional<QList<Json>>>()> recordMaterialsPickerOf(EnterpriseWorkspace &workspace) {
  QPointer<EnterpriseWorkspace> state(&workspace);
  return [state]() {
    return [](QPointer<EnterpriseWorkspace> state) -> QCoro::Task<std::optional<QList<Json>>> {
      // No value, rather than an empty list, stands for a pick that could not take place.
      if (!state) co_return std::nullopt;
      co_return co_await state->_pickRecordMaterials();
    }(state);
  };
}

// The counterpart of the materials picker: it opens one row of the kind the record screens hold.
// If the workspace has gone, the task completes without opening anything.
std::function<QCoro::Task<>(Json material)> recordMaterialOpenerOf(EnterpriseWorkspace &workspace) {
  QPointer<EnterpriseWorkspace> state(&workspace);
  return [state](Json row) {
    return [](QPointer<EnterpriseWorkspace> state, Json row) -> QCoro::Task<> {
      if (state) co_await state->_openRecordMaterial(std::move(row));
    }(state, std::move(row));
  };
}

// The operating record screen's callbacks from the workspace.
void fillOperatingRecordCallbacks(business::EnterpriseOperatingRecordSetup &setup, EnterpriseWorkspace &workspace) {
  // Sets only the callbacks and leaves setup.inputs alone, so each caller must still fill the
  // service, the workbench and the record itself. It is used by the business page's opener and by
  // the operating record view, which keeps the two ways into that screen equal.
  setup.pickAutomatic = automaticPicker(workspace, workspace.appContext());
  setup.captureEvidence = captureOf(workspace);
  setup.configureRecordTemplates = templatesOf(workspace);
  setup.pickMaterials = recordMaterialsPickerOf(workspace);
  setup.openMaterial = recordMaterialOpenerOf(workspace);
}

// What the pages the workspace's links open by route take of it.
business::WorkspacePageCallbacks pageCallbacksOf(EnterpriseWorkspace &workspace) {
  // The bundle is passed by value through the entry links and inside a QVariant. Its members hold
  // the workspace weakly, so a page opened from a link does not keep the workspace alive, and its
  // callbacks fall back to empty results once the workspace is gone.
  business::WorkspacePageCallbacks callbacks;
  callbacks.captureEvidence = captureOf(workspace);
  callbacks.pickAutomatic = automaticPicker(workspace, workspace.appContext());
  callbacks.configureRecordTemplates = templatesOf(workspace);
  callbacks.configureWorkflowTemplates = templatesOf(workspace, true);
  callbacks.pickRecordMaterials = recordMaterialsPickerOf(workspace);
  callbacks.openRecordMaterial = recordMaterialOpenerOf(workspace);
  // A manager's runtime board has the site plan under it, wherever it opens.
  QPointer<EnterpriseWorkspace> state(&workspace);
  // The manager test runs when the board asks for the plan, not when the callbacks are made, so a
  // role that has changed in between counts. Without the role, or without the workspace, the
  // answer is null and the board gets no plan.
  callbacks.layoutView = [state](std::shared_ptr<business::FacilityRowsFeed> feed) -> QWidget * {
    return state && state->_manager() ? state->_layout(nullptr, false, std::move(feed)) : nullptr;
  };
  return callbacks;
}

// --- End of the workspace's callbacks.

// The board of a user who may not view team work: the facilities' operations over a compact list
// of their automatic records.
QWidget *operationsBoard(QWidget *parent, EnterpriseWorkspace &workspace, AppContext &app) {
  // Puts the operations over the records in one column. Both parts get the workspace's current
  // test, so they judge by the same condition whether their identity still holds.
  auto *board = new QWidget(parent);
  board->setObjectName(QStringLiteral("workspace-board-operations"));
  auto *column = new QVBoxLayout(board);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace16);
  business::WorkBusinessOperationsInput operations;
  operations.token = workspace.identity().token;
  operations.contextId = workspace.identity().contextId;
  operations.isCurrent = workspace.currentTest();
  operations.account = workspace.account();
  operations.clock = &app.clock();
  QPointer<EnterpriseWorkspace> state(&workspace);
  operations.openDevices = [state] {
    if (state) state->_devices();
  };
  operations.manualRecord = [state](const QString &facilityPublicId) {
    if (state) async::runDetached(lcWorkspace, state->_manualOperatingRecord(facilityPublicId));
  };
  // The count is taken once, while the board is built. Without a workbench the field keeps its
  // default, so an unknown count is not set to zero here.
  if (workspace.workbench()) operations.assetCount = workspace.workbench()->assets().size();
  column->addWidget(new business::WorkBusinessOperations(std::move(operations), board));
  business::WorkBusinessAutomaticRecordsInput records = automaticRecordsInput(workspace, app);
  records.compact = true;
  column->addWidget(new business::WorkBusinessAutomaticRecords(std::move(records), board));
  return board;
}

// Connects `notify` to every change of the workspace's account state.
std::function<void(QObject *, std::function<void()>)> identityHook(EnterpriseWorkspace &workspace) {
  QPointer<account::AuthProvider> auth(workspace.account());
  // The receiver is supplied by the page that subscribes and serves as the connection's context
  // object, so the subscription ends when that receiver is destroyed. Without an account provider
  // the hook connects nothing and reports nothing.
  return [auth](QObject *receiver, std::function<void()> notify) {
    if (auth) QObject::connect(auth, &account::AuthProvider::changed, receiver, std::move(notify));
  };
}

// A file of the environmental archive by its id, for the names of materials.
std::function<QCoro::Task<archive::ArchiveMaterial>(qint64)> materialMetadataOf(EnterpriseWorkspace &workspace) {
  QPointer<EnterpriseWorkspace> state(&workspace);
  return [state](qint64 fileId) {
    return [](QPointer<EnterpriseWorkspace> state, qint64 fileId) -> QCoro::Task<archive::ArchiveMaterial> {
      // A file's metadata has no empty form in this signature, so a closed workspace is reported
      // by an exception. It is stored in the task and reaches whoever awaits it; callers must
      // expect it, unlike with the pickers, which answer with nullopt.
      if (!state) throw std::runtime_error("workspace closed");
      co_return co_await state->_materialMetadata(fileId);
    }(state, fileId);
  };
}

// The device facts of the workspace's context: the facility dashboard's "deviceFacts" rows.
std::function<QCoro::Task<QList<Json>>()> deviceFactsOf(EnterpriseWorkspace &workspace) {
  // Token and context id are copied out instead of holding the workspace. The request therefore
  // needs nothing from the workspace once the function exists, and keeps asking for the context it
  // was made with.
  const QString token = workspace.identity().token;
  const QString contextId = workspace.identity().contextId;
  return [token, contextId]() -> QCoro::Task<QList<Json>> {
    return [](QString token, QString contextId) -> QCoro::Task<QList<Json>> {
      // The scope and the API object are locals of the coroutine, so they stay alive in its frame
      // across the await below.
      net::RequestScope scope;
      const monitoring::MonitoringApi api(api::ApiService(token, api::ApiService::_normalizeBaseUrl()), scope);
      const Json reply = co_await api.getAiFacilityDashboard(false, contextId);
      QList<Json> rows;
      // The reply is read leniently: one that is not an object, or whose "deviceFacts" is missing
      // or not an array, gives an empty list. Entries that are not objects are dropped, so an
      // array of one object, a null and a number yields one row. Nothing is caught here, so an
      // exception from the request passes on to the awaiting page.
      const Json *facts = reply.is_object() ? json::find(reply, "deviceFacts") : nullptr;
      if (facts && facts->is_array()) {
        for (const Json &row : *facts) {
          if (row.is_object()) rows << row;
        }
      }
      co_return rows;
    }(token, contextId);
  };
}

// A material's preview over the page it was asked from.
std::function<QCoro::Task<>(archive::ArchiveMaterial)> materialPreviewOf(EnterpriseWorkspace &workspace, AppContext &,
                                                                          QWidget *) {
  QPointer<EnterpriseWorkspace> state(&workspace);
  // The material is moved into the coroutine, so the caller's copy may go while the preview is
  // open. With the workspace gone the task ends at once.
  return [state](archive::ArchiveMaterial material) {
    return [](QPointer<EnterpriseWorkspace> state, archive::ArchiveMaterial material) -> QCoro::Task<> {
      if (state) co_await state->_material(std::move(material));
    }(state, std::move(material));
  };
}

// The pages of the later areas that the business page opens: the project pages and the operating
// record screen, each in the detail surface over the page.
business::EnterpriseBusinessOpeners businessOpeners(EnterpriseWorkspace &workspace) {
  // Each opener translates the business page's opening struct into the inputs of the target
  // screen, whose fields partly bear other names. They are themselves coroutines with captures, so
  // they use auth and callbacks before their first co_await; code added after an await must not
  // touch a capture, as the closure may be gone by then.
  business::EnterpriseBusinessOpeners openers;
  QPointer<account::AuthProvider> auth(workspace.account());
  openers.projectEditor = [auth](QPointer<QWidget> from, business::EnterpriseProjectOpening opening) -> QCoro::Task<> {
    // The page that asked may already be destroyed. There is then no widget to open over, so the
    // opener ends quietly.
    if (!from) co_return;
    projects::ProjectEditorInputs inputs;
    inputs.service = opening.service;
    inputs.isCurrent = opening.isCurrent;
    inputs.pickMaterials = opening.pick;
    inputs.openMaterial = opening.onMaterial;
    inputs.project = opening.project;
    inputs.projects = opening.projects;
    inputs.projectMaterials = opening.materials;
    inputs.identityNotifier = auth.data();
    (void)co_await projects::openProjectEditor(from.data(), std::move(inputs));
  };
  openers.assetEditor = [auth](QPointer<QWidget> from, business::EnterpriseAssetOpening opening) -> QCoro::Task<> {
    if (!from) co_return;
    projects::AssetEditorInputs inputs;
    inputs.service = opening.service;
    inputs.assets = opening.assets;
    inputs.asset = opening.asset;
    // Whether the asset may be edited is decided by the business page and only passed on here.
    inputs.canEdit = opening.editable;
    inputs.projectMaterials = opening.materials;
    inputs.isCurrent = opening.isCurrent;
    inputs.pickMaterials = opening.pick;
    inputs.openMaterial = opening.onMaterial;
    inputs.identityNotifier = auth.data();
    (void)co_await projects::openAssetEditor(from.data(), std::move(inputs));
  };
  openers.smartCreate = [auth](QPointer<QWidget> from, business::EnterpriseSmartCreateOpening opening) -> QCoro::Task<> {
    if (!from) co_return;
    projects::SmartCreateInputs inputs;
    inputs.title = opening.title;
    // The choice tables are copied entry by entry into the inputs' own container, keyed as the
    // opening had them.
    for (const auto &[key, table] : opening.choices) inputs.choices.insert(key, table);
    inputs.isCurrent = opening.isCurrent;
    inputs.loadJobs = opening.listJobs;
    inputs.readJob = opening.readJob;
    inputs.createJob = opening.createJob;
    inputs.saveProject = opening.saveProject;
    inputs.confirmProjects = opening.confirmProjects;
    inputs.pickMaterials = opening.pick;
    inputs.openMaterial = opening.onMaterial;
    inputs.upload = opening.onUpload;
    inputs.identityNotifier = auth.data();
    (void)co_await projects::openSmartCreate(from.data(), std::move(inputs));
  };
  // The callbacks are prepared once, when the openers are made, because the workspace reference is
  // at hand only here. Each opening copies this template and fills in its own inputs, so a record
  // id or a read-only flag from one opening does not carry over to the next.
  business::EnterpriseOperatingRecordSetup callbacks;
  fillOperatingRecordCallbacks(callbacks, workspace);
  openers.operatingRecord = [auth, callbacks](QPointer<QWidget> from, business::EnterpriseOperatingRecordOpening opening) -> QCoro::Task<> {
    if (!from) co_return;
    business::EnterpriseOperatingRecordSetup setup = callbacks;
    setup.inputs.service = opening.service;
    setup.inputs.workbench = opening.workbench;
    setup.inputs.object = opening.initialObject;
    // An opening without a record id becomes an empty string, since the screen's input has no
    // optional here.
    setup.inputs.recordId = opening.recordId.value_or(QString());
    setup.inputs.readOnly = opening.readOnly;
    setup.inputs.isCurrent = opening.isCurrent;
    setup.inputs.identityNotifier = auth.data();
    // The setup is complete before it is captured by value in the maker below. That copy lets the
    // detail surface build the screen without depending on this opener's locals.
    setup.inputs.onSaved = opening.onSaved;
    (void)co_await business::openBusinessDetailSurface(from.data(), [setup] { return new business::EnterpriseOperatingRecordScreen(setup); });
  };
  return openers;
}

}  // namespace

// Opens a route over the given widget with the arguments that its screen needs, then marks the new
// pages that depend on the workspace's callbacks. Other routes, such as monitoring, are opened
// with an invalid QVariant and get no mark.
void openEntryLink(AppContext &context, QWidget *from, const QString &route, const QVariantMap &identity,
                   const business::WorkspacePageCallbacks &callbacks) {
  const auto name = [](const char16_t *route) { return QString::fromUtf16(route); };
  // The smart devices open under this workspace's identity, not the last one the app saw; the case
  // list, the record entry and the runtime board with the workspace's callbacks.
  QVariant arguments;
  if (route == QString::fromLatin1(devices::kSmartDevicesRoute)) {
    arguments = identity;
  } else if (route == name(business::kCasesRoute) || route == name(business::kRecordEntryRoute) ||
             route == name(business::kRuntimeBoardRoute)) {
    arguments = QVariant::fromValue(callbacks);
  }
  kit::Navigator *root = context.navigator();
  // Taken before the screen is opened, because the new pages are found by difference. With a
  // history of A before and A, B after the call, only B is new. Taken later, B would already be in
  // the list and stay unmarked.
  const QList<kit::Route *> before = root ? root->history() : QList<kit::Route *>();
  async::runDetached(lcWorkspace, context.openScreen(route, from, arguments));
  // Callbacks do not open again by name: the workspace opens such a page again with its own.
  if (!root || !arguments.canConvert<business::WorkspacePageCallbacks>()) return;
  for (kit::Route *opened : root->history()) {
    // The mark is the route's own name, the value reopenEntryLink needs to open the page again.
    // Routes that are not pages are passed over, and pages that were open before keep whatever
    // they had.
    if (!before.contains(opened) && opened->isPage()) opened->setProperty(kEntryLinkProperty, route);
  }
}

// Rebuilds identity and callbacks from the workspace given here instead of reusing those of the
// earlier opening, whose weak pointers may lead to a workspace that no longer exists. As it goes
// through openEntryLink, the page opened again is marked like the first time.
void reopenEntryLink(EnterpriseWorkspace &workspace, QWidget *from, const QString &route) {
  const QVariantMap identity{{QStringLiteral("token"), workspace.identity().token},
                             {QStringLiteral("contextId"), workspace.identity().contextId}};
  openEntryLink(workspace.appContext(), from, route, identity, pageCallbacksOf(workspace));
}

// Makes one menu button for each group that has at least one registered screen. Which screens
// exist is asked once, while the box is built. With none registered the box comes back empty but
// not null, so the caller can add it to a layout without a check.
QWidget *workspaceEntryLinks(QWidget *parent, AppContext &context, const QVariantMap &identity,
                             const business::WorkspacePageCallbacks &callbacks) {
  // The key becomes the menu entry's object name and the label its visible text. Both point to
  // string literals, which live as long as the program, so copies of a Link may be kept in
  // lambdas.
  struct Link {
    const char *key;
    const char *label;
    QString route;
  };
  struct Group {
    const char *key;
    const char *label;
    QList<Link> links;
  };
  // Most routes are UTF-16 constants and go through this helper. The smart devices route is a
  // narrow string and needs fromLatin1 instead.
  const auto name = [](const char16_t *route) { return QString::fromUtf16(route); };
  // In groups, one menu each, so that on a narrow window they take one row and leave the page its room.
  const QList<Group> groups{
      {"workspace-links-records",
       "记录与事项",
       {{"workspace-open-cases", "事项办理", name(business::kCasesRoute)},
        {"workspace-open-requests", "资料申请", name(business::kRequestsRoute)},
        {"workspace-open-record-entry", "填写记录", name(business::kRecordEntryRoute)},
        {"workspace-open-operation-records", "运行记录", name(business::kOperationRecordsRoute)},
        {"workspace-open-business-entry", "新建业务条目", name(business::kBusinessEntryRoute)}}},
      {"workspace-links-devices",
       "设备与监测",
       {{"workspace-open-monitoring", "环境检测", name(business::kMonitoringRoute)},
        {"workspace-open-runtime", "设备运行看板", name(business::kRuntimeBoardRoute)},
        {"workspace-open-devices", "智能设备", QString::fromLatin1(devices::kSmartDevicesRoute)}}},
      {"workspace-links-checks",
       "核查与资料",
       {{"workspace-open-self-check", "AI自查", name(inspection::kInspectionSelfCheckRoute)},
        {"workspace-open-materials", "业务参考资料", name(archive::kArchiveMaterialPickerRoute)},
        {"workspace-open-eia-review", "环评智审", QStringLiteral("/eia_review")}}}};
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("workspace-entry-links"));
  auto *flow = new kit::FlowLayout(box, kit::tokens::kSpace8, kit::tokens::kSpace8);
  flow->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace12, kit::tokens::kSpace24, 0);
  // The selection handler keeps this pointer beyond the call, so the context must outlive the
  // menus.
  AppContext *app = &context;
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  for (const Group &group : groups) {
    QList<Link> shown;
    for (const Link &link : group.links) {
      if (context.hasScreen(link.route)) shown << link;
    }
    // A group whose screens are all unregistered gets no button, so no menu opens empty.
    if (shown.isEmpty()) continue;
    auto *menu = new kit::AppPopupMenuButton(box);
    menu->setObjectName(QString::fromLatin1(group.key));
    auto *face = new QWidget;
    auto *faceRow = new QHBoxLayout(face);
    faceRow->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace8, 0);
    faceRow->setSpacing(kit::tokens::kSpace4);
    auto *faceText = new QLabel(QString::fromUtf8(group.label), face);
    QPalette facePalette = faceText->palette();
    facePalette.setColor(QPalette::WindowText, colors.onSecondaryContainer);
    faceText->setPalette(facePalette);
    auto *arrow = new QLabel(face);
    arrow->setPixmap(kit::lineIcon(kit::Icon::ExpandMore, colors.onSecondaryContainer, 18).pixmap(18, 18));
    faceRow->addWidget(faceText);
    faceRow->addWidget(arrow);
    // Drawn as the tonal buttons of the pages.
    menu->setButtonStyle({colors.secondaryContainer, colors.onSecondaryContainer});
    menu->setChild(face);
    menu->setMinimumHeight(kit::buttonHeight(kit::ButtonSize::Medium));
    menu->setTooltip(QString::fromUtf8(group.label));
    // The builder holds its own copy of the filtered links, because the list is a local of this
    // loop pass while the menu asks for its entries later.
    menu->setItemBuilder([shown] {
      QList<kit::AppPopupMenuEntry> entries;
      for (const Link &link : shown) {
        // The route is the entry's value. The selected signal brings it back, so the handler needs
        // no lookup from label to route.
        entries.append(kit::AppPopupMenuEntry::item(link.route, QString::fromUtf8(link.label), std::nullopt,
                                                    QString::fromLatin1(link.key)));
      }
      return entries;
    });
    // The menu is the receiver as well as the widget the screen is opened from. The connection
    // therefore ends with the menu, and the raw pointer in the lambda is not used after it.
    QObject::connect(menu, &kit::AppPopupMenuButton::selected, menu,
                     [app, menu, identity, callbacks](const QVariant &value) {
                       openEntryLink(*app, menu, value.toString(), identity, callbacks);
                     });
    flow->addWidget(menu);
  }
  return box;
}

// Wraps a view as a page with an app bar on top. The page has no parent, so the caller must place
// or own it. The body is moved under the page and takes the remaining height; a null body, which a
// builder may return, leaves a page with the bar alone.
QWidget *titledPage(const QString &objectName, const QString &title, QWidget *body) {
  auto *page = new QWidget;
  page->setObjectName(objectName);
  // The page paints its own background, so what lies beneath it does not show through.
  page->setAutoFillBackground(true);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(page);
  bar->setTitle(title);
  column->addWidget(bar);
  if (body) {
    body->setParent(page);
    column->addWidget(body, 1);
  }
  return page;
}

// Nothing is built here: the lambdas run later, when the workspace asks for a view. Those that
// need the app keep its address, so the context must outlive the returned views. Rights tested
// inside a builder are those at the time of building, and a change of rights shows once the view
// is built anew.
WorkspaceViews defaultWorkspaceViews(AppContext &context) {
  AppContext *app = &context;
  WorkspaceViews views;

  views.workbench = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &) -> QWidget * {
    EnterpriseEmployeeWorkbenchInputs inputs;
    inputs.service = &workspace._service();
    inputs.contextId = workspace.identity().contextId;
    inputs.isCurrent = workspace.currentTest();
    inputs.identity = identityHook(workspace);
    // This is the receiving end of the way back to the work tab: the business view raises the same
    // requests object, and the workbench page gets notified through the hook below. The connection
    // is tied to the receiver the page passes in.
    QPointer<WorkspaceRequests> requests(&workspace.workbenchRequests());
    inputs.refreshRequests = [requests](QObject *receiver, std::function<void()> notify) {
      if (requests) QObject::connect(requests, &WorkspaceRequests::raised, receiver, std::move(notify));
    };
    QPointer<EnterpriseWorkspace> state(&workspace);
    // Lets the page hand a workbench it holds back to the workspace state, so that the state and
    // the views fed from it work from the same data.
    inputs.adoptWorkbench = [state](const work::EnterpriseWorkbench &workbench) {
      if (state) state->adoptWorkbench(workbench);
    };
    inputs.openAutomaticFor = [state](const Json &row) {
      if (state) async::runDetached(lcWorkspace, state->_openAutomaticFor(row));
    };
    inputs.openResponsibility = [state](const Json &duty) {
      if (state) state->_openResponsibility(duty);
    };
    // The callback is left empty without the right, so the page can tell from it that settings are
    // not offered. The test is made once, at building.
    if (workspace._can("canConfigure")) {
      inputs.openSettings = [state] {
        if (state) async::runDetached(lcWorkspace, state->_settings());
      };
    }
    inputs.configureWorkflowTemplates = templatesOf(workspace, true);
    // A coroutine with a capture: the pointer is read before the first suspension. Keep later
    // additions after the await free of the capture.
    inputs.configureGap = [state](Json gap) -> QCoro::Task<> {
      if (state) co_await state->_configureGap(std::move(gap));
    };
    if (workspace.views().board) {
      // The outer test decides whether the page is offered a board at all. The workspace and the
      // builder are tested again on each call, since the page may ask much later; null then means
      // no board.
      inputs.boardView = [state](QWidget *parent) -> QWidget * {
        return state && state->views().board ? state->views().board(parent, *state, {}) : nullptr;
      };
    }
    inputs.materialMetadata = materialMetadataOf(workspace);
    inputs.loadDeviceFacts = deviceFactsOf(workspace);
    inputs.openMaterial = materialPreviewOf(workspace, *app, parent);
    inputs.pickMaterials = [app, parent](QString title) { return archive::pickBusinessMaterials(app, parent, std::move(title)); };
    inputs.clock = &app->clock();
    // The workspace's capture, automatic-record picker and template setup for the case and record pages.
    inputs.captureEvidence = captureOf(workspace);
    inputs.pickAutomatic = automaticPicker(workspace, *app);
    inputs.configureRecordTemplates = templatesOf(workspace);
    inputs.pickRecordMaterials = recordMaterialsPickerOf(workspace);
    inputs.openRecordMaterial = recordMaterialOpenerOf(workspace);
    inputs.identityNotifier = workspace.account();
    auto *bench = new EnterpriseEmployeeWorkbench(std::move(inputs), parent);
    // The case or record open from the work tab opens again with the same sign-in.
    if (shell::SessionReturn *back = app->sessionReturn()) {
      // The two callbacks are a pair: what openPlace returns is what reopenPlace later receives.
      // They reach the page by a guarded pointer, so a destroyed page gives an empty place and a
      // late reopening does nothing.
      const QPointer<EnterpriseEmployeeWorkbench> page(bench);
      back->keepPlace(
          bench, QStringLiteral("work-open"), [page] { return page ? page->openPlace() : QVariantMap(); },
          [page](const QVariantMap &place) {
            if (page) page->reopenPlace(place);
          });
    }
    return bench;
  };

  views.board = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &) -> QWidget * {
    // Users without the manager role get the operations board instead, and the runtime board's
    // setup below is not prepared for them.
    if (!workspace._manager()) return operationsBoard(parent, workspace, *app);
    business::RuntimeBoardPageSetup setup;
    setup.contextId = workspace.identity().contextId;
    setup.enterpriseId = workspace.identity().workspaceId;
    setup.token = workspace.identity().token;
    setup.neighbours.governmentWorkspace = records::governmentWorkspaceFactory();
    setup.neighbours.operationReports = records::operationReportsFactory();
    setup.neighbours.smartDevices = devices::smartDeviceHistoryFactory();
    setup.isCurrent = workspace.currentTest();
    setup.clock = &app->clock();
    // The workspace's service: its workbench serves the board without a read of the board's own.
    setup.service = &workspace._service();
    QPointer<EnterpriseWorkspace> state(&workspace);
    setup.openObject = [state](const QString &id, const QList<Json> &items) {
      // The board knows its objects by id only, so the id is wrapped into the layout object form
      // that the opener expects. The board's items go along as the candidates to open from.
      if (state) async::runDetached(lcWorkspace, state->_openLayoutObject(Json{{"enterpriseAssetId", id.toStdString()}}, items));
    };
    // No role test is needed here, unlike in the page callbacks, because this code is reached for
    // managers only.
    setup.layoutView = [state](std::shared_ptr<business::FacilityRowsFeed> feed) -> QWidget * {
      return state ? state->_layout(nullptr, false, std::move(feed)) : nullptr;
    };
    // An exception thrown while the page is constructed is logged and turned into a null view, so
    // it does not spread into the code that builds the workspace. Callers of this builder must
    // therefore accept null.
    try {
      auto *board = new business::RuntimeBoardPage(std::move(setup), parent);
      return board;
    } catch (const std::exception &error) {
      qCInfo(lcWorkspace) << "runtime board not made:" << error.what();
      return nullptr;
    }
  };

  // Serves both the business tab and single sections opened from elsewhere. The parameters carry
  // what the workspace provides, while the request carries what to show: section, responsibility
  // and reference.
  views.business = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &request) -> QWidget * {
    business::EnterpriseBusinessParameters parameters;
    parameters.service = &workspace._service();
    parameters.archive = workspace._archive();
    parameters.contextId = workspace.identity().contextId;
    parameters.isCurrent = workspace.currentTest();
    parameters.auth = workspace.account();
    parameters.uploads = app->uploads();
    parameters.identity = identityHook(workspace);
    parameters.onMaterialMetadata = materialMetadataOf(workspace);
    parameters.onMaterial = materialPreviewOf(workspace, *app, parent);
    business::EnterpriseBusinessRequest wanted;
    // An empty section means that none was asked for. The domain then keeps its default instead of
    // being overwritten with an empty name.
    if (!request.section.isEmpty()) wanted.domain = request.section;
    wanted.responsibility = request.responsibility;
    wanted.readOnly = request.readOnly;
    wanted.referenceKind = request.referenceKind;
    wanted.referenceId = request.referenceId;
    // The workspace's cache-only names, return to 我的工作, self-check and site plan.
    {
      QPointer<EnterpriseWorkspace> state(&workspace);
      // Unlike the metadata callback, this one may answer with nullopt, both for a closed
      // workspace and when the workspace has no snapshot to give.
      parameters.onMaterialSnapshot = [state](qint64 fileId) {
        return [](QPointer<EnterpriseWorkspace> state, qint64 fileId) -> QCoro::Task<std::optional<archive::ArchiveMaterial>> {
          if (!state) co_return std::nullopt;
          co_return co_await state->_materialSnapshot(fileId);
        }(state, fileId);
      };
      parameters.onBackToWork = [state] {
        // Raises the object that the workbench view listens to, so this page needs no knowledge of
        // the tabs or of the workbench page.
        if (state) state->workbenchRequests().raise();
      };
      // Upload and self-check are set only for users who have the right or the role. An unset
      // function is how the screen learns that the action is not available.
      if (workspace._canUpload()) {
        wanted.onUpload = [state]() -> QCoro::Task<> {
          if (state) co_await state->_upload();
        };
      }
      if (workspace._manager()) {
        wanted.onSelfCheck = [state] {
          if (state) async::runDetached(lcWorkspace, state->_openSelfCheck());
        };
      }
      // The plan itself is made here, before the screen, whereas the runtime board gets a function
      // that makes it on demand.
      parameters.layoutView = workspace._layout(nullptr, false);
    }
    // Without entry links the screen is returned bare. With them it sits in a tab under the links
    // row; the parameters are moved in either branch, so only one of the two may run.
    if (!request.entryLinks) {
      return new business::EnterpriseBusinessScreen(std::move(parameters), std::move(wanted), businessOpeners(workspace), parent);
    }
    auto *tab = new QWidget(parent);
    tab->setObjectName(QStringLiteral("workspace-business-tab"));
    auto *column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(workspaceEntryLinks(
        tab, *app, QVariantMap{{QStringLiteral("token"), workspace.identity().token}, {QStringLiteral("contextId"), workspace.identity().contextId}},
        pageCallbacksOf(workspace)));
    // The stretch gives the screen all the height that the links row leaves, also when the row
    // wraps onto more lines.
    column->addWidget(new business::EnterpriseBusinessScreen(std::move(parameters), std::move(wanted), businessOpeners(workspace), tab), 1);
    return tab;
  };

  views.inspection = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &) -> QWidget * {
    inspection::InspectionWorkbenchHooks hooks;
    hooks.isCurrent = workspace.currentTest();
    // The conditional yields a temporary optional, and binding it to a const reference extends its
    // life to the end of the builder. The pointer taken from it for the permission check below is
    // thus valid.
    const std::optional<account::UserInfo> &user =
        workspace.account() ? workspace.account()->userInfo() : std::optional<account::UserInfo>{};
    // Either the manager role or the account's permission to edit file metadata is enough. Without
    // user information only the role counts, and the null account is not dereferenced.
    hooks.canManage = workspace._manager() || (user && account::permission_gate::canEditManagedFileMetadata(&*user));
    QPointer<EnterpriseWorkspace> state(&workspace);
    hooks.openPermitCheck = [state] {
      if (state) async::runDetached(lcWorkspace, state->_permitCheck());
    };
    // The tab's own previews, uploads and read-only site plan come from the workspace.
    hooks.openMaterial = [state](const archive::ArchiveMaterial &material) {
      if (state) async::runDetached(lcWorkspace, state->_material(material));
    };
    if (workspace._canUpload()) {
      hooks.upload = [state]() -> QCoro::Task<> {
        if (state) co_await state->_upload();
      };
    } else {
      // The lack of the right is stated explicitly, so the page can tell a refused upload from a
      // hook that was merely left unset.
      hooks.noUpload = true;
    }
    hooks.sitePlan = [state]() -> QWidget * { return state ? state->_layout(nullptr, true) : nullptr; };
    // Both widget hooks are functions, so the plan and the timeline are created when the page asks
    // for them, and null comes back if the workspace has gone by then.
    hooks.projectTimeline = [state]() -> QWidget * { return state ? projectTimelineHost(*state) : nullptr; };
    // Runs last, while the hooks are still held here, because the next statement moves them into
    // the page.
    workspace.fillInspectionOpeners(hooks, true);
    return inspection::makeInspectionWorkbenchPage(app, false, false, std::move(hooks), parent);
  };

  views.layout = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &request) -> QWidget * {
    inspection::EnvironmentalInspectionLayoutInputs inputs;
    inputs.token = workspace.identity().token;
    inputs.contextId = workspace.identity().contextId;
    inputs.archiveRepository = workspace._archive();
    inputs.isCurrent = workspace.currentTest();
    inputs.authProvider = workspace.account();
    inputs.clock = &app->clock();
    inputs.facilityFeed = request.facilityFeed;
    // A read-only request wins over the user's right: with readOnly true the result is false even
    // for someone who may fill the layout. The upload below depends on this value as well as on
    // the upload right, so a read-only plan offers none.
    inputs.canEdit = !request.readOnly && workspace._can(QStringLiteral("layout"), QStringLiteral("fill"));
    QPointer<EnterpriseWorkspace> state(&workspace);
    inputs.openMaterial = [state](const archive::ArchiveMaterial &material) {
      if (state) async::runDetached(lcWorkspace, state->_material(material));
    };
    if (inputs.canEdit && workspace._canUpload()) {
      inputs.upload = [state] {
        if (state) async::runDetached(lcWorkspace, state->_upload());
      };
    }
    // Copied because the request is a reference that need not live beyond this call, while the
    // lambda runs on later clicks.
    const bool readOnly = request.readOnly;
    inputs.openLayoutObject = [state, readOnly](const Json &object) {
      // The flag travels on, so an object opened from a read-only plan is opened with the same
      // restriction. No item list is given here, unlike from the runtime board.
      if (state) async::runDetached(lcWorkspace, state->_openLayoutObject(object, std::nullopt, readOnly));
    };
    return new inspection::EnvironmentalInspectionLayout(std::move(inputs), parent);
  };

  views.conversations = [app](QWidget *parent, EnterpriseWorkspace &, const WorkspaceViewRequest &) -> QWidget * {
    // The shell is looked up from the parent because the screen is not in the widget tree before
    // its constructor has run.
    return new work::EnterpriseConversationsScreen(*app, messagesShellAbove(parent), parent);
  };

  // Passes the workspace's assets and projects along as the objects the screen can refer to. The
  // messages shell may be null when the parent is not inside one.
  views.organization = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &) -> QWidget * {
    members::EnterpriseOrganizationInputs inputs;
    inputs.context = app;
    inputs.shell = messagesShellAbove(parent);
    inputs.objects = workspace.assetsAndProjects();
    return new members::EnterpriseOrganizationScreen(std::move(inputs), parent);
  };

  // Captures nothing: identity comes from the workspace, and focus, additional objects and the
  // first section come from the request. The workspace id serves as the enterprise id.
  views.configuration = [](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &request) -> QWidget * {
    members::EnterpriseConfigurationInputs inputs;
    inputs.enterpriseId = workspace.identity().workspaceId;
    inputs.token = workspace.identity().token;
    inputs.enterpriseName = workspace.identity().workspaceName;
    inputs.contextId = workspace.identity().contextId;
    inputs.focus = request.focus;
    inputs.extraObjects = request.objects;
    inputs.initialSection = request.initialSection;
    return new members::EnterpriseConfigurationScreen(std::move(inputs), parent);
  };

  // Opens the record by ids from the request, where the business page's opener passes a whole
  // object. The workbench is handed over as it stands at building, and the shared callbacks are
  // added before the setup is moved into the screen.
  views.operatingRecord = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &request) -> QWidget * {
    business::EnterpriseOperatingRecordSetup setup;
    setup.inputs.service = &workspace._service();
    setup.inputs.workbench = workspace.workbench();
    setup.inputs.facilityPublicId = request.objectId;
    setup.inputs.recordId = request.recordId;
    setup.inputs.readOnly = request.readOnly;
    setup.inputs.isCurrent = workspace.currentTest();
    setup.inputs.identityNotifier = workspace.account();
    fillOperatingRecordCallbacks(setup, workspace);
    auto *screen = new business::EnterpriseOperatingRecordScreen(std::move(setup));
    // The screen is constructed without a parent and attached afterwards; with no parent given, it
    // stays with the caller.
    if (parent) screen->setParent(parent);
    return screen;
  };

  views.automaticRecords = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &request) -> QWidget * {
    business::WorkBusinessAutomaticRecordsInput input = automaticRecordsInput(workspace, *app);
    bool known = false;
    const qint64 facility = request.objectId.toLongLong(&known);
    // The filter is set only when the object id is a whole number. An id of "12" shows facility
    // 12, while an empty or non-numeric one leaves the filter unset, because toLongLong then
    // reports failure and its 0 must not be taken for an id.
    if (known) input.facilityId = facility;
    auto *panel = new business::WorkBusinessAutomaticRecords(std::move(input));
    if (parent) panel->setParent(parent);
    return panel;
  };

  // Token and context id are passed explicitly, so the devices are shown for this workspace's
  // identity, in line with the arguments the entry link sends.
  views.devices = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &) -> QWidget * {
    return new devices::SmartDevicesWorkspace(*app, workspace.identity().token, workspace.identity().contextId, parent);
  };
  return views;
}

}  // namespace veltro::workspace
