/*
 * Drives the employee workbench page: loads its documents, keeps view and selection state, and
 * signals each change so the page can redraw. A load shows a held or cached workbench first,
 * replaces it with the network one, hands it to the shell, and then, for users without the board,
 * starts the employee_today and device fact reads. Async steps take a guard from the shared
 * generation and test it after waiting, because a newer load, changed inputs or a lost identity
 * makes their answer obsolete. The hand-over may delete the object, so code after it tests for
 * survival before touching a field.
 */
#include "workspace/controllers/employee_workbench_state.h"

#include "workspace/controllers/employee_workbench_rows.h"
#include "workspace/controllers/employee_workbench_tiles.h"
#include "foundation/async/guarded.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "api/api_exception.h"
#include "work/services/enterprise_work_service.h"
#include "work/services/work_log.h"

#include <QPointer>

namespace veltro::workspace {

namespace {

// Type and code only: a whole error text may carry server details.
QString failureKind(const std::exception_ptr &error) {
  // The pointer must hold an exception, since rethrowing a null one is undefined. Both callers get
  // here when their try block left no result, so the catch has filled it.
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return QString::fromLatin1(e.typeName()) + QLatin1Char(' ') + QString::number(e.errorCode());
  } catch (const std::exception &) {
    return QStringLiteral("std::exception");
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

// Identifies a duty across reloads, where its index may change: a selected duty that moves from
// index 2 to 0 is found again by this text.
QString dutyKey(const Json &duty) {
  return json::textOf(duty.value("business", Json())) + QLatin1Char('|') + records::dailyObjectKey(duty);
}

}  // namespace

EmployeeWorkbenchState::EmployeeWorkbenchState(EmployeeWorkbenchStateInputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
  // Later code dereferences the clock without a check, so the fallback has to be set before
  // anything else runs.
  if (!m_inputs.clock) m_inputs.clock = &async::Clock::system();
}

// Disconnects while the fields still exist; QObject's own cleanup would come after they are
// destroyed.
EmployeeWorkbenchState::~EmployeeWorkbenchState() { disconnect(m_readConnection); }

// The held workbench is shown at once but not handed to the shell here; the first hand-over of
// this path comes with the network answer in runLoad.
void EmployeeWorkbenchState::start() {
  if (m_inputs.service) {
    m_workbench = m_inputs.service->cachedWorkbench();
    m_readConnection = connect(&m_inputs.service->recordReads(), &work::EnterpriseRecordReads::changed, this,
                               &EmployeeWorkbenchState::recordReadChanged);
  }
  announce();
  async::runDetached(lcWork, load());
}

// No workbench or unreadable capabilities both give an empty object, which the permission checks
// below read as "not allowed".
Json EmployeeWorkbenchState::capabilities() const {
  if (!m_workbench) return Json::object();
  try {
    return m_workbench->capabilities();
  } catch (const std::exception &) {
    return Json::object();
  }
}

// Grants the board on a JSON true alone; a missing key, the number 1 or the text "true" means no.
bool EmployeeWorkbenchState::canViewBoard() const {
  const Json caps = capabilities();
  const Json *value = json::find(caps, "canViewTeamWork");
  return value && value->is_boolean() && value->get<bool>();
}

// Needs m_workbench to be set already, because the capabilities come from it. The flag at the end
// keeps later loads from overriding a view the user has chosen since.
void EmployeeWorkbenchState::applyDefaultView() {
  const Json caps = capabilities();
  const Json *view = json::find(caps, "defaultView");
  m_teamView = canViewBoard() && view && view->is_string() && view->get<std::string>() == "board";
  m_defaultViewApplied = true;
}

// Pass a workbench that outlives this object, such as a caller's local, not m_workbench: the
// callback may delete the state while still reading the reference. Without a callback the result
// is true.
bool EmployeeWorkbenchState::handOver(const work::EnterpriseWorkbench &workbench) {
  const QPointer<EmployeeWorkbenchState> self(this);
  // A copy: the shell may delete us, and with us the stored function, while it runs.
  const auto adopt = m_inputs.adoptWorkbench;
  if (adopt) adopt(workbench);
  return !self.isNull();
}

QCoro::Task<> EmployeeWorkbenchState::load() {
  if (!m_inputs.service || !isCurrent()) co_return;
  if (m_loading) {
    // Kept rather than dropped: what a closing page saved must show once the running load ends.
    m_reloadPending = true;
    co_return;
  }
  const QPointer<EmployeeWorkbenchState> self(this);
  // The mark is cleared before the run, so requests arriving during it count: three of them cause
  // one more pass. If changed inputs started another load meanwhile, m_loading is set and that
  // load's own loop takes over.
  do {
    m_reloadPending = false;
    co_await runLoad();
    // self lives in the coroutine's frame, so it can still be tested after the hand-over inside
    // runLoad deleted the object.
    if (!self) co_return;
  } while (m_reloadPending && !m_loading && isCurrent());
}

void EmployeeWorkbenchState::showNetworkWorkbench(const work::EnterpriseWorkbench &loaded) {
  std::optional<QString> previousDuty;
  if (m_workbench) {
    const QList<Json> duties = m_workbench->responsibilities();
    if (m_selectedResponsibility >= 0 && m_selectedResponsibility < duties.size()) {
      previousDuty = dutyKey(duties.at(m_selectedResponsibility));
    }
  }
  // Rows are read before m_workbench is replaced; a format error thrown here leaves the shown
  // document in place and is caught in runLoad.
  const QList<Json> duties = loaded.responsibilities();
  for (const work::EnterpriseRoutineTask &task : loaded.routineTasks()) {
    // A local completion mark yields once the server lists the task in another state; a task that
    // is absent or completed keeps its mark.
    if (task.state() != u"completed") m_completedTaskIds.remove(task.id());
  }
  m_workbench = loaded;
  // After the first time, a load changes the view in one case: the board permission is gone, so
  // the team view must close.
  if (m_defaultViewApplied) {
    if (!canViewBoard()) m_teamView = false;
  } else {
    applyDefaultView();
  }
  // Names read so far stay while their files are still referenced; failures are forgotten.
  QSet<qint64> referenced;
  for (const Json &duty : duties) {
    if (const std::optional<qint64> id = responsibilityFileId(duty)) referenced.insert(*id);
  }
  for (auto it = m_materials.begin(); it != m_materials.end();) {
    it = referenced.contains(it.key()) ? std::next(it) : m_materials.erase(it);
  }
  // Name reads begun before this load's generation cannot clear their own marks any more; left in
  // place, the marks would make resolveResponsibilityMaterial skip those files.
  m_resolvingMaterials.clear();
  m_failedMaterials.clear();
  m_selectedResponsibility = -1;
  // An earlier selection is restored by key, the first match winning. If that duty is gone,
  // nothing is selected, even when a single duty remains; the automatic choice applies when
  // nothing was selected before.
  if (previousDuty) {
    for (int i = 0; i < duties.size(); ++i) {
      if (dutyKey(duties.at(i)) == *previousDuty) {
        m_selectedResponsibility = i;
        break;
      }
    }
  } else if (duties.size() == 1) {
    m_selectedResponsibility = 0;
  }
}

QCoro::Task<> EmployeeWorkbenchState::runLoad() {
  // Taking a new generation orphans every step still waiting under the old one, and the copy in
  // m_generationCount lets follow-up reads be matched to this load.
  const quint64 generation = m_generation.next();
  m_generationCount = generation;
  const async::Guard guard = m_generation.guard();
  if (m_workbench && !m_defaultViewApplied) applyDefaultView();
  m_loading = true;
  m_error.reset();
  m_deviceFactsFailed = false;
  // The new generation also silenced the waiting expiry timer, so facts still on screen need a
  // fresh one or their scores would never be redrawn as stale.
  scheduleDeviceFactsExpiry();
  announce();
  work::EnterpriseWorkService *service = m_inputs.service;
  bool followUp = false;
  try {
    bool alive = true;
    if (!m_workbench) {
      const std::optional<work::EnterpriseWorkbench> cached = co_await service->restoreCachedWorkbench();
      if (!guard) co_return;
      if (cached && isCurrent()) {
        m_workbench = *cached;
        if (!m_defaultViewApplied) applyDefaultView();
        announce();
        // The callback may delete this state or trigger a reset, so both outcomes are checked
        // before the network read.
        alive = handOver(*cached) && guard;
      }
    }
    if (alive) {
      const work::EnterpriseWorkbench loaded = co_await service->loadWorkbench();
      if (!guard) co_return;
      if (isCurrent()) {
        showNetworkWorkbench(loaded);
        announce();
        if (!handOver(loaded) || !guard) co_return;
        followUp = !canViewBoard();
      }
    }
  } catch (const work::EnterpriseWorkException &e) {
    if (!guard) co_return;
    m_error = e.message();
    // A refused sign-in or permission removes what is shown; other service errors keep the old
    // workbench and add the message.
    if (e.errorCode() == 401 || e.errorCode() == 403) {
      m_workbench.reset();
      clearDeviceFacts();
    }
  } catch (const std::exception &) {
    // A malformed row read at this boundary: the shown document stays.
    if (!guard) co_return;
    m_error = QString::fromUtf16(kLoadFailedText);
  }
  if (!guard) co_return;
  m_loading = false;
  announce();
  // Runs after m_loading is cleared and announced. The generation goes along so that these reads
  // stop at once if a listener has already started another load.
  if (followUp && isCurrent()) {
    async::runDetached(lcWork, loadToday(generation));
    async::runDetached(lcWork, loadDeviceFacts(generation));
  }
}

QCoro::Task<> EmployeeWorkbenchState::retryToday() { return loadToday(m_generationCount); }

QCoro::Task<> EmployeeWorkbenchState::loadToday(quint64 generation) {
  if (!m_inputs.service || !isCurrent() || generation != m_generationCount) co_return;
  const async::Guard guard = m_generation.guard();
  // Numbered: of two answers only the newest request's may apply, whatever their arrival order.
  const quint64 request = ++m_todayRequest;
  m_todayLoading = true;
  m_todayError.reset();
  announce();
  std::optional<Json> document;
  std::optional<QString> failure;
  bool serviceFailure = false;
  try {
    document = employeeTodayDocument(co_await m_inputs.service->loadEmployeeToday());
  } catch (const work::EnterpriseWorkException &e) {
    failure = e.message();
    serviceFailure = true;
  } catch (const std::exception &) {
    failure = QString::fromUtf16(kTodayFailedText);
  }
  // With requests 1 and 2 open, a late answer to 1 is dropped here and leaves the loading flag to
  // 2.
  if (!guard || !isCurrent() || request != m_todayRequest) co_return;
  if (document) m_today = std::move(document);
  // A service error discards the previous document, whereas a malformed answer keeps it on screen
  // beside the error text.
  if (serviceFailure) m_today.reset();
  m_todayError = failure;
  m_todayLoading = false;
  announce();
}

QCoro::Task<> EmployeeWorkbenchState::loadDeviceFacts(quint64 generation) {
  if (generation != m_generationCount) co_return;
  const async::Guard guard = m_generation.guard();
  if (!m_inputs.loadDeviceFacts) {
    m_deviceFacts.clear();
    m_deviceFactsResolved = true;
    announce();
    co_return;
  }
  m_deviceFactsLoading = true;
  announce();
  std::optional<QList<Json>> rows;
  std::exception_ptr error;
  try {
    rows = co_await m_inputs.loadDeviceFacts();
  } catch (...) {
    error = std::current_exception();
  }
  // Checked before any field is written, since the object may have been deleted or moved to
  // another generation during the read.
  if (!guard || !isCurrent()) co_return;
  if (rows) {
    m_deviceFacts = *rows;
    m_deviceFactsResolved = true;
    m_deviceFactsFailed = false;
    scheduleDeviceFactsExpiry();
  } else {
    qCWarning(lcWork).noquote() << "Device facts read failed:" << failureKind(error);
    m_deviceFacts.clear();
    m_deviceFactsResolved = false;
    m_deviceFactsFailed = true;
  }
  m_deviceFactsLoading = false;
  announce();
}

void EmployeeWorkbenchState::scheduleDeviceFactsExpiry() {
  // One timer: a newer schedule makes the waiting one do nothing.
  const quint64 timer = ++m_expiryTimer;
  // With no fresh score there is no moment to wait for and the chain ends; the number raised above
  // has still cancelled the older timer.
  m_nextExpiry = deviceFactsExpiry(m_deviceFacts, m_inputs.clock->nowUtc());
  if (m_nextExpiry) async::runDetached(lcWork, waitForDeviceFactsExpiry(timer, *m_nextExpiry));
}

// Takes the moment by value, because m_nextExpiry may change during the sleep. An expiry 60 hours
// ahead is waited for in steps of 24, 24 and 12 hours, and a moment already past waits 1 ms.
QCoro::Task<> EmployeeWorkbenchState::waitForDeviceFactsExpiry(quint64 timer, QDateTime moment) {
  const async::Guard guard = m_generation.guard();
  async::Clock *clock = m_inputs.clock;
  // Server ages can be huge: the wait is clamped, and an early wake-up simply schedules again.
  const qint64 wait = std::clamp<qint64>(clock->nowUtc().msecsTo(moment), 1, kMaxExpiryWaitMs);
  co_await clock->sleep(std::chrono::milliseconds(wait));
  if (!guard || timer != m_expiryTimer || !isCurrent()) co_return;
  // A clamped wait ends before the moment and needs no redraw; it goes straight on to schedule the
  // next step.
  if (clock->nowUtc() >= moment) {
    ++m_expiryRedraws;
    announce();
  }
  scheduleDeviceFactsExpiry();
}

void EmployeeWorkbenchState::clearDeviceFacts() {
  // Makes a sleeping timer do nothing when it wakes, as its number no longer matches.
  ++m_expiryTimer;
  m_nextExpiry.reset();
  m_deviceFacts.clear();
  m_deviceFactsLoading = false;
  m_deviceFactsFailed = false;
  m_deviceFactsResolved = false;
}

void EmployeeWorkbenchState::changeInputs(work::EnterpriseWorkService *service, const QString &contextId) {
  if (service == m_inputs.service && contextId == m_inputs.contextId) return;
  // The subscription belongs to the service, so a change of context alone keeps it; connecting
  // again would deliver each read change twice.
  if (service != m_inputs.service) {
    disconnect(m_readConnection);
    if (service) {
      m_readConnection = connect(&service->recordReads(), &work::EnterpriseRecordReads::changed, this,
                                 &EmployeeWorkbenchState::recordReadChanged);
    }
  }
  m_inputs.service = service;
  m_inputs.contextId = contextId;
  // Orphans the running steps, so answers for the old service or context cannot land in the fields
  // reset below.
  m_generationCount = m_generation.next();
  m_workbench = service ? service->cachedWorkbench() : std::nullopt;
  m_today.reset();
  m_todayError.reset();
  m_todayLoading = false;
  clearDeviceFacts();
  clearMaterials();
  m_completedTaskIds.clear();
  // Must be cleared before load() below: the orphaned run leaves without doing so, and load()
  // would then merely note a pending reload.
  m_loading = false;
  m_reloadPending = false;
  // Forgetting that the default view was applied lets the new workbench choose its own.
  m_teamView = m_proxyView = m_recordsView = m_defaultViewApplied = false;
  m_section = 0;
  m_devicePage = 0;
  m_todoFilter = 0;
  m_todoQuery.clear();
  m_deviceQuery.clear();
  announce();
  async::runDetached(lcWork, load());
}

// While the workspace is still current this just redraws. Otherwise the service's workbench is
// invalidated too, and no load starts here, since load() refuses to run when not current.
void EmployeeWorkbenchState::identityChanged() {
  if (!isCurrent()) {
    if (m_inputs.service) m_inputs.service->invalidateWorkbench();
    m_generationCount = m_generation.next();
    m_workbench.reset();
    m_today.reset();
    m_todayError.reset();
    m_todayLoading = false;
    clearDeviceFacts();
    clearMaterials();
    // The orphaned load never clears its own mark; without this the page would never load again.
    m_loading = false;
    m_reloadPending = false;
  }
  announce();
}

// Patches copies and then swaps them in, so a format error never leaves a half-edited document.
void EmployeeWorkbenchState::recordReadChanged() {
  if (!isCurrent() || !m_workbench || !m_inputs.service) return;
  const std::optional<Json> &read = m_inputs.service->recordReads().value();
  if (!read || !read->is_object()) return;
  try {
    Json data = m_workbench->data();
    for (const char *key : {"unreadRecordCount", "personalUnreadRecordCount"}) {
      const Json *value = json::find(*read, key);
      // Counts are replaced by numbers alone; a missing or mistyped count keeps the shown value.
      if (value && value->is_number()) data[key] = *value;
    }
    data["recentRecords"] = Json(readPatchedRows(m_workbench->recentRecords(), *read));
    m_workbench = work::EnterpriseWorkbench::adopt(std::move(data));
    if (m_today) {
      Json today = *m_today;
      today["records"] = Json(readPatchedRows(work::enterpriseRows(json::find(today, "records")), *read));
      m_today = std::move(today);
    }
  } catch (const std::exception &) {
    return;
  }
  // Keeps a local copy for the hand-over, as listeners of changed() may replace m_workbench and
  // the shell may delete this object.
  const work::EnterpriseWorkbench patched = *m_workbench;
  announce();
  (void)handOver(patched);
}

// "records" leaves m_teamView as it was, so the records view opens over either the board or the
// personal view. Any id other than "team" and "records" selects the personal view.
void EmployeeWorkbenchState::chooseView(const QString &id) {
  if (id == u"team") {
    m_teamView = true;
    m_proxyView = m_recordsView = false;
  } else if (id == u"records") {
    m_recordsView = true;
    m_proxyView = false;
  } else {
    m_teamView = m_proxyView = m_recordsView = false;
  }
  announce();
  Q_EMIT scrollToTop();
}

void EmployeeWorkbenchState::chooseSection(int section) {
  m_proxyView = false;
  m_section = std::clamp(section, 0, 2);
  announce();
  Q_EMIT scrollToTop();
}

void EmployeeWorkbenchState::chooseProxyView() {
  m_proxyView = true;
  announce();
}

void EmployeeWorkbenchState::chooseTodayFilter(const QString &key) {
  m_todayFilter = key;
  m_section = 1;
  m_proxyView = false;
  announce();
}

void EmployeeWorkbenchState::setTodoFilter(int filter) {
  m_todoFilter = std::clamp(filter, 0, 5);
  announce();
}

void EmployeeWorkbenchState::setTodoQuery(const QString &query) {
  const QString trimmed = query.trimmed();
  // Compared after trimming, so typing a trailing space causes no redraw.
  if (trimmed == m_todoQuery) return;
  m_todoQuery = trimmed;
  announce();
}

void EmployeeWorkbenchState::setDeviceQuery(const QString &query) {
  if (query == m_deviceQuery) return;
  m_deviceQuery = query;
  // A new search may match fewer devices, so the old page might not exist any more.
  m_devicePage = 0;
  announce();
}

void EmployeeWorkbenchState::setDevicePage(int page) {
  // Guards the lower end; the upper one depends on the matching devices (see devicePageCount) and
  // is not checked here.
  m_devicePage = std::max(0, page);
  announce();
}

void EmployeeWorkbenchState::showError(const QString &message) {
  m_error = message;
  Q_EMIT changed();
}

void EmployeeWorkbenchState::markTaskCompleted(const QString &taskId) {
  if (taskId.isEmpty()) return;
  m_completedTaskIds.insert(taskId);
  announce();
}

void EmployeeWorkbenchState::selectResponsibility(int index) {
  // Stored unchecked, with -1 meaning none; showNetworkWorkbench tests the range before using it.
  m_selectedResponsibility = index;
  announce();
}

void EmployeeWorkbenchState::clearMaterials() {
  m_materials.clear();
  m_resolvingMaterials.clear();
  m_failedMaterials.clear();
}

void EmployeeWorkbenchState::startNameRead(int index) {
  if (!m_workbench) return;
  const QList<Json> duties = m_workbench->responsibilities();
  if (index < 0 || index >= duties.size()) return;
  const std::optional<qint64> id = responsibilityFileId(duties.at(index));
  // Skips duties without a file, those that bring their own file name, and files whose read
  // failed. A failure thus stays until retryMaterialName or the next network workbench clears it,
  // instead of being repeated on each tap.
  if (!id || providedResponsibilityFileName(duties.at(index)) || m_failedMaterials.contains(*id)) return;
  async::runDetached(lcWork, resolveResponsibilityMaterial(*id, m_generationCount));
}

void EmployeeWorkbenchState::tapResponsibility(int index) {
  if (index == m_selectedResponsibility) {
    m_selectedResponsibility = -1;
    announce();
    return;
  }
  m_selectedResponsibility = index;
  announce();
  startNameRead(index);
}

void EmployeeWorkbenchState::expandReferenceMaterials(bool expanded, const QList<int> &indexes) {
  if (!expanded) return;
  for (int index : indexes) startNameRead(index);
}

void EmployeeWorkbenchState::retryMaterialName(qint64 fileId) {
  // Without this, the row would still show as failed while the new read runs.
  m_failedMaterials.remove(fileId);
  announce();
  async::runDetached(lcWork, resolveResponsibilityMaterial(fileId, m_generationCount));
}

QCoro::Task<> EmployeeWorkbenchState::resolveResponsibilityMaterial(qint64 fileId, quint64 generation) {
  // A name already known or being read is not requested again, so several duties sharing a file
  // cause one read.
  if (!isCurrent() || generation != m_generationCount || m_materials.contains(fileId) ||
      m_resolvingMaterials.contains(fileId) || !m_inputs.materialMetadata) {
    co_return;
  }
  const async::Guard guard = m_generation.guard();
  m_resolvingMaterials.insert(fileId);
  announce();
  std::optional<archive::ArchiveMaterial> material;
  std::exception_ptr error;
  try {
    archive::ArchiveMaterial read = co_await m_inputs.materialMetadata(fileId);
    // An answer for another file counts as a failure, so a wrong name is never stored under this
    // id.
    if (read.fileId != fileId) throw std::runtime_error("File metadata identity mismatch");
    material = std::move(read);
  } catch (...) {
    error = std::current_exception();
  }
  // Logged before the guard test, so a failure is recorded even when its result is no longer
  // wanted; the line touches no fields.
  if (!material) qCWarning(lcWork).noquote() << "Responsibility material metadata failed:" << failureKind(error);
  if (!guard || !isCurrent() || generation != m_generationCount) co_return;
  if (material) {
    m_materials.insert(fileId, *material);
    m_failedMaterials.remove(fileId);
  } else {
    m_failedMaterials.insert(fileId);
  }
  m_resolvingMaterials.remove(fileId);
  announce();
}

// Counts a JSON true alone as unread; rows that cannot be read give no mark rather than an error.
bool EmployeeWorkbenchState::hasUnreadRecords() const {
  if (!m_workbench) return false;
  try {
    for (const Json &record : m_workbench->recentRecords()) {
      const Json *unread = json::find(record, "unread");
      if (unread && unread->is_boolean() && unread->get<bool>()) return true;
    }
  } catch (const std::exception &) {
  }
  return false;
}

// The ids are those chooseView takes; "personal" reaches its last branch.
QList<std::pair<QString, QString>> EmployeeWorkbenchState::viewButtons() {
  return {{QStringLiteral("team"), QStringLiteral("看板")},
          {QStringLiteral("personal"), QStringLiteral("待办")},
          {QStringLiteral("records"), QStringLiteral("运行记录")}};
}

}  // namespace veltro::workspace
