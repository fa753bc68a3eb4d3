// Result files of workflow cards: downloads through the save dialog (opened afterwards when asked,
// except types that can carry macros), cloud saves under stable request ids, chart saves, and the
// result dialog and EIA result page behind "查看结果".
//
// Event-loop contract: every step after an await checks the identity guard; when the identity
// changed or the engine is gone the operation finishes its network work and shows nothing. Downloads
// and cloud saves count as busy file operations of the activity registry while they run.

#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/controllers/ai_chat_workflow_files.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_results.h"
#include "eia/models/eia_review_links.h"
#include "files/providers/upload_provider.h"
#include "api/api_exception.h"
#include "eia/services/eia_api.h"
#include "files/services/files_api.h"
#include "files/services/system_file_open_io.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

namespace veltro::chat {

// Brings result files from the server to a local file picked in the save dialog or to the cloud
// drive. Files of document and presentation jobs are fetched by artifact id, those of other
// workflows by task id and name, and each family has its own open, download and save methods over
// shared helpers. The helpers throw on failure, and the methods behind the buttons turn that into
// a message. _workflowResultActions binds the right family to the result dialog, while an EIA
// review opens a page through a link fetched and checked at that moment.
Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

namespace {

const QString kUnsupportedType = QStringLiteral("该结果文件类型不受支持");

// Chooses the family of file and retry methods in _workflowResultActions. A kind other than these
// two gets the workflow artifact methods and the spreadsheet retry.
bool isArtifactJob(const AiChatWorkflow &w) {
  return w.kind == AiChatWorkflowKind::documentGeneration || w.kind == AiChatWorkflowKind::presentationGeneration;
}

// A stored name that is a link or a blob gives no file name of its own.
QString displayName(const AiChatWorkflowArtifact &artifact, const QString &fallback) {
  const QString name = artifact.name.trimmed();
  // The scheme is compared without case, so "BLOB:abc" gives the fallback too. Callers that need a
  // real name pass an empty fallback and treat an empty result as a file that cannot be fetched.
  if (name.startsWith(u"blob:", Qt::CaseInsensitive)) return fallback;
  return aiChatDisplayFileName(name, fallback);
}

}  // namespace

// Judges by the last suffix alone, without case: "Report.XLSM" and "a.b.docm" match, "a.xlsm.zip"
// does not. The content is not read. _saveBytesWithDialog relies on this to decide whether a saved
// file may be opened, so a type missing from the list is opened directly.
bool isAiChatMacroCapableFileName(const QString &fileName) {
  static const QStringList kMacroTypes = {
      QStringLiteral("xlsm"), QStringLiteral("xltm"), QStringLiteral("xlsb"), QStringLiteral("xlam"),
      QStringLiteral("docm"), QStringLiteral("dotm"), QStringLiteral("pptm"), QStringLiteral("potm"),
      QStringLiteral("ppsm"), QStringLiteral("ppam"), QStringLiteral("sldm")};
  return kMacroTypes.contains(QFileInfo(fileName.trimmed()).suffix().toLower());
}

// Throws when the content is empty, the context is blank or the upload fails; the history refresh
// afterwards is best effort. The api object is taken by reference, so the caller must keep it
// alive until the upload has ended.
QCoro::Task<> uploadAiChatGeneratedFileToCloud(const files::FilesApi &api, QByteArray bytes, QString contextId,
                                               QString fileName, QString stableKey,
                                               files::UploadProvider *uploadProvider) {
  // The local checks use HTTP-style codes in the same exception type as the API, so callers need
  // one path for both kinds of failure.
  if (bytes.isEmpty()) throw api::ApiException(QStringLiteral("结果文件为空"), 422);
  const QString context = contextId.trimmed();
  if (context.isEmpty()) throw api::ApiException(QStringLiteral("工作区无效"), 403);
  // A version 5 UUID is a hash of its input, so the same stableKey gives the same request id on
  // each retry. That lets the server recognise a repeated upload; a random id would make each
  // attempt look new.
  const QString requestId = uuid::uuidV5Url(stableKey);
  const files::FilesApi::UploadFields fields{{QStringLiteral("upload_request_id"), requestId},
                                             {QStringLiteral("storage_space"), QStringLiteral("cloud")},
                                             {QStringLiteral("folder_kind"), QStringLiteral("user")},
                                             {QStringLiteral("learning_mode"), QStringLiteral("none")},
                                             {QStringLiteral("parse_policy"), QStringLiteral("on_demand")},
                                             {QStringLiteral("origin_type"), QStringLiteral("ai_result")},
                                             {QStringLiteral("result_title"), fileName}};
  // Read before the move below, after which bytes can no longer be asked for its size.
  const qint64 size = bytes.size();
  files::PickedFile file = files::PickedFile::fromBytes(fileName, std::move(bytes));
  file.size = size;
  // The provider can be destroyed while the upload is awaited. A QPointer then turns null, where
  // the raw pointer would dangle.
  const QPointer<files::UploadProvider> provider = uploadProvider;
  (void)co_await api.uploadFile(QStringLiteral("云盘"), std::move(file), context, fields);
  if (!provider) co_return;
  try {
    // The new file shows in the transfer lists at once.
    co_await provider->fetchHistory(context);
  } catch (...) {
    // The file is already stored at this point, so a failed refresh must not reach the caller as a
    // failed save.
    qCDebug(lcAiChat) << "AiChat: upload history not refreshed:" << async::exceptionMessage(std::current_exception());
  }
}

QCoro::Task<> AiChatWorkflowActions::_uploadGeneratedFileToCloud(QByteArray bytes, QString contextId, QString fileName,
                                                                 QString stableKey) {
  const ChatApi client = m_chat.m_workflows._workflowApiService();
  // Lives in this coroutine's frame, and the upload is awaited here, so the reference handed over
  // stays valid. Returning the task without awaiting it would break that.
  const files::FilesApi filesApi(client.core(), m_chat.m_scope);
  co_await uploadAiChatGeneratedFileToCloud(filesApi, std::move(bytes), std::move(contextId), std::move(fileName),
                                            std::move(stableKey), m_chat.m_attachments.m_uploadProvider);
}

void AiChatWorkflowActions::_showWorkflowUnavailableMessage() {
  Q_EMIT m_chat.snackBar(QStringLiteral("暂时无法使用，请稍后再试"));
}

// Saving the same chart again repeats the request id, as the key holds the task id and the file
// name: task T7 with "a.png" gives "workflow-chart:T7:a.png". Errors are left to the caller that
// awaits the save.
QCoro::Task<> AiChatWorkflowActions::_saveWorkflowChart(AiChatWorkflow workflow, QByteArray pngBytes,
                                                        QString fileName) {
  const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, workflow);
  co_await _uploadGeneratedFileToCloud(std::move(pngBytes), scope.contextId, fileName,
                                       QStringLiteral("workflow-chart:") + workflow.taskId + u':' + fileName);
}

