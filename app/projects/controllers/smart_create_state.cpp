/*
 * Runs the smart-create flow: pick materials, create a job, follow it while it runs, then edit or
 * check its proposals and confirm them. The awaited steps share a pattern: refuse when busy or no
 * longer current, mark busy, publish, await, and test the life guard before touching any member
 * again. schedule and load form the polling loop, each finished load deciding whether another poll
 * follows. Drafts keep reviewed input until its save succeeds, and a proposal with a draft cannot
 * be checked.
 */
#include "projects/controllers/smart_create_state.h"

#include "foundation/activity/activity_registry.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "work/services/enterprise_work_exception.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSmartCreate, "veltro.projects.smart")

namespace veltro::projects {

// Rows are keyed by their id text, while the title function lets jobs and proposals share this
// model.
SmartRowsModel::SmartRowsModel(std::function<QString(const Json &)> title, QObject *parent)
    : kit::KeyedListModel<Json>([](const Json &row) { return textAt(row, "id"); }, parent), m_title(std::move(title)) {}

QVariant SmartRowsModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::DisplayRole || role == TitleRole) return m_title(entry(index.row()));
  return kit::KeyedListModel<Json>::data(index, role);
}

// Without a clock the state still works, but schedule never starts a poll.
SmartCreateState::SmartCreateState(SmartCreateInputs inputs, async::Clock *clock, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_clock(clock) {
  m_jobsModel = new SmartRowsModel(&smartJobTitle, this);
  m_proposalsModel = new SmartRowsModel([](const Json &row) { return textAt(row, "title"); }, this);
  // A reviewed proposal whose save did not go through is asked about before the window closes.
  ActivityRegistry::UnsavedInput unsaved;
  // Drafts stop counting as unsaved once the page is no longer current.
  unsaved.unsaved = [this] { return !m_drafts.isEmpty() && current(); };
  unsaved.discard = [this] {
    m_drafts.clear();
    publish();
  };
  ActivityRegistry::instance().registerUnsaved(this, std::move(unsaved));
}

// The registry callbacks capture this, so they are removed first. Advancing both guards then makes
// coroutines that resume later stop before they use the destroyed members.
SmartCreateState::~SmartCreateState() {
  ActivityRegistry::instance().unregisterUnsaved(this);
  m_poll.next();
  m_life.next();
}

// A missing isCurrent callback counts as not current, which makes the awaited steps refuse to
// start.
bool SmartCreateState::current() const { return m_inputs.isCurrent && m_inputs.isCurrent(); }

QList<Json> SmartCreateState::proposals() const { return m_job ? smartJobProposals(*m_job) : QList<Json>(); }

// Joins job id and proposal id, as in "12:7", so equal proposal ids in two jobs do not share a
// draft. A missing or null id becomes "null".
QString SmartCreateState::draftKey(const Json &proposal) const {
  const auto part = [](const Json *value) { return value == nullptr || value->is_null() ? QStringLiteral("null") : json::textOf(*value); };
  return part(m_job ? json::find(*m_job, "id") : nullptr) + QLatin1Char(':') + part(json::find(proposal, "id"));
}

bool SmartCreateState::hasDraft(const Json &proposal) const { return m_drafts.contains(draftKey(proposal)); }

std::optional<Json> SmartCreateState::draftOf(const Json &proposal) const {
  const auto found = m_drafts.constFind(draftKey(proposal));
  if (found == m_drafts.constEnd()) return std::nullopt;
  return *found;
}

// Only a JSON true allows checking; 1 or "true" does not.
bool SmartCreateState::canCheck(const Json &proposal) const {
  const Json *canConfirm = json::find(proposal, "canConfirm");
  return !m_busy && canConfirm != nullptr && canConfirm->is_boolean() && canConfirm->get<bool>() && !hasDraft(proposal);
}

QString SmartCreateState::proposalSubtitle(const Json &proposal) const {
  if (hasDraft(proposal)) return QStringLiteral("修改尚未保存，请核对编辑后重试");
  QStringList lines;
  if (const Json *confirmed = json::find(proposal, "confirmedResourceId"); confirmed != nullptr) {
    const QString id = json::textOf(*confirmed);
    // The proposal's own name is the fallback when the choice table has no label for the confirmed
    // id.
    QString name = smartProposalName(proposal);
    const ChoiceTable table = m_inputs.choices.value(QStringLiteral("existingProjectId"));
    for (const auto &[key, label] : table) {
      if (key == id) name = label;
    }
    lines.append(QStringLiteral("已确认项目：") + name);
  }
  const QString issues = textAt(proposal, "issueSummary");
  if (!issues.isEmpty()) lines.append(issues);
  return lines.join(QLatin1Char('\n'));
}

// Job rows are reset only when marked changed, but proposal rows are rebuilt each time because
// drafts alter their titles. The signal comes last, so listeners find both models up to date.
void SmartCreateState::publish() {
  if (m_rowsChanged) m_jobsModel->setEntries(m_jobs);
  m_rowsChanged = false;
  // The proposal rows hold their id and shown title only (a draft's title while it has one).
  QList<Json> rows;
  if (m_job) {
    const Json *list = json::find(*m_job, "projects");
    if (list != nullptr && list->is_array()) {
      rows.reserve(qsizetype(list->size()));
      for (const Json &proposal : *list) {
        if (!proposal.is_object()) continue;
        const std::optional<Json> draft = draftOf(proposal);
        rows.append(Json{{"id", proposal.contains("id") ? proposal["id"] : Json()},
                         {"title", json::str(smartProposalName(draft ? *draft : proposal))}});
      }
    }
  }
  m_proposalsModel->setEntries(rows);
  Q_EMIT changed();
}

void SmartCreateState::acceptJob(Json job) {
  // Must run before m_job is replaced, as it compares the old and new ids. A different job starts
  // with nothing checked.
  if (!m_job || smartJobId(*m_job) != smartJobId(job)) m_selected.clear();
  m_job = std::move(job);
  m_rowsChanged = true;
  // Keeps only checked proposals that can still be confirmed. With C, A, B checked and B no longer
  // confirmable, kept is A, C in job order and the result is C, A.
  QStringList kept;
  const Json *list = json::find(*m_job, "projects");
  for (const Json &proposal : listOrEmpty(list)) {
    if (!proposal.is_object()) continue;
    const Json *canConfirm = json::find(proposal, "canConfirm");
    const QString id = textAt(proposal, "id");
    if (m_selected.contains(id) && canConfirm && canConfirm->is_boolean() && canConfirm->get<bool>() && !hasDraft(proposal)) {
      kept.append(id);
    }
  }
  // In the order they were checked.
  QStringList ordered;
  for (const QString &id : m_selected) {
    if (kept.contains(id) && !ordered.contains(id)) ordered.append(id);
  }
  m_selected = ordered;
}

// Drops any waiting poll first, so at most one is pending, then starts a new one only for a
// running job with no editor open.
void SmartCreateState::schedule() {
  m_poll.next();
  m_pollScheduled = false;
  m_pollDue = false;
  if (!m_job || !smartJobRunning(*m_job) || m_editing || m_clock == nullptr) return;
  m_pollScheduled = true;
  async::runDetached(lcSmartCreate, poll(m_poll.guard() & m_life.guard()));
}

// The guard is tested right after the sleep, because a newer schedule, an edit or destruction may
// have ended this poll meanwhile.
QCoro::Task<> SmartCreateState::poll(async::Guard guard) {
  co_await m_clock->sleep(kPollDelay);
  if (!guard) co_return;
  m_pollScheduled = false;
  if (!current() || !m_job) co_return;
  if (m_onTop && !m_onTop()) {
    // Covered: the poll waits for the page to come back on top.
    m_pollDue = true;
    co_return;
  }
  co_await load(smartJobId(*m_job));
}

// Makes up for a poll that came due while the page was covered, loading at once instead of waiting
// another delay.
void SmartCreateState::pageOnTop() {
  if (!m_pollDue || !current() || !m_job || m_editing) return;
  m_pollDue = false;
  async::runDetached(lcSmartCreate, load(smartJobId(*m_job)));
}

// Without an id the job list is read; with one, that job is read and merged through acceptJob. On
// failure the previous data stays, and a job still running is polled again.
QCoro::Task<> SmartCreateState::load(std::optional<QString> id) {
  if (!current() || m_busy) co_return;
  const async::Guard life = m_life.guard();
  m_busy = true;
  m_error.reset();
  publish();
  try {
    if (!id) {
      QList<Json> jobs = co_await m_inputs.loadJobs();
      if (life && current()) {
        m_jobs = std::move(jobs);
        m_rowsChanged = true;
      }
    } else {
      Json job = co_await m_inputs.readJob(*id);
      if (life && current()) acceptJob(std::move(job));
    }
  } catch (const std::exception &) {
    if (life && current()) m_error = QStringLiteral("处理进度暂时无法读取，请重试。");
  }
  if (!life || !current()) co_return;
  // Cleared before schedule, since the load that a poll leads to returns at once while m_busy is
  // set.
  m_busy = false;
  schedule();
  publish();
}

QCoro::Task<> SmartCreateState::choose(bool upload) {
  if (m_busy || !current()) co_return;
  const async::Guard life = m_life.guard();
  try {
    if (upload && m_inputs.upload) {
      co_await m_inputs.upload();
      if (!life || !current()) co_return;
    }
    if (!m_inputs.pickMaterials) co_return;
    const std::optional<QList<archive::ArchiveMaterial>> picked = co_await m_inputs.pickMaterials();
    if (!life || !current() || !picked || picked->isEmpty()) co_return;
    QList<qint64> ids;
    for (const archive::ArchiveMaterial &material : *picked) {
      // Drops ids that are not positive and repeats, keeping the picking order: 5, 0, 5, 8 gives
      // 5, 8.
      if (material.fileId > 0 && !ids.contains(material.fileId)) ids.append(material.fileId);
    }
    if (ids.isEmpty()) co_return;
    m_pendingFileIds = ids;
    // Each new choice gets its own request id. It stays with the file ids after a failed create,
    // so a retry sends the same pair.
    m_requestId = uuid::uuidV4();
  } catch (const std::exception &) {
    if (life && current()) {
      m_error = QStringLiteral("资料尚未选入，请重试。");
      publish();
    }
    co_return;
  }
  co_await create();
}

QCoro::Task<> SmartCreateState::create() {
  if (!current() || m_busy || !m_requestId) co_return;
  const async::Guard life = m_life.guard();
  m_busy = true;
  m_error.reset();
  publish();
  try {
    Json job = co_await m_inputs.createJob(m_pendingFileIds, *m_requestId);
    if (life && current()) {
      m_job = std::move(job);
      m_rowsChanged = true;
      m_selected.clear();
      // Clearing the request id makes a further create call return at once until materials are
      // chosen again.
      m_requestId.reset();
      m_pendingFileIds.clear();
    }
  } catch (const std::exception &) {
    if (life && current()) m_error = QStringLiteral("任务尚未创建成功，所选资料保留，可重试。");
  }
  if (!life || !current()) co_return;
  m_busy = false;
  schedule();
  publish();
}

// Polling stops while the editor is open, so that no poll replaces the job under the user. An
// existing draft is opened in place of the stored proposal.
QCoro::Task<> SmartCreateState::edit(Json proposal) {
  if (m_busy || !current() || !m_job || !m_review) co_return;
  const async::Guard life = m_life.guard();
  m_editing = true;
  m_poll.next();
  m_pollScheduled = false;
  m_pollDue = false;
  publish();
  const std::optional<Json> draft = draftOf(proposal);
  const std::optional<Json> result = co_await m_review(draft ? *draft : proposal);
  if (!life) co_return;
  m_editing = false;
  // Cancelling stores no draft and lets polling go on.
  if (!current() || !result) {
    schedule();
    publish();
    co_return;
  }
  const QString key = draftKey(proposal);
  // Stored before the save is sent, so a failure cannot lose the input. Only a successful save
  // removes it.
  m_drafts.insert(key, *result);
  m_selected.removeAll(textAt(proposal, "id"));
  m_busy = true;
  m_error.reset();
  publish();
  try {
    Json job = co_await m_inputs.saveProject(smartJobId(*m_job), smartJobRevision(*m_job), *result);
    if (life && current()) {
      acceptJob(std::move(job));
      m_drafts.remove(key);
    }
  } catch (const work::EnterpriseWorkException &error) {
    if (life && current()) m_error = error.message() + QStringLiteral("。本次输入已保留，请更新任务后重新核对。");
  } catch (const std::exception &) {
    if (life && current()) m_error = QStringLiteral("项目修改未保存，已保留本次输入，可重新打开后重试。");
  }
  if (!life || !current()) co_return;
  m_busy = false;
  schedule();
  publish();
}

QCoro::Task<> SmartCreateState::confirm() {
  if (m_busy || m_selected.isEmpty() || !current() || !m_job) co_return;
  const async::Guard life = m_life.guard();
  m_busy = true;
  m_error.reset();
  publish();
  try {
    // Sends the revision of the job held here together with the checked ids. A failure leaves the
    // selection in place for another try.
    Json job = co_await m_inputs.confirmProjects(smartJobId(*m_job), smartJobRevision(*m_job), m_selected);
    if (life && current()) {
      acceptJob(std::move(job));
      m_selected.clear();
    }
  } catch (const work::EnterpriseWorkException &error) {
    if (life && current()) m_error = error.message();
  } catch (const std::exception &) {
    if (life && current()) m_error = QStringLiteral("所选项目未能确认，请核对缺项或更新后的内容再试。");
  }
  if (!life || !current()) co_return;
  m_busy = false;
  publish();
}

// Changes are taken only while the job is Ready. Unknown ids and proposals that canCheck refuses
// are ignored without a publish.
void SmartCreateState::setChecked(const QString &proposalId, bool checked) {
  if (!m_job || smartJobStatus(*m_job) != SmartJobStatus::Ready) return;
  for (const Json &proposal : proposals()) {
    if (textAt(proposal, "id") != proposalId || !canCheck(proposal)) continue;
    if (checked && !m_selected.contains(proposalId)) m_selected.append(proposalId);
    if (!checked) m_selected.removeAll(proposalId);
    publish();
    return;
  }
}

// Refused while busy. The waiting poll is ended before the job is dropped, and drafts remain, so
// they show again when their job is reopened.
void SmartCreateState::backToList() {
  if (m_busy) return;
  m_poll.next();
  m_pollScheduled = false;
  m_pollDue = false;
  m_job.reset();
  m_selected.clear();
  m_rowsChanged = true;
  publish();
  async::runDetached(lcSmartCreate, load());
}

}  // namespace veltro::projects
