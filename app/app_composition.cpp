/*
 * Builds the app's screens from their areas and registers them on one AppContext, then keeps the
 * services in step with the account. An opener looks for the navigator above the calling widget,
 * falls back to the context's own, checks the enterprise identity where the page needs one, fills
 * a setup value and pushes the page. The chat engine maker and the session binding listen to the
 * account state and the window's lifecycle and hand each change on to chat, presence, transfers,
 * uploads, web profiles and unsent input. The registered closures hold the context as a plain
 * pointer, so it has to outlive them; widgets that may close during a wait are held by QPointer.
 */
#include "app_composition.h"

#include "app_context.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/models/ai_chat_attachments.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/store/unsent_input_store.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "account/screens/account_panel.h"
#include "account/screens/account_routes.h"
#include "chat/screens/ai_chat_screen.h"
#include "account/screens/find_account_dialog.h"
#include "account/screens/login_dialog.h"
#include "account/screens/organization_workspace_menu.h"
#include "archive/screens/my_files_screen.h"
#include "files/screens/cloud_drive_screen.h"
#include "files/screens/files_routes.h"
#include "files/screens/intelligent_upload_page.h"
#include "files/screens/transfer_center_button.h"
#include "files/screens/transfer_center_screen.h"
#include "files/screens/managed_file_actions.h"
#include "members/controllers/member_call_signalling_media.h"
#include "members/widgets/webrtc_member_call_media.h"
#include "foundation/config/build_config.h"
#include "members/screens/member_call_audio_player.h"
#include "members/screens/member_messages_root.h"
#include "devices/screens/smart_devices_workspace.h"
#include "devices/screens/devices_screens.h"
#include "archive/screens/environmental_archive_workspace_screen.h"
#include "archive/screens/archive_material_picker_entry.h"
#include "inspection/screens/inspection_entries.h"
#include "business/screens/operation_records_page.h"
#include "business/screens/business_entry_pages.h"
#include "business/screens/cases_page.h"
#include "files/screens/managed_file_actions.h"
#include "archive/services/environmental_archive_repository.h"
#include "files/services/file_service.h"
#include "business/screens/enterprise_record_entry_page.h"
#include "business/screens/runtime_board_page.h"
#include "expert/screens/ai_expert_screen.h"
#include "chat/screens/ai_chat_workflow_views.h"
#include "eia/screens/eia_recharge_screen.h"
#include "eia/screens/eia_review_screen.h"
#include "eia/screens/external_authorization_workspace_screen.h"
#include "eia/screens/secure_read_once_screen.h"
#include "expert/services/ai_expert_storage.h"
#include "business/screens/business_dialogue_panel.h"
#include "business/widgets/business_detail_surface.h"
#include "work/screens/work_session_screen.h"
#include "work/services/work_session_service.h"
#include "shell/screens/shell_routes.h"
#include "update/screens/app_update_shell.h"
#include "devices/services/smart_device_history.h"
#include "files/services/authenticated_file_download_service.h"
#include "work/screens/ai_chat_host_page.h"
#include "workspace/screens/enterprise_workspace_shell.h"
#include "workspace/screens/workspace_views.h"
#include "files/services/download_transfer_service.h"
#include "files/models/file_list_item.h"
#include "files/models/picked_file.h"
#include "webview/web_identity.h"
#include "members/screens/member_messages_shell.h"
#include "rules/widgets/rules_sections.h"
#include "work/screens/enterprise_conversations_screen.h"
#include "shell/widgets/veltro_app_bar.h"
#include "files/services/file_service.h"
#include "members/services/member_presence_service.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "records/services/government_workspace_client.h"
#include "work/services/enterprise_work_service.h"
#include "charts/widgets/csv_table_preview.h"
#include "kit/app_lifecycle.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "archive/services/environmental_archive_repository.h"
#include "kit/one_shot.h"
#include "kit/app_style.h"
#include "shell/widgets/shell_log.h"

#include <QFileDialog>
#include <QVBoxLayout>
#include "kit/snack_bar.h"
#include "kit/file_dialogs.h"
#include <QEvent>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>
#include "foundation/text/shared_texts.h"