// Returns true once the file is on disk, even if the identity changed afterwards, and false when
// nothing was written. It throws without a chooser, on a failed write, and also when the saved
// file could not be opened, so an exception does not prove that no file exists.
QCoro::Task<bool> AiChatWorkflowActions::_saveBytesWithDialog(QByteArray bytes, QString title, QString proposedName,
                                                              bool openAfterSave, QString openedText,
                                                              QString savedText) {
  if (!m_saveFileChooser) throw api::ApiException(QStringLiteral("暂时无法保存文件，请稍后再试"), 0);
  const async::Guard guard = m_chat.identityGuard();
  const std::optional<QString> chosen = co_await m_saveFileChooser(title, proposedName);
  if (!guard || m_chat.m_disposed || !chosen || chosen->trimmed().isEmpty())
    co_return false;  // cancelled: nothing written
  const QString path = QFileInfo(chosen->trimmed()).absoluteFilePath();
  // QSaveFile writes to a temporary file and replaces the target only in commit(). The test below
  // stops at its first failure, so a short write never reaches commit() and a file already at that
  // path keeps its content.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    throw api::ApiException(QStringLiteral("文件保存失败，请检查保存位置后重试"), 0);
  }
  if (!openAfterSave) {
    Q_EMIT m_chat.savedFile(savedText, path);
    co_return true;
  }
  // Tests the path the user chose and not the proposed name, since the suffix can be changed in
  // the dialog.
  if (isAiChatMacroCapableFileName(path)) {
    // A file that may carry macros is never started by us: the user opens it from its folder.
    const auto reveal = m_revealLocalFile ? m_revealLocalFile : [](QString p) { return files::revealWithFileManager(std::move(p)); };
    (void)co_await reveal(path);
    // The message does not depend on whether the folder could be shown, because the file is saved
    // in either case.
    if (guard && !m_chat.m_disposed) Q_EMIT m_chat.snackBar(QStringLiteral("文件已保存，含宏的表格不会自动打开"));
    co_return true;
  }
  // An opener set in m_openLocalFile takes the place of the system call, as m_revealLocalFile does
  // above.
  const auto open = m_openLocalFile ? m_openLocalFile : [](QString p) { return files::openLocalFileWithSystemApp(std::move(p)); };
  const bool opened = co_await open(path);
  // The save itself is complete, so the result is true; only the message is dropped.
  if (!guard || m_chat.m_disposed) co_return true;
  if (!opened) throw api::ApiException(QStringLiteral("文件已保存，但无法打开"), 0);
  Q_EMIT m_chat.snackBar(openedText);
  co_return true;
}

