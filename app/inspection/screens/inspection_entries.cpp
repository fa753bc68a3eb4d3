/*
 * Builds the permit check page and the inspection workbench page for the identity that is current
 * at that moment, and puts them on a navigator. The context id is fixed at creation and goes into
 * the inputs, the callbacks and the workbench's isCurrent test, which fails once the account moves
 * to another identity. makeInspectionWorkbenchPage() sets default callbacks, lets hooks replace
 * them and then moves them into the workbench. The dialogue callback reaches the workbench through
 * a shared holder that is filled last.
 */
#include "inspection/screens/inspection_entries.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "files/models/picked_file.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "business/screens/business_dialogue_panel.h"
#include "files/screens/managed_file_actions.h"
#include "inspection/screens/enterprise_report_share_screen.h"
#include "archive/services/environmental_archive_repository.h"
#include "files/services/file_service.h"
#include "inspection/services/permit_check_repository.h"
#include "records/services/government_workspace_client.h"
#include "work/services/enterprise_work_service.h"
#include "work/services/work_session_service.h"
#include "veltro_build_config.h"
#include "inspection/widgets/environmental_inspection_workbench.h"
#include "inspection/widgets/permit_check_screen.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/snack_bar.h"
#include "shell/widgets/veltro_app_bar.h"
#include "kit/file_dialogs.h"

#include <QFileDialog>
#include <QVBoxLayout>

VELTRO_DECLARE_LOG_AREA(lcInspectionEntries)
VELTRO_LOG_AREA(lcInspectionEntries, "InspectionEntries")