namespace veltro {

namespace {

// ---- screens ----

// The settings page is a page: it is pushed, and the opening completes with that.
QCoro::Task<> openSettings(AppContext *context, QPointer<QWidget> from) {
  update::showSettingsScreen(*context, from);
  co_return;
}

// The expert page from the enterprise home: the route "/ai_expert" as from the app's home.
QCoro::Task<> openAiExpertFromHome(AppContext *context, QPointer<QWidget> from) {
  // The calling widget may be gone, or have no navigator above it; the context's navigator takes
  // over then. With neither, the call ends without a page and without a message. The other openers
  // here repeat this lookup.
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  // The push is not awaited, so the task is complete once the page is on the navigator, not when
  // the page closes.
  if (navigator) navigator->pushNamed(QStringLiteral("/ai_expert?from=app"));
  co_return;
}

// On sign-out, the expert conversations kept for that account leave the machine.
void installExpertSignOutCleanup(account::AuthProvider &auth) {
  // The number is remembered while signed in, because the sign-out notification may come when the
  // account no longer has a user to ask. It sits behind a shared pointer so that every run of the
  // handler sees the same string. After a sign-out it is cleared, so a second unauthenticated
  // notification finds it empty and removes nothing.
  auto phone = std::make_shared<QString>();
  // The session is both sender and receiver, so the connection ends with it. The handler reads the
  // provider by reference, which therefore has to live as long as its session sends notifications.
  QObject::connect(&auth.session(), &account::SessionState::changed, &auth.session(), [&auth, phone] {
    if (auth.status() == account::AuthStatus::authenticated && auth.userInfo()) {
      *phone = auth.userInfo()->phonenum().trimmed();
    } else if (auth.status() == account::AuthStatus::unauthenticated && !phone->isEmpty()) {
      expert::AiExpertSnapshots::removeUser(*phone);
      phone->clear();
    }
  });
}

// Each opening makes a new chat engine, already wired to the account, the uploads and the
// lifecycle by makeAiChatScreenState, and passes its ownership on to the page opener. The task
// does not wait for the page to close.
QCoro::Task<> openAiChat(AppContext *context, QPointer<QWidget> from) {
  work::openAiChatPage(*context, from, makeAiChatScreenState(*context));
  co_return;
}

// ---- member messages ----

// One local file into the cloud drive of the context; the answer's "newFile" row.
QCoro::Task<members::MemberDraftFile> uploadMemberFile(AppContext *context, QString path, QString contextId) {
  // The scope lives in the coroutine's frame, so it stays alive across the upload's wait; an
  // upload bound to a scope is aborted when the scope goes. The service is declared after it and
  // is thus destroyed first. Path and context id come by value for the same reason: the frame has
  // to own them while the request runs.
  net::RequestScope scope;
  files::FileService service(context->auth(), scope);
  const Json reply = co_await service.uploadCloudFile(files::PickedFile::fromPath(path), contextId);
  const Json *row = json::find(reply, "newFile");
  // An answer without "newFile", or with something other than an object there, such as {"newFile":
  // []}, becomes an exception, so the caller never gets a draft file made from an empty row.
  // Failures of the upload itself pass through to the caller unchanged.
  if (row == nullptr || !row->is_object()) throw std::runtime_error("upload answer without newFile");
  const files::FileListItem item = files::FileListItem::fromJson(*row);
  co_return members::MemberDraftFile{item.id, item.name};
}

// Turns bare extensions into the dialog's filter: {"pdf", "png"} gives "附件 (*.pdf *.png)". The
// extensions must come without a leading dot, as "*." is put in front of each. The dialog lets the
// user take several existing files at once, hence the list as result.
QCoro::Task<QStringList> pickMemberFiles(QPointer<QWidget> from, QStringList extensions) {
  QStringList patterns;
  for (const QString &extension : extensions) patterns << QStringLiteral("*.") + extension;
  co_return co_await kit::chooseFiles(from, {.title = kit::texts::chooseFile(),
                                             .purpose = QStringLiteral("member-attachment"),
                                             .mode = QFileDialog::ExistingFiles,
                                             .nameFilter = QStringLiteral("附件 (%1)").arg(patterns.join(u' '))});
}

// Shows a chat attachment in the same preview as managed files. The attachment is dressed up as a
// file list row, and the loading of the bytes and the download are replaced by functions that go
// through the member service. Completes when openPreview does.
QCoro::Task<> previewMemberFile(AppContext *context, QPointer<QWidget> from, members::MemberMessageAttachment attachment,
                                qint64 conversationId, qint64 messageId,
                                QPointer<members::MemberMessagesController> controller) {
  // Without a controller, or with one whose service is gone, there are no credentials to load
  // with, so nothing opens and nothing is reported.
  if (!controller || !controller->service()) co_return;
  members::MemberMessageService *service = controller->service();
  files::FileListItem row;
  // The preview takes a file list row, so one is put together from the attachment's id, name and
  // size. The archive mark below is set outright, not read from the attachment.
  row.id = attachment.fileId;
  row.name = attachment.fileName;
  row.size = attachment.size;
  row.archiveReady = true;
  // The preview asks for the bytes through the member service, which holds the chat's credentials,
  // only while the controller of that identity lives.
  QPointer<members::MemberMessagesController> held = controller;
  // Context id and token are copied into this frame because the preview is awaited further down,
  // and the service they come from may go away with its controller in the meantime.
  const QString contextId = service->contextId();
  const QString token = service->token();
  files::ManagedFileActions::PreviewOptions options;
  options.previewBytesLoader = [held, attachment, conversationId, messageId](QUrl) -> QCoro::Task<QByteArray> {
    // A coroutine lambda reads its captures through the closure object, not from its own frame. So
    // the outer lambda is a plain function, and the inner coroutine captures nothing: controller,
    // attachment and both ids go in as parameters, which the frame copies and keeps over the wait
    // even when the closure is gone.
    return [](QPointer<members::MemberMessagesController> owner, members::MemberMessageAttachment a, qint64 c,
              qint64 m) -> QCoro::Task<QByteArray> {
      // Tested when the bytes are asked for, not when the preview opened, since the account may
      // have changed in between. Throwing makes the load fail instead of handing the preview an
      // empty file. After the wait the controller is no longer touched; only the loaded file is
      // read.
      if (!owner || !owner->service()) throw std::runtime_error("identity changed");
      const members::MemberAttachmentFile file = co_await owner->service()->fetchAttachment(a, c, m);
      co_return file.bytes;
    }(held, attachment, conversationId, messageId);
  };
  // Conversation and message are rebuilt with nothing but their ids, the other fields keeping
  // their defaults. A download that comes to need more of them must have it passed in here. The
  // held controller goes along as a weak pointer, so it may be null when the user presses
  // download.
  options.downloadAction = [held, attachment, conversationId, messageId]() -> QCoro::Task<> {
    return members::downloadMemberAttachment(attachment, members::MemberConversation{.id = conversationId},
                                             members::MemberMessage{.id = messageId}, held);
  };
  co_await files::ManagedFileActions::openPreview(*context, from, row, contextId, token, std::move(options));
}

// Gives the member area its way to uploads, file pickers, previews and read-once pages as a set of
// functions. Each lambda is a plain function that passes its arguments by value to a coroutine
// made elsewhere, so nothing of the closure is needed once that coroutine waits. Call media, sound
// outputs, the ringtone and the way back to the conversations are not set here; the shell's
// placement in installScreens adds them.
members::MemberScreenServices memberScreenServices(AppContext &context) {
  AppContext *app = &context;
  members::MemberScreenServices services;
  services.uploadLocal = [app](QString path, QString contextId) { return uploadMemberFile(app, std::move(path), std::move(contextId)); };
  services.pickLocalFiles = [](QPointer<QWidget> from, QStringList extensions) {
    return pickMemberFiles(std::move(from), std::move(extensions));
  };
  services.pickCloudFiles = [app](QPointer<QWidget> from, members::MemberCloudPickRequest request) {
    return work::pickMemberCloudFiles(std::move(from), *app, std::move(request));
  };
  services.previewAttachment = [app](QPointer<QWidget> from, members::MemberMessageAttachment attachment, qint64 conversationId,
                                     qint64 messageId, QPointer<members::MemberMessagesController> controller) {
    return previewMemberFile(app, std::move(from), std::move(attachment), conversationId, messageId, controller);
  };
  services.openReadOnce = [app](QPointer<QWidget> from, members::MemberReadOnceRequest request) {
    return eia::SecureReadOnceScreen::open(*app, std::move(from), std::move(request));
  };
  return services;
}

// The sound outputs of the running call's media, which plays the other side.
QCoro::Task<QList<members::MemberAudioOutput>> callAudioOutputs(QPointer<members::MemberMessagesShell> shell) {
  // Each step passes a null on: no shell gives no call controller, no controller gives no media,
  // and dynamic_cast of null is null. Media of another kind, such as the signalling-only one,
  // fails the cast as well. All these cases end in an empty list, not an error.
  members::MemberCallController *calls = shell ? shell->callController() : nullptr;
  auto *media = dynamic_cast<members::WebRtcMemberCallMedia *>(calls ? calls->media() : nullptr);
  QList<members::MemberAudioOutput> outputs;
  if (!media) co_return outputs;
  // The call may end during this wait. The media is a raw pointer and is not used again after the
  // answer has come; the loop and the return work on values of this frame.
  for (const auto &[id, label] : co_await media->audioOutputs()) outputs.append({id, label});
  co_return outputs;
}

// The conversations tab as a page with its own bar, until the enterprise home holds it.
QCoro::Task<> openConversations(AppContext *context, QPointer<QWidget> from,
                                QPointer<members::MemberMessagesShell> shell) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) co_return;
  // The page is made without a parent and handed to the navigator at the end. It is created only
  // after a navigator was found, so no early return leaves a widget behind without an owner.
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("enterprise-conversations-page"));
  page->setProperty(kit::kRoleProperty, QStringLiteral("page"));
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(page);
  bar->setTitle(QStringLiteral("对话"));
  column->addWidget(bar);
  // Stretch 1 gives the conversations all the height the bar leaves; the bar, added without
  // stretch, keeps its own height.
  column->addWidget(new work::EnterpriseConversationsScreen(*context, shell, page), 1);
  // showConversationsAfterAsking finds this page again by its route name. If the name given here
  // changed alone, a call's end would push a second conversations page instead of going back to
  // the open one.
  navigator->push(page, kit::RouteSettings{QString::fromUtf16(work::kEnterpriseConversationsRoute), {}, {}, {}});
}

// Back to the conversations page after a call, once the pages it takes away were asked about.
QCoro::Task<> showConversationsAfterAsking(AppContext *app, QPointer<kit::Navigator> navigator,
                                           std::shared_ptr<QPointer<members::MemberMessagesShell>> shellHolder) {
  // The question may stay open for a while, so the navigator is tested after the answer, not
  // before. A refusal leaves every page where it is.
  if (!co_await app->activity().confirmLeavingUnsaved() || !navigator) co_return;
  // With a history of home, conversations and one more page, the pages above the conversations are
  // popped and that page shows again. With home and another page only, the loop finds nothing;
  // everything above the first page goes and a new conversations page is pushed. The return right
  // after popUntil matters too, as the walk must not go on over a history that has just changed.
  for (kit::Route *route : navigator->history()) {
    if (route->name() == QString::fromUtf16(work::kEnterpriseConversationsRoute)) {
      navigator->popUntil(kit::Navigator::withName(route->name()));
      co_return;
    }
  }
  navigator->popUntil(kit::Navigator::isFirstRoute());
  // The shell is read from the holder here, after the wait, so the page gets the shell that exists
  // now, or null when it has gone.
  co_await openConversations(app, navigator.data(), *shellHolder);
}


// The enterprise workspace a workspace page opens for: the signed-in session with its identity
// context chosen. None, with the refusal shown, before that.
struct EnterpriseIdentity {
  // A copy taken at one moment: later changes of the account do not reach it, which is why the
  // setups that use it also carry an isCurrent test. In a value returned by enterpriseIdentity,
  // token and context id are not empty.
  account::OrganizationWorkspace workspace;
  QString token;
  QString contextId;
};

// The one gate of the enterprise page openers. The caller gives the text of the refusal, which is
// shown on the navigator here, so a caller that gets nothing back just returns. The navigator must
// not be null; the callers have looked it up before.
std::optional<EnterpriseIdentity> enterpriseIdentity(account::AuthProvider &auth, kit::Navigator *navigator,
                                                     const QString &refusal) {
  std::optional<account::OrganizationWorkspace> workspace = auth.currentOrganizationWorkspace();
  const QString token = auth.sessionToken().value_or(QString());
  const QString contextId = auth.currentIdentityContextId().value_or(QString());
  // A usable session alone is not enough. While an identity switch is still being confirmed the
  // context is not ready, and a page opened then could carry the ids of one workspace into
  // another. Missing token and context id became empty strings above, so the two isEmpty tests
  // cover both absent and empty values.
  if (!auth.hasUsableSession() || !auth.isIdentityContextReady() || !workspace || token.isEmpty() || contextId.isEmpty()) {
    kit::showSnackBar(navigator, refusal);
    return std::nullopt;
  }
  return EnterpriseIdentity{std::move(*workspace), token, contextId};
}