// ---- workflow artifacts of the service API ----

QCoro::Task<> AiChatWorkflowActions::_openWorkflowArtifact(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact) {
  // Stops before a file operation is registered. The download method repeats the check because the
  // download button reaches it directly.
  if (!isSafeAiChatWorkflowArtifactMetadata(artifact)) {
    Q_EMIT m_chat.snackBar(kUnsupportedType);
    co_return;
  }
  co_await _downloadWorkflowArtifact(std::move(workflow), std::move(artifact), true);
}

QCoro::Task<> AiChatWorkflowActions::_downloadWorkflowArtifact(AiChatWorkflow workflow, AiChatWorkflowArtifact artifact,
                                                               bool openAfterSave) {
  const QString task = workflow.taskId.trimmed();
  const QString name = displayName(artifact, QString());
  // The name is not only shown, it also tells the server which file to send. A substitute name
  // would therefore not work, and an artifact without a usable one stops here.
  if (task.isEmpty() || name.isEmpty()) {
    _showWorkflowUnavailableMessage();
    co_return;
  }
  ActivityRegistry &registry = m_activityRegistry != nullptr ? *m_activityRegistry : ActivityRegistry::instance();
  const async::Guard guard = m_chat.identityGuard();
  try {
    // The lambda borrows this frame's variables by reference, which holds only because the
    // operation is awaited right here; it must not be detached. The save dialog runs inside it as
    // well, so the operation lasts until the file is written or the dialog is dismissed.
    co_await registry.fileOperation<void>(std::function<QCoro::Task<>()>([&]() -> QCoro::Task<> {
      const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, workflow);
      // Checked before any request: an unsupported or oversized file is never fetched.
      if (!isSafeAiChatWorkflowArtifactMetadata(artifact)) throw api::ApiException(kUnsupportedType, 422);
      const ChatApi client = m_chat.m_workflows._workflowApiService();
      AiChatWorkflowArtifactDownload download =
          co_await client.downloadValidatedAiChatWorkflowArtifact(task, name, scope.chatSessionId, scope.contextId);
      // _saveBytesWithDialog takes a guard of its own, which would already stand for the new
      // identity. Without this check a switch during the download would open the save dialog for
      // the wrong user.
      if (!guard) co_return;
      (void)co_await _saveBytesWithDialog(std::move(download.bytes), QStringLiteral("保存处理结果"), name, openAfterSave,
                                          QStringLiteral("结果已打开"), QStringLiteral("结果已保存"));
    }));
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // Failures of the scope, the download and the saving all end here as one message.
    if (guard && !m_chat.m_disposed) Q_EMIT m_chat.snackBar(_friendlyErrorMessageFromException(error));
  }
}

