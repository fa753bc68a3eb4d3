#include "screens/workspace/workspace_views.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "models/account/user_info.h"
#include "providers/account/auth_provider.h"
#include "utils/account/permission_gate.h"
#include "screens/archive/archive_material_picker_entry.h"
#include "screens/business/business_dialogue_panel.h"
#include "screens/business/business_entry_pages.h"
#include "screens/business/cases_page.h"
#include "screens/business/enterprise_operating_record_screen.h"
#include "screens/business/enterprise_record_entry_page.h"
#include "screens/business/operation_records_page.h"
#include "screens/business/runtime_board_page.h"
#include "screens/devices/smart_devices_workspace.h"
#include "screens/inspection/inspection_entries.h"
#include "screens/members/member_messages_shell.h"
#include "screens/work/enterprise_conversations_screen.h"
#include "screens/workspace/enterprise_workspace.h"
#include "screens/workspace/workspace_log.h"
#include "services/devices/smart_device_history.h"
#include "services/records/enterprise_operation_reports420_repository.h"
#include "services/records/government_workspace_client.h"
#include "services/work/ai_facility_automatic_records_repository.h"
#include "services/work/enterprise_work_service.h"
#include "widgets/business/work_business_automatic_records.h"
#include "widgets/business/work_business_operations.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/kit/tokens.h"
#include "widgets/shell/veltro_app_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltro::workspace {

namespace {

QString route(const char16_t *name) { return QString::fromUtf16(name); }

// Maps a section key to its display label; "waste" gives 固废管理, while a key missing from the table
// comes back unchanged, so the text never turns out blank for it.
QString sectionLabel(const QString &section) {
  static const QHash<QString, QString> labels{
      {QStringLiteral("permits"), QStringLiteral("环保手续")},    {QStringLiteral("layout"), QStringLiteral("平面布置图")},
      {QStringLiteral("facilities"), QStringLiteral("环保设施")}, {QStringLiteral("operations"), QStringLiteral("运维管理")},
      {QStringLiteral("monitoring"), QStringLiteral("环境检测")}, {QStringLiteral("waste"), QStringLiteral("固废管理")},
      {QStringLiteral("disclosure"), QStringLiteral("信息公开")}};
  return labels.value(section, section);
}

// Starts with the widget itself and climbs its parents to the nearest messages shell; null when
// there is none or the widget is null.
members::MemberMessagesShell *messagesShellAbove(QWidget *widget) {
  for (QWidget *up = widget; up; up = up->parentWidget()) {
    if (auto *shell = qobject_cast<members::MemberMessagesShell *>(up)) return shell;
  }
  return nullptr;
}

// Until the employee workbench arrives, its stand-in loads the workbench for the shell (the cached
// one first), so the tabs and the role line follow it, and loads again on every work request.
void loadWorkbenchFor(QWidget *page, EnterpriseWorkspace &workspace) {
  // Both the workspace and the page can be deleted while a load is suspended, so the load holds
  // guarded pointers and tests them after each wait.
  QPointer<EnterpriseWorkspace> state(&workspace);
  QPointer<QWidget> alive(page);
  const auto load = [state, alive](bool cached) {
    // The lambda captures nothing on purpose: its arguments are copied into the coroutine's frame,
    // whereas captures would belong to the temporary lambda object, which is gone once the
    // coroutine has suspended and this statement ended.
    async::runDetached(lcWorkspace, [](QPointer<EnterpriseWorkspace> state, QPointer<QWidget> alive,
                                       bool cached) -> QCoro::Task<> {
      if (!state || !state->_current()) co_return;
      try {
        work::EnterpriseWorkService *service = &state->_service();
        if (cached) {
          const std::optional<work::EnterpriseWorkbench> restored = co_await service->restoreCachedWorkbench();
          // While the cache was being read the page may have closed or the workspace stopped being
          // current; its result must not be adopted then.
          if (!state || !alive || !state->_current()) co_return;
          if (restored) state->adoptWorkbench(*restored);
          // Adopting a workbench can rebuild the tabs and delete this page, so both guards are
          // tested again before the state is used for the second load.
          if (!state || !alive) co_return;
        }
        // This load follows even when a cached workbench was adopted, so the cached one serves
        // only until the answer arrives.
        const work::EnterpriseWorkbench loaded = co_await state->_service().loadWorkbench();
        // The shell may have made this tab again for the new workbench: only the state is read.
        if (state && alive && state->_current()) state->adoptWorkbench(loaded);
      } catch (const std::exception &error) {
        // A load cut off by leaving the workspace, or failed: the next request loads again.
        qCInfo(lcWorkspace) << "workbench not loaded:" << error.what();
      }
    }(state, alive, cached));
  };
  // The page is the connection's context, so the loader stops hearing requests once the page is
  // deleted, and a tab made again connects its own.
  QObject::connect(&workspace.workbenchRequests(), &WorkspaceRequests::raised, page, [load] { load(false); });
  load(true);
}

// Common input for the operations board and the automatic records view. The compact flag and the
// facility filter keep their defaults here; the caller sets them where needed.
business::WorkBusinessAutomaticRecordsInput automaticRecordsInput(EnterpriseWorkspace &workspace, AppContext &app) {
  business::WorkBusinessAutomaticRecordsInput input;
  input.repository = std::make_shared<work::AiFacilityAutomaticRecordsRepository>(app.apiClient(workspace.identity().token));
  input.contextId = workspace.identity().contextId;
  input.isCurrent = workspace.currentTest();
  input.account = workspace.account();
  return input;
}

// The board of a user who may not view team work: the facilities' operations over a compact list
// of their automatic records.
QWidget *operationsBoard(QWidget *parent, EnterpriseWorkspace &workspace, AppContext &app) {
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
  // The callbacks below can be called after the workspace is gone, so they hold a guarded pointer
  // and then do nothing.
  QPointer<EnterpriseWorkspace> state(&workspace);
  operations.openDevices = [state] {
    if (state) state->_devices();
  };
  operations.manualRecord = [state](const QString &facilityPublicId) {
    if (state) async::runDetached(lcWorkspace, state->_manualOperatingRecord(facilityPublicId));
  };
  // Before a workbench has been adopted the count keeps its default. It is taken once, so a
  // workbench adopted later does not change the input of a board already built.
  if (workspace.workbench()) operations.assetCount = workspace.workbench()->assets().size();
  column->addWidget(new business::WorkBusinessOperations(std::move(operations), board));
  business::WorkBusinessAutomaticRecordsInput records = automaticRecordsInput(workspace, app);
  records.compact = true;
  column->addWidget(new business::WorkBusinessAutomaticRecords(std::move(records), board));
  return board;
}

}  // namespace