// Whether the sign-in and identity context a page opened for still hold.
std::function<bool()> sameSignIn(account::AuthProvider &auth, const QString &token, const QString &contextId) {
  // The returned function owns copies of token and context id and only a weak pointer to the
  // account, so a page may keep it beyond the provider's life and gets false then. The comparison
  // is exact: if the session's token changes from "A" to "B", a page opened with "A" is no longer
  // current, even for the same account and context. An absent token or context equals no string,
  // so it gives false too.
  const QPointer<account::AuthProvider> alive(&auth);
  return [alive, token, contextId] {
    return alive && alive->hasUsableSession() && alive->sessionToken() == token &&
           alive->currentIdentityContextId() == contextId;
  };
}

// Saving bytes a page made (an export, a document) through the transfer service when there is one.
std::function<QCoro::Task<std::optional<QString>>(QByteArray, QString)> saveThrough(files::DownloadTransferService *transfers) {
  // The transfer service is captured as a plain pointer and may be null. When there is one, it has
  // to outlive the page that keeps this function.
  return [transfers](QByteArray bytes, QString name) {
    files::PlainFileAccess access;
    access.transfers = transfers;
    return files::savePublicFileBytesToPath(std::move(bytes), std::move(name), access);
  };
}

// The operation records of the current enterprise workspace, until the workspace shell hosts them.
QCoro::Task<> openOperationRecords(AppContext *context, QPointer<QWidget> from) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) co_return;
  account::AuthProvider &auth = context->auth();
  const std::optional<EnterpriseIdentity> identity = enterpriseIdentity(auth, navigator, QStringLiteral("请先进入企业工作区，再查看运行记录"));
  if (!identity) co_return;
  const account::OrganizationWorkspace &workspace = identity->workspace;
  const QString token = identity->token;
  const QString contextId = identity->contextId;
  business::OperationRecordsPageSetup setup;
  setup.contextId = contextId;
  setup.enterpriseId = workspace.id();
  setup.token = token;
  setup.neighbours = enterpriseWorkNeighbours();
  setup.isCurrent = sameSignIn(auth, token, contextId);
  const QPointer<account::AuthProvider> alive(&auth);
  // The page calls this with itself or one of its objects as receiver. The connection belongs to
  // that receiver and ends with it, so the page has nothing to disconnect. With the account
  // already gone no connection is made and notify is never called.
  setup.identity = [alive](QObject *receiver, std::function<void()> notify) {
    if (alive) QObject::connect(&alive->session(), &account::SessionState::changed, receiver, notify);
  };
  files::DownloadTransferService *transfers = context->transfers();
  setup.services.save = saveThrough(transfers);
  // The page's constructor may throw. The storage is then freed by the new expression, nothing has
  // been pushed, and the user gets a fixed text while the log gets the reason. The setup has been
  // moved from by then, so trying again means building it anew. The board, the record entry and
  // the business entry pages follow the same pattern.
  try {
    auto *page = new business::OperationRecordsPage(std::move(setup));
    navigator->push(page, kit::RouteSettings{QString::fromUtf16(business::kOperationRecordsRoute), {}, {}, {}});
  } catch (const std::exception &error) {
    qCInfo(lcShell) << "operation records not opened:" << error.what();
    kit::showSnackBar(navigator, QStringLiteral("运行记录暂时无法打开，请稍后重试"));
  }
}

// The facility runtime board of the current enterprise workspace, until the workspace shell hosts it.
QCoro::Task<> openRuntimeBoard(AppContext *context, QPointer<QWidget> from, QVariant arguments) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) co_return;
  account::AuthProvider &auth = context->auth();
  const std::optional<EnterpriseIdentity> identity = enterpriseIdentity(auth, navigator, QStringLiteral("请先进入企业工作区，再查看设备运行"));
  if (!identity) co_return;
  const account::OrganizationWorkspace &workspace = identity->workspace;
  const QString token = identity->token;
  const QString contextId = identity->contextId;
  business::RuntimeBoardPageSetup setup;
  setup.contextId = contextId;
  setup.enterpriseId = workspace.id();
  setup.token = token;
  setup.neighbours = enterpriseWorkNeighbours();
  // The test covers token and context id, taken when the page opened. It does not compare the
  // workspace's id, as the one in businessEntrySetup does.
  setup.isCurrent = sameSignIn(auth, token, contextId);
  files::DownloadTransferService *transfers = context->transfers();
  setup.services.save = saveThrough(transfers);
  // Opened from a manager's workspace: the board has the workspace's editable site plan under it.
  setup.layoutView = business::WorkspacePageCallbacks::of(arguments).layoutView;
  try {
    auto *page = new business::RuntimeBoardPage(std::move(setup));
    navigator->push(page, kit::RouteSettings{QString::fromUtf16(business::kRuntimeBoardRoute), {}, {}, {}});
  } catch (const std::exception &error) {
    qCInfo(lcShell) << "runtime board not opened:" << error.what();
    kit::showSnackBar(navigator, QStringLiteral("设备运行暂时无法打开，请稍后重试"));
  }
}

// Filling records in the current enterprise workspace, until the employee workbench hosts it.
// The workspace's links hand its capture, pickers and template setup as the arguments.
QCoro::Task<> openRecordEntry(AppContext *context, QPointer<QWidget> from, QVariant arguments) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) co_return;
  account::AuthProvider &auth = context->auth();
  const std::optional<EnterpriseIdentity> identity = enterpriseIdentity(auth, navigator, QStringLiteral("请先进入企业工作区，再填写记录"));
  if (!identity) co_return;
  const account::OrganizationWorkspace &workspace = identity->workspace;
  const QString token = identity->token;
  const QString contextId = identity->contextId;
  business::EnterpriseRecordEntrySetup setup;
  setup.contextId = contextId;
  setup.enterpriseId = workspace.id();
  setup.token = token;
  setup.neighbours = enterpriseWorkNeighbours();
  setup.isCurrent = sameSignIn(auth, token, contextId);
  // This page is handed the account provider itself, where the operation records get a function
  // that connects for them.
  setup.identityNotifier = &auth;
  setup.workspace = business::WorkspacePageCallbacks::of(arguments);
  try {
    auto *page = new business::EnterpriseRecordEntryPage(std::move(setup));
    navigator->push(page, kit::RouteSettings{QString::fromUtf16(business::kRecordEntryRoute), {}, {}, {}});
  } catch (const std::exception &error) {
    qCInfo(lcShell) << "record entry not opened:" << error.what();
    kit::showSnackBar(navigator, QStringLiteral("填写记录暂时无法打开，请稍后重试"));
  }
}

// The business entry pages of the current enterprise workspace, until the workspace shell hosts
// them: the identity, the identity test and the file callbacks (the archive picker, the managed
// preview, the file detail as a name).
std::optional<business::BusinessEntryPageSetup> businessEntrySetup(AppContext *context, kit::Navigator *navigator) {
  account::AuthProvider &auth = context->auth();
  const std::optional<EnterpriseIdentity> identity = enterpriseIdentity(auth, navigator, QStringLiteral("请先进入企业工作区，再处理业务条目"));
  // The refusal has already been shown by enterpriseIdentity, so the empty result tells
  // openBusinessEntryPage to return in silence; a second message there would double it.
  if (!identity) return std::nullopt;
  const account::OrganizationWorkspace &workspace = identity->workspace;
  const QString token = identity->token;
  const QString contextId = identity->contextId;
  business::BusinessEntryPageSetup setup;
  setup.contextId = contextId;
  setup.enterpriseId = workspace.id();
  setup.token = token;
  setup.neighbours = enterpriseWorkNeighbours();
  setup.organizationWorkspace = business::EnterpriseEntryWorkspace{workspace.id(), workspace.name()};
  setup.auth = &auth;
  setup.uploads = context->uploads();
  setup.openDialogue = [context](QPointer<QWidget> from, business::BusinessDialogueRequest request) {
    return business::openBusinessDialogue(context, std::move(from), std::move(request));
  };
  setup.retainOutput = [context](QPointer<QWidget> at, std::shared_ptr<work::WorkSessionService> service, QString sessionId,
                                 Json output, std::function<bool()> isCurrent) {
    return business::retainBusinessOutput(std::move(at), &context->auth(), std::move(service), std::move(sessionId),
                                          std::move(output), std::move(isCurrent));
  };
  const QPointer<account::AuthProvider> alive(&auth);
  const QString enterpriseId = workspace.id();
  // Stricter than sameSignIn: the organization workspace has to be the same as well. With token
  // and context unchanged but no current workspace, or one with another id, the answer is false
  // and the page counts as belonging to an earlier identity.
  setup.isCurrent = [alive, token, contextId, enterpriseId] {
    if (!alive || !alive->hasUsableSession() || alive->sessionToken() != token ||
        alive->currentIdentityContextId() != contextId) {
      return false;
    }
    const std::optional<account::OrganizationWorkspace> current = alive->currentOrganizationWorkspace();
    return current && current->id() == enterpriseId;
  };
  // Both states are followed because the isCurrent test above reads from both: token and context
  // id from the account, the workspace from the organizations. Following the session alone could
  // miss a change of workspace. One change may notify twice, so the receiver's notify has to bear
  // being called again with nothing new.
  setup.identity = [alive](QObject *receiver, std::function<void()> notify) {
    if (!alive) return;
    QObject::connect(&alive->session(), &account::SessionState::changed, receiver, notify);
    QObject::connect(&alive->organizations(), &account::OrganizationWorkspaceState::changed, receiver, notify);
  };
  const QPointer<kit::Navigator> nav(navigator);
  setup.onPickMaterials = [context, nav]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
    // The page to open over is looked up when the picker is called, since pages may have been
    // pushed or closed since the setup was made. If the navigator has no current page the
    // navigator itself serves as the place; if the navigator is gone the widget handed on is null.
    QPointer<QWidget> over = nav ? nav->currentPage() : nullptr;
    return archive::pickBusinessMaterials(context, over ? over : QPointer<QWidget>(nav.data()));
  };
  setup.pickMaterialsFrom = [context](QPointer<QWidget> from) { return archive::pickBusinessMaterials(context, from); };
  setup.openMaterialFrom = [context, contextId, token](QPointer<QWidget> from, archive::ArchiveMaterial material) {
    return files::ManagedFileActions::openPreview(*context, from, material.fileListItem(), contextId, token);
  };
  // For callers that have no widget at hand: the page on top of the navigator is used. Context id
  // and token are those the setup was made with, not those of the account at the time of the
  // click. openMaterialFrom does the same for callers that can name their widget.
  setup.onMaterial = [context, nav, contextId, token](archive::ArchiveMaterial material) -> QCoro::Task<> {
    QPointer<QWidget> from = nav ? nav->currentPage() : nullptr;
    return files::ManagedFileActions::openPreview(*context, from, material.fileListItem(), contextId, token);
  };
  setup.onMaterialMetadata = [alive, contextId](qint64 fileId) {
    return archive::readArchiveMaterial(alive, contextId, fileId);
  };
  return setup;
}

