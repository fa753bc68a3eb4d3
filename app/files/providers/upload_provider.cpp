/*
 * Runs the upload queues of the identity contexts: sends files a few at a time, follows the
 * server's processing by polling the history, and writes the answers back into the tasks.
 * runUpload takes a task from pending to completed, processing or failed; loadHistory and
 * bringTasksInLine settle the processing ones. State is kept under contextKey, and the coroutines
 * hold a guard of the account session so that late replies leave a new account alone. Only the
 * active context starts uploads and polls, though running uploads continue after a switch. Nothing
 * is locked, so calls belong on the object's thread.
 */
#include "files/providers/upload_provider.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/json/json.h"
#include "foundation/log/logging.h"
#include "foundation/text/date_time.h"
#include "api/api_argument_error.h"
#include "api/api_exception.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <climits>
#include "foundation/text/shared_texts.h"

VELTRO_LOG_AREA(lcUploads, "Uploads")

namespace veltro::files {

using api::ApiException;

namespace {

const QString kNotWritable = QStringLiteral("当前身份无法上传附件");
const QString kNoFileId = QStringLiteral("服务器未返回有效的附件 ID，请重新上传");
const QString kProcessingFailed = QStringLiteral("附件处理失败，可重新处理。");
const QString kDeletedOnServer = QStringLiteral("附件已被删除，请重新上传");
const QString kRetryFailed = QStringLiteral("重新处理失败，请稍后重试。");
const QString kNothingToRetry = QStringLiteral("当前记录不需要重新处理。");
const QString kSignedOut = kit::texts::signInAgain();
const QString kNetworkLost = QStringLiteral("网络连接中断，请检查网络后重试");
const QString kHistoryFailed = QStringLiteral("上传记录加载失败，请重试。");
const QString kOnlyCloudOrArchive = QStringLiteral("只能从云盘或环保档案 AI 选择文件");

constexpr qint64 kSpeedWindowUs = 1000000;
// Serves both as the interval of the speed measurement and as the smallest gap between two
// progress notifications.
constexpr std::chrono::milliseconds kSpeedTick{250};
// Rows off the history page are checked one by one; a handful per load keeps the poll light.
constexpr int kMaxDetailChecksPerLoad = 10;

QString lowerTrimmed(const std::optional<QString> &text) {
  return text.value_or(QString()).trimmed().toLower();
}

// Tolerant integer of the upload records: integers as they are, any other value by its text.
qint64 tolerantInteger(const Json *value, qint64 fallback) {
  if (value == nullptr || value->is_null()) return fallback;
  // Tested before the signed case, because is_number_integer is also true for unsigned values and
  // one above LLONG_MAX would turn negative.
  if (value->is_number_unsigned()) return qint64(std::min<quint64>(value->get<quint64>(), quint64(LLONG_MAX)));
  if (value->is_number_integer()) return value->get<qint64>();
  bool ok = false;
  const qint64 parsed = json::textOf(*value).toLongLong(&ok);
  return ok ? parsed : fallback;
}

// The comparison is case-sensitive, so callers pass lower-cased text and the needles have to be
// lower case as well.
bool containsAny(const QString &text, std::initializer_list<const char16_t *> needles) {
  for (const char16_t *needle : needles) {
    if (text.contains(QString::fromUtf16(needle))) return true;
  }
  return false;
}

// A processing retry that failed: the refusal of a context stays, anything else is one text.
QString failedRetryText(const std::exception_ptr &error) {
  // A null error is allowed and gives the general text; that happens when the request went through
  // but the history could not be loaded afterwards.
  try {
    if (error) std::rethrow_exception(error);
  } catch (const UploadStateError &state) {
    if (state.message().trimmed() == kNotWritable) return kNotWritable;
  } catch (...) {
  }
  return kRetryFailed;
}

// The state of a file that fell off the 50-row history page, from its file detail: "completed",
// "failed", "deleted", or empty while the server still works on it (or says something unknown).
QString statusFromFileDetailRow(const Json &detail) {
  // A deletion flag wins over the status, so a row marked deleted with status "completed" counts
  // as deleted.
  for (const char *flag : {"is_deleted", "isDeleted", "trashed"}) {
    const Json *value = json::find(detail, flag);
    if (value != nullptr && json::toBool(value).value_or(false)) return QStringLiteral("deleted");
  }
  const Json *status = json::firstNonEmpty(detail, {"processingStatus", "processing_status", "status"});
  const QString text = status ? json::textOf(*status).trimmed().toLower() : QString();
  static const QSet<QString> kDone{QStringLiteral("completed"), QStringLiteral("complete"), QStringLiteral("ready"),
                                   QStringLiteral("done"),      QStringLiteral("success"),  QStringLiteral("succeeded"),
                                   QStringLiteral("processed")};
  if (kDone.contains(text)) return QStringLiteral("completed");
  if (text == u"failed" || text == u"error") return QStringLiteral("failed");
  if (text == u"deleted") return QStringLiteral("deleted");
  return {};
}

qint64 creationTimeForSorting(const UploadHistoryItem &row) {
  // Rows with a missing or unreadable time count as created at the start of 1970, which puts them
  // last when sorted newest first.
  static const qint64 kEpochLocal = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
  const QString text = row.createdAt.trimmed();
  if (text.isEmpty()) return kEpochLocal;
  std::optional<QDateTime> parsed = time::parseIsoLenient(text);
  if (!parsed || !parsed->isValid()) {
    // Second try for times written with a blank: "2024-05-01 10:00:00" is read as
    // "2024-05-01T10:00:00".
    QString withT = text;
    const qsizetype blank = withT.indexOf(u' ');
    if (blank >= 0) withT[blank] = u'T';
    parsed = time::parseIsoLenient(withT);
  }
  return (parsed && parsed->isValid()) ? parsed->toMSecsSinceEpoch() : kEpochLocal;
}

}  // namespace

// The measurement of one run of an upload, shared by its progress callback and its timer. Each run
// makes a new one, so a retry does not inherit old samples.
struct UploadProvider::SpeedState {
  QElapsedTimer stopwatch;
  QList<std::pair<qint64, qint64>> samples;  // (microseconds, confirmed bytes)
  std::optional<qint64> baseline;
  bool started = false;
};

UploadProvider::UploadProvider(api::ApiService apiClient, ActivityRegistry *activity, QObject *parent)
    : QObject(parent), m_api(std::move(apiClient)), m_activity(activity ? activity : &ActivityRegistry::instance()) {
  m_historyPollTimer = new QTimer(this);
  m_historyPollTimer->setSingleShot(true);
  connect(m_historyPollTimer, &QTimer::timeout, this, [this] {
    // The context is noted when the timer is started; a timeout that belongs to a context no
    // longer active does nothing.
    const QString noted = m_historyPollTimer->property("contextId").toString();
    if (m_disposed || m_activeContextId != noted) return;
    // The coroutine lambda captures nothing and takes its values as parameters. Parameters are
    // copied into the coroutine's frame, whereas captures would be gone with the temporary lambda
    // at the first wait.
    async::runDetached(lcUploads, [](UploadProvider *self, QString context) -> QCoro::Task<> {
      (void)co_await self->loadHistory(context);
    }(this, noted));
  });
  // Server-side processing does not hold back an update or a close: only bytes still to send do
  // (a row that never leaves "processing" would otherwise keep the application busy for ever).
  m_activity->registerOwner(this, ActivityRegistry::Callbacks{
                                      .busy = [this] { return hasPendingTransfers(); },
                                      .reasons = [] { return QStringList{QString::fromLatin1(kActivityReason)}; },
                                      .identityBusy = [this] { return hasPendingTransfers(); },
                                  });
}

UploadProvider::~UploadProvider() {
  dispose();
}

// ---------------------------------------------------------------------------------------------
// Identity

QString UploadProvider::normalizeId(const std::optional<QString> &id) {
  return id.value_or(QString()).trimmed();
}

QString UploadProvider::contextKey(const QString &normalizedContextId) const {
  // Generation 3, account "u42" and context "personal" give "3:3:u42:personal", the second number
  // being the length of the account id. The length keeps an account id that contains a colon from
  // running into the context. The generation makes keys differ between two sessions of the same
  // account.
  return QString::number(m_accountGeneration) + u':' + QString::number(m_accountId.size()) + u':' + m_accountId +
         u':' + (normalizedContextId.isEmpty() ? QStringLiteral("__unscoped__") : normalizedContextId);
}

bool UploadProvider::isOrganizationContextId(const std::optional<QString> &contextId) {
  const QString id = lowerTrimmed(contextId);
  for (const char *prefix : {"org_unit:", "org_member:", "organization:", "org:"}) {
    // The colon is part of the prefix, so "Org:7" matches after lower-casing while "org7" does
    // not.
    if (id.startsWith(QLatin1String(prefix))) return true;
  }
  return false;
}

bool UploadProvider::isWritableContextId(const std::optional<QString> &contextId) {
  return lowerTrimmed(contextId) == u"personal" || isOrganizationContextId(contextId);
}

QString UploadProvider::requireWritableContext(const std::optional<QString> &contextId) const {
  const QString id = normalizeId(contextId);
  // Once a session is bound, an empty account id means signed out, and then even "personal" is
  // refused. Before any binding only the context id is judged.
  if ((m_sessionBound && m_accountId.isEmpty()) || !isWritableContextId(id)) throw UploadStateError(kNotWritable);
  return id;
}

// ---------------------------------------------------------------------------------------------
// Binding

void UploadProvider::updateAuthenticatedSession(api::ApiService apiClient, const std::optional<QString> &accountId,
                                                const std::optional<QString> &contextId) {
  m_api = std::move(apiClient);
  const QString id = normalizeId(accountId);
  // The first binding counts as a change even with an empty account id, so whatever was queued
  // before it is cleared.
  const bool accountChanged = !m_sessionBound || id != m_accountId;
  m_sessionBound = true;
  // Has to come before the context is set: the reset clears the active context and raises the
  // generation that contextKey builds on.
  if (accountChanged) resetAccountSession(id);
  // Without an account the context is forced to none, whatever the caller passed.
  const bool contextChanged = setActiveContext(id.isEmpty() ? std::nullopt : contextId, false);
  if (accountChanged || contextChanged) scheduleNotification();
}

void UploadProvider::update(api::ApiService apiClient, const std::optional<QString> &contextId) {
  m_api = std::move(apiClient);
  if (setActiveContext(contextId, false)) scheduleNotification();
}

void UploadProvider::activateContext(const std::optional<QString> &contextId) {
  setActiveContext(contextId, true);
}

bool UploadProvider::setActiveContext(const std::optional<QString> &contextId, bool notifyNow) {
  const QString id = normalizeId(contextId);
  if (id == m_activeContextId) return false;
  // Lets a history load that is still waiting notice a switch away and back, which comparing
  // context ids alone would miss.
  ++m_contextGeneration;
  m_activeContextId = id;
  // A fresh load of the new context may start at once; the older one's reply is dropped.
  m_historyLoads.remove(activeKey());
  if (notifyNow) notify();
  // Files added to a context while it was not active stay pending until this call, since
  // processQueue serves only the active one.
  processQueue(activeKey());
  restartHistoryPolling();
  return true;
}

void UploadProvider::resetAccountSession(const QString &accountId) {
  ++m_accountGeneration;
  ++m_contextGeneration;
  // Ends the guards of the running coroutines. They then return without touching the slot count,
  // the timers or the maps, which is why all of these can be reset here while uploads are still
  // waiting for replies.
  m_session.next();
  m_accountId = accountId;
  m_activeContextId.clear();
  m_runningUploads = 0;
  if (m_historyPollTimer) m_historyPollTimer->stop();
  stopProgressTimers();
  m_tasksByKey.clear();
  m_historyByKey.clear();
  m_historyErrors.clear();
  m_taskContexts.clear();
  m_results.clear();
  m_retainOnCompletion.clear();
  m_historyRetries.clear();
  m_historyLoads.clear();
  m_cancelledRequests.clear();
}

void UploadProvider::dispose() {
  // A second call does nothing, so an explicit dispose may be followed by the one in the
  // destructor.
  if (m_disposed) return;
  m_activity->unregisterOwner(this);
  m_disposed = true;
  // Uploads still waiting see their guard end and report themselves cancelled through isCancelled.
  m_session.next();
  if (m_historyPollTimer) m_historyPollTimer->stop();
  stopProgressTimers();
  disconnect(this, &UploadProvider::changed, nullptr, nullptr);
}

void UploadProvider::stopProgressTimers() {
  if (m_heldProgress) m_heldProgress->stop();
  for (QTimer *timer : std::as_const(m_progressTimers)) {
    timer->stop();
    timer->deleteLater();
  }
  m_progressTimers.clear();
}

FilesApi UploadProvider::filesApi() {
  return FilesApi(m_api, m_requestScope);
}

void UploadProvider::notify() {
  if (m_disposed) return;
  // Whatever progress was held back goes out with this notification.
  m_sinceNotified.start();
  if (m_heldProgress) m_heldProgress->stop();
  Q_EMIT changed();
}

void UploadProvider::scheduleProgressNotification() {
  // Limits progress signals to one per tick: 100 ms after the last notification a timer is set for
  // the remaining 150 ms, and from 250 ms on the signal is scheduled directly. Before the first
  // notification the gap counts as a full tick.
  if (m_disposed) return;
  const qint64 tick = kSpeedTick.count();
  const qint64 since = m_sinceNotified.isValid() ? m_sinceNotified.elapsed() : tick;
  if (since >= tick) {
    scheduleNotification();
    return;
  }
  if (!m_heldProgress) {
    m_heldProgress = new QTimer(this);
    m_heldProgress->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, which would break the interval.
    m_heldProgress->setTimerType(Qt::PreciseTimer);
    connect(m_heldProgress, &QTimer::timeout, this, [this] { scheduleProgressNotification(); });
  }
  if (!m_heldProgress->isActive()) m_heldProgress->start(int(tick - since));
}

void UploadProvider::scheduleNotification() {
  // Several requests before the event loop runs again become one signal.
  if (m_notificationScheduled || m_disposed) return;
  m_notificationScheduled = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the signal goes out, so a listener that causes another change can
        // schedule the next one.
        m_notificationScheduled = false;
        notify();
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Queries

QList<std::shared_ptr<const UploadTask>> UploadProvider::tasksForContext(const std::optional<QString> &contextId) const {
  QList<std::shared_ptr<const UploadTask>> list;
  // The list is a copy but the tasks are shared, so a reader sees the queue's later changes to
  // them.
  for (const TaskPtr &task : m_tasksByKey.value(contextKey(normalizeId(contextId)))) list.append(task);
  return list;
}

bool UploadProvider::hasIncompleteTasksForContext(const std::optional<QString> &contextId) const {
  const auto it = m_tasksByKey.constFind(contextKey(normalizeId(contextId)));
  if (it == m_tasksByKey.constEnd()) return false;
  return std::any_of(it->begin(), it->end(), [](const TaskPtr &task) { return task->isIncomplete(); });
}

bool UploadProvider::hasIncompleteTasks() const {
  for (const QList<TaskPtr> &list : m_tasksByKey) {
    for (const TaskPtr &task : list) {
      if (task->isIncomplete()) return true;
    }
  }
  return false;
}

bool UploadProvider::hasPendingTransfers() const {
  for (const QList<TaskPtr> &list : m_tasksByKey) {
    for (const TaskPtr &task : list) {
      // A file in server processing already has its id and does not count; only files whose bytes
      // the server has not confirmed do.
      const bool held = task->fileId && *task->fileId >= 1;
      if (!held && task->status != UploadStatus::completed && task->status != UploadStatus::failed) return true;
    }
  }
  return false;
}

std::optional<UploadTaskResult> UploadProvider::resultForTask(const QString &uploadRequestId) const {
  const auto it = m_results.constFind(uploadRequestId);
  if (it == m_results.constEnd()) return std::nullopt;
  return *it;
}

std::optional<QString> UploadProvider::contextIdForTask(const QString &uploadRequestId) const {
  const QString id = m_taskContexts.value(uploadRequestId).trimmed();
  if (id.isEmpty()) return std::nullopt;
  return id;
}

bool UploadProvider::isAvailableForAiChat(const UploadTask &task) const {
  if (!task.fileId || *task.fileId < 1) return false;
  const auto result = m_results.constFind(task.uploadRequestId);
  // Without a recorded result the file id alone is enough. A task that failed in processing stays
  // available too; only the status "deleted" rules it out.
  if (result == m_results.constEnd()) return true;
  return lowerTrimmed(result->status) != u"deleted";
}

QList<qint64> UploadProvider::availableFileIdsForAiChat(const std::optional<QString> &contextId) const {
  QList<qint64> ids;
  for (const TaskPtr &task : m_tasksByKey.value(contextKey(normalizeId(contextId)))) {
    // The same file can be attached in two chat sessions and so have two tasks; its id is listed
    // once, at its first place in the queue.
    if (isAvailableForAiChat(*task) && !ids.contains(*task->fileId)) ids.append(*task->fileId);
  }
  return ids;
}

bool UploadProvider::isHistoryPollPending() const {
  return m_historyPollTimer && m_historyPollTimer->isActive();
}

std::optional<QString> UploadProvider::scopeKeyForTask(const QString &uploadRequestId,
                                                       const std::optional<QString> &contextId) const {
  const auto recorded = m_taskContexts.constFind(uploadRequestId);
  // Without a context the recorded one decides, and an unknown task gives nothing. With a context
  // the two have to agree, so a caller cannot reach a task of another context by its id; a task
  // without a record counts as unscoped.
  if (!contextId) {
    if (recorded == m_taskContexts.constEnd()) return std::nullopt;
    return contextKey(*recorded);
  }
  const QString key = contextKey(normalizeId(contextId));
  const QString recordedKey = contextKey(recorded == m_taskContexts.constEnd() ? QString() : *recorded);
  if (key != recordedKey) return std::nullopt;
  return key;
}

UploadProvider::TaskPtr UploadProvider::findTask(const QString &key, const QString &uploadRequestId) const {
  for (const TaskPtr &task : m_tasksByKey.value(key)) {
    if (task->uploadRequestId == uploadRequestId) return task;
  }
  return nullptr;
}

void UploadProvider::forgetTask(const QString &uploadRequestId) {
  // The cancel mark is left alone on purpose of order: a running upload still has to find it after
  // its row is gone, and clears it when it ends.
  m_taskContexts.remove(uploadRequestId);
  m_results.remove(uploadRequestId);
  m_retainOnCompletion.remove(uploadRequestId);
}

// ---------------------------------------------------------------------------------------------
// Queueing and running

void UploadProvider::addFiles(const QList<PickedFile> &files, const std::optional<QString> &contextId,
                              const UploadFieldMap &uploadFields) {
  QString id = normalizeId(contextId);
  if (id.isEmpty()) id = m_activeContextId;
  // Throws for a context that may not upload, before any file has been queued.
  id = requireWritableContext(id);
  const QString key = contextKey(id);
  QList<TaskPtr> &list = m_tasksByKey[key];
  for (const PickedFile &file : files) {
    auto task = std::make_shared<UploadTask>(UploadTask::local(file, uploadFields));
    list.append(task);
    // Recorded before the queue is started, because runUpload looks up the task's context here.
    m_taskContexts.insert(task->uploadRequestId, id);
    m_retainOnCompletion.insert(task->uploadRequestId, true);
  }
  notify();
  if (key == activeKey()) processQueue(key);
  // Incomplete work of the active context starts the history poll.
  restartHistoryPolling();
}

void UploadProvider::processQueue(const QString &key) {
  if (m_disposed || m_runningUploads >= kMaxRunningUploads || key != activeKey()) return;
  // Collected first, because starting an upload notifies at once and a listener may change the
  // list during the loop. For the same reason the status is tested again before each start.
  QList<TaskPtr> pending;
  for (const TaskPtr &task : m_tasksByKey.value(key)) {
    if (task->status == UploadStatus::pending) pending.append(task);
  }
  for (const TaskPtr &task : pending) {
    if (m_runningUploads >= kMaxRunningUploads) break;
    if (task->status != UploadStatus::pending) continue;
    // The task runs eagerly up to its first wait, so the count is raised before the next turn.
    async::runDetached(lcUploads, runUpload(key, task));
  }
}

QCoro::Task<> UploadProvider::runUpload(QString key, TaskPtr task) {
  // Taken before the first wait; after each wait the guard tells whether the account session that
  // started the upload is still the current one.
  const async::Guard guard = m_session.guard();
  const QString requestId = task->uploadRequestId;
  ++m_runningUploads;
  task->status = UploadStatus::uploading;
  task->progress = 0;
  task->sentBytes = 0;
  task->bytesPerSecond = 0;
  task->totalBytes = task->file.size;
  task->error.reset();
  notify();

  // Kept as a copy, since removing the task during the upload erases this record.
  const QString contextId = m_taskContexts.value(requestId);
  auto speed = std::make_shared<SpeedState>();
  speed->stopwatch.start();
  auto *timer = new QTimer(this);
  timer->setInterval(kSpeedTick);
  connect(timer, &QTimer::timeout, this, [this, guard, task, speed] {
    if (guard) onSpeedTick(task, *speed);
  });
  m_progressTimers.insert(timer);
  timer->start();

  FilesApi::UploadFields fields;
  const UploadFieldMap validityFields = task->validityInput.toUploadFields();
  for (auto it = validityFields.cbegin(); it != validityFields.cend(); ++it) {
    FilesApi::setUploadField(fields, it.key(), it.value());
  }
  for (auto it = task->uploadFields.cbegin(); it != task->uploadFields.cend(); ++it) {
    FilesApi::setUploadField(fields, it.key(), it.value());
  }
  FilesApi::setUploadField(fields, QStringLiteral("upload_request_id"), requestId);

  // The whole run uses the client it began with, even if a rebinding replaces m_api meanwhile.
  const api::ApiService client = m_api;
  // Asked by the transfer while it runs: it stops for a removed task as well as for an ended
  // account session.
  auto isCancelled = [this, guard, requestId] { return !guard || m_cancelledRequests.contains(requestId); };
  auto progress = [this, guard, task, speed](qint64 sent, qint64 total) {
    if (guard) onProgress(task, *speed, sent, total);
  };

  std::exception_ptr failure;
  try {
    const Json reply = co_await FilesApi(client, m_requestScope)
                           .uploadFileResumable(task->category, task->file,
                                                contextId.isEmpty() ? std::nullopt : std::optional<QString>(contextId),
                                                fields, isCancelled, progress);
    if (guard) {
      const Json newFile = json::objectOrEmpty(json::find(reply, "newFile") ? *json::find(reply, "newFile") : Json());
      const qint64 fileId = tolerantInteger(json::find(newFile, "id"), 0);
      // A reply without a usable id is treated as a failed upload; the catch below picks this up
      // and the task ends as failed.
      if (fileId < 1) throw ApiException(kNoFileId, 0);
      UploadTaskResult result = UploadTaskResult::fromResponse(reply);
      // Stopped before the speed is set to zero, so that a later tick does not write an old speed
      // back while the history is loading.
      timer->stop();
      task->fileId = fileId;
      task->sentBytes = task->totalBytes;
      task->bytesPerSecond = 0;
      m_results.insert(requestId, result);
      const Json *required = json::find(newFile, "processingRequired");
      // Finished means the status says so or no processing is needed, given either as false or as
      // 0, in number or text form. A reply that says neither goes to processing, and the history
      // decides later.
      const bool done = lowerTrimmed(result.status) == u"completed" ||
                        (required != nullptr && required->is_boolean() && !required->get<bool>()) ||
                        (required != nullptr && json::textOf(*required).trimmed() == u"0");
      if (done) {
        task->status = UploadStatus::completed;
        task->progress = 1;
        task->error.reset();
        notify();
      } else {
        task->status = UploadStatus::processing;
        task->progress = 0;
        notify();
        restartHistoryPolling();
        // The slot stays taken until the history has caught up with the new file.
        if (key == activeKey()) (void)co_await loadHistory(contextId, client);
      }
    }
  } catch (...) {
    // Only stored here; what to do with it depends on the guard, which is tested after the block.
    failure = std::current_exception();
  }
  if (failure && guard) {
    task->status = UploadStatus::failed;
    task->error = userFacingUploadError(failure);
    task->progress = 0;
  }
  if (!guard) co_return;  // the timers went with the account session (or the queue)
  m_progressTimers.remove(timer);
  timer->stop();
  timer->deleteLater();
  task->bytesPerSecond = 0;
  // The mark has served its run. Left in place, it would cancel a later run with the same request
  // id.
  m_cancelledRequests.remove(requestId);
  m_runningUploads = std::max(0, m_runningUploads - 1);
  notify();
  // The freed slot goes to the context that is active now, which need not be the one this upload
  // belongs to.
  processQueue(activeKey());
  restartHistoryPolling();
}

void UploadProvider::onProgress(const TaskPtr &task, SpeedState &speed, qint64 sent, qint64 total) {
  if (m_cancelledRequests.contains(task->uploadRequestId)) return;
  // With a known total the count is kept within it; a total of 0 means unknown, and then only
  // negative counts are raised to 0.
  sent = total >= 1 ? std::clamp<qint64>(sent, 0, total) : std::max<qint64>(sent, 0);
  const qint64 now = speed.stopwatch.nsecsElapsed() / 1000;
  // A count below the last one means the transfer started over from an earlier point, so the
  // measurement restarts as well instead of taking a negative sample.
  if (!speed.started || sent < task->sentBytes) {
    // The first report (bytes the server already held on a resume) is the baseline, not speed.
    speed.samples.clear();
    speed.baseline = now;
    speed.started = true;
    task->bytesPerSecond = 0;
  } else if (sent > task->sentBytes) {
    // Samples hold the increase, not the running count, so their sum over the window is what was
    // sent in it.
    speed.samples.append({now, sent - task->sentBytes});
  }
  task->sentBytes = sent;
  task->totalBytes = std::max<qint64>(total, 0);
  // Computed from the two counts set just above. No signal is sent from here; the speed timer
  // takes care of that.
  task->progress = task->transferProgress();
}

void UploadProvider::onSpeedTick(const TaskPtr &task, SpeedState &speed) {
  if (m_cancelledRequests.contains(task->uploadRequestId)) return;
  const qint64 now = speed.stopwatch.nsecsElapsed() / 1000;
  speed.samples.removeIf([now](const std::pair<qint64, qint64> &sample) { return now - sample.first > 999999; });
  // During the first second the divisor is the time since the baseline: 500000 bytes in 250000
  // microseconds give 2000000 bytes a second. After that it stays at one second, so a stalled
  // transfer falls to 0 as its samples expire.
  const qint64 window = speed.baseline ? std::min(now - *speed.baseline, kSpeedWindowUs) : 0;
  qint64 bytes = 0;
  for (const auto &sample : std::as_const(speed.samples)) bytes += sample.second;
  task->bytesPerSecond = window >= 1 ? double(bytes) * 1e6 / double(window) : 0.0;
  // The ticks of the running uploads are not in step; together they notify once per tick at most.
  scheduleProgressNotification();
}

void UploadProvider::removeTask(const QString &uploadRequestId, const std::optional<QString> &contextId) {
  const std::optional<QString> key = scopeKeyForTask(uploadRequestId, contextId);
  if (!key) return;
  QList<TaskPtr> &list = m_tasksByKey[*key];
  for (const TaskPtr &task : std::as_const(list)) {
    if (task->uploadRequestId == uploadRequestId && task->status == UploadStatus::uploading) {
      // Only a running upload is marked, because it is the run itself that clears the mark at its
      // end. For the other states dropping the row is enough. Nothing is sent to the server from
      // here.
      m_cancelledRequests.insert(uploadRequestId);
    }
  }
  list.removeIf([&uploadRequestId](const TaskPtr &task) { return task->uploadRequestId == uploadRequestId; });
  forgetTask(uploadRequestId);
  notify();
  restartHistoryPolling();
}

QCoro::Task<> UploadProvider::retryTask(QString uploadRequestId, std::optional<QString> contextId) {
  const std::optional<QString> key = scopeKeyForTask(uploadRequestId, contextId);
  if (!key) co_return;
  const TaskPtr task = findTask(*key, uploadRequestId);
  if (!task || task->status != UploadStatus::failed) co_return;
  // Without a file id the bytes are not confirmed and the file is queued again; with one, only the
  // processing on the server is asked for again.
  if (!task->fileId || *task->fileId < 1) {
    // Same request id: the server's session resumes and only its missing chunks are sent.
    m_cancelledRequests.remove(uploadRequestId);
    task->status = UploadStatus::pending;
    task->error.reset();
    task->progress = 0;
    task->sentBytes = 0;
    task->bytesPerSecond = 0;
    // Drops what an earlier run reported, so that readers do not take it for the outcome of the
    // new one.
    m_results.remove(uploadRequestId);
    notify();
    if (*key == activeKey()) processQueue(*key);
    restartHistoryPolling();
    co_return;
  }
  co_await retryProcessing(task);
}

QCoro::Task<> UploadProvider::retryProcessing(TaskPtr task) {
  const async::Guard guard = m_session.guard();
  const api::ApiService client = m_api;
  const QString contextId = m_taskContexts.value(task->uploadRequestId);
  // Set before the request, so the task counts as incomplete and the history poll keeps running
  // while the server works.
  task->status = UploadStatus::processing;
  task->error.reset();
  task->progress = 0;
  notify();
  restartHistoryPolling();

  std::exception_ptr failure;
  bool loaded = true;
  try {
    Json body = Json::object();
    body["action"] = "retry_processing";
    body["file_id"] = *task->fileId;
    body["contextId"] = json::str(contextId);
    co_await FilesApi(client, m_requestScope).sendFeedback(std::move(body));
    // The new state of the task comes from this load, through bringTasksInLine, not from the reply
    // to the request.
    if (guard) loaded = co_await loadHistory(contextId, client);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  // A history load that failed counts as a failed retry too, although no exception arrives here.
  if (failure || !loaded) {
    task->status = UploadStatus::failed;
    task->progress = 0;
    task->error = failedRetryText(failure);
  }
  notify();
  restartHistoryPolling();
}

int UploadProvider::attachCloudFiles(const QList<FileListItem> &files, const QString &chatSessionId,
                                     const std::optional<QString> &contextId, const QString &attachmentSource) {
  const QString context = requireWritableContext(contextId);
  const QString key = contextKey(context);
  const QString sessionId = chatSessionId.trimmed();
  const QString source = attachmentSource.trimmed().toLower();
  // Refused before the queue is touched, so a wrong source leaves no half-added files.
  if (source != u"cloud" && source != u"environmental_archive") {
    throw api::ArgumentError(QStringLiteral("attachmentSource"), kOnlyCloudOrArchive);
  }
  const bool archive = source == u"environmental_archive";
  QList<TaskPtr> &list = m_tasksByKey[key];
  // Files already attached in this chat session. Another session does not count, so file 12 may be
  // attached once in "s1" and once in "s2".
  QSet<qint64> known;
  for (const TaskPtr &task : std::as_const(list)) {
    const QString taskSession = task->uploadFields.value(QStringLiteral("chat_session_id")).trimmed();
    if (taskSession == sessionId && task->fileId && *task->fileId >= 1) known.insert(*task->fileId);
  }
  const QString space = archive ? QStringLiteral("environmental_archive") : QStringLiteral("cloud");
  const QString learning = archive ? QStringLiteral("preprocessed") : QStringLiteral("none");
  const QString parse = archive ? QStringLiteral("preprocess") : QStringLiteral("on_demand");
  int added = 0;
  for (const FileListItem &item : files) {
    // Passed over without an error: entries without a positive id, folders, and archive files that
    // are not ready. The returned count shows the caller how many were really added.
    if (!item.id || *item.id <= 0 || item.isFolder || (archive && !item.archiveReady)) continue;
    if (known.contains(*item.id)) continue;
    // Entered at once, so a file that appears twice in the same selection is added only once.
    known.insert(*item.id);
    UploadFieldMap fields;
    if (!sessionId.isEmpty()) fields.insert(QStringLiteral("chat_session_id"), sessionId);
    fields.insert(QStringLiteral("attachment_source"), source);
    fields.insert(QStringLiteral("storage_space"), space);
    fields.insert(QStringLiteral("learning_mode"), learning);
    fields.insert(QStringLiteral("parse_policy"), parse);
    auto task = std::make_shared<UploadTask>(UploadTask::attached(source, context, sessionId, item, archive, fields));
    list.append(task);
    m_taskContexts.insert(task->uploadRequestId, context);
    // No request is made for a stored file, so its result is put together here as if an upload had
    // completed.
    UploadTaskResult result;
    result.fileId = *item.id;
    result.name = item.name;
    result.categoryPath = task->category;
    result.status = QStringLiteral("completed");
    result.progressPercent = 100;
    // Shaped like the reply of a real upload, with the modes under "newFile", so both kinds can be
    // read the same way.
    result.response = Json{{"newFile",
                            {{"storageSpace", json::str(space)},
                             {"learningMode", json::str(learning)},
                             {"parsePolicy", json::str(parse)}}}};
    m_results.insert(task->uploadRequestId, result);
    m_retainOnCompletion.insert(task->uploadRequestId, true);
    ++added;
  }
  if (added > 0) notify();
  return added;
}

// ---------------------------------------------------------------------------------------------
// Failure texts

QString UploadProvider::userFacingUploadError(const std::exception_ptr &error) {
  QString message;
  std::optional<qint64> status;
  bool stateError = false;
  // Rethrown only to sort the error by type. A null error leaves the message empty and ends at the
  // general text.
  try {
    if (error) std::rethrow_exception(error);
  } catch (const UploadStateError &state) {
    message = state.message();
    stateError = true;
  } catch (const ApiException &failure) {
    message = failure.message();
    status = failure.errorCode();
  } catch (const api::ArgumentError &failure) {
    message = failure.message();
  } catch (const std::exception &failure) {
    message = QString::fromUtf8(failure.what());
  } catch (...) {
    message = QStringLiteral("unknown error");
  }
  // This one text is passed on as it is, and only from a state error; the tests below pick fixed
  // texts for the rest.
  if (stateError && message.trimmed() == kNotWritable) return kNotWritable;
  const QString m = message.trimmed().toLower();
  // The tests run from here down and the first match wins, so a 401 asks for a new sign-in even
  // when its message speaks of a network problem.
  if (status == 401 || status == 403 || containsAny(m, {u"unauthorized", u"token expired", u"登录已过期"})) {
    return kSignedOut;
  }
  if (status == 413 || containsAny(m, {u"payload too large", u"file too large", u"文件过大"})) {
    return QStringLiteral("文件过大，请压缩或拆分后重试");
  }
  // Stands before the connection words, so "connection timeout" is reported as a timeout and not
  // as a lost network.
  if (containsAny(m, {u"timeout", u"超时"})) return QStringLiteral("上传超时，请检查网络后重试");
  if (m.contains(u"上传连接中断")) return QStringLiteral("上传连接中断，请检查网络后重试");
  // A resumable upload that timed out keeps its progress: say so rather than "上传失败".
  if (m.contains(u"上传暂时中断")) return QStringLiteral("上传暂时中断，请检查网络后重试");
  if (containsAny(m, {u"socket", u"connection", u"network", u"网络异常", u"网络连接"})) return kNetworkLost;
  if (containsAny(m, {u"unsupported file", u"unsupported format", u"不支持的文件", u"不支持该文件"})) {
    return QStringLiteral("暂不支持该文件格式");
  }
  if (containsAny(m, {u"corrupt", u"damaged file", u"文件已损坏", u"文件损坏"})) {
    return QStringLiteral("文件无法读取，请确认文件完整后重试");
  }
  return QStringLiteral("上传失败，请重试");
}

QString UploadProvider::userFacingHistoryError(const std::exception_ptr &error) {
  const QString text = userFacingUploadError(error);
  // Only the sign-in and network texts also suit a history load; the others speak of uploading a
  // file and are replaced.
  if (text == kSignedOut || text == kNetworkLost) return text;
  return kHistoryFailed;
}

QString UploadProvider::historyFailureMessage(const UploadHistoryItem &item) {
  // Rows that have not failed give an empty text, even if they carry an error.
  if (item.status.trimmed().toLower() != u"failed") return {};
  static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
  // Line breaks and runs of blanks become single blanks, so a message of several lines fits on
  // one.
  const QString text = QString(item.error).replace(kSpaces, QStringLiteral(" ")).trimmed();
  if (text.isEmpty()) return kProcessingFailed;
  const QString lower = text.toLower();
  // Messages with traces of server internals, such as stack traces, queries, paths or addresses,
  // are replaced as a whole by the general text. The needles are lower case to match the lowered
  // copy.
  for (const char *needle : {"traceback", "exception", "select ", "mysql://", "postgres://", "/srv/", "/www/",
                             "http://", "https://"}) {
    if (lower.contains(QLatin1String(needle))) return kProcessingFailed;
  }
  // Counted in UTF-16 units; a cut text is 181 long with its ellipsis.
  if (text.size() > 180) return text.first(180) + QStringLiteral("…");
  return text;
}

// ---------------------------------------------------------------------------------------------
// History

QList<UploadHistoryItem> UploadProvider::historyForContext(const std::optional<QString> &contextId) const {
  return m_historyByKey.value(contextKey(normalizeId(contextId)));
}

std::optional<QString> UploadProvider::historyErrorForContext(const std::optional<QString> &contextId) const {
  const auto it = m_historyErrors.constFind(contextKey(normalizeId(contextId)));
  if (it == m_historyErrors.constEnd()) return std::nullopt;
  return *it;
}

bool UploadProvider::isLoadingHistoryForContext(const std::optional<QString> &contextId) const {
  return m_historyLoads.contains(contextKey(normalizeId(contextId)));
}

QString UploadProvider::historyRetryKey(const QString &normalizedContextId, qint64 fileId) const {
  // Includes the context, so a retry running for a file in one context does not block or mark the
  // same id in another.
  return contextKey(normalizedContextId) + u':' + QString::number(fileId);
}

bool UploadProvider::isRetryingHistoryProcessing(qint64 fileId) const {
  return m_historyRetries.contains(historyRetryKey(m_activeContextId, fileId));
}

QList<UploadHistoryItem> UploadProvider::readHistoryPage(const Json &data) {
  // Stricter than the reading of single values: one element that is not an object refuses the
  // whole page. loadHistory then keeps the rows it had and records an error.
  if (!data.is_array()) throw std::runtime_error("history data is not a list");
  QList<UploadHistoryItem> rows;
  for (const Json &element : data) {
    if (!element.is_object()) throw std::runtime_error("history element is not an object");
    rows.append(UploadHistoryItem::fromJson(element));
  }
  return rows;
}

QList<UploadHistoryItem> UploadProvider::mergeHistory(const QList<UploadHistoryItem> &earlier,
                                                      const QList<UploadHistoryItem> &fetched, QList<qint64> *kept) {
  // The fetched page wins for every id it holds. Earlier rows survive only while unfinished: with
  // 7 processing and 5 completed before and a page of 9 and 8, the result has 9, 8 and 7. The ids
  // that were carried over are reported in `kept`, so the caller can ask for their state.
  QSet<qint64> fetchedIds;
  for (const UploadHistoryItem &row : fetched) fetchedIds.insert(row.id);
  QList<UploadHistoryItem> merged;
  for (const UploadHistoryItem &row : earlier) {
    if (fetchedIds.contains(row.id) || row.isDeleted || row.status == u"deleted") continue;
    if (row.status != u"pending" && row.status != u"processing") continue;
    merged.append(row);
    if (kept) kept->append(row.id);
  }
  merged.append(fetched);
  sortHistoryNewestFirst(merged);
  return merged;
}

QString UploadProvider::processingStatusFromFileDetail(const Json &detail) {
  return statusFromFileDetailRow(detail);
}

void UploadProvider::sortHistoryNewestFirst(QList<UploadHistoryItem> &rows) {
  // Each time is parsed once per row instead of at every comparison. The stable sort keeps rows
  // with equal times in the order they came in.
  QList<std::pair<qint64, UploadHistoryItem>> keyed;
  keyed.reserve(rows.size());
  for (UploadHistoryItem &row : rows) keyed.append({creationTimeForSorting(row), std::move(row)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  rows.clear();
  for (auto &entry : keyed) rows.append(std::move(entry.second));
}

QCoro::Task<> UploadProvider::fetchHistory(std::optional<QString> contextId) {
  const QString context = requireWritableContext(contextId ? contextId : std::optional<QString>(m_activeContextId));
  (void)co_await loadHistory(context);
}

QCoro::Task<bool> UploadProvider::loadHistory(QString contextId, std::optional<api::ApiService> apiClient) {
  const QString context = normalizeId(contextId);
  const QString key = contextKey(context);
  // One load per context at a time. A second caller gets true at once, without waiting for the
  // running load, so true does not mean that fresh rows are there.
  if (m_historyLoads.contains(key) || m_disposed) co_return true;
  const quint64 number = ++m_historyRequestCounter;
  const quint64 generation = m_contextGeneration;
  const async::Guard guard = m_session.guard();
  m_historyLoads.insert(key, number);
  m_historyErrors.remove(key);
  notify();
  const api::ApiService client = apiClient.value_or(m_api);
  // False once a context switch has removed the entry or a newer load has taken its place. Such an
  // older load must neither write its rows nor clear the entry of the newer one.
  auto stillOurs = [this, &key, number] {
    const auto it = m_historyLoads.constFind(key);
    return it != m_historyLoads.constEnd() && *it == number;
  };

  bool ok = true;
  std::exception_ptr failure;
  QList<qint64> offPage;
  try {
    const Json data = co_await FilesApi(client, m_requestScope).getUploadHistory(context);
    if (guard) {
      const QList<UploadHistoryItem> fetched = readHistoryPage(data);
      // A switch happened while the reply was under way and this context is the active one now;
      // the reply may be older than the switch and is dropped.
      const bool switchedAndBack = key == activeKey() && m_contextGeneration != generation;
      if (stillOurs() && !switchedAndBack) {
        QSet<qint64> fetchedIds;
        for (const UploadHistoryItem &row : fetched) fetchedIds.insert(row.id);
        // A row that fell off the page would stay "processing" for ever: its file detail is asked.
        m_historyByKey.insert(key, mergeHistory(m_historyByKey.value(key), fetched, &offPage));
        m_historyErrors.remove(key);
        bringTasksInLine(context, key, fetched);
        // Also covers tasks whose file is neither on the page nor among the carried-over rows, for
        // instance one whose upload never showed up as a history row.
        for (const TaskPtr &task : m_tasksByKey.value(key)) {
          if (task->status == UploadStatus::processing && task->fileId && *task->fileId >= 1 &&
              !fetchedIds.contains(*task->fileId) && !offPage.contains(*task->fileId)) {
            offPage.append(*task->fileId);
          }
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // An outdated load keeps its failure to itself: no error is recorded and it still returns true.
  if (failure && guard && stillOurs()) {
    m_historyErrors.insert(key, userFacingHistoryError(failure));
    qCDebug(lcUploads).noquote() << "Error fetching history: " + async::exceptionMessage(failure);
    ok = false;
  }
  if (!offPage.isEmpty() && guard && stillOurs()) {
    if (offPage.size() > kMaxDetailChecksPerLoad) offPage.resize(kMaxDetailChecksPerLoad);
    co_await checkRowsOffThePage(context, key, client, offPage, guard);
  }
  // The entry is kept until the detail checks are over, so no second load starts beside them. The
  // poll timer fires once per start and has to be set again here.
  if (guard && stillOurs()) {
    m_historyLoads.remove(key);
    notify();
    restartHistoryPolling();
  }
  co_return ok;
}

QCoro::Task<> UploadProvider::checkRowsOffThePage(QString contextId, QString key, api::ApiService apiClient,
                                                  QList<qint64> ids, async::Guard guard) {
  QList<UploadHistoryItem> resolved;
  for (const qint64 id : ids) {
    QString status;
    Json detail = Json::object();
    try {
      detail = co_await FilesApi(apiClient, m_requestScope).getFileDetail(id, contextId);
      status = processingStatusFromFileDetail(detail);
    } catch (const ApiException &failure) {
      // Only a 404 is taken as deletion; after other failures the status stays empty and the row
      // is left unchanged.
      if (failure.errorCode() == 404) status = QStringLiteral("deleted");
    } catch (...) {
      // Left as it is; the next poll asks again.
    }
    // After each wait the maps may belong to a new account, so nothing is written unless the
    // session still holds.
    if (!guard) co_return;
    if (status.isEmpty()) continue;
    UploadHistoryItem row;
    bool found = false;
    // Looked up again for every id, since the rows can be replaced during the wait above.
    for (UploadHistoryItem &kept : m_historyByKey[key]) {
      if (kept.id != id) continue;
      kept.status = status;
      if (status != u"completed") kept.progressPercent = 0;
      else kept.progressPercent = 100;
      row = kept;
      found = true;
    }
    // A task may have no history row. A minimal one is made to settle the task, but it is not
    // added to the history.
    if (!found) {
      row.id = id;
      row.displayName = json::toText(json::find(detail, "name"));
      row.status = status;
      row.progressPercent = status == u"completed" ? 100 : 0;
    }
    resolved.append(row);
  }
  if (!resolved.isEmpty()) bringTasksInLine(contextId, key, resolved);
}

void UploadProvider::bringTasksInLine(const QString &contextId, const QString &key, const QList<UploadHistoryItem> &rows) {
  // Works in two passes: the first adds tasks for unfinished server files the queue does not know,
  // the second brings every task whose file is among the rows to the state the server gives. Tasks
  // without a matching row stay as they are.
  QHash<qint64, UploadHistoryItem> index;
  for (const UploadHistoryItem &row : rows) index.insert(row.id, row);
  QList<TaskPtr> &list = m_tasksByKey[key];
  QSet<qint64> known;
  for (const TaskPtr &task : std::as_const(list)) {
    if (task->fileId && *task->fileId >= 1) known.insert(*task->fileId);
  }
  for (const UploadHistoryItem &row : rows) {
    const QString status = row.status.trimmed().toLower();
    if (row.id <= 0 || known.contains(row.id) || (status != u"pending" && status != u"processing")) continue;
    auto task = std::make_shared<UploadTask>(UploadTask::fromHistory(contextId, row));
    list.append(task);
    // Entered right away, so two rows with the same id do not make two tasks.
    known.insert(row.id);
    m_taskContexts.insert(task->uploadRequestId, contextId);
    m_results.insert(task->uploadRequestId, UploadTaskResult::fromHistory(row));
    // Tasks found on the server leave the list once completed, while picked and attached files are
    // marked true and stay.
    m_retainOnCompletion.insert(task->uploadRequestId, false);
  }
  QList<QString> removals;
  for (const TaskPtr &task : std::as_const(list)) {
    if (!task->fileId || *task->fileId < 1) continue;
    const auto found = index.constFind(*task->fileId);
    if (found == index.constEnd()) continue;
    const auto earlier = m_results.constFind(task->uploadRequestId);
    // Copied before the insert below replaces the entry, so the original upload reply is carried
    // along.
    const Json reply = earlier != m_results.constEnd() ? earlier->response : Json::object();
    m_results.insert(task->uploadRequestId, UploadTaskResult::fromHistory(*found, reply));
    // A status outside the four below leaves the task's own state untouched; only its recorded
    // result changes.
    const QString status = found->status.trimmed().toLower();
    if (status == u"pending" || status == u"processing") {
      task->status = UploadStatus::processing;
      task->progress = found->progressPercent / 100.0;
      task->error.reset();
    } else if (status == u"completed") {
      task->status = UploadStatus::completed;
      task->progress = 1;
      task->error.reset();
      if (!m_retainOnCompletion.value(task->uploadRequestId, false)) removals.append(task->uploadRequestId);
    } else if (status == u"failed") {
      task->status = UploadStatus::failed;
      task->progress = 0;
      // The task gets the general text; the row's own error is turned into a text by
      // historyFailureMessage.
      task->error = kProcessingFailed;
    } else if (status == u"deleted") {
      task->status = UploadStatus::failed;
      task->progress = 0;
      task->error = kDeletedOnServer;
    }
  }
  // Removed after the loop, because the list must not shrink while it is being walked.
  for (const QString &id : removals) {
    list.removeIf([&id](const TaskPtr &task) { return task->uploadRequestId == id; });
    forgetTask(id);
  }
}

void UploadProvider::restartHistoryPolling() {
  if (!m_historyPollTimer) return;
  // Each call starts the full interval again, so a poll comes that long after the latest change.
  // Polling ends by itself when the active context has no incomplete task left.
  m_historyPollTimer->stop();
  if (m_disposed) return;
  const QString context = m_activeContextId;
  if (!isWritableContextId(context) || !hasIncompleteTasksForContext(context)) return;
  // The account session is the timer's own: a reset stops it.
  m_historyPollTimer->setProperty("contextId", context);
  m_historyPollTimer->start(m_pollInterval);
}

QCoro::Task<std::optional<QString>> UploadProvider::retryHistoryProcessing(qint64 fileId,
                                                                           std::optional<QString> contextId) {
  // Gives a text when the retry failed or was not possible. No value means that it was accepted,
  // that one is already running for this file, or that the account session ended meanwhile. A
  // context that may not upload throws instead.
  if (fileId < 1) co_return kRetryFailed;
  const QString context = requireWritableContext(contextId ? contextId : std::optional<QString>(m_activeContextId));
  const QString key = contextKey(context);
  // Points into the stored rows, so it may be used only before the first notification or wait,
  // after which the rows can change.
  const UploadHistoryItem *row = nullptr;
  const auto scope = m_historyByKey.constFind(key);
  if (scope != m_historyByKey.constEnd()) {
    for (const UploadHistoryItem &item : *scope) {
      if (item.id == fileId) {
        row = &item;
        break;
      }
    }
  }
  if (row == nullptr || row->isDeleted || row->status.trimmed().toLower() != u"failed") co_return kNothingToRetry;
  const QString retryKey = historyRetryKey(context, fileId);
  if (m_historyRetries.contains(retryKey)) co_return std::nullopt;
  m_historyRetries.insert(retryKey);
  const api::ApiService client = m_api;
  const async::Guard guard = m_session.guard();
  notify();

  std::optional<QString> result;
  std::exception_ptr failure;
  try {
    Json body = Json::object();
    body["action"] = "retry_processing";
    body["file_id"] = fileId;
    body["contextId"] = json::str(context);
    co_await FilesApi(client, m_requestScope).sendFeedback(std::move(body));
    // A failed load does not turn the accepted retry into a failure; it is shown through the
    // history error of the context.
    if (guard) (void)co_await loadHistory(context, client);
  } catch (...) {
    failure = std::current_exception();
  }
  // A reset has already cleared the retry marks, so there is nothing to take back here.
  if (!guard) co_return std::nullopt;
  if (failure) result = failedRetryText(failure);
  m_historyRetries.remove(retryKey);
  notify();
  restartHistoryPolling();
  co_return result;
}

QCoro::Task<> UploadProvider::sendFeedback(qint64 fileId, QString action, std::optional<QString> contextId,
                                           std::optional<QString> newName) {
  // The context has to be given; there is no fallback to the active one here.
  const QString context = requireWritableContext(contextId);
  Json body = Json::object();
  body["action"] = json::str(action);
  body["file_id"] = fileId;
  body["contextId"] = json::str(context);
  if (newName) body["new_name"] = json::str(*newName);
  const async::Guard guard = m_session.guard();
  const api::ApiService client = m_api;
  // Errors go to the caller as they are, and the history is then not reloaded.
  co_await FilesApi(client, m_requestScope).sendFeedback(std::move(body));
  if (guard) (void)co_await loadHistory(context, client);
}

}  // namespace veltro::files