// Makes the same request as the download, but a missing task or name throws inside the operation,
// so it is reported by the handler below like the other failures.
QCoro::Task<> AiChatWorkflowActions::_saveWorkflowArtifactToCloud(AiChatWorkflow workflow,
                                                                  AiChatWorkflowArtifact artifact) {
  ActivityRegistry &registry = m_activityRegistry != nullptr ? *m_activityRegistry : ActivityRegistry::instance();
  const async::Guard guard = m_chat.identityGuard();
  try {
    co_await registry.fileOperation<void>(std::function<QCoro::Task<>()>([&]() -> QCoro::Task<> {
      const QString task = workflow.taskId.trimmed();
      const QString name = displayName(artifact, QString());
      if (task.isEmpty() || name.isEmpty()) throw api::ApiException(QStringLiteral("结果文件尚未就绪"), 0);
      if (!isSafeAiChatWorkflowArtifactMetadata(artifact)) throw api::ApiException(kUnsupportedType, 422);
      const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, workflow);
      const ChatApi client = m_chat.m_workflows._workflowApiService();
      AiChatWorkflowArtifactDownload download =
          co_await client.downloadValidatedAiChatWorkflowArtifact(task, name, scope.chatSessionId, scope.contextId);
      // The context id was read before the download, so a workspace switch in between does not
      // redirect the file. For task T7 and "sum.xlsx" the key is "workflow-cloud:T7:sum.xlsx",
      // which makes a repeated save reuse its request id.
      co_await _uploadGeneratedFileToCloud(std::move(download.bytes), scope.contextId, name,
                                           QStringLiteral("workflow-cloud:") + task + u':' + name);
      if (guard && !m_chat.m_disposed) Q_EMIT m_chat.snackBar(QStringLiteral("已保存到云盘"));
    }));
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (guard && !m_chat.m_disposed) Q_EMIT m_chat.snackBar(_friendlyErrorMessageFromException(error));
  }
}

// ---- files of document and presentation jobs ----

QCoro::Task<ArtifactWorkflowDownload> AiChatWorkflowActions::_fetchArtifactWorkflowFile(
    AiChatWorkflow workflow, AiChatWorkflowArtifact artifact) {
  // Used by both the download and the cloud save of job files. The artifact id identifies the file
  // here, so unlike for workflow artifacts an unusable name is no reason to stop.
  const QString task = workflow.taskId.trimmed();
  const QString artifactId = artifact.artifactId.trimmed();
  if (task.isEmpty() || artifactId.isEmpty()) throw api::ApiException(QStringLiteral("结果文件尚未就绪"), 0);
  if (!isSafeAiChatWorkflowArtifactMetadata(artifact)) throw api::ApiException(kUnsupportedType, 422);
  const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, workflow);
  const ArtifactWorkflowApiService client =
      m_chat.m_workflows._artifactWorkflowApiService();  // a copy: the cache may change
  // A size missing from the metadata is passed as 0.
  co_return co_await client.downloadArtifact(artifactId, scope.contextId, artifact.name.trimmed(), task,
                                             artifact.contentType.trimmed(), artifact.size.value_or(0));
}

QCoro::Task<> AiChatWorkflowActions::_downloadArtifactWorkflowFile(AiChatWorkflow workflow,
                                                                   AiChatWorkflowArtifact artifact,
                                                                   bool openAfterSave) {
  ActivityRegistry &registry = m_activityRegistry != nullptr ? *m_activityRegistry : ActivityRegistry::instance();
  const async::Guard guard = m_chat.identityGuard();
  try {
    co_await registry.fileOperation<void>(std::function<QCoro::Task<>()>([&]() -> QCoro::Task<> {
      (void)m_chat.m_workflows._currentWorkflowRequestScope({}, workflow);
      if (!isSafeAiChatWorkflowArtifactMetadata(artifact)) throw api::ApiException(kUnsupportedType, 422);
      ArtifactWorkflowDownload file = co_await _fetchArtifactWorkflowFile(workflow, artifact);
      if (!guard) co_return;
      // The name reported by the download comes first, then the artifact's own, then a fixed word.
      // With an empty file.fileName and an artifact named "blob:x" the file is offered as "结果文件".
      QString name = aiChatDisplayFileName(file.fileName, QString());
      if (name.isEmpty()) name = displayName(artifact, QStringLiteral("结果文件"));
      (void)co_await _saveBytesWithDialog(std::move(file.bytes), QStringLiteral("保存生成结果"), name, openAfterSave,
                                          QStringLiteral("文件已打开"), QStringLiteral("文件已保存"));
    }));
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (guard && !m_chat.m_disposed) Q_EMIT m_chat.snackBar(_friendlyErrorMessageFromException(error));
  }
}

// Needs no check of its own, as the download rejects an unsupported artifact before fetching it
// and reports that.
QCoro::Task<> AiChatWorkflowActions::_openArtifactWorkflowFile(AiChatWorkflow workflow,
                                                               AiChatWorkflowArtifact artifact) {
  co_await _downloadArtifactWorkflowFile(std::move(workflow), std::move(artifact), true);
}