// Opens any page class that can be built from a BusinessEntryPageSetup and pushed as a widget. The
// setup is made anew for each opening and moved into the page, so pages share no state through it.
// Of the routes registered with it below, only the cases page passes arguments; the others leave
// them empty, and the workspace callbacks are then read from an empty value.
template <typename Page>
QCoro::Task<> openBusinessEntryPage(AppContext *context, QPointer<QWidget> from, const char16_t *route,
                                    QVariant arguments = {}) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) co_return;
  std::optional<business::BusinessEntryPageSetup> setup = businessEntrySetup(context, navigator);
  if (!setup) co_return;
  // The workspace's links hand its capture and template setup as the arguments.
  setup->workspace = business::WorkspacePageCallbacks::of(arguments);
  try {
    auto *page = new Page(std::move(*setup));
    navigator->push(page, kit::RouteSettings{QString::fromUtf16(route), {}, {}, {}});
  } catch (const std::exception &error) {
    qCInfo(lcShell) << "business entry page not opened:" << error.what();
    kit::showSnackBar(navigator, QStringLiteral("业务条目暂时无法打开，请稍后重试"));
  }
}

// The archive workspace's assistant: a work session screen in compact archive mode for the current
// account. The archive page (an earlier area) hands its request through the property
// "workRequest" ({"prompt", "context", "fileIds", "historyRequest"}) of the widget it got.
class ArchiveWorkRequests : public QObject {
 public:
  // The screen is the parent, so this object goes when the screen goes and needs no other owner.
  // The parameters kept here are the last state given to the screen: each request changes only its
  // own fields in them and sends the whole set again, so service, scope key and identity test stay
  // as they were at the start.
  ArchiveWorkRequests(work::WorkSessionScreen *screen, work::WorkSessionScreenParams params,
                      std::shared_ptr<work::WorkSessionService> service)
      : QObject(screen), m_screen(screen), m_params(std::move(params)), m_service(std::move(service)) {
    screen->installEventFilter(this);
  }
  // The parameters hold the service by shared pointer too, so it is disposed outright here instead
  // of waiting for the last holder to let go. As a child, this object is destroyed while the
  // screen's base class is being torn down, after the screen's own destructor has run.
  ~ArchiveWorkRequests() override { m_service->dispose(); }

 protected:
  // Every path returns false, so the screen still receives the event itself. Returning true would
  // swallow property changes that other code may wait for.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != m_screen || event->type() != QEvent::DynamicPropertyChange) return false;
    // Setting a dynamic property to a value equal to the old one sends no event in Qt. Two
    // requests in a row are therefore both seen only when their maps differ in at least one entry.
    if (static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() != "workRequest") return false;
    // A property that is cleared or holds something else reads as an empty map. The request then
    // means no prompt, no context, no files and a historyRequest of 0.
    const QVariantMap request = m_screen->property("workRequest").toMap();
    const QString prompt = request.value(QStringLiteral("prompt")).toString();
    // An empty prompt has to become nullopt, not be skipped, because the parameters persist
    // between requests: skipping it would send the previous request's prompt once more. The
    // context below is treated the same way.
    m_params.prompt = prompt.isEmpty() ? std::nullopt : std::optional<QString>(prompt);
    const QString context = request.value(QStringLiteral("context")).toString();
    m_params.context = context.isEmpty() ? std::nullopt : std::optional<QString>(context);
    QList<qint64> ids;
    for (const QVariant &id : request.value(QStringLiteral("fileIds")).toList()) ids << id.toLongLong();
    // The revision goes up only when the list really differs. After [3, 5], another [3, 5] leaves
    // it alone, while [5, 3] raises it, since the comparison minds the order. An id that is not a
    // number has become 0 in the list.
    if (ids != m_params.fileIds) {
      m_params.fileIds = ids;
      ++m_params.fileIdsRevision;
    }
    m_params.historyRequest = request.value(QStringLiteral("historyRequest")).toInt();
    m_screen->updateParams(m_params);
    return false;
  }

 private:
  work::WorkSessionScreen *m_screen;
  work::WorkSessionScreenParams m_params;
  std::shared_ptr<work::WorkSessionService> m_service;
};

QWidget *makeArchiveWorkPanel(AppContext &context, QWidget *parent) {
  account::AuthProvider &auth = context.auth();
  const auto token = auth.sessionToken();
  const auto contextId = auth.currentIdentityContextId();
  // Without token, context id and a ready identity no panel is made. The caller of the registered
  // page therefore has to cope with a null widget.
  if (!token || !contextId || !auth.isIdentityContextReady()) return nullptr;
  auto service = std::make_shared<work::WorkSessionService>(*contextId, *token);
  work::WorkSessionScreenParams params;
  params.service = service;
  // The scope names the phone; the screen keys its preferences by a digest of it.
  params.scopeKey = auth.currentPhone().value_or(QString()) + u'|' + *contextId + QStringLiteral("|archive");
  QPointer<account::SessionState> session(&auth.session());
  const QString expectedToken = *token;
  const QString expectedContext = *contextId;
  // The provider is held by reference, so the weak session pointer is tested first and stands in
  // for its life; if the session is gone, the provider is not touched. The token and context id
  // compared are those the service was made with.
  params.isCurrentIdentity = [&auth, session, expectedToken, expectedContext] {
    return session && auth.sessionToken() == expectedToken && auth.currentIdentityContextId() == expectedContext;
  };
  params.embedded = true;
  params.compactArchive = true;
  auto *screen = new work::WorkSessionScreen(context, params, {}, parent);
  // Not kept in a variable because the screen owns it from here on. Screen and filter start from
  // the same parameters, so the first request the filter forwards changes nothing but the fields
  // it names.
  new ArchiveWorkRequests(screen, params, service);
  return screen;
}

// ---- session binding ----

struct AccountBinding {
  // With ready false the three values stay absent. With ready true the phone can still be absent,
  // when neither source in bindingOf has a number that is more than blanks.
  bool ready = false;
  std::optional<QString> contextId;
  std::optional<QString> token;
  std::optional<QString> phone;
};

// Ready: the account state exists, its session is usable and its identity context ready.
AccountBinding bindingOf(const account::AuthProvider *auth) {
  AccountBinding binding;
  if (!auth || !auth->hasUsableSession() || !auth->isIdentityContextReady()) return binding;
  binding.ready = true;
  binding.contextId = auth->currentIdentityContextId();
  binding.token = auth->sessionToken();
  // The user's own number comes first, the account's current phone second, both trimmed. A user
  // number of only blanks counts as none, so with a current phone of "555 " the result is "555".
  // If both are blank the phone is left absent, not set to an empty string.
  QString phone = auth->userInfo() ? auth->userInfo()->phonenum().trimmed() : QString();
  if (phone.isEmpty() && auth->currentPhone()) phone = auth->currentPhone()->trimmed();
  if (!phone.isEmpty()) binding.phone = phone;
  return binding;
}