namespace veltro::inspection {

namespace {

using WorkbenchHandle = std::shared_ptr<QPointer<EnvironmentalInspectionWorkbench>>;

// Retains a delivered output into the archive, then adds it to the node's chosen files while the
// workbench is shown and current; a failure of the retain reaches the dialogue unchanged.
QCoro::Task<bool> keepDiscussOutput(QPointer<QWidget> where, QPointer<account::AuthProvider> account, WorkbenchHandle shown,
                                    QString key, QList<ArchiveMaterial> atOpen,
                                    std::shared_ptr<work::WorkSessionService> service, QString sessionId, Json output) {
  // The workbench may be destroyed while the output is being retained; the guarded pointer in the
  // holder then turns null and this gives false.
  const auto current = [shown] { return *shown && (*shown)->state().isCurrent(); };
  const ArchiveMaterial material = co_await business::retainBusinessOutput(
      where, account.data(), std::move(service), std::move(sessionId), std::move(output), current);
  // Asked again after the await: if the page went away meanwhile, the material has been retained
  // but joins no node.
  if (!current()) co_return false;
  co_return (*shown)->state().keepDiscussOutput(key, atOpen, material);
}

}  // namespace

// Returns null, with a notice if `from` still exists, when workspace, token, context id or a
// current identity is missing. entry.isCurrent is called without a test for emptiness, so it must
// be set. The page has no parent; the caller has to hand it on.
QWidget *makePermitCheckPage(AppContext *context, QPointer<QWidget> from, PermitCheckEntry entry) {
  account::AuthProvider &auth = context->auth();
  const std::optional<account::OrganizationWorkspace> workspace = auth.currentOrganizationWorkspace();
  const QString token = auth.sessionToken().value_or(QString());
  if (!workspace || token.isEmpty() || entry.contextId.isEmpty() || !entry.isCurrent()) {
    if (from) kit::showSnackBar(from, QStringLiteral("请先进入企业工作区，再查看排污许可迎检"));
    return nullptr;
  }
  auto workService = std::make_shared<work::EnterpriseWorkService>(entry.contextId, workspace->id(), token);
  PermitCheckInputs inputs;
  inputs.repository = std::make_shared<EnterprisePermitCheckRepository>(std::move(workService), workspace->id(),
                                                                        entry.contextId, entry.archive);
  inputs.workspaceName = workspace->name();
  inputs.isCurrent = entry.isCurrent;
  // Maintenance alone is not enough: without the right to manage, selfCheck is false and neither
  // branch below provides a supplement upload.
  inputs.selfCheck = entry.maintenance && entry.canManage;
  inputs.openMaterial = entry.openMaterial;
  inputs.checklistAddress = QStringLiteral(VELTRO_CFG_PERMIT_CHECKLIST_ADDRESS);
  // Three cases for a self-check: no value gives the archive upload below, an empty function gives
  // no upload at all, and a set function is used as it is.
  if (entry.uploadSpecialAttachment) {
    if (inputs.selfCheck && *entry.uploadSpecialAttachment) inputs.uploadSupplement = *entry.uploadSpecialAttachment;
  } else if (inputs.selfCheck) {
    // One file into the archive's originals of this context; the AI checks it when idle.
    QPointer<account::AuthProvider> account(&auth);
    const QString contextId = entry.contextId;
    // Shared with the callback, so the request scope lives as long as a copy of the callback does.
    auto scope = std::make_shared<net::RequestScope>();
    inputs.uploadSupplement = [account, contextId, scope]() -> QCoro::Task<std::optional<archive::ArchiveMaterial>> {
      const QStringList chosen =
          co_await kit::chooseFiles(nullptr, {.title = QStringLiteral("补充资料"), .purpose = QStringLiteral("inspection-supplement")});
      // Cancelling the dialog leaves the list empty and value(0) gives an empty path, which ends
      // as no material and not as an error. The account is tested here because it may have gone
      // while the dialog was open.
      const QString path = chosen.value(0);
      if (path.isEmpty() || !account) co_return std::nullopt;
      const files::FileListItem stored =
          co_await files::FileService(*account, *scope).uploadFile(files::PickedFile::fromPath(path), contextId);
      // The material is known by its file id, so a reply without one, or with 0 or less, counts as
      // a failed upload.
      if (!stored.id || *stored.id <= 0) throw std::runtime_error("the stored file has no id");
      archive::ArchiveMaterial material;
      material.fileId = *stored.id;
      material.displayName = stored.name;
      co_return material;
    };
  }
  auto *screen = new PermitCheckScreen(std::move(inputs));
  // A sign-out or another identity turns the body into "工作身份已变化，请返回".
  QObject::connect(&auth, &account::AuthProvider::changed, screen, [screen] { screen->state()._identityChanged(); });
  return screen;
}

void openPermitCheck(AppContext *context, QPointer<QWidget> from, PermitCheckEntry entry) {
  // Falls back to the application's navigator, and settles this before a page is built, so that no
  // page is made without a place to go.
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) return;
  QWidget *screen = makePermitCheckPage(context, from, std::move(entry));
  if (screen) navigator->push(screen, kit::RouteSettings{QString::fromUtf16(kPermitCheckRoute), {}, {}, {}});
}