// The key holds the artifact id and not the file name, so the request id stays the same whichever
// of the possible names was used. Failures are thrown to _saveArtifactWorkflowFile, which shows
// them.
QCoro::Task<> AiChatWorkflowActions::_saveArtifactWorkflowFileToCloud(AiChatWorkflow workflow,
                                                                      AiChatWorkflowArtifact artifact,
                                                                      QString contextId) {
  ArtifactWorkflowDownload file = co_await _fetchArtifactWorkflowFile(workflow, artifact);
  QString name = aiChatDisplayFileName(file.fileName, QString());
  if (name.isEmpty()) name = displayName(artifact, QStringLiteral("结果文件"));
  co_await _uploadGeneratedFileToCloud(std::move(file.bytes), contextId, name,
                                       QStringLiteral("artifact-cloud:") + workflow.taskId.trimmed() + u':' +
                                           artifact.artifactId.trimmed());
}

QCoro::Task<> AiChatWorkflowActions::_saveArtifactWorkflowFile(AiChatWorkflow workflow,
                                                               AiChatWorkflowArtifact artifact) {
  // The prefix and the artifact id keep this key apart from the bare card ids in the same set.
  // Saving a file therefore does not block the card's own actions, and two artifacts of one card
  // can be saved at the same time.
  const QString key = QStringLiteral("artifact-save:") + workflow.id + u':' + artifact.artifactId.trimmed();
  if (m_workflowActionsInFlight.contains(key)) co_return;  // a second tap while the first save runs
  m_workflowActionsInFlight.insert(key);
  const async::Guard guard = m_chat.identityGuard();
  try {
    // Read before the download starts, so the upload goes to the workspace in which the user
    // tapped.
    const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, workflow);
    co_await _saveArtifactWorkflowFileToCloud(workflow, artifact, scope.contextId);
    if (guard && !m_chat.m_disposed) Q_EMIT m_chat.snackBar(QStringLiteral("已保存到云盘"));
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (guard && !m_chat.m_disposed) Q_EMIT m_chat.snackBar(_friendlyErrorMessageFromException(error));
  }
  if (guard) m_workflowActionsInFlight.remove(key);
}

// ---- opening a result ----

AiChatWorkflowActions::WorkflowResultActions AiChatWorkflowActions::_workflowResultActions(
    const AiChatWorkflow &workflow) {
  WorkflowResultActions a;
  // The callbacks can be called after the engine is gone. Each one therefore holds a QPointer and
  // tests it, and reaches the methods through self->workflowActions() instead of capturing this.
  const QPointer<AiChatScreenState> self(&m_chat);
  // A copy, because the parameter is only a reference and the callbacks run later. They act on the
  // workflow as it was when the dialog opened, so later card updates do not reach them.
  const AiChatWorkflow w = workflow;
  using Op = QCoro::Task<> (AiChatWorkflowActions::*)(AiChatWorkflow, AiChatWorkflowArtifact, bool);
  // Taking the method as a pointer lets one factory serve both families. The task is started
  // detached, since the callback itself returns nothing that could be awaited.
  const auto fileAction = [self,
                           w](QCoro::Task<> (AiChatWorkflowActions::*op)(AiChatWorkflow, AiChatWorkflowArtifact)) {
    return [self, w, op](const AiChatWorkflowArtifact &artifact) {
      if (self) async::runDetached(lcAiChat, (self->workflowActions().*op)(w, artifact));
    };
  };
  // Differs from fileAction only in fixing openAfterSave to false, which is what separates a
  // download from an open.
  const auto download = [self, w](Op op) {
    return [self, w, op](const AiChatWorkflowArtifact &artifact) {
      if (self) async::runDetached(lcAiChat, (self->workflowActions().*op)(w, artifact, false));
    };
  };
  if (isArtifactJob(w)) {
    a.onRetry = [self, w] {
      if (self) async::runDetached(lcAiChat, self->workflowActions()._retryArtifactWorkflow(w));
    };
    a.onOpenArtifact = fileAction(&AiChatWorkflowActions::_openArtifactWorkflowFile);
    a.onDownloadArtifact = download(&AiChatWorkflowActions::_downloadArtifactWorkflowFile);
    // Returns the task, so the dialog can await the end of the save. A coroutine lambda does not
    // copy its captures into its frame; self and w are read before the first suspension, and code
    // added after the co_await must not use them.
    a.onSaveArtifact = [self, w](AiChatWorkflowArtifact artifact) -> QCoro::Task<> {
      if (self) co_await self->workflowActions()._saveArtifactWorkflowFile(w, std::move(artifact));
    };
  } else {
    a.onRetry = [self, w] {
      if (self) async::runDetached(lcAiChat, self->workflowActions()._retrySpreadsheetWorkflow(w));
    };
    a.onOpenArtifact = fileAction(&AiChatWorkflowActions::_openWorkflowArtifact);
    a.onDownloadArtifact = download(&AiChatWorkflowActions::_downloadWorkflowArtifact);
    a.onSaveArtifact = [self, w](AiChatWorkflowArtifact artifact) -> QCoro::Task<> {
      if (self) co_await self->workflowActions()._saveWorkflowArtifactToCloud(w, std::move(artifact));
    };
  }
  a.onSaveChart = [self, w](QByteArray png, QString fileName) -> QCoro::Task<> {
    // Thrown instead of returning quietly, so the awaiting caller learns that the chart was not
    // saved.
    if (!self) throw api::ApiException(QStringLiteral("暂时无法使用，请稍后再试"), 0);
    co_await self->workflowActions()._saveWorkflowChart(w, std::move(png), std::move(fileName));
  };
  return a;
}