// The failure's type, as the log line names it.
QString typeNameOf(const std::exception_ptr &error) {
  // An exception pointer cannot be looked into directly, so it is thrown again and caught by
  // reference; typeid then gives the real type, not std::exception. The pointer must hold an
  // exception. The name comes mangled, for example "N6veltro3api12ApiTypeErrorE", and is turned
  // into "veltro::api::ApiTypeError". That buffer is allocated with malloc, hence std::free as
  // deleter. If the conversion fails the mangled name is used.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    const char *mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

// Presence gets the context and token when ready (none otherwise).
void bindPresence(const AccountBinding &binding, members::MemberPresenceService &presence) {
  if (binding.ready) {
    presence.bind(binding.contextId, binding.token);
  } else {
    presence.bind(std::nullopt, std::nullopt);
  }
}

// The transfers get the phone, context and token (none otherwise), not awaited, a failure only logged.
void bindTransfers(const AccountBinding &binding, files::DownloadTransferService &transfers) {
  // The transfer service takes plain strings, so an absent value is sent as an empty one. A ready
  // session without a known phone sends an empty phone together with the real context id and
  // token.
  const QString phone = binding.ready ? binding.phone.value_or(QString()) : QString();
  const QString contextId = binding.ready ? binding.contextId.value_or(QString()) : QString();
  const QString token = binding.ready ? binding.token.value_or(QString()) : QString();
  // Detached because the callers, a signal handler and a destructor, cannot wait. An exception
  // would have nobody to catch it, so it ends in this handler, which logs the type name and leaves
  // out the error's text.
  async::runDetached(transfers.updateSession(phone, contextId, token), [](std::exception_ptr error) {
    qCDebug(lcShell).noquote() << "Transfer session initialization failed: " + typeNameOf(error);
  });
}

// Web pages get the profiles of the account and identity in use; another account (signing out among
// them) ends the profiles of the last one.
void bindWebProfiles(const account::AuthProvider *auth) {
  QString account;
  QString context;
  // This asks less than bindingOf: being signed in is enough, and the identity context need not be
  // ready. A signed-in account without a context gives its number and an empty context. The phone
  // is also looked up the other way round, the account's current phone first and the user's number
  // second.
  if (auth && auth->status() == account::AuthStatus::authenticated) {
    account = auth->currentPhone() ? auth->currentPhone()->trimmed() : QString();
    if (account.isEmpty() && auth->userInfo()) account = auth->userInfo()->phonenum().trimmed();
    context = auth->currentIdentityContextId().value_or(QString());
  }
  platform::setWebProfileIdentity(account, context);
}

// The upload queue follows every notification of the account state, signed in or not.
void feedUploads(const account::AuthProvider &auth, files::UploadProvider &uploads) {
  // An absent phone means there is no signed-in session with a token. Signed in without any known
  // number is a different case: the phone is then present but empty. Blanks are trimmed only for
  // the test, so the queue gets the number as the account holds it. The API client and context id
  // are passed on in every case.
  std::optional<QString> phone;
  if (auth.status() == account::AuthStatus::authenticated && auth.sessionToken()) {
    QString number = auth.userInfo() ? auth.userInfo()->phonenum() : QString();
    if (number.trimmed().isEmpty() && auth.currentPhone()) number = *auth.currentPhone();
    phone = number;
  }
  uploads.updateAuthenticatedSession(auth.apiService(), phone, auth.currentIdentityContextId());
}

// ---- chat engine ----

// The account as the chat reads it; snapshots are kept per user id (the phone before one is known).
chat::AiChatAccount chatAccountOf(const account::AuthProvider &auth) {
  chat::AiChatAccount account;
  account.token = auth.sessionToken();
  account.contextId = auth.currentIdentityContextId().value_or(QString()).trimmed();
  account.status = auth.status();
  // The key is chosen in steps: a user id above 0 first, then the user's trimmed phone, then the
  // account's current phone. User id 42 gives "42"; user id 0 with the phone " 555 " gives "555".
  // Since snapshots are stored under this key, a change in the order of the steps would make the
  // chat look for them under another name. Attachment rights are set only when there is a user;
  // otherwise the field keeps its default.
  if (const std::optional<account::UserInfo> &user = auth.userInfo()) {
    if (user->userId() > 0) account.accountKey = QString::number(user->userId());
    if (account.accountKey.isEmpty()) account.accountKey = user->phonenum().trimmed();
    account.organizationDisplayName = user->organizationDisplayName();
    account.canUseAttachments = chat::canUseAiChatAttachments(&*user);
  }
  if (account.accountKey.isEmpty() && auth.currentPhone()) account.accountKey = auth.currentPhone()->trimmed();
  // Without a current workspace the three workspace fields keep their defaults, so the chat can
  // tell a personal context from an organization's.
  if (const std::optional<account::OrganizationWorkspace> workspace = auth.currentOrganizationWorkspace()) {
    account.workspaceContextId = workspace->contextId();
    account.workspaceId = workspace->id();
    account.workspaceName = workspace->name();
  }
  return account;
}

// The member services follow the window's lifecycle as their own enum says it. On the desktop a
// window behind another program's is still shown: resumed, so presence beats and calls ring.
members::AppLifecycleState memberLifecycleOf(kit::AppLifecycle::State state) {
  // Detached has its own result here, although the session binding filters that state out before
  // it calls. The return behind the switch also gives values outside the listed ones a defined
  // answer.
  switch (state) {
    case kit::AppLifecycle::State::Resumed:
    case kit::AppLifecycle::State::Inactive:
      return members::AppLifecycleState::resumed;
    case kit::AppLifecycle::State::Hidden:
      return members::AppLifecycleState::hidden;
    case kit::AppLifecycle::State::Detached:
      break;
  }
  return members::AppLifecycleState::detached;
}

// One state to one state, unlike memberLifecycleOf: the chat gets Inactive as a state of its own
// and is told of Detached as well.
chat::AiChatLifecycleState chatLifecycleOf(kit::AppLifecycle::State state) {
  switch (state) {
    case kit::AppLifecycle::State::Resumed:
      return chat::AiChatLifecycleState::resumed;
    case kit::AppLifecycle::State::Inactive:
      return chat::AiChatLifecycleState::inactive;
    case kit::AppLifecycle::State::Hidden:
      return chat::AiChatLifecycleState::hidden;
    case kit::AppLifecycle::State::Detached:
      break;
  }
  return chat::AiChatLifecycleState::detached;
}

// The registry expects a coroutine, but the work is done directly, so the task is finished when
// the call returns. A chat that is gone by then has nothing to prepare.
QCoro::Task<> prepareChatForUpdate(QPointer<chat::AiChatScreenState> chat) {
  if (chat) chat->_prepareForForcedAppUpdate();
  co_return;
}

// A file page of the enterprise workspace in the business detail surface: stacked in the surface
// `from` is in (or the one open on its navigator), else in a new one over it. Completes when the
// page is closed.
QCoro::Task<> openFilePageInSurface(AppContext *app, QPointer<QWidget> from, business::BusinessPageBuilder build) {
  // With neither a widget nor a navigator the builder is never run, so no page is created that
  // nobody would own.
  QWidget *context = from ? from.data() : app->navigator();
  if (!context) co_return;
  (void)co_await business::openBusinessDetailSurface(context, std::move(build));
}

// The transfer center: in the detail surface on a window at least 1000 wide (or when opened from
// inside a surface), else pushed as a full page on the nearest navigator.
QCoro::Task<> openTransferCenter(AppContext *app, QPointer<QWidget> from, QVariant arguments) {
  const QWidget *window = from ? from->window() : (app->navigator() ? app->navigator()->window() : nullptr);
  const bool inSurface = from && business::BusinessDetailHost::of(from);
  // Being inside a surface wins over the width: a call from within a surface on a window 800 wide
  // still opens in the surface. From outside, 999 leads to the full page and 1000 to the surface.
  // With no window to measure the full page is chosen.
  if (!inSurface && (!window || !business::BusinessDetailSurface::isWide(window->width()))) {
    co_return co_await files::TransferCenterScreen::open(app, std::move(from), std::move(arguments));
  }
  co_await openFilePageInSurface(app, std::move(from), [app]() -> QWidget * { return new files::TransferCenterScreen(*app); });
}

// Until the workspace shell lands: my files pushed on the navigator with the four callbacks, each
// completing when the page it opened was closed; the cloud drive and the upload page open in the
// detail surface.
QCoro::Task<> openMyFiles(AppContext *app, QPointer<QWidget> from) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = app->navigator();
  if (!navigator) co_return;
  // This lambda is itself a coroutine and has a capture, so it reads the capture only before its
  // first wait; after that the closure may be gone. Keep it so when adding steps behind the
  // co_await.
  const auto push = [app](QPointer<QWidget> over, QWidget *page, const QString &route) -> QCoro::Task<> {
    kit::Navigator *nav = over ? kit::Navigator::of(over) : app->navigator();
    if (!nav) {
      // The page has been made by the caller and has no parent yet. Without a navigator nobody
      // would take it over, so it is deleted here.
      delete page;
      co_return;
    }
    co_await nav->pushForResult(page, kit::RouteSettings{route, {}, {}, {}});
  };
  // The page is created with empty callbacks first, because the callbacks need a pointer to it as
  // the place to open over. They are set before the page is pushed, so the user never sees it
  // without them.
  auto *page = new archive::MyFilesScreen(*app, {});
  const QPointer<QWidget> self(page);
  const auto uploadToArchive = [app, self]() -> QCoro::Task<> {
    return app->openScreen(QString::fromUtf16(files::routes::kIntelligentUpload), self);
  };
  // The flag travels as the route's argument and is read back with toBool where the cloud drive is
  // registered in installScreens. The two ends have to agree on a plain bool.
  const auto openCloudDrive = [app, self](bool startWithUpload) -> QCoro::Task<> {
    return app->openScreen(QString::fromUtf16(files::routes::kCloudDrive), self, startWithUpload);
  };
  archive::MyFilesScreen::Callbacks callbacks{
      .openCloudDrive = [openCloudDrive]() { return openCloudDrive(false); },
      .openCloudDriveForUpload = [openCloudDrive]() { return openCloudDrive(true); },
      .openEnvironmentalArchive =
          [app, self, push, uploadToArchive]() {
            return push(self,
                        new archive::EnvironmentalArchiveWorkspaceScreen(
                            *app, std::make_shared<archive::ApiEnvironmentalArchiveRepository>(app->auth()), uploadToArchive),
                        QString::fromUtf16(archive::kArchiveWorkspaceRoute));
          },
      .uploadToArchive = uploadToArchive,
  };
  page->setCallbacks(std::move(callbacks));
  // Awaited, unlike the pushes of the other openers, so the task completes only when the page is
  // closed. Whoever opened my files can act on the return.
  co_await navigator->pushForResult(page, kit::RouteSettings{QString::fromUtf16(files::routes::kMyFiles), {}, {}, {}});
}

}  // namespace