QWidget *makeInspectionWorkbenchPage(AppContext *context, bool selfCheck, bool withBar, InspectionWorkbenchHooks hooks,
                                     QWidget *parent) {
  const std::function<bool()> isCurrent = hooks.isCurrent;
  account::AuthProvider &auth = context->auth();
  const QString contextId = auth.currentIdentityContextId().value_or(QString()).trimmed();
  // Also guards the userInfo() dereference further down. No message is shown here; the null result
  // leaves that to the caller.
  if (contextId.isEmpty() || !auth.userInfo()) return nullptr;
  QPointer<account::AuthProvider> account(&auth);
  InspectionWorkbenchInputs inputs;
  inputs.repository = std::make_shared<archive::ApiEnvironmentalArchiveRepository>(auth);
  inputs.contextId = contextId;
  inputs.account = account;
  // Two tests must hold: the hook's own, when there is one, and the account still being in the
  // context the page was built for. Both ids are trimmed, so stray blanks are no change; a
  // destroyed account counts as not current.
  inputs.isCurrent = [account, contextId, isCurrent] {
    if (isCurrent && !isCurrent()) return false;
    return account && account->currentIdentityContextId().value_or(QString()).trimmed() == contextId;
  };
  // User 8 in context c3 gets the scope 8:c3, so the same user has another scope in another
  // context.
  inputs.selectionScope = QString::number(auth.userInfo()->userId()) + u':' + contextId;
  inputs.selfCheck = selfCheck;
  // Until the workspace shell hands over its rule: administrators and managers manage.
  const std::optional<account::UserPermissionSummary> permissions = auth.permissionSummary();
  inputs.canManage = permissions && (permissions->isAdmin() || permissions->roleCodes().contains(u"manager"));
  // A value from the hook wins, false included. Without a hook, missing permission data means no
  // right to manage.
  if (hooks.canManage) inputs.canManage = *hooks.canManage;

  auto *page = new QWidget(parent);
  page->setObjectName(selfCheck ? QStringLiteral("inspection-self-check-page") : QStringLiteral("inspection-page"));
  page->setAutoFillBackground(true);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (withBar) {
    auto *bar = new shell::VeltroAppBar(page);
    bar->setTitle(selfCheck ? QStringLiteral("AI自查") : QStringLiteral("环保迎检"));
    column->addWidget(bar);
  }
  EnvironmentalInspectionWorkbench::Callbacks callbacks;
  // The callbacks hold page and account as guarded pointers, but context as a plain one, so the
  // context must outlive the page.
  QPointer<QWidget> where(page);
  callbacks.openMaterial = [context, where, account, contextId](const archive::ArchiveMaterial &material) {
    if (!where || !account || material.fileId <= 0) return;
    async::runDetached(lcInspectionEntries,
                       files::ManagedFileActions::openPreview(*context, where, material.fileListItem(), contextId,
                                                              account->sessionToken(), {}));
  };
  // Until the intelligent upload page exists: chosen files go into the upload queue of this context.
  callbacks.upload = [context, contextId]() -> QCoro::Task<> {
    const QStringList paths = co_await kit::chooseFiles(
        nullptr, {.title = QStringLiteral("上传资料"), .purpose = QStringLiteral("inspection-upload"), .mode = QFileDialog::ExistingFiles});
    files::UploadProvider *uploads = context->uploads();
    if (paths.isEmpty() || !uploads) co_return;
    QList<files::PickedFile> picked;
    for (const QString &path : paths) picked.append(files::PickedFile::fromPath(path));
    uploads->addFiles(picked, contextId);
  };
  if (hooks.openMaterial) callbacks.openMaterial = hooks.openMaterial;
  if (hooks.upload) callbacks.upload = hooks.upload;
  // Comes after the upload hook, so noUpload wins when both are given.
  if (hooks.noUpload) callbacks.upload = nullptr;
  // The dialogue about a node; a kept output joins the node's chosen files while the page is shown.
  auto shown = std::make_shared<QPointer<EnvironmentalInspectionWorkbench>>();
  // Made before the workbench exists, so it captures the holder and does nothing until that is
  // filled.
  callbacks.discuss = [context, where, account, contextId, shown](const InspectionNode &node) {
    if (!where || !*shown) return;
    const InspectionWorkbenchState &state = (*shown)->state();
    business::BusinessDialogueRequest request;
    request.businessKey = InspectionWorkbenchState::discussKey(node);
    request.title = node.title() + QStringLiteral(" · 业务交流");
    request.context = state.discussContext(node);
    for (const ArchiveMaterial &material : state.effectiveMaterials(node)) request.fileIds.append(material.fileId);
    request.contextId = contextId;
    request.retainLabel = QStringLiteral("加入本环节核查");
    request.reasoningEffort = QStringLiteral("xhigh");
    // An output may be kept long after this call has returned, so the key and the materials as
    // they stood at opening are copied out of node.
    const QString key = node.key;
    const QList<ArchiveMaterial> atOpen = node.materials;
    // keepDiscussOutput() takes its arguments by value, so its coroutine does not depend on this
    // lambda staying alive.
    request.retainOutput = [where, account, shown, key, atOpen](std::shared_ptr<work::WorkSessionService> service,
                                                                QString sessionId, Json output) {
      return keepDiscussOutput(where, account, shown, key, atOpen, std::move(service), std::move(sessionId),
                               std::move(output));
    };
    async::runDetached(lcInspectionEntries, business::openBusinessDialogue(context, where, std::move(request)));
  };
  {
    // Stands after the hooks and before inputs and callbacks are moved, so the permit page shares
    // the workbench's repository, identity test and final openMaterial and canManage.
    PermitCheckEntry permit;
    permit.contextId = contextId;
    permit.archive = inputs.repository;
    permit.isCurrent = inputs.isCurrent;
    permit.maintenance = selfCheck;
    permit.canManage = inputs.canManage;
    permit.openMaterial = callbacks.openMaterial;
    callbacks.openPermitCheck = hooks.openPermitCheck ? hooks.openPermitCheck
                                                      : std::function<void()>([context, where, permit] {
                                                          openPermitCheck(context, where, permit);
                                                        });
  }
  callbacks.shareReport = hooks.shareReport;
  // The summary report page opens from the self-check page, so that page shares it as well.
  if (!callbacks.shareReport) {
    std::function<work::GovernmentWorkspaceService *()> results = hooks.results;
    if (!results) {
      // Copies of the function below share this holder: the first call creates the service, and
      // later calls return the same object while it exists.
      auto own = std::make_shared<std::unique_ptr<work::GovernmentWorkspaceService>>();
      QObject::connect(page, &QObject::destroyed, [own] { own->reset(); });
      const QString token = auth.sessionToken().value_or(QString());
      const std::function<bool()> current = inputs.isCurrent;
      results = [own, contextId, token, current]() -> work::GovernmentWorkspaceService * {
        if (!*own) *own = records::governmentWorkspaceFactory()({contextId, current, token, nullptr, {}});
        return own->get();
      };
    }
    const std::function<bool()> current = inputs.isCurrent;
    callbacks.shareReport = [where, results, contextId, current](const Json &report) {
      // A closed page or a changed identity makes this a quiet no-op. results is passed on as a
      // function, so the share screen can ask for the service again after a wait.
      if (!where || !current()) return;
      pushReportShareScreen(where, ReportShareInputs{results, report, contextId, current});
    };
  }
  callbacks.openReference = hooks.openReference;
  callbacks.maintain = hooks.maintain;
  callbacks.canMaintain = hooks.canMaintain;
  callbacks.openLayoutObject = hooks.openLayoutObject;
  callbacks.assets = hooks.assets;
  callbacks.assetRuntimeItems = hooks.assetRuntimeItems;
  callbacks.workService = hooks.workService;
  // inputs and callbacks are moved from here, so the code that reads them has to stand above. Site
  // plan and project timeline are null without their hooks.
  auto *workbench =
      new EnvironmentalInspectionWorkbench(std::move(inputs), context->clock(), std::move(callbacks),
                                           hooks.sitePlan ? hooks.sitePlan() : nullptr,
                                           hooks.projectTimeline ? hooks.projectTimeline() : nullptr, page);
  *shown = workbench;
  column->addWidget(workbench, 1);
  return page;
}

// Contains no await, so the page is pushed before the call returns. The hooks are empty, so the
// defaults above apply. A missing navigator and a missing identity share one notice.
QCoro::Task<> openInspectionWorkbench(AppContext *context, QPointer<QWidget> from, bool selfCheck) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  QWidget *page = navigator ? makeInspectionWorkbenchPage(context, selfCheck, true, InspectionWorkbenchHooks{}, nullptr) : nullptr;
  if (!page) {
    if (from) kit::showSnackBar(from, QStringLiteral("请先登录并选择工作身份。"));
    co_return;
  }
  navigator->push(page, kit::RouteSettings{QString::fromUtf16(selfCheck ? kInspectionSelfCheckRoute
                                                                         : kInspectionWorkbenchRoute),
                                           {}, {}, {}});
}

}  // namespace veltro::inspection
