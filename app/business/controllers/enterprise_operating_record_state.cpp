/*
 * Settles in steps which workbench, device, routine task and record an operating record screen
 * opens with, and announces each stage through changed(). The constructor fills in what is already
 * held; start(), retry() and refresh() then lead into resolve(), which either publishes its
 * findings or ends in fail(). Every run takes a new m_generation, and close() and a lost identity
 * raise it too, so a run that wakes from a wait with an outdated number stops without writing.
 */
#include "business/controllers/enterprise_operating_record_state.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_daily_objects.h"
#include "account/providers/auth_provider.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

#include <QLoggingCategory>

namespace veltro::business {

namespace {

Q_LOGGING_CATEGORY(lcOperatingRecord, "veltro.business.operating_record")

bool trueAt(const Json &row, std::string_view key) {
  // A missing key or a value that is not a JSON boolean, such as 1 or "true", counts as false, so
  // a malformed row grants no right.
  const Json *value = json::find(row, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

QString textAt(const Json &row, std::string_view key) { return json::toText(json::find(row, key)); }

bool listHolds(const Json &row, std::string_view key, QStringView wanted) {
  const Json *list = json::find(row, key);
  if (list == nullptr || !list->is_array()) return false;
  for (const Json &item : *list) {
    if (item.is_string() && json::qstr(item.get_ref<const std::string &>()) == wanted) return true;
  }
  return false;
}

}  // namespace

EnterpriseOperatingRecordState::EnterpriseOperatingRecordState(EnterpriseOperatingRecordInputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
  // Start, steps 1-3: what the caller already holds is shown at once.
  m_workbench = m_inputs.workbench;
  if (!m_workbench && m_inputs.service && m_inputs.service->cachedWorkbench()) m_workbench = m_inputs.service->cachedWorkbench();
  m_object = m_inputs.object;
  // Both lists are searched in this order, so an id found in both takes its object from
  // routineTasks().
  if (!m_object && m_workbench && !m_inputs.routineTaskId.isEmpty()) {
    QList<work::EnterpriseRoutineTask> tasks = m_workbench->routineTasks();
    tasks += m_workbench->routineOverview();
    for (const work::EnterpriseRoutineTask &task : tasks) {
      if (task.id() == m_inputs.routineTaskId) {
        m_object = task.object();
        break;
      }
    }
  }
  if (!m_inputs.recordId.isEmpty() && m_workbench) {
    for (const Json &row : m_workbench->recordsForBrowsing()) {
      if (textAt(row, "id") != m_inputs.recordId) continue;
      const Json *snapshot = json::find(row, "formSnapshot");
      const Json *values = json::find(row, "values");
      if (snapshot && snapshot->is_object() && values && values->is_object()) {
        // Shown from the workbench until the server's copy arrives, without revising or reviewing.
        Json copy = row;
        copy["canRevise"] = false;
        copy["canReviewRevision"] = false;
        m_record = std::move(copy);
        // Ending the loading state here lets resolved() be true before the first run ends. start()
        // does not set m_loading again, so the copy stays on show while resolve() fetches the
        // record.
        m_loading = false;
      }
      break;
    }
  }
  if (m_inputs.identityNotifier) {
    m_identityConnection = connect(m_inputs.identityNotifier, &account::AuthProvider::changed, this, [this] { identityChanged(); });
  }
}

EnterpriseOperatingRecordState::~EnterpriseOperatingRecordState() { close(); }

bool EnterpriseOperatingRecordState::isCurrent() const {
  return m_mounted && (!m_inputs.isCurrent || m_inputs.isCurrent());
}

// Unlike isCurrent(), this does not look at m_mounted. Nothing resets m_identityLost, so after an
// identity change no retry is offered again.
bool EnterpriseOperatingRecordState::canRetry() const {
  return m_error.has_value() && !m_identityLost && (!m_inputs.isCurrent || m_inputs.isCurrent());
}

bool EnterpriseOperatingRecordState::resolved() const {
  return !m_loading && !m_error && m_workbench.has_value() && isCurrent();
}

QString EnterpriseOperatingRecordState::recordKey() const {
  const QString id = m_record ? textAt(*m_record, "id") : QString();
  return QStringLiteral("record-") + (id.isEmpty() ? QStringLiteral("null") : id);
}

QString EnterpriseOperatingRecordState::deviceName() const {
  if (!m_object) return {};
  const QString objectName = textAt(*m_object, "objectName");
  return objectName.isEmpty() ? textAt(*m_object, "name") : objectName;
}

// One of three grounds is enough: a manager, an asset marked for filling, or a duty such as
// {"business": "operations", "permissions": ["fill"]}.
bool EnterpriseOperatingRecordState::canFillOperations(const work::EnterpriseWorkbench &workbench) {
  if (trueAt(workbench.actor(), "isManager")) return true;
  for (const Json &asset : workbench.assets()) {
    if (trueAt(asset, "canFillOperations")) return true;
  }
  for (const Json &duty : workbench.responsibilities()) {
    if (textAt(duty, "business") == u"operations" && listHolds(duty, "permissions", u"fill")) return true;
  }
  return false;
}

QList<Json> EnterpriseOperatingRecordState::candidates(const work::EnterpriseWorkbench &workbench) {
  QList<Json> found;
  const QList<Json> templates = workbench.formTemplates();
  for (const Json &object : records::enterpriseDailyObjects(workbench)) {
    if (records::enterpriseOperatingRecordTemplates(templates, object).size() == 1) found.append(object);
  }
  return found;
}

void EnterpriseOperatingRecordState::start() {
  if (m_started || !m_mounted) return;
  m_started = true;
  // Nobody waits for this run. resolve() turns its own exceptions into m_error, which is how a
  // failure reaches the page.
  async::runDetached(lcOperatingRecord, resolve());
}

// A run still waiting needs no cancelling, because resolve() takes a new number and so outdates
// it. m_object is kept as well, so a device settled earlier is not asked for again.
void EnterpriseOperatingRecordState::retry() {
  if (!m_mounted || m_identityLost) return;
  m_loading = true;
  m_error.reset();
  Q_EMIT changed();
  async::runDetached(lcOperatingRecord, resolve());
}

QCoro::Task<> EnterpriseOperatingRecordState::refresh() {
  if (!m_mounted || m_identityLost) co_return;
  m_loading = true;
  m_error.reset();
  Q_EMIT changed();
  co_await resolve();
}

void EnterpriseOperatingRecordState::close() {
  if (!m_mounted) return;
  m_mounted = false;
  ++m_generation;
  disconnect(m_identityConnection);
}

// Example: run 1 waits, retry() starts run 2, and run 1 wakes to find 1 != 2 and gives up.
bool EnterpriseOperatingRecordState::runCurrent(int run) const { return isCurrent() && run == m_generation; }

void EnterpriseOperatingRecordState::fail(int run, const QString &text) {
  if (!runCurrent(run)) return;
  m_error = text;
  m_loading = false;
  Q_EMIT changed();
}

void EnterpriseOperatingRecordState::identityChanged() {
  // The notifier also fires for changes that leave the workspace in force; those are ignored.
  // Without an isCurrent callback a mounted screen counts as current, so nothing is cleared here.
  if (!m_mounted || isCurrent()) return;
  ++m_generation;
  m_workbench.reset();
  m_object.reset();
  m_record.reset();
  m_routineTask.reset();
  m_loading = false;
  m_identityLost = true;
  m_error = QString::fromUtf16(kIdentityChangedText);
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseOperatingRecordState::resolve() {
  const int run = ++m_generation;
  // The object may be destroyed during a wait. After each co_await, self must be tested before
  // runCurrent(), which reads members.
  QPointer<EnterpriseOperatingRecordState> self(this);
  try {
    if (!m_inputs.service) throw std::runtime_error("no work service");
    // Works on a local copy; a freshly loaded workbench reaches m_workbench only after the checks
    // that follow it.
    std::optional<work::EnterpriseWorkbench> workbench = m_workbench;
    if (!workbench) {
      work::EnterpriseWorkbench loaded = co_await m_inputs.service->loadWorkbench();
      if (!self || !runCurrent(run)) co_return;
      workbench = std::move(loaded);
    }

    // An existing record needs no device, task or filling right: the fetched record replaces any
    // copy the constructor took from the workbench, and the run ends here.
    if (!m_inputs.recordId.isEmpty()) {
      Json record = co_await m_inputs.service->formRecord(m_inputs.recordId);
      if (!self || !runCurrent(run)) co_return;
      m_workbench = std::move(workbench);
      m_record = std::move(record);
      m_loading = false;
      Q_EMIT changed();
      co_return;
    }

    const bool withTask = !m_inputs.routineTaskId.isEmpty();
    // With a task, the right to fill is judged from the task itself further down. A refusal here
    // comes before m_workbench is stored, so a retry loads the workbench again if none was held.
    if (!withTask && !canFillOperations(*workbench)) {
      throw work::EnterpriseWorkException(QString::fromUtf16(kNoRightText), 403);
    }
    const QList<Json> candidates = EnterpriseOperatingRecordState::candidates(*workbench);
    QList<Json> matches;
    if (!m_inputs.facilityPublicId.isEmpty()) {
      for (const Json &candidate : candidates) {
        if (textAt(candidate, "facilityPublicId") == m_inputs.facilityPublicId) matches.append(candidate);
      }
    }
    // A device already held wins, then a sole match in the facility, then a sole candidate. With
    // three candidates of which two match the facility, none is taken and the picker decides.
    std::optional<Json> device = m_object;
    if (!device && matches.size() == 1) device = matches.first();
    if (!device && candidates.size() == 1) device = candidates.first();
    m_workbench = workbench;
    m_object = device;
    // m_loading is still true, so listeners can show the device while resolved() stays false.
    Q_EMIT changed();

    if (!device && candidates.size() >= 2 && !withTask) {
      if (!m_picker) throw std::runtime_error("no device picker");
      QList<EnterpriseOperatingDeviceOption> options;
      options.reserve(candidates.size());
      for (const Json &candidate : candidates) options.append({records::dailyObjectKey(candidate), candidate});
      const std::optional<QString> key = co_await m_picker(workbench->assets(), options);
      if (!self || !runCurrent(run)) co_return;
      // Closing the picker is not an error: the run ends with m_loading and m_error untouched and
      // leaves the rest to the close request.
      if (!key) {
        if (m_close) m_close();
        co_return;
      }
      for (const Json &candidate : candidates) {
        if (records::dailyObjectKey(candidate) == *key) {
          device = candidate;
          break;
        }
      }
      m_object = device;
      Q_EMIT changed();
    }

    // Guards against a device that came from the inputs or an earlier run and is no longer a
    // candidate. Keys are compared, since the rows themselves may differ.
    if (!withTask && device) {
      const QString key = records::dailyObjectKey(*device);
      bool inScope = false;
      for (const Json &candidate : candidates) inScope = inScope || records::dailyObjectKey(candidate) == key;
      if (!inScope) throw work::EnterpriseWorkException(QString::fromUtf16(kOutOfScopeText), 403);
    }

    std::optional<Json> record;
    std::optional<work::EnterpriseRoutineTask> routineTask;
    if (withTask) {
      const Json reply = co_await m_inputs.service->routineTask(m_inputs.routineTaskId);
      if (!self || !runCurrent(run)) co_return;
      const Json *taskMap = json::find(reply, "task");
      const work::EnterpriseRoutineTask task =
          work::EnterpriseRoutineTask::fromJson(taskMap && taskMap->is_object() ? *taskMap : Json::object());
      // A reply without a usable task, or with another task's id, is refused before any of its
      // rights are read.
      if (task.id().isEmpty() || task.id() != m_inputs.routineTaskId) {
        throw work::EnterpriseWorkException(QString::fromUtf16(kTaskUnavailableText), 502);
      }
      // The task's own object replaces whatever device was settled above.
      device = task.object();
      if (task.state() != u"completed") {
        if (!task.canFill() || task.unavailableReason()) {
          throw work::EnterpriseWorkException(QString::fromUtf16(kTaskNotFillableText), 403);
        }
        // Set only for a task still to be filled. A completed task leaves it empty and supplies a
        // record instead.
        routineTask = task;
        // A draft the user began earlier for this task is continued.
        for (const Json &signed_ : workbench->mySignedRecords()) {
          if (textAt(signed_, "status") == u"draft" && textAt(signed_, "routineTaskId") == task.id()) {
            record = signed_;
            break;
          }
        }
      } else {
        const Json *completed = json::find(reply, "record");
        if (!completed || !completed->is_object()) {
          throw work::EnterpriseWorkException(
              QString::fromUtf16(task.recordHidden() ? kRecordHiddenText : kRecordMissingText), 409);
        }
        record = *completed;
      }
    }

    // No wait lies between these assignments, so listeners see device, task and record change
    // together. Without a task, m_record ends up empty.
    m_object = device;
    m_routineTask = routineTask;
    m_record = record;
    m_loading = false;
    Q_EMIT changed();
  } catch (const work::EnterpriseWorkException &error) {
    // The exception's own message is shown to the user, whereas the branch below logs the detail
    // and shows a general text.
    if (self) fail(run, error.message());
  } catch (...) {
    qCInfo(lcOperatingRecord) << "operating record not resolved:" << async::exceptionMessage(std::current_exception());
    if (self) fail(run, QString::fromUtf16(kFailureText));
  }
}

}  // namespace veltro::business