// One value that carries what the records and devices areas supply to the enterprise work pages.
// The setups above ask for a new one for each page.
work::EnterpriseWorkNeighbours enterpriseWorkNeighbours() {
  work::EnterpriseWorkNeighbours neighbours;
  neighbours.governmentWorkspace = records::governmentWorkspaceFactory();
  neighbours.operationReports = records::operationReportsFactory();
  neighbours.smartDevices = devices::smartDeviceHistoryFactory();
  return neighbours;
}

// The returned engine is ready to use: account, uploads, sign-in, lifecycle and the closing state
// for updates are connected. The caller owns it, and all these ties end when it is destroyed, so
// the caller needs no clean-up beyond deleting it.
std::unique_ptr<chat::AiChatScreenState> makeAiChatScreenState(AppContext &context) {
  auto engine = std::make_unique<chat::AiChatScreenState>();
  chat::AiChatScreenState *chat = engine.get();
  // Two kinds of pointer are used on purpose. Connections with the chat as receiver are dropped by
  // Qt when it dies, so their lambdas may use the plain pointer. The activity registry's callbacks
  // have no such tie and have to go through this weak one.
  const QPointer<chat::AiChatScreenState> alive(chat);
  account::AuthProvider &auth = context.auth();
  const QPointer<account::AuthProvider> authAlive(&auth);

  chat->attachments().attachUploadProvider(context.uploads());
  // A question asked while signed out opens the sign-in over the current page (a screen that
  // embeds the chat may open it over itself instead).
  chat->setLoginOpener([app = &context] {
    kit::Navigator *navigator = app->navigator();
    return app->openScreen(account::routes::kSignIn, navigator ? navigator->currentPage() : nullptr);
  });
  // The first account is set directly, without the test that followAccount makes, so the engine
  // has an account from the start even if it is created while a context is being confirmed.
  chat->setAccount(chatAccountOf(auth));
  // A sign-out is passed on at once: the session is then no longer usable, so the test for a
  // pending context does not hold it back. During a switch from context A to B, notifications are
  // dropped until B is ready, and the next one after that sets B. If the provider is gone the chat
  // keeps what it had.
  const auto followAccount = [chat, authAlive] {
    // A switch in flight shows its target before the service confirmed it; the chat keeps its
    // context (and a running answer) until then.
    if (!authAlive || (authAlive->hasUsableSession() && !authAlive->isIdentityContextReady())) return;
    chat->setAccount(chatAccountOf(*authAlive));
  };
  // chatAccountOf reads the session and the organization workspace, so both have to be followed.
  // One change may fire both signals, and setAccount is then called twice with equal values.
  QObject::connect(&auth.session(), &account::SessionState::changed, chat, followAccount);
  QObject::connect(&auth.organizations(), &account::OrganizationWorkspaceState::changed, chat, followAccount);

  kit::AppLifecycle &lifecycle = kit::AppLifecycle::instance();
  // A signal reports only changes. An engine made while the window is hidden would not learn of it
  // until the next change, so a state other than Resumed is told once by hand.
  if (lifecycle.state() != kit::AppLifecycle::State::Resumed) {
    chat->didChangeAppLifecycleState(chatLifecycleOf(lifecycle.state()));
  }
  QObject::connect(&lifecycle, &kit::AppLifecycle::stateChanged, chat,
                   [chat](kit::AppLifecycle::State state) { chat->didChangeAppLifecycleState(chatLifecycleOf(state)); });

  ActivityRegistry &activity = context.activity();
  // Read once and then followed, for the same reason as the lifecycle: an engine made while the
  // app is already closing for an update would otherwise miss it.
  chat->setClosingForUpdate(activity.closingForUpdate());
  QObject::connect(&activity, &ActivityRegistry::closingForUpdateChanged, chat,
                   [chat](bool closing) { chat->setClosingForUpdate(closing); });
  const auto voiceBusy = [alive] { return alive && alive->voice()._isVoiceBusy(); };
  // The chat registers under its own address. A running voice input counts as busy both for
  // leaving and for a change of identity, and is named by one reason. Preparing for a forced
  // update is the only callback that acts on the chat.
  activity.registerOwner(chat, ActivityRegistry::Callbacks{
                                   .busy = voiceBusy,
                                   .reasons = [] { return QStringList{QStringLiteral("chat.voice")}; },
                                   .identityBusy = voiceBusy,
                                   .forcePrepare = [alive] { return prepareChatForUpdate(alive); },
                               });
  // When destroyed is emitted the chat is already being torn down, so its address is used as a key
  // only and never followed. The registry is the receiver, which drops the connection if the
  // registry goes first.
  QObject::connect(chat, &QObject::destroyed, &activity,
                   [registry = &activity, chat] { registry->unregisterOwner(chat); });
  return engine;
}