// Builds a plain page of heading, note and link buttons. Without a context or links only the two
// texts appear, which is how the organization and configuration views use it.
QWidget *standInPage(QWidget *parent, const QString &objectName, const QString &title, const QString &description,
                     AppContext *context, const QList<StandInLink> &links) {
  auto *page = new QWidget(parent);
  page->setObjectName(objectName);
  page->setProperty("standIn", true);
  page->setProperty(kit::kRoleProperty, QStringLiteral("page"));
  auto *rows = new QVBoxLayout(page);
  rows->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24);
  rows->setSpacing(kit::tokens::kSpace12);
  auto *heading = new QLabel(title, page);
  heading->setWordWrap(true);
  kit::setTextStyle(heading, kit::TextRole::TitleLarge);
  rows->addWidget(heading);
  auto *note = new QLabel(description, page);
  note->setObjectName(QStringLiteral("workspace-stand-in-note"));
  note->setWordWrap(true);
  kit::setTextColor(note, QStringLiteral("onSurfaceVariant"));
  rows->addWidget(note);
  if (context && !links.isEmpty()) {
    auto *box = new QWidget(page);
    auto *flow = new kit::FlowLayout(box, kit::tokens::kSpace8, kit::tokens::kSpace8);
    for (const StandInLink &link : links) {
      // A link whose screen is not registered gets no button, so a click cannot ask for an unknown
      // route; if none is registered the box stays empty.
      if (!context->hasScreen(link.route)) continue;
      auto *button = new QPushButton(link.label, box);
      button->setObjectName(link.key);
      button->setProperty(kit::kVariantProperty, QStringLiteral("outlined"));
      // The link belongs to the caller's list, which may be gone by the time of a click, so the
      // handler keeps its own copy of the route.
      const QString name = link.route;
      // The button is the connection's context as well as the widget the screen is opened from, so
      // the handler cannot run with a deleted button.
      QObject::connect(button, &QPushButton::clicked, button, [context, name, button] {
        async::runDetached(lcWorkspace, context->openScreen(name, button));
      });
      flow->addWidget(button);
    }
    rows->addWidget(box);
  }
  // The stretch takes the spare height and keeps the texts and buttons at the top.
  rows->addStretch(1);
  return page;
}