// Other kinds open the dialog with the card as it is. An EIA review first needs a project id and a
// link from the server; if a step fails, the user gets the message and then the page with an empty
// link and title.
QCoro::Task<> AiChatWorkflowActions::_openWorkflowResult(AiChatWorkflow workflow) {
  const async::Guard guard = m_chat.identityGuard();
  if (workflow.kind != AiChatWorkflowKind::eiaReview) {
    if (!m_resultDialogOpener) co_return;
    co_await m_resultDialogOpener(workflow, _workflowResultActions(workflow));
    co_return;
  }
  QString failure;
  try {
    // The card may date from before the project existed, so the id is taken from a fresh status,
    // which is also stored in the card.
    const AiChatWorkflow fresh = co_await m_chat.m_workflows._refreshWorkflowStatus(workflow);
    if (!guard || m_chat.m_disposed) co_return;
    m_chat.m_workflows._updateWorkflow(fresh);
    const QString project = fresh.eiaProjectId.trimmed();
    if (project.isEmpty()) throw api::ApiException(QStringLiteral("结果入口尚未就绪"), 0);
    const AiChatWorkflowRequestScope scope = m_chat.m_workflows._currentWorkflowRequestScope({}, fresh);
    const eia::EiaApi client(api::ApiService(m_chat.m_account.token, api::ApiService::_normalizeBaseUrl()),
                             m_chat.m_scope);
    const Json entry = co_await client.getScopedEiaReviewProjectResultEntry(project, scope.contextId);
    if (!guard || m_chat.m_disposed) co_return;
    const Json *link = json::find(entry, "result_url");
    // Both spellings of the field are accepted, and a null counts as missing: {"result_url": null,
    // "resultUrl": "X"} gives X.
    if (link == nullptr || link->is_null()) link = json::find(entry, "resultUrl");
    const std::optional<QString> safe = eia::resolveSafeEiaReviewResultUri(json::toText(link).trimmed());
    // The link comes from a response and is about to be opened, so both checks have to accept it.
    // What is passed on is the resolved form, not the raw text.
    if (!safe || !isOfficialVeltroEiaResultUri(*safe)) throw api::ApiException(QStringLiteral("结果入口无效"), 0);
    const QString title = workflow.files.isEmpty() ? QStringLiteral("环评审核结果") : workflow.files.first().name;
    // Stands inside the try block, so an opener that throws also leads to the message and the
    // project list.
    if (m_eiaReviewPageOpener) co_await m_eiaReviewPageOpener(*safe, title);
    co_return;
  } catch (...) {
    // Only the text is kept here, because co_await is not allowed inside a handler and the
    // fallback page has to be awaited.
    failure = _friendlyErrorMessageFromException(std::current_exception());
  }
  if (!guard || m_chat.m_disposed) co_return;
  // The review can still be found in the project list.
  Q_EMIT m_chat.snackBar(failure);
  if (m_eiaReviewPageOpener) co_await m_eiaReviewPageOpener(QString(), QString());
}

}  // namespace veltro::chat