// Three kinds of entry are registered: screens, which open something and return a coroutine;
// pages, which return a widget and in some cases null; and placements, which are handed an
// existing widget to work with. Call it once for a context, since it also connects the clean-up at
// sign-out, which a second call would connect again.
void installScreens(AppContext &context) {
  // The openers are plain lambdas that hand back the screens' coroutines: nothing of a closure is
  // used once the coroutine waits.
  AppContext *app = &context;
  // The configuration page's record rule and template sections come from the later area.
  rules::registerRulesSections();
  context.registerScreen(account::routes::kSignIn,
                         [app](QPointer<QWidget> from, QVariant) { return account::showLoginDialog(app, from); });
  context.registerScreen(account::routes::kSignInDialog, [app](QPointer<QWidget> from, QVariant arguments) {
    // Arguments of another type, or none, give a default request, so the dialog opens with default
    // options.
    account::SignInDialogRequest request = arguments.value<account::SignInDialogRequest>();
    return account::openLoginDialog(app, from, std::move(request.options), request.barrierDismissible);
  });
  context.registerScreen(account::routes::kRecovery,
                         [app](QPointer<QWidget> from, QVariant) { return account::openFindAccountDialog(app, from); });
  context.registerScreen(account::routes::kAccountPanel,
                         [app](QPointer<QWidget> from, QVariant) { return account::showAccountPanel(app, from); });
  context.registerScreen(account::routes::kOrganizationMenu, [app](QPointer<QWidget> from, QVariant) {
    return account::showOrganizationWorkspaceMenu(app, from);
  });
  context.registerPage(account::routes::kEnterpriseWorkspacePage, [app](QWidget *parent, QVariant arguments) -> QWidget * {
    // The identity comes from the arguments, not from the account. A key that is missing or
    // misspelt gives an empty string without any error, so the caller's four keys have to match
    // these names exactly.
    const QVariantMap map = arguments.toMap();
    workspace::WorkspaceIdentity identity{map.value(QStringLiteral("token")).toString(),
                                          map.value(QStringLiteral("contextId")).toString(),
                                          map.value(QStringLiteral("workspaceId")).toString(),
                                          map.value(QStringLiteral("workspaceName")).toString()};
    return new workspace::EnterpriseWorkspaceShell(*app, &app->auth(), std::move(identity),
                                                   workspace::defaultWorkspaceViews(*app), parent);
  });
  context.registerScreen(shell::routes::kSettings,
                         [app](QPointer<QWidget> from, QVariant) { return openSettings(app, std::move(from)); });
  context.registerScreen(QString::fromLatin1(chat::kAiChatRoute),
                         [app](QPointer<QWidget> from, QVariant) { return openAiChat(app, std::move(from)); });
  context.registerScreen(QString::fromLatin1(devices::kSmartDevicesRoute), [app](QPointer<QWidget> from, QVariant arguments) {
    return devices::openSmartDevicesWorkspace(app, std::move(from), std::move(arguments));
  });
  // The one shell of the window, handed to the pages that reach member messaging.
  auto shellHolder = std::make_shared<QPointer<members::MemberMessagesShell>>();
  // The holder is a shared box that is empty until this placement runs. The conversations route
  // and the shell's own callbacks keep the box, not the shell, and look into it each time they are
  // called. So they see the shell once it exists, and null after it was destroyed.
  context.registerPlacement(shell::routes::kMemberMessagesShell, [app, shellHolder](QWidget *frame) -> QWidget * {
    members::MemberScreenServices services = memberScreenServices(*app);
    services.ringtonePlayers = [] { return members::makeSystemCallAudioPlayer(); };
    // Calls carry sound and picture on the web engine. Without it, development builds (against the
    // development service) still carry calls through their signalling; other builds have no media.
    if (members::WebRtcMemberCallMedia::available()) {
      // Functions, not objects, are handed over, so a new media object can be made whenever one is
      // asked for.
      services.callMedia = [] { return std::make_shared<members::WebRtcMemberCallMedia>(); };
      // The holder is read when the outputs are asked for. At this point the shell does not exist
      // yet, as these services are an argument of its constructor.
      services.audioOutputs = [shellHolder] { return callAudioOutputs(*shellHolder); };
    } else if (BuildConfig::isDevelopmentBuild()) {
      services.callMedia = [] { return std::make_shared<members::SignallingOnlyCallMedia>(); };
    }
    // Calls end back in the chat: the conversations page, opened again when it was closed.
    services.showConversations = [app, shellHolder] {
      kit::Navigator *navigator = app->navigator();
      if (!navigator) return;
      // The pages it takes away may hold typed input: they are asked about first.
      async::runDetached(showConversationsAfterAsking(app, QPointer<kit::Navigator>(navigator), shellHolder));
    };
    auto *shell = new members::MemberMessagesShell(*app, std::move(services), frame, app->navigator());
    *shellHolder = shell;
    return shell;
  });
  context.registerScreen(QString::fromUtf16(work::kEnterpriseConversationsRoute),
                         [app, shellHolder](QPointer<QWidget> from, QVariant) {
                           return openConversations(app, std::move(from), *shellHolder);
                         });
  context.registerPlacement(shell::routes::kUpdateHost,
                            [app](QWidget *page) { return update::installAppUpdateHost(*app, page); });
  context.registerScreen(QString::fromUtf16(files::routes::kCloudDrive), [app](QPointer<QWidget> from, QVariant arguments) {
    // An absent argument reads as false, which opens the drive without starting an upload. The
    // value is copied into the builder because the builder may run after the arguments are gone.
    const bool startWithUpload = arguments.toBool();
    return openFilePageInSurface(app, std::move(from), [app, startWithUpload]() -> QWidget * {
      // The drive is created inside the builder, so it exists only when a surface is there to take
      // it. The close handler names the drive by plain pointer, which holds because the drive
      // itself keeps the handler.
      auto *drive = new files::CloudDriveScreen(*app, startWithUpload);
      // Up from the top folder closes it in the surface as any other step back would.
      drive->setCloseHandler([drive] { business::popBusinessPage(drive); });
      return drive;
    });
  });
  context.registerScreen(QString::fromUtf16(files::routes::kTransferCenter), [app](QPointer<QWidget> from, QVariant arguments) {
    return openTransferCenter(app, std::move(from), std::move(arguments));
  });
  context.registerPage(shell::routes::kTransferCenterButton, [app](QWidget *parent, QVariant) -> QWidget * {
    files::DownloadTransferService *transfers = app->transfers();
    // Without a transfer service, or before it has a storage scope, there is no button. The caller
    // gets null and has to leave its place empty.
    if (!transfers || !transfers->storageScope()) return nullptr;
    return new files::TransferCenterButton(*app, false, QStringLiteral("传输与本地文件"), parent);
  });
  context.registerScreen(QString::fromUtf16(files::routes::kIntelligentUpload), [app](QPointer<QWidget> from, QVariant) {
    return openFilePageInSurface(app, std::move(from), [app]() -> QWidget * { return new files::IntelligentUploadPage(*app); });
  });
  context.registerScreen(QString::fromUtf16(files::routes::kMyFiles), [app](QPointer<QWidget> from, QVariant) {
    return openMyFiles(app, std::move(from));
  });
  context.registerPlacement(QString::fromUtf16(files::routes::kCsvTable), [](QWidget *source) -> QWidget * {
    // The text comes through a property of the source widget; a missing property gives an empty
    // table text. The source then becomes a child of the table and lives as long as it does. The
    // explicit hide is needed because a child that is not hidden by hand would appear again when
    // the table is shown.
    auto *table = new charts::CsvTablePreview(source->property("csvText").toString());
    source->setParent(table);
    source->hide();
    return table;
  });
  devices::installDevicesScreens(context);
  context.registerScreen(QString::fromUtf16(business::kOperationRecordsRoute),
                         [app](QPointer<QWidget> from, QVariant) { return openOperationRecords(app, std::move(from)); });
  context.registerScreen(QString::fromUtf16(business::kBusinessEntryRoute), [app](QPointer<QWidget> from, QVariant) {
    return openBusinessEntryPage<business::BusinessEntryStartPage>(app, std::move(from), business::kBusinessEntryRoute);
  });
  context.registerScreen(QString::fromUtf16(business::kMonitoringRoute), [app](QPointer<QWidget> from, QVariant) {
    return openBusinessEntryPage<business::MonitoringHomePage>(app, std::move(from), business::kMonitoringRoute);
  });
  context.registerScreen(QString::fromUtf16(business::kCasesRoute), [app](QPointer<QWidget> from, QVariant arguments) {
    return openBusinessEntryPage<business::CasesPage>(app, std::move(from), business::kCasesRoute, std::move(arguments));
  });
  context.registerScreen(QString::fromUtf16(business::kRequestsRoute), [app](QPointer<QWidget> from, QVariant) {
    return openBusinessEntryPage<business::RequestsPage>(app, std::move(from), business::kRequestsRoute);
  });
  context.registerScreen(QString::fromUtf16(business::kRecordEntryRoute),
                         [app](QPointer<QWidget> from, QVariant arguments) {
                           return openRecordEntry(app, std::move(from), std::move(arguments));
                         });
  context.registerScreen(QString::fromUtf16(business::kRuntimeBoardRoute),
                         [app](QPointer<QWidget> from, QVariant arguments) {
                           return openRuntimeBoard(app, std::move(from), std::move(arguments));
                         });
  context.registerPage(shell::routes::kAiExpertPage, [app](QWidget *parent, QVariant arguments) {
    QWidget *page = expert::makeAiExpertPage(*app, arguments);
    // The expert page is created without a parent, so the parent is set afterwards. Without one
    // the page stays unowned, and the caller has to take it.
    if (parent) page->setParent(parent);
    return page;
  });
  context.registerScreen(QString::fromLatin1(expert::kAiExpertHomeRoute),
                         [app](QPointer<QWidget> from, QVariant) { return openAiExpertFromHome(app, std::move(from)); });
  installExpertSignOutCleanup(context.auth());
  context.registerScreen(QString::fromUtf16(archive::kArchiveWorkspaceRoute), [app](QPointer<QWidget> from, QVariant arguments) {
    return archive::EnvironmentalArchiveWorkspaceScreen::open(app, std::move(from), std::move(arguments));
  });
  context.registerScreen(QString::fromUtf16(business::kWorkSessionEntryRoute), [app](QPointer<QWidget> from, QVariant arguments) {
    return business::openWorkSessionEntry(app, std::move(from), std::move(arguments));
  });
  context.registerScreen(QString::fromUtf16(files::routes::kWorkSource), [app](QPointer<QWidget> from, QVariant arguments) {
    return business::openWorkSource(app, std::move(from), std::move(arguments));
  });
  context.registerScreen(QString::fromUtf16(business::kBusinessDialogueRoute), [app](QPointer<QWidget> from, QVariant arguments) {
    return business::openBusinessDialogue(app, std::move(from), business::businessDialogueRequestOf(arguments));
  });
  context.registerScreen(QString::fromUtf16(archive::kArchiveMaterialPickerRoute), [app](QPointer<QWidget> from, QVariant arguments) {
    return archive::openArchiveMaterialPicker(app, std::move(from), std::move(arguments));
  });
  context.registerScreen(QString::fromUtf16(inspection::kInspectionWorkbenchRoute), [app](QPointer<QWidget> from, QVariant) {
    return inspection::openInspectionWorkbench(app, std::move(from), false);
  });
  // The same opener as the workbench above; only the flag differs.
  context.registerScreen(QString::fromUtf16(inspection::kInspectionSelfCheckRoute), [app](QPointer<QWidget> from, QVariant) {
    return inspection::openInspectionWorkbench(app, std::move(from), true);
  });
  context.registerPage(shell::routes::kEiaReviewPage, [app](QWidget *parent, QVariant arguments) -> QWidget * {
    const QVariantMap map = arguments.toMap();
    // Only the exact word "upload" selects the upload tab. A missing, empty or unknown value falls
    // to the projects tab, so a wrong argument still opens a usable page.
    const eia::EiaReviewInitialTab tab = map.value(QStringLiteral("tab")).toString() == u"upload"
                                             ? eia::EiaReviewInitialTab::upload
                                             : eia::EiaReviewInitialTab::projects;
    return new eia::EiaReviewScreen(*app, tab, map.value(QStringLiteral("resultLink")).toString(),
                                    map.value(QStringLiteral("title")).toString(),
                                    map.value(QStringLiteral("routeName")).toString(), parent);
  });
  // This lambda is a coroutine with a capture. It contains no wait, so the capture is read while
  // the closure is still there; a co_await added here would call for a separate function, as the
  // other openers have. The task ends at the push, not when the page closes.
  context.registerScreen(QStringLiteral("/eia_review"), [app](QPointer<QWidget> from, QVariant) -> QCoro::Task<> {
    kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
    if (!navigator) navigator = app->navigator();
    if (navigator) navigator->pushNamed(QStringLiteral("/eia_review"));
    co_return;
  });
  context.registerPage(shell::routes::kExternalAuthorizationWorkspacePage, [app](QWidget *parent, QVariant) -> QWidget * {
    return new eia::ExternalAuthorizationWorkspaceScreen(*app, parent);
  });
  context.registerScreen(QStringLiteral("/external_authorization_workspace"), [app](QPointer<QWidget> from, QVariant) -> QCoro::Task<> {
    kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
    if (!navigator) navigator = app->navigator();
    if (navigator) navigator->pushNamed(QStringLiteral("/external_authorization_workspace"));
    co_return;
  });
  // The chat gets its two EIA pages as functions through this setter instead of by route. They are
  // made without a parent, and the code that asks for a page has to take it over. Link and title
  // are fresh values for each call.
  chat::setAiChatEiaPages(chat::AiChatEiaPages{
      [app](QString link, QString title) -> QWidget * {
        return new eia::EiaReviewScreen(*app, eia::EiaReviewInitialTab::projects, std::move(link), std::move(title));
      },
      [app]() -> QWidget * { return new eia::EiaRechargeScreen(*app); }});
  context.registerPage(QString::fromUtf16(archive::kArchiveWorkPanelPage),
                       [app](QWidget *parent, QVariant) { return makeArchiveWorkPanel(*app, parent); });
  context.registerPage(QString::fromLatin1(work::kWorkDialoguePage), [app](QWidget *parent, QVariant arguments) {
    return work::makeWorkDialoguePage(*app, parent, arguments);
  });
  context.registerPage(QString::fromLatin1(work::kEmbeddedAiChatPage), [app](QWidget *parent, QVariant arguments) {
    // Each embedded page gets a chat engine of its own, so two such pages do not share a
    // conversation through the engine.
    return work::makeEmbeddedAiChatPage(*app, parent, arguments, makeAiChatScreenState(*app));
  });
}

