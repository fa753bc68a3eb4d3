// The chat's attachment picks: local files through the system dialog, stored files through the
// cloud sheet, and the files of a draft session brought back when it is opened. Each pick belongs to
// the identity request that was current when it began and is all or nothing.

#include "chat/controllers/ai_chat_screen_state.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "chat/models/ai_chat_text.h"
#include "files/providers/upload_provider.h"

#include <QLoggingCategory>

namespace veltro::chat {

// Turns chosen files into upload tasks that the composer shows and a turn can send. Both pick
// coroutines take one path: capture the identity request, await a picker, check the identity
// again, test the selection limit, then hand the files to the upload provider and track the task
// ids that appeared. _composerUploadTasks filters the queue with that tracked set, and two further
// methods turn tasks into message attachments and request JSON. After a co_await the chat may be
// gone, so the guards are tested before members are read.
Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

namespace {

// Snapshot of a context's task ids, taken just before files are added. addedTaskIds compares the
// queue with it afterwards, which is how a pick learns the ids of its own tasks: with a and b
// before and a, b and c after, the pick gained c.
QSet<QString> taskIdsOf(const files::UploadProvider &provider, const QString &contextId) {
  QSet<QString> ids;
  for (const auto &task : provider.tasksForContext(contextId)) ids.insert(task->uploadRequestId);
  return ids;
}

// The ids the queue gained, in queue order.
QStringList addedTaskIds(const files::UploadProvider &provider, const QString &contextId, const QSet<QString> &before) {
  QStringList out;
  for (const auto &task : provider.tasksForContext(contextId)) {
    // Walking the queue keeps its order, which a plain set difference would lose.
    if (!before.contains(task->uploadRequestId)) out << task->uploadRequestId;
  }
  return out;
}

}  // namespace

// Extensions are lower case and without a dot. The list is built on the first call and lives as
// long as the program, so callers may hold the reference.
const QStringList &aiChatImageExtensions() {
  static const QStringList kList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp")};
  return kList;
}

const QStringList &aiChatFileExtensions() {
  static const QStringList kList{
      QStringLiteral("pdf"),  QStringLiteral("doc"),  QStringLiteral("docx"),     QStringLiteral("ppt"),
      QStringLiteral("pptx"), QStringLiteral("xls"),  QStringLiteral("xlsx"),     QStringLiteral("xlsm"),
      QStringLiteral("xlsb"), QStringLiteral("csv"),  QStringLiteral("txt"),      QStringLiteral("md"),
      QStringLiteral("markdown"), QStringLiteral("html"), QStringLiteral("zip"),  QStringLiteral("rar"),
      QStringLiteral("7z"),   QStringLiteral("tar"),  QStringLiteral("gz"),       QStringLiteral("tgz"),
      QStringLiteral("tsv"),  QStringLiteral("ods"),  QStringLiteral("et")};
  return kList;
}

// The cloud sheet has no separate image mode, so it gets both lists: 23 file and 4 image
// extensions make 27. The static is filled on first use, when the two lists it joins can be built
// on demand.
const QStringList &aiChatCloudPickerExtensions() {
  static const QStringList kList = aiChatFileExtensions() + aiChatImageExtensions();
  return kList;
}

// Either picker may be null; a pick that needs it then returns an empty list. A pick already
// running holds its own shared_ptr, so replacing a picker here does not destroy the one being
// awaited.
void AiChatAttachmentState::setFilePickers(std::shared_ptr<AiChatLocalFilePicker> local,
                                           std::shared_ptr<AiChatCloudFilePicker> cloud) {
  m_localPicker = std::move(local);
  m_cloudPicker = std::move(cloud);
  m_chat.notify();
}

// Names of the files now in the composer. They are what a new pick is counted against when the
// caller passes no list of its own.
QStringList AiChatAttachmentState::_turnAttachmentNames() const {
  QStringList names;
  for (const auto &task : _composerUploadTasks()) names << task->file.name;
  return names;
}

// Uploads carry a session id, so a chat that has none yet gets one here. It is stored in the chat,
// which makes later picks join the same session. An id that is already present is returned trimmed
// and nothing is notified.
QString AiChatAttachmentState::_ensurePickSessionId() {
  QString session = m_chat.m_activeSessionId.trimmed();
  if (session.isEmpty()) {
    session = QStringLiteral("sess_") + uuid::uuidV4Compact();
    m_chat.m_activeSessionId = session;
    m_chat.notify();
  }
  return session;
}

// Returns the ids of the upload tasks created. The list is empty for a cancelled, refused or
// failed pick alike; the caller cannot tell them apart, and refusals are told to the user by
// snackBar. A missing existingFileNames means the composer's files count toward the limit, while
// an empty list means that no files count yet.
QCoro::Task<QStringList> AiChatAttachmentState::_pickChatFiles(AiChatFilePickerKind kind,
                                                               std::optional<QStringList> existingFileNames) {
  // Taken before the first suspension. The context id used for the upload comes from this request,
  // not from whatever is active once the dialog closes.
  const AiChatIdentityContextRequest request = m_chat.m_identityContextGuard.currentRequest();
  const QString contextId = request.contextId.trimmed();
  if (!_canUseAttachments() || contextId.isEmpty()) {
    Q_EMIT m_chat.snackBar(QStringLiteral("当前工作区不支持附件"));
    co_return {};
  }
  if (!m_localPicker) co_return {};
  const async::Guard alive(&m_chat);
  // The local copy keeps the picker alive for the whole await, even if setFilePickers runs
  // meanwhile.
  const std::shared_ptr<AiChatLocalFilePicker> picker = m_localPicker;
  const QStringList extensions = kind == AiChatFilePickerKind::image ? aiChatImageExtensions() : aiChatFileExtensions();
  std::optional<QList<files::PickedFile>> picked;
  try {
    picked = co_await picker->pickFiles(kind, extensions);
  } catch (...) {
    qCDebug(lcAiChat) << "AiChat: file picker failed:" << async::exceptionMessage(std::current_exception());
    co_return {};
  }
  // The guard comes first because the lines below read m_chat. A missing result and an empty list
  // both count as nothing picked.
  if (!alive || !picked || picked->isEmpty()) co_return {};
  if (!m_chat._acceptsIdentityContextRequest(request)) co_return {};
  // The permission is live account state and can change while the dialog is open, even when the
  // identity request is still accepted.
  if (!_canUseAttachments()) {
    Q_EMIT m_chat.snackBar(QStringLiteral("工作区已切换，请重新选择"));
    co_return {};
  }
  // The session is made only after files were really chosen, so a cancelled dialog leaves the chat
  // without a new session id.
  const QString session = _ensurePickSessionId();
  const QStringList existing = existingFileNames ? *existingFileNames : _turnAttachmentNames();
  QStringList names;
  for (const files::PickedFile &file : *picked) names << file.name;
  // The whole selection is refused or accepted here, before addFiles, so a refusal leaves no task
  // in the queue.
  if (const std::optional<QString> refused = aiChatSelectionLimitMessage(existing, kind, names)) {
    Q_EMIT m_chat.snackBar(*refused);
    co_return {};
  }
  if (!m_uploadProvider) co_return {};
  // These fields go with the picked files. The session and context ids tie them to this
  // conversation, and attachment_source is read again by _archiveManagerAttachmentTaskIds, which
  // passes over local uploads.
  const files::UploadFieldMap fields{
      {QStringLiteral("storage_space"), QStringLiteral("cloud")},
      {QStringLiteral("folder_kind"), QStringLiteral("conversation")},
      {QStringLiteral("learning_mode"), QStringLiteral("none")},
      {QStringLiteral("parse_policy"), QStringLiteral("on_demand")},
      {QStringLiteral("origin_type"), QStringLiteral("chat_upload")},
      {QStringLiteral("attachment_source"), QStringLiteral("local_upload")},
      {QStringLiteral("chat_session_id"), session},
      {QStringLiteral("context_id"), contextId},
  };
  // Must come before addFiles, or the new tasks would be in the snapshot and the difference would
  // be empty. No co_await lies between the two, which keeps the tasks of other picks out of it.
  const QSet<QString> before = taskIdsOf(*m_uploadProvider, contextId);
  try {
    m_uploadProvider->activateContext(contextId);
    m_uploadProvider->addFiles(*picked, contextId, fields);
  } catch (const files::UploadStateError &error) {
    Q_EMIT m_chat.snackBar(error.message());
    co_return {};
  }
  const QStringList created = addedTaskIds(*m_uploadProvider, contextId, before);
  for (const QString &id : created) _trackChatUploadTask(id);
  m_chat.notify();
  co_return created;
}

// The cloud counterpart of _pickChatFiles, with the same meaning of the returned list and of
// existingFileNames. It differs in counting the existing files before the sheet opens, because the
// sheet is told how many may still be chosen.
QCoro::Task<QStringList> AiChatAttachmentState::_pickChatCloudFiles(std::optional<QStringList> existingFileNames,
                                                                    AiCloudFilePickerInitialSource initialSource) {
  const AiChatIdentityContextRequest request = m_chat.m_identityContextGuard.currentRequest();
  const QString contextId = request.contextId.trimmed();
  if (!_canUseAttachments() || contextId.isEmpty()) {
    Q_EMIT m_chat.snackBar(QStringLiteral("当前工作区不支持附件"));
    co_return {};
  }
  if (!m_cloudPicker || !m_uploadProvider) co_return {};
  // The id is fixed before the await, so the chosen files are attached to the session that was
  // active when the sheet opened.
  const QString session = _ensurePickSessionId();
  const QStringList existing = existingFileNames ? *existingFileNames : _turnAttachmentNames();
  // With 7 files present the sheet may return 3; with 10 or more the result is zero or less and
  // the sheet is not opened.
  const int remaining = 10 - int(existing.size());
  if (remaining <= 0) {
    Q_EMIT m_chat.snackBar(QStringLiteral("每轮文件和图片共限 10 项"));
    co_return {};
  }
  AiChatCloudPickRequest pick;
  pick.contextId = contextId;
  pick.usableFileIds = m_uploadProvider->availableFileIdsForAiChat(contextId);
  pick.extensions = aiChatCloudPickerExtensions();
  pick.maxSelection = remaining;
  pick.initialSource = initialSource;
  const async::Guard alive(&m_chat);
  const std::shared_ptr<AiChatCloudFilePicker> picker = m_cloudPicker;
  std::optional<QList<files::FileSpaceAttachmentSelection>> selected;
  try {
    selected = co_await picker->pickFiles(pick);
  } catch (...) {
    qCDebug(lcAiChat) << "AiChat: cloud picker failed:" << async::exceptionMessage(std::current_exception());
    co_return {};
  }
  // The guard is tested before the operands that read the chat or this object. The provider is
  // tested again because attachUploadProvider may have set it to null while the sheet was open.
  if (!alive || !selected || selected->isEmpty() || !m_chat._acceptsIdentityContextRequest(request) ||
      !m_uploadProvider) {
    co_return {};
  }
  QStringList names;
  for (const files::FileSpaceAttachmentSelection &s : *selected) names << s.item.name;
  // The sheet was given a maximum, but the rule is applied again to the real names together with
  // the existing ones, so the limit does not depend on the sheet keeping to it.
  if (const std::optional<QString> refused = aiChatSelectionLimitMessage(existing, AiChatFilePickerKind::attachment, names)) {
    Q_EMIT m_chat.snackBar(*refused);
    co_return {};
  }
  QList<files::FileListItem> cloud;
  QList<files::FileListItem> archive;
  // attachCloudFiles takes one source name for a whole call, so the selection is split by origin
  // and an empty half is skipped. A single snapshot spans both calls, so created covers both
  // halves.
  for (const files::FileSpaceAttachmentSelection &s : *selected) {
    (s.source == files::FileSpaceAttachmentSource::environmentalArchive ? archive : cloud) << s.item;
  }
  const QSet<QString> before = taskIdsOf(*m_uploadProvider, contextId);
  try {
    if (!cloud.isEmpty()) m_uploadProvider->attachCloudFiles(cloud, session, contextId, QStringLiteral("cloud"));
    if (!archive.isEmpty()) {
      m_uploadProvider->attachCloudFiles(archive, session, contextId, QStringLiteral("environmental_archive"));
    }
  } catch (const files::UploadStateError &error) {
    Q_EMIT m_chat.snackBar(error.message());
    co_return {};
  }
  const QStringList created = addedTaskIds(*m_uploadProvider, contextId, before);
  for (const QString &id : created) _trackChatUploadTask(id);
  m_chat.notify();
  co_return created;
}

// Maps the four sources onto the two pick coroutines. The given list is passed on even when empty,
// so the composer's files are not counted for the caller.
QCoro::Task<QStringList> AiChatAttachmentState::_pickForSource(AiChatAttachmentPickSource source,
                                                               QStringList existing) {
  switch (source) {
    case AiChatAttachmentPickSource::localImage:
      co_return co_await _pickChatFiles(AiChatFilePickerKind::image, existing);
    case AiChatAttachmentPickSource::localFile:
      co_return co_await _pickChatFiles(AiChatFilePickerKind::attachment, existing);
    case AiChatAttachmentPickSource::cloudDrive:
      co_return co_await _pickChatCloudFiles(existing, AiCloudFilePickerInitialSource::cloud);
    case AiChatAttachmentPickSource::environmentalArchive:
      co_return co_await _pickChatCloudFiles(existing, AiCloudFilePickerInitialSource::environmentalArchive);
  }
  // Reached only with a value outside the enumerators.
  co_return {};
}

// Runs detached after a session without messages is opened, so the parameters are taken by value.
// It ends quietly if the identity or the session has moved on.
QCoro::Task<> AiChatAttachmentState::_restoreDraftSessionAttachments(QString sessionId,
                                                                     AiChatIdentityContextRequest request) {
  const QString session = sessionId.trimmed();
  if (session.isEmpty() || !m_chat._acceptsIdentityContextRequest(request) || !m_uploadProvider) co_return;
  // Becomes null when the provider is destroyed, and is used to the end so that a replaced member
  // cannot change the target midway.
  const QPointer<files::UploadProvider> provider = m_uploadProvider;
  const async::Guard alive(&m_chat);
  try {
    files::FilesApi::CloudFileListQuery query;
    // More rows are requested than can be attached, which leaves room for the trashed and deleted
    // rows dropped below.
    query.limit = 100;
    query.offset = 0;
    query.sessionId = session;
    const Json reply = co_await provider->filesApi().listCloudFiles(request.contextId, query);
    // The active session is compared as well: after a switch to another one, these files would
    // otherwise be attached for a conversation that is no longer open.
    if (!alive || !provider || !m_chat._acceptsIdentityContextRequest(request) ||
        m_chat.m_activeSessionId.trimmed() != session)
      co_return;
    QList<files::FileListItem> items;
    const Json *rows = json::find(reply, "files");
    if (rows != nullptr && rows->is_array()) {
      for (const Json &row : *rows) {
        if (!row.is_object()) continue;
        const files::CloudFileItem file = files::CloudFileItem::fromJson(row);
        const Json *deletedAt = json::firstNonNull(row, {"deleted_at", "deletedAt"});
        // A deletion mark that is null or blank does not count, so only a row with real text in it
        // is treated as deleted.
        const bool deleted = deletedAt != nullptr && !json::toText(deletedAt).trimmed().isEmpty();
        if (file.id < 1 || file.trashed || deleted) continue;
        items << file.fileListItem();
        // Counts accepted rows, not rows read: of 15 rows with 3 dropped, 12 qualify and the loop
        // stops at the tenth, the limit for one turn.
        if (items.size() == 10) break;
      }
    }
    if (!items.isEmpty()) {
      const QSet<QString> before = taskIdsOf(*provider, request.contextId);
      provider->attachCloudFiles(items, session, request.contextId);
      for (const QString &id : addedTaskIds(*provider, request.contextId, before)) _trackChatUploadTask(id);
      m_chat.notify();
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!alive || !m_chat._acceptsIdentityContextRequest(request)) co_return;
    Q_EMIT m_chat.snackBar(QStringLiteral("草稿附件加载失败：") + _friendlyErrorMessageFromException(error));
  }
}

// Null detaches the provider. The old one is disconnected first; otherwise its changes would still
// notify the chat, and attaching the same provider twice would notify twice per change.
void AiChatAttachmentState::attachUploadProvider(files::UploadProvider *uploadProvider) {
  if (m_uploadProvider) QObject::disconnect(m_uploadProvider, nullptr, &m_chat, nullptr);
  m_uploadProvider = uploadProvider;
  if (m_uploadProvider) {
    // The chat is the context object, so Qt drops the connection when the chat is destroyed. The
    // m_disposed test covers the time between disposal and destruction.
    QObject::connect(m_uploadProvider, &files::UploadProvider::changed, &m_chat, [this] {
      if (!m_chat.m_disposed) m_chat.notify();
    });
  }
}

files::UploadProvider *AiChatAttachmentState::uploadProvider() const { return m_uploadProvider; }

// Blank ids are ignored, and a repeated id has no effect because the ids form a set.
void AiChatAttachmentState::_trackChatUploadTask(const QString &uploadRequestId) {
  const QString id = uploadRequestId.trimmed();
  if (!id.isEmpty()) m_chatUploadTaskIds.insert(id);
}

// Tasks of the current identity context that belong in the composer, in queue order; empty without
// a provider.
QList<std::shared_ptr<const files::UploadTask>> AiChatAttachmentState::_composerUploadTasks() const {
  QList<std::shared_ptr<const files::UploadTask>> out;
  if (!m_uploadProvider) return out;
  const QString context = m_chat._currentIdentityContextId();
  for (const auto &task : m_uploadProvider->tasksForContext(context)) {
    // The pick coroutines also track files added to an inline edit. Without this test those files
    // would show in the composer too, and files already sent would come back.
    if (m_chat.m_inlineEdit.m_inlineEditingTaskIds.contains(task->uploadRequestId) ||
        m_sentUploadTaskIds.contains(task->uploadRequestId)) {
      continue;
    }
    if (aiChatUploadTaskMatchesContext(m_chat.m_activeSessionId, context, aiChatUploadTaskViewOf(*task),
                                       m_uploadProvider->contextIdForTask(task->uploadRequestId),
                                       m_chatUploadTaskIds)) {
      out << task;
    }
  }
  return out;
}

// Best effort: a failure is only logged. After the await the code uses local copies alone, so it
// needs no guard on the chat.
QCoro::Task<> AiChatAttachmentState::_refreshChatAttachmentHistory() {
  const QString context = m_chat.m_activeContextId;
  if (!m_uploadProvider || !m_chat.hasToken() || !files::UploadProvider::isWritableContextId(context)) co_return;
  const QPointer<files::UploadProvider> provider = m_uploadProvider;
  try {
    co_await provider->fetchHistory(context);
  } catch (...) {
    qCDebug(lcAiChat) << "AI chat attachment refresh failed for" << context << ":"
                      << async::exceptionMessage(std::current_exception());
  }
}

// A task without the field yields an empty value and is left out.
QSet<QString> AiChatAttachmentState::_archiveManagerAttachmentTaskIds(const QString &contextId) const {
  QSet<QString> ids;
  if (!m_uploadProvider) return ids;
  for (const auto &task : m_uploadProvider->tasksForContext(contextId.trimmed())) {
    if (task->uploadFields.value(QStringLiteral("attachment_source")).trimmed() == u"environmental_archive") {
      ids.insert(task->uploadRequestId);
    }
  }
  return ids;
}

// Remembers which archive tasks were there when the mode began, so that ending it removes just the
// later ones. With a and b in the baseline and c added since, _clearArchiveManagerModeContext
// removes c.
void AiChatAttachmentState::_beginArchiveManagerModeContext(const QString &contextId) {
  m_archiveManagerContextId = contextId.trimmed();
  m_archiveManagerBaselineTaskIds = _archiveManagerAttachmentTaskIds(m_archiveManagerContextId);
}

void AiChatAttachmentState::_clearArchiveManagerModeContext() {
  const QString context = m_archiveManagerContextId.trimmed();
  if (!context.isEmpty() && m_uploadProvider) {
    // The difference is computed in full before the loop starts, so removing tasks does not
    // disturb the iteration.
    for (const QString &id : _archiveManagerAttachmentTaskIds(context) - m_archiveManagerBaselineTaskIds) {
      m_uploadProvider->removeTask(id, context);
    }
  }
  m_archiveManagerContextId.clear();
  m_archiveManagerBaselineTaskIds.clear();
}

// Tasks without a file id of at least 1 are skipped, so the result can be shorter than the input
// and its positions need not match.
QList<AiChatMessageAttachment> AiChatAttachmentState::_messageAttachmentsOf(
    const QList<std::shared_ptr<const files::UploadTask>> &tasks) const {
  QList<AiChatMessageAttachment> out;
  const AiChatWorkspaceMetadata workspace = m_chat._workspaceMetadataForContext(m_chat.m_activeContextId);
  for (const auto &task : tasks) {
    if (!task->fileId || *task->fileId < 1) continue;
    const std::optional<files::UploadTaskResult> result =
        m_uploadProvider ? m_uploadProvider->resultForTask(task->uploadRequestId) : std::nullopt;
    const QHash<QString, QString> source =
        _aiChatTaskAttachmentSourceContract(aiChatUploadTaskViewOf(*task), aiChatUploadResultViewOf(result));
    AiChatMessageAttachment a;
    a.fileId = *task->fileId;
    // The name from the upload result wins, and the task's own file name stands in when there is
    // none. Whether it is an image is then judged by the chosen name.
    a.fileName = aiChatDisplayFileName(result && result->name ? *result->name : task->file.name,
                                       aiChatDisplayFileName(task->file.name));
    a.isImage = isAiChatImageFileName(a.fileName);
    a.classification = result ? result->categoryPath.value_or(QString()).trimmed() : QString();
    a.identityContextId = m_chat.m_activeContextId;
    a.workspaceId = workspace.id;
    a.workspaceName = workspace.name;
    a.processingStatus = result ? result->status.value_or(QString()).trimmed() : QString();
    a.storageSpace = source.value(QStringLiteral("storage_space"));
    a.originType = source.value(QStringLiteral("origin_type"));
    out << a;
  }
  return out;
}

// Builds on _messageAttachmentsOf and, since positions may differ, finds the task of each
// attachment again by file id. The first task with that id supplies the request id and source
// fields.
Json AiChatAttachmentState::_attachmentsJsonOf(const QList<std::shared_ptr<const files::UploadTask>> &tasks) const {
  Json out = Json::array();
  const QList<AiChatMessageAttachment> attachments = _messageAttachmentsOf(tasks);
  for (qsizetype i = 0; i < attachments.size(); ++i) {
    const AiChatMessageAttachment &a = attachments.at(i);
    Json row = {{"file_id", a.fileId}, {"file_name", json::str(a.fileName)}};
    for (const auto &task : tasks) {
      if (task->fileId && *task->fileId == a.fileId) {
        row["upload_request_id"] = json::str(task->uploadRequestId);
        const std::optional<files::UploadTaskResult> result =
            m_uploadProvider ? m_uploadProvider->resultForTask(task->uploadRequestId) : std::nullopt;
        const QHash<QString, QString> source =
            _aiChatTaskAttachmentSourceContract(aiChatUploadTaskViewOf(*task), aiChatUploadResultViewOf(result));
        for (const char *key : {"storage_space", "learning_mode", "parse_policy", "origin_type", "attachment_source"}) {
          const QString value = source.value(QString::fromLatin1(key));
          // An empty value leaves the key out of the row instead of sending an empty string.
          if (!value.isEmpty()) row[key] = json::str(value);
        }
        break;
      }
    }
    if (!a.classification.isEmpty()) row["classification"] = json::str(a.classification);
    out.push_back(std::move(row));
  }
  return out;
}

// Tasks are removed under the current identity context. An empty set or a missing provider makes
// this a no-op.
void AiChatAttachmentState::_removeUploadTasks(const QSet<QString> &uploadRequestIds) {
  if (!m_uploadProvider) return;
  const QString context = m_chat._currentIdentityContextId();
  for (const QString &id : uploadRequestIds) m_uploadProvider->removeTask(id, context);
}

bool AiChatAttachmentState::_canUseAttachments() const { return m_chat.m_account.canUseAttachments; }

}  // namespace veltro::chat
