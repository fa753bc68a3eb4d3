/*
 * Turns account, queue and history data into texts, badges and progress values for an upload page,
 * and runs the state object behind that page. An identity change sets the context id, which every
 * later step reads: it rebinds the window drop, activates the context in the queue and starts a
 * new history poll. Picked files, picked folders and drops meet in one enqueue step that checks
 * context and permission again before anything is queued. Work that suspends holds a life guard,
 * and the drop binding and poll also compare a generation number, so late results are discarded.
 */
#include "files/controllers/intelligent_upload_state.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/models/user_info.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "account/permission_gate.h"

#include <QFileInfo>
#include <chrono>
#include <cmath>
#include "foundation/text/shared_texts.h"

VELTRO_DECLARE_LOG_AREA(lcIntelligentUpload)
VELTRO_LOG_AREA(lcIntelligentUpload, "IntelligentUpload")

namespace veltro::files {

namespace gate = account::permission_gate;

namespace {

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// The order of the tests matters. External authorization restricts before anything else; a missing
// user, a missing summary or an admin does not. Without an explicit action policy the rights count
// only in organization collaboration mode. After that both rights are needed, so a user who may
// upload but not edit metadata still counts as restricted.
bool isIntelligentUploadWriteRestrictedByPermissionSummary(const account::UserInfo *user) {
  if (user && user->isExternalAuthorizationContext()) return true;
  if (!user) return false;
  const std::optional<account::UserPermissionSummary> summary = user->permissionSummary();
  if (!summary || summary->isAdmin()) return false;
  if (!gate::hasExplicitPermissionActionPolicy(user) && !user->isOrganizationCollaborationMode()) return false;
  return !(gate::canUploadManagedFile(user) && gate::canEditManagedFileMetadata(user));
}

// External authorization wins over the two rights. An empty text means that both rights are
// present and there is nothing to tell the user.
QString intelligentUploadWriteRestrictionMessage(const account::UserInfo *user) {
  if (user && user->isExternalAuthorizationContext()) return QStringLiteral("只读，可查看上传记录。");
  const bool upload = gate::canUploadManagedFile(user);
  const bool edit = gate::canEditManagedFileMetadata(user);
  if (!upload && !edit) return QStringLiteral("上传和记录维护不可用。");
  if (!upload) return QStringLiteral("上传不可用，可管理已有记录。");
  if (!edit) return QStringLiteral("记录维护不可用，可继续上传。");
  return {};
}

QString uploadTaskStatusText(const UploadTask &task) {
  switch (task.status) {
    case UploadStatus::pending: return QStringLiteral("等待上传");
    case UploadStatus::uploading: return QStringLiteral("正在上传");
    case UploadStatus::processing:
      // A percentage appears only strictly between 0 and 1: 0.426 gives "正在整理 43%", while exactly
      // 0 or 1 falls through to the plain text.
      if (task.progress > 0 && task.progress < 1) return QStringLiteral("正在整理 %1%").arg(roundHalfAway(task.progress * 100));
      return QStringLiteral("正在整理");
    case UploadStatus::completed: return QStringLiteral("完成");
    case UploadStatus::failed:
      // A file id of at least 1 puts the failure after the upload, in processing. A missing id
      // reads as 0 and is reported as a failed upload.
      return task.fileId.value_or(0) >= 1 ? kit::texts::processingFailed() : QStringLiteral("上传失败");
  }
  // Reached only by a value outside the listed cases. The switch has no default, so compilers can
  // warn when a new status is not handled.
  return {};
}

std::optional<double> uploadTaskProgressValue(const UploadTask &task) {
  switch (task.status) {
    case UploadStatus::pending: return 0.0;
    case UploadStatus::uploading: return std::nullopt;
    case UploadStatus::processing:
      // Capped at 0.99 so that the bar fills only on completed; a progress of 1.0 shows as 0.99
      // here.
      if (task.progress > 0) return std::clamp(task.progress, 0.0, 0.99);
      return std::nullopt;
    case UploadStatus::completed: return 1.0;
    case UploadStatus::failed: return std::nullopt;
  }
  return std::nullopt;
}

// The deleted flag is tested first and overrides whatever status the row still carries. A status
// not named here ends as orange "processing".
HistoryBadge historyBadge(const UploadHistoryItem &item) {
  const QString &s = item.status;
  if (item.isDeleted || s == u"deleted") return {QStringLiteral("已删除"), QStringLiteral("grey")};
  if (s == u"completed") return {kit::texts::done(), QStringLiteral("green")};
  if (s == u"pending") return {QStringLiteral("等待中"), QStringLiteral("amber")};
  if (s == u"failed") return {QStringLiteral("失败"), QStringLiteral("red")};
  if (s == u"partial") return {QStringLiteral("部分完成"), QStringLiteral("deepOrange")};
  if (s == u"recovering" || s == u"resuming") return {QStringLiteral("恢复中"), QStringLiteral("blue")};
  return {kit::texts::processing(), QStringLiteral("orange")};
}

QString _resolveHistoryQueueText(const UploadHistoryItem &item) {
  const QString &s = item.status;
  if (item.isDeleted || s == u"deleted") return QStringLiteral("已删除");
  // Only this comparison ignores case and surrounding spaces; the others need the exact status
  // text. Failed rows get no queue text, and neither do completed or unknown ones, which reach the
  // end.
  if (s.trimmed().toLower() == u"failed") return {};
  if (s == u"partial") return QStringLiteral("部分完成，可继续处理");
  if (s == u"recovering" || s == u"resuming") return QStringLiteral("正在恢复");
  if (s == u"pending") return QStringLiteral("等待识别");
  if (s == u"processing") {
    if (item.progressStage == u"reading" && item.progressTotalChunks > 0 && item.progressCurrentChunk > 0) {
      // The casts avoid integer division, which would give 0 for every unfinished file. Chunk 3 of
      // 8 is 37.5 and shows as 38%; chunk 1 of 300 rounds to 0 and is raised to 1; 8 of 8 is held
      // at 99 because the row is still processing.
      const int percent = std::clamp(
          roundHalfAway(double(item.progressCurrentChunk) / double(item.progressTotalChunks) * 100.0), 1, 99);
      return QStringLiteral("正在阅读%1%（%2/%3）").arg(percent).arg(item.progressCurrentChunk).arg(item.progressTotalChunks);
    }
    return kit::texts::processing();
  }
  return {};
}

// A positive percent takes precedence over the chunk counters: 45 gives 0.45, and 100 gives a full
// 1.0. The chunk ratio is only the fallback and stops at 0.99, so 5 of 5 gives 0.99. No usable
// number gives none, not 0.
std::optional<double> _resolveHistoryProgress(const UploadHistoryItem &item) {
  const QString &s = item.status;
  if (item.isDeleted || s == u"deleted" || s == u"failed") return std::nullopt;
  if (s == u"completed") return 1.0;
  if (item.progressPercent > 0) return std::clamp(item.progressPercent, 0, 100) / 100.0;
  if (item.progressTotalChunks <= 0 || item.progressCurrentChunk <= 0) return std::nullopt;
  return std::clamp(double(item.progressCurrentChunk) / double(item.progressTotalChunks), 0.0, 0.99);
}

// Failed and partial rows stay open. openRows() and finishedRows() split the history by this one
// test, so a row appears in exactly one of the two lists.
bool isOpenHistoryRow(const UploadHistoryItem &item) {
  return item.status != u"completed" && item.status != u"deleted" && !item.isDeleted;
}

// Only the first row and the last two depend on the item. An empty summary falls back to the
// display name, and an expired or repealed document switches both the confirmation row and the
// next step to their warning texts.
QList<std::pair<QString, QString>> _buildCompletedResult(const UploadHistoryItem &item) {
  const bool warn = item.documentValidity.isExpired() || item.documentValidity.isRepealed();
  const QString summary = item.summary.trimmed();
  return {{QStringLiteral("AI 识别"), summary.isEmpty() ? item.displayName.trimmed() : summary},
          {QStringLiteral("关系变化"), QStringLiteral("暂无关系变化记录")},
          {QStringLiteral("冲突或缺失"), QStringLiteral("暂无记录")},
          {QStringLiteral("需要确认"), warn ? QStringLiteral("有效性信息需要确认") : QStringLiteral("当前没有待确认项")},
          {QStringLiteral("下一步"), warn ? QStringLiteral("前往待确认核对") : QStringLiteral("可在动态目录中继续查找或询问")}};
}

QString _uploadHistoryDocumentValidityBasisText(const UploadHistoryItem &item) {
  return item.documentValidity.userFacingBasisText();
}

RenameParts renameParts(const UploadHistoryItem &item) {
  RenameParts parts;
  parts.current = item.displayName.trimmed();
  if (parts.current.isEmpty()) parts.current = item.originalName.trimmed();
  // Only the part after the last slash is searched, so a dot in a folder name is not taken for an
  // extension: "v1.2/notes" has none and stays editable as a whole.
  const QString last = parts.current.section(QLatin1Char('/'), -1);
  const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
  // Greater than 0, not 0 or more: ".env" keeps its leading dot as part of the editable name.
  // "report.v2.pdf" splits into "report.v2" and ".pdf".
  if (dot > 0) {
    parts.extension = last.mid(dot).trimmed();
    parts.editable = last.left(dot).trimmed();
  } else {
    parts.editable = parts.current;
  }
  return parts;
}

QStringList IntelligentUploadState::pickerExtensions() {
  return {QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("ppt"), QStringLiteral("pptx"),
          QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("ods"), QStringLiteral("rtf"),
          QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"), QStringLiteral("tiff"),
          QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("html"), QStringLiteral("txt"), QStringLiteral("md"),
          QStringLiteral("markdown")};
}

// ---- state ----

IntelligentUploadState::IntelligentUploadState(Services services, QObject *parent)
    : QObject(parent), m_services(services) {}

// Raising both generations makes a suspended _bindDrop() or _poll() stale, and m_life.next() ends
// their guards. Those coroutines test the guard before any member, because the object may be gone
// when they resume.
IntelligentUploadState::~IntelligentUploadState() {
  ++m_dropGeneration;
  ++m_pollGeneration;
  // The exchange empties the member before the call, so the same binding cannot be released twice.
  if (m_unbindDrop) std::exchange(m_unbindDrop, {})();
  m_life.next();
}

// A second call returns at once; otherwise each signal would be connected twice and every account
// change handled twice. The marker id must be set before the first look, since an unwritable
// identity yields an empty id, equal to the initial value, and would be taken as unchanged.
void IntelligentUploadState::attach() {
  if (m_attached) return;
  m_attached = true;
  connect(&m_services.auth, &account::AuthProvider::changed, this, &IntelligentUploadState::_didChangeDependencies);
  if (UploadProvider *queue = uploads()) connect(queue, &UploadProvider::changed, this, &IntelligentUploadState::changed);
  m_contextId = QStringLiteral("\x01");  // nothing taken yet: the first look always binds
  _didChangeDependencies();
}

UploadProvider *IntelligentUploadState::uploads() const { return m_services.uploads; }

// Null when no user is known. The pointer leads into the account's own data, so fetch it anew for
// each check and do not keep it across a co_await.
const account::UserInfo *IntelligentUploadState::user() const {
  const auto &info = m_services.auth.userInfo();
  return info ? &*info : nullptr;
}

// No session reads as an empty text, so the before-and-after comparisons also notice a sign-out.
QString IntelligentUploadState::token() const { return m_services.auth.sessionToken().value_or(QString()); }

bool IntelligentUploadState::writable() const { return UploadProvider::isWritableContextId(m_contextId); }
bool IntelligentUploadState::mayUpload() const { return writable() && gate::canUploadManagedFile(user()); }
bool IntelligentUploadState::restrictedByPermissions() const {
  return isIntelligentUploadWriteRestrictedByPermissionSummary(user());
}
// An unwritable context is reported before any missing permission, since no permission would help
// there.
QString IntelligentUploadState::restrictionText() const {
  return writable() ? intelligentUploadWriteRestrictionMessage(user()) : QStringLiteral("当前身份无法上传附件");
}

QList<std::shared_ptr<const UploadTask>> IntelligentUploadState::tasks() const {
  UploadProvider *queue = uploads();
  return queue ? queue->tasksForContext(m_contextId) : QList<std::shared_ptr<const UploadTask>>();
}

QList<UploadHistoryItem> IntelligentUploadState::openRows() const {
  QList<UploadHistoryItem> out;
  if (UploadProvider *queue = uploads()) {
    for (const UploadHistoryItem &item : queue->historyForContext(m_contextId))
      if (isOpenHistoryRow(item)) out << item;
  }
  return out;
}

QList<UploadHistoryItem> IntelligentUploadState::finishedRows() const {
  QList<UploadHistoryItem> out;
  if (UploadProvider *queue = uploads()) {
    for (const UploadHistoryItem &item : queue->historyForContext(m_contextId))
      if (!isOpenHistoryRow(item)) out << item;
  }
  return out;
}

// Runs on every account change. An unwritable id becomes empty, which the other methods treat as
// "no context".
void IntelligentUploadState::_didChangeDependencies() {
  QString id = m_services.auth.currentIdentityContextId().value_or(QString()).trimmed();
  if (!UploadProvider::isWritableContextId(id)) id.clear();
  // Same context: the binding and the poll go on, but permissions may have changed, so the page is
  // still told to redraw.
  if (id == m_contextId) {
    Q_EMIT changed();
    return;
  }
  m_contextId = id;
  if (m_unbindDrop) std::exchange(m_unbindDrop, {})();
  // Raised even when the new context is empty, so a binding still under way for the old one
  // releases itself. m_contextId is already set at this point because _bindDrop() copies it as the
  // context it serves.
  const quint64 generation = ++m_dropGeneration;
  if (!id.isEmpty()) async::runDetached(lcIntelligentUpload, _bindDrop(generation, token()));
  m_showCompleted = false;
  // The old loop is not interrupted; it sees the new number when its sleep ends and leaves without
  // a tick.
  ++m_pollGeneration;
  m_polling = false;
  Q_EMIT changed();
  // Everything is passed as a parameter and nothing captured: the lambda object dies when this
  // method returns, while the suspended coroutine keeps only its parameters.
  auto next = [](IntelligentUploadState *self, async::Guard life, quint64 poll) -> QCoro::Task<> {
    co_await async::yieldToEventLoop();
    // After two quick identity changes both coroutines resume here, but only the one with the
    // latest number goes on, so one poll loop starts.
    if (!life || self->m_contextId.isEmpty() || self->m_pollGeneration != poll) co_return;
    if (UploadProvider *queue = self->uploads()) {
      queue->activateContext(self->m_contextId);
      async::runDetached(lcIntelligentUpload, queue->fetchHistory(self->m_contextId));
    }
    co_await self->_poll(poll);
  };
  async::runDetached(lcIntelligentUpload, next(this, m_life.guard(), m_pollGeneration));
}

QCoro::Task<> IntelligentUploadState::_bindDrop(quint64 generation, QString boundToken) {
  const async::Guard life = m_life.guard();
  const QString bound = m_contextId;
  const QPointer<IntelligentUploadState> self(this);
  // Asked at drop time, not at binding time, so every condition is read afresh. A missing top-most
  // test counts as top-most. The weak pointer covers a call that comes after this object is gone.
  ImportDropAccept accept = [self, generation, bound, boundToken]() {
    if (!self || self->m_dropGeneration != generation || self->m_contextId != bound) return false;
    if (self->m_topMost && !self->m_topMost()) return false;
    return self->token() == boundToken && gate::canUploadManagedFile(self->user());
  };
  ImportDropReceiver receive = [self, bound](EnterpriseImportBatch batch) {
    if (self) self->_enqueueImport(batch, bound);
  };
  ImportDropUnbind unbind = co_await bindEnterpriseImportDrop(std::move(accept), std::move(receive));
  // The answer came too late: the binding just obtained is released through the local variable,
  // because m_unbindDrop may already belong to a newer context or no longer exist.
  if (!life || m_dropGeneration != generation) {
    unbind();
    co_return;
  }
  m_unbindDrop = std::move(unbind);
  Q_EMIT changed();
}

QCoro::Task<> IntelligentUploadState::_poll(quint64 generation) {
  const async::Guard life = m_life.guard();
  m_polling = true;
  while (true) {
    // Sleeps first, because the caller has just requested the history. The loop has no other end
    // than the test below.
    co_await m_services.clock.sleep(std::chrono::milliseconds(kHistoryPollMs));
    if (!life || m_pollGeneration != generation) co_return;
    _onPollTick();
  }
}

void IntelligentUploadState::_onPollTick() {
  if (m_contextId.isEmpty()) return;
  if (UploadProvider *queue = uploads()) {
    // The fetch is detached, so a slow answer does not delay the next tick. Queue and context
    // travel as parameters because the temporary lambda is gone after this statement.
    async::runDetached([](UploadProvider *q, QString context) -> QCoro::Task<> {
      try {
        co_await q->fetchHistory(context);
      } catch (...) {
        // The queue keeps the failure for the page's error row.
      }
    }(queue, m_contextId));
  }
}

void IntelligentUploadState::toggleCompleted() {
  m_showCompleted = !m_showCompleted;
  Q_EMIT changed();
}

void IntelligentUploadState::retryHistory() {
  if (UploadProvider *queue = uploads(); queue && !m_contextId.isEmpty())
    async::runDetached(lcIntelligentUpload, queue->fetchHistory(m_contextId));
}

QCoro::Task<> IntelligentUploadState::_pickFiles(std::function<QCoro::Task<QList<GovernmentImportFile>>()> pick) {
  const async::Guard life = m_life.guard();
  // Token and context are noted before the picker opens, since the user can switch account while
  // it is showing. The token is compared on return here, the context in _enqueueImport().
  const QString noted = token();
  const QString context = m_contextId.trimmed();
  if (!writable()) {
    Q_EMIT notice(QStringLiteral("当前身份无法上传附件"));
    co_return;
  }
  QList<GovernmentImportFile> files = co_await m_services.activity.fileOperation<QList<GovernmentImportFile>>(std::move(pick));
  // An empty answer leaves the lines of the previous import standing.
  if (!life || files.isEmpty() || token() != noted) co_return;
  EnterpriseImportBatch batch;
  for (GovernmentImportFile &file : files) {
    // Refused files are left out without a line of their own. If all are refused, the empty batch
    // still goes on and clears the earlier lines.
    if (file.refusal) continue;
    file.relativePath = file.name;
    batch.files << std::move(file);
  }
  _enqueueImport(batch, context);
}

QCoro::Task<> IntelligentUploadState::_pickFolder(
    std::function<QCoro::Task<QList<GovernmentImportFile>>(ImportFailureReport)> pick) {
  const async::Guard life = m_life.guard();
  const QString context = m_contextId.trimmed();
  if (!writable()) {
    Q_EMIT notice(QStringLiteral("当前身份无法上传附件"));
    co_return;
  }
  const QString noted = token();
  // Shared, because the reporting callback is handed to the picker and may be kept longer than
  // this coroutine's frame.
  auto skipped = std::make_shared<QStringList>();
  QList<GovernmentImportFile> files;
  try {
    files = co_await m_services.activity.fileOperation<QList<GovernmentImportFile>>(
        [pick, skipped]() { return pick([skipped](const QString &line) { *skipped << line; }); });
  } catch (...) {
    if (!life) co_return;
    m_notImported = {QStringLiteral("文件夹读取失败，请检查访问权限及文件大小后重试")};
    Q_EMIT changed();
    co_return;
  }
  if (!life || token() != noted) co_return;
  // The skipped lines travel with the files, so they are shown only if the batch passes the checks
  // of _enqueueImport().
  EnterpriseImportBatch batch{files, *skipped};
  _enqueueImport(batch, context);
}

// The common entry for picks, folders and drops. A batch for another context, or without the
// upload right, is dropped silently.
void IntelligentUploadState::_enqueueImport(const EnterpriseImportBatch &batch, const QString &contextId) {
  UploadProvider *queue = uploads();
  if (!queue || contextId != m_contextId || contextId.isEmpty()) return;
  // m_contextId follows the account only through its signal, so the live id is compared as well.
  if (contextId != m_services.auth.currentIdentityContextId().value_or(QString()).trimmed()) return;
  if (!gate::canUploadManagedFile(user())) return;
  for (const GovernmentImportFile &file : batch.files) {
    // Content already in memory is preferred; a file without bytes is queued by its path.
    PickedFile picked = !file.bytes.isEmpty() ? PickedFile::fromBytes(file.name, file.bytes) : PickedFile::fromPath(file.path, file.name);
    UploadFieldMap fields;
    fields.insert(QStringLiteral("storage_space"), QStringLiteral("environmental_archive"));
    fields.insert(QStringLiteral("source_relative_path"), file.relativePath.isEmpty() ? file.name : file.relativePath);
    try {
      // One call per file, because the fields hold that file's own relative path. If the second of
      // three files throws, the first stays queued, the third is not tried and the skipped lines
      // are not updated.
      queue->addFiles({picked}, contextId, fields);
    } catch (...) {
      Q_EMIT notice(QStringLiteral("当前身份无法上传附件"));
      return;
    }
  }
  m_notImported = batch.skipped;
  Q_EMIT changed();
}

// ---- the action sheet's operations ----

QCoro::Task<std::optional<QString>> IntelligentUploadState::retryProcessing(UploadHistoryItem item) {
  UploadProvider *queue = uploads();
  if (!queue) co_return std::nullopt;
  const async::Guard life = m_life.guard();
  // A text from the queue is shown as it is; none means success and gets the standard text. There
  // is no catch here, so an exception reaches the caller, unlike in the three operations below.
  const std::optional<QString> answer = co_await queue->retryHistoryProcessing(item.id, m_contextId);
  if (!life) co_return std::nullopt;
  co_return answer.value_or(QStringLiteral("已重新提交处理。"));
}

QCoro::Task<std::optional<QString>> IntelligentUploadState::restoreName(UploadHistoryItem item) {
  UploadProvider *queue = uploads();
  if (!queue) co_return std::nullopt;
  const async::Guard life = m_life.guard();
  try {
    co_await queue->sendFeedback(item.id, QStringLiteral("restore_name"), m_contextId);
  } catch (...) {
    // After the page has closed, success and failure alike answer none, so no snack bar is asked
    // for.
    co_return life ? std::optional<QString>(QStringLiteral("还原失败，请重试")) : std::nullopt;
  }
  co_return life ? std::optional<QString>(QStringLiteral("已还原文件名")) : std::nullopt;
}

QCoro::Task<std::optional<QString>> IntelligentUploadState::rename(UploadHistoryItem item, QString typed) {
  // Both name checks come before the queue is looked up, so their texts appear even without one.
  // For "report.pdf", typing " report " gives "report.pdf" again and counts as unchanged.
  const RenameParts parts = renameParts(item);
  const QString name = typed.trimmed();
  if (name.isEmpty()) co_return QStringLiteral("文件名不能为空");
  const QString full = name + parts.extension;
  if (full == parts.current) co_return QStringLiteral("文件名未变化");
  UploadProvider *queue = uploads();
  if (!queue) co_return std::nullopt;
  const async::Guard life = m_life.guard();
  try {
    co_await queue->sendFeedback(item.id, QStringLiteral("manual_rename"), m_contextId, full);
  } catch (...) {
    co_return life ? std::optional<QString>(QStringLiteral("重命名失败，请重试")) : std::nullopt;
  }
  co_return life ? std::optional<QString>(QStringLiteral("文件名已更新")) : std::nullopt;
}

QCoro::Task<std::optional<QString>> IntelligentUploadState::remove(UploadHistoryItem item) {
  UploadProvider *queue = uploads();
  if (!queue) co_return std::nullopt;
  const async::Guard life = m_life.guard();
  try {
    // The row is not removed here: openRows() and finishedRows() read the queue's history anew
    // each time, so the list follows what the queue holds.
    co_await queue->sendFeedback(item.id, QStringLiteral("delete_file"), m_contextId);
  } catch (...) {
    co_return life ? std::optional<QString>(QStringLiteral("删除失败，请重试")) : std::nullopt;
  }
  co_return life ? std::optional<QString>(QStringLiteral("已删除")) : std::nullopt;
}

}  // namespace veltro::files