// Presence, transfers and uploads may be missing, and each is tested before use. The constructor
// connects first and calls sync last, so the state found at the start goes through the same path
// as later changes.
SessionBinding::SessionBinding(AppContext &context, QObject *parent)
    : QObject(parent),
      m_auth(&context.auth()),
      m_presence(context.presence()),
      m_transfers(context.transfers()),
      m_uploads(context.uploads()),
      m_activity(&context.activity()) {
  // Workbench snapshots older than their 7 days are of no use to any account.
  work::EnterpriseWorkService::pruneExpiredSnapshots(QDateTime::currentDateTimeUtc());
  connect(&m_auth->session(), &account::SessionState::changed, this, &SessionBinding::sync);
  // A change of the identity state alone renews only the web profiles here. Presence, transfers,
  // uploads and the unsent input wait for the session's own notification, which runs sync.
  connect(&m_auth->identity(), &account::IdentityContextState::changed, this, [this] { bindWebProfiles(m_auth); });
  if (m_presence) {
    // Presence starts from the window's state and follows it (no main window yet counts as shown).
    const kit::AppLifecycle &lifecycle = kit::AppLifecycle::instance();
    if (lifecycle.state() != kit::AppLifecycle::State::Detached)
      m_presence->didChangeAppLifecycleState(memberLifecycleOf(lifecycle.state()));
    // Detached is left out here as at the start, so presence keeps the last state it was told. Its
    // pointer is tested again on each change, because the service may have ended before this
    // binding does.
    connect(&lifecycle, &kit::AppLifecycle::stateChanged, this, [this](kit::AppLifecycle::State state) {
      if (m_presence && state != kit::AppLifecycle::State::Detached)
        m_presence->didChangeAppLifecycleState(memberLifecycleOf(state));
    });
  }
  // A session restored before this object was made sends no further notification. Without this
  // call the services would stay unbound until the next change, and a first sign-out would not be
  // recognised as the end of a session.
  sync();
}

SessionBinding::~SessionBinding() {
  // Leaving: presence unbound and the transfer session cleared.
  if (m_presence) bindPresence(AccountBinding{}, *m_presence);
  // An empty binding is not ready, so the phone, context and token all go out as empty strings.
  // The call is not awaited and may finish after this object is gone, which works because its
  // failure handler uses nothing of it.
  if (m_transfers) bindTransfers(AccountBinding{}, *m_transfers);
}

// Runs on each session notification, whether or not anything relevant changed, so the services it
// feeds receive equal values repeatedly. The flag makes the clean-up run once per session:
// authenticated, then unauthenticated twice, cleans up at the first of the two only. Starting up
// signed out cleans up nothing, and statuses other than these two leave the flag as it is.
void SessionBinding::sync() {
  if (m_auth && m_auth->status() == account::AuthStatus::authenticated) {
    m_hadSession = true;
  } else if (m_hadSession && m_auth && m_auth->status() == account::AuthStatus::unauthenticated) {
    // Signed out or expired: what is still typed stays as its local copy, asked about nothing
    // (a sign-out asked before); no workbench of that session may show again, and none may pile up.
    if (m_activity) m_activity->keepLocalCopies();
    // This branch stands before setScope below. The unsent input is kept while the store still has
    // the scope of the last sync; moved behind it, the store would already have the empty scope of
    // the signed-out state.
    m_hadSession = false;
    work::EnterpriseWorkService::removeAllSnapshots();
  }
  if (m_auth && m_uploads) feedUploads(*m_auth, *m_uploads);
  bindWebProfiles(m_auth);
  // Taken once and shared by the steps below, so the unsent input, presence and transfers work
  // from the same phone, context and token. While an identity switch is pending it is not ready,
  // and all three are set to nothing until the next notification with a ready context.
  const AccountBinding binding = bindingOf(m_auth);
  // Local copies of unsent input belong to one account and identity context.
  store::UnsentInputStore::instance().setScope(binding.phone.value_or(QString()), binding.contextId.value_or(QString()));
  if (m_presence) bindPresence(binding, *m_presence);
  if (m_transfers) bindTransfers(binding, *m_transfers);
}

}  // namespace veltro