// Puts an app bar above the body. The page is made without a parent, so the caller has to place or
// delete it; the body becomes its child and is deleted with it. A null body leaves the bar alone.
QWidget *titledPage(const QString &objectName, const QString &title, QWidget *body) {
  auto *page = new QWidget;
  page->setObjectName(objectName);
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

WorkspaceViews defaultWorkspaceViews(AppContext &context) {
  // The factories outlive this call, so they capture a pointer to the context by value rather than
  // the local reference.
  AppContext *app = &context;
  WorkspaceViews views;

  views.workbench = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &) -> QWidget * {
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("workspace-workbench"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(standInPage(page, QStringLiteral("workspace-workbench-stand-in"), QStringLiteral("我的工作"),
                                  QStringLiteral("员工工作台即将在这里显示：待办、职责、设备与运行记录。"), app,
                                  {{QStringLiteral("workspace-open-cases"), QStringLiteral("事项办理"), route(business::kCasesRoute)},
                                   {QStringLiteral("workspace-open-requests"), QStringLiteral("资料申请"), route(business::kRequestsRoute)},
                                   {QStringLiteral("workspace-open-record-entry"), QStringLiteral("填写记录"), route(business::kRecordEntryRoute)},
                                   {QStringLiteral("workspace-open-devices"), QStringLiteral("设备运行"),
                                    QString::fromLatin1(devices::kSmartDevicesRoute)}}));
    if (workspace.views().board) {
      if (QWidget *board = workspace.views().board(page, workspace, {})) column->addWidget(board, 1);
    }
    loadWorkbenchFor(page, workspace);
    return page;
  };

  views.board = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &) -> QWidget * {
    // Only a manager gets the runtime board; anyone else gets the facilities' operations with the
    // compact record list.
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
    // Making the board can throw. The failure is logged and turned into null, which the workbench
    // view accepts as no board, so the exception does not take the rest of the page with it.
    try {
      auto *board = new business::RuntimeBoardPage(std::move(setup), parent);
      return board;
    } catch (const std::exception &error) {
      qCInfo(lcWorkspace) << "runtime board not made:" << error.what();
      return nullptr;
    }
  };

  views.business = [app](QWidget *parent, EnterpriseWorkspace &, const WorkspaceViewRequest &request) -> QWidget * {
    return standInPage(parent, QStringLiteral("workspace-business-stand-in"), QStringLiteral("日常管理"),
                       QStringLiteral("企业业务页即将在这里显示（当前业务：%1）。").arg(sectionLabel(request.section)), app,
                       {{QStringLiteral("workspace-open-operation-records"), QStringLiteral("运行记录"),
                         route(business::kOperationRecordsRoute)},
                        {QStringLiteral("workspace-open-business-entry"), QStringLiteral("新建业务条目"),
                         route(business::kBusinessEntryRoute)},
                        {QStringLiteral("workspace-open-monitoring"), QStringLiteral("环境检测"), route(business::kMonitoringRoute)},
                        {QStringLiteral("workspace-open-runtime"), QStringLiteral("设备运行看板"),
                         route(business::kRuntimeBoardRoute)},
                        {QStringLiteral("workspace-open-self-check"), QStringLiteral("AI自查"),
                         route(inspection::kInspectionSelfCheckRoute)},
                        {QStringLiteral("workspace-open-materials"), QStringLiteral("业务参考资料"),
                         route(archive::kArchiveMaterialPickerRoute)},
                        {QStringLiteral("workspace-open-eia-review"), QStringLiteral("环评智审"), QStringLiteral("/eia_review")}});
  };

  views.inspection = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &) -> QWidget * {
    inspection::InspectionWorkbenchHooks hooks;
    hooks.isCurrent = workspace.currentTest();
    // Because the other branch is a temporary, the whole expression yields a new optional. The
    // reference extends its life to the end of this function, and without an account it is empty.
    const std::optional<account::UserInfo> &user =
        workspace.account() ? workspace.account()->userInfo() : std::optional<account::UserInfo>{};
    // A manager may always manage; another user needs the permission to edit managed file
    // metadata, and with no user information the answer is no. It is worked out when the page is
    // built, not again on later changes of the account.
    hooks.canManage = workspace._manager() || (user && account::permission_gate::canEditManagedFileMetadata(&*user));
    QPointer<EnterpriseWorkspace> state(&workspace);
    hooks.openPermitCheck = [state] {
      if (state) async::runDetached(lcWorkspace, state->_permitCheck());
    };
    return inspection::makeInspectionWorkbenchPage(app, false, false, std::move(hooks), parent);
  };

  views.conversations = [app](QWidget *parent, EnterpriseWorkspace &, const WorkspaceViewRequest &) -> QWidget * {
    // The search starts at the parent because the new screen is not in the widget tree yet;
    // outside a messages shell the screen is given null.
    return new work::EnterpriseConversationsScreen(*app, messagesShellAbove(parent), parent);
  };

  views.organization = [](QWidget *parent, EnterpriseWorkspace &, const WorkspaceViewRequest &) -> QWidget * {
    return standInPage(parent, QStringLiteral("workspace-organization-stand-in"), QStringLiteral("组织"),
                       QStringLiteral("成员、岗位与企业设置即将在这里显示。"));
  };

  views.configuration = [](QWidget *parent, EnterpriseWorkspace &, const WorkspaceViewRequest &request) -> QWidget * {
    // The section index counts from zero and the text from one, so initialSection 0 reads 第 1 项.
    return standInPage(parent, QStringLiteral("workspace-configuration-stand-in"), QStringLiteral("企业设置"),
                       QStringLiteral("企业设置页即将在这里打开（第 %1 项设置）。").arg(request.initialSection + 1));
  };

  views.operatingRecord = [](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &request) -> QWidget * {
    business::EnterpriseOperatingRecordSetup setup;
    setup.inputs.service = &workspace._service();
    setup.inputs.workbench = workspace.workbench();
    // Here objectId is the facility's public id and is passed on as text; the automatic records
    // view below reads the same field as a number.
    setup.inputs.facilityPublicId = request.objectId;
    setup.inputs.readOnly = request.readOnly;
    setup.inputs.isCurrent = workspace.currentTest();
    setup.inputs.identityNotifier = workspace.account();
    auto *screen = new business::EnterpriseOperatingRecordScreen(std::move(setup));
    // The screen is made without a parent and attached afterwards; with a null parent it stays the
    // caller's to place and delete.
    if (parent) screen->setParent(parent);
    return screen;
  };

  views.automaticRecords = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &request) -> QWidget * {
    business::WorkBusinessAutomaticRecordsInput input = automaticRecordsInput(workspace, *app);
    bool known = false;
    const qint64 facility = request.objectId.toLongLong(&known);
    // The filter is set only if the whole id parses as a number: "42" selects facility 42, while
    // an empty id or "f42" leaves facilityId at its default.
    if (known) input.facilityId = facility;
    auto *panel = new business::WorkBusinessAutomaticRecords(std::move(input));
    if (parent) panel->setParent(parent);
    return panel;
  };

  views.devices = [app](QWidget *parent, EnterpriseWorkspace &workspace, const WorkspaceViewRequest &) -> QWidget * {
    // Token and context are passed as they stand now, so a workspace with a new identity needs
    // this view built again.
    return new devices::SmartDevicesWorkspace(*app, workspace.identity().token, workspace.identity().contextId, parent);
  };
  return views;
}

}  // namespace veltro::workspace
