/*
 * Feeds the business page: it loads the workbench document through the work service, derives the
 * rows, years and file ids the page shows, and looks up the names of linked files. A load runs
 * _load(), runLoads(), loadOnce() and applyWorkbench() in that order, after which a detached
 * lookup starts one resolveName() per file id. Coroutines can outlive the state or the workspace,
 * so after a wait they test a guard from m_life first and then m_generation before they write. The
 * row and file id caches remember the document they came from and are rebuilt when another one is
 * held.
 */
#include "business/controllers/enterprise_business_page_state.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "business/models/enterprise_business_page_rows.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "api/api_exception.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

#include <QLoggingCategory>
#include <algorithm>
#include <stdexcept>

namespace veltro::business {

namespace {

Q_LOGGING_CATEGORY(lcBusinessPage, "veltro.business.page")

QString text(const Json &row, std::string_view key) { return work::textForm(row, key); }

// Either mark is enough: a focus of {"objectType": "asset", "objectId": "*"} covers the entity as
// a whole, just as objectType "enterprise" does, and _matchesResponsibility() then accepts every
// row.
bool isEntityWide(const Json &responsibility) {
  return text(responsibility, "objectType") == QLatin1String("enterprise") || text(responsibility, "objectId") == QLatin1String("*");
}

// Years are compared as text, which equals numeric order while they have the same number of
// digits: "2023", "2024", "2023" becomes "2024", "2023".
void sortYearsDescending(QStringList &years) {
  years.removeDuplicates();
  std::sort(years.begin(), years.end(), std::greater<>());
}

// The rows under `key` as the document holds them (already checked when the document was applied),
// read in place: the hot paths read thousands of rows per call.
const Json &rowsIn(const work::EnterpriseWorkbench &workbench, const char *key) {
  // The shared empty array gives the function something to refer to when the key is missing or
  // holds no array, so callers can loop without a check.
  static const Json kEmpty = Json::array();
  const Json *rows = json::find(workbench.data(), key);
  return rows != nullptr && rows->is_array() ? *rows : kEmpty;
}

// Type and code only: the message of a file failure may name the file.
QString failureSummary(const std::exception &error) {
  if (const auto *api = dynamic_cast<const api::ApiException *>(&error)) {
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(api->typeName())).arg(api->errorCode());
  }
  return QStringLiteral("std::exception");
}

}  // namespace

EnterpriseBusinessPageState::EnterpriseBusinessPageState(EnterpriseBusinessPageInputs inputs,
                                                         EnterpriseBusinessRequest request, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_request(std::move(request)) {
  if (m_inputs.service != nullptr) m_workbench = m_inputs.service->cachedWorkbench();
  // The focus has to be set before initialDomain(), which reads it. The constructor starts no
  // load; until _load() runs, the page has whatever document the service had cached, or none.
  m_responsibility = m_request.responsibility;
  m_domain = initialDomain();
  m_visited << m_domain;
}

EnterpriseBusinessPageState::~EnterpriseBusinessPageState() { ++m_generation; }

QString EnterpriseBusinessPageState::initialDomain() const {
  if (m_responsibility) {
    // The business named by the focus wins over the domain of the request, which serves when there
    // is no focus or it names no business.
    if (const std::optional<QString> business = work::textForm(work::presentValue(*m_responsibility, "business"))) {
      return *business;
    }
  }
  return m_request.domain;
}

// Without an isCurrent callback the workspace counts as current.
bool EnterpriseBusinessPageState::_current() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }

// Gate for late results. m_generation moves on with each load pass, a change of service and the
// loss of the identity, so a reply asked for under generation 4 is dropped once the counter stands
// at 5.
bool EnterpriseBusinessPageState::stillValid(quint64 generation) const {
  return _current() && generation == m_generation;
}

bool EnterpriseBusinessPageState::isManager() const {
  return m_workbench && json::toBool(json::find(m_workbench->actor(), "isManager")).value_or(false);
}

bool EnterpriseBusinessPageState::_canFill() const {
  return !m_request.readOnly && m_workbench &&
         records::enterpriseCanBusinessAction(*m_workbench, m_domain, QStringLiteral("fill"));
}

// With `entity` set, the row is the object itself and its own id and type are compared, a missing
// type falling back to "project"; otherwise the row's objectId and objectType are. For a focus on
// project "p1", an entry with objectId "p1" and objectType "project" matches, and so does the
// project row with id "p1" and no type.
bool EnterpriseBusinessPageState::_matchesResponsibility(const Json &row, bool entity) const {
  if (!m_responsibility) return true;
  const Json &focus = *m_responsibility;
  if (isEntityWide(focus)) return true;
  if (!entity) {
    return text(row, "objectId") == text(focus, "objectId") && text(row, "objectType") == text(focus, "objectType");
  }
  return text(row, "id") == text(focus, "objectId") &&
         work::textForm(row, "type", QStringLiteral("project")) == text(focus, "objectType");
}

// Without a reference every row passes. With one, the kind must agree as well as the id, so a
// referenced asset "7" does not let project "7" through.
bool EnterpriseBusinessPageState::_referenced(const QString &kind, const Json &row) const {
  if (!m_request.referenceId) return true;
  return m_request.referenceKind == kind && text(row, "id") == *m_request.referenceId;
}

// True without a reference even before a document is there. With one, the row must exist in the
// list of its kind, and a kind other than the three below is never available.
bool EnterpriseBusinessPageState::_referenceAvailable() const {
  if (!m_request.referenceId) return true;
  if (!m_workbench) return false;
  const QString kind = m_request.referenceKind.value_or(QString());
  QList<Json> rows;
  if (kind == QLatin1String("project")) {
    rows = m_workbench->projects();
  } else if (kind == QLatin1String("asset")) {
    rows = m_workbench->assets();
  } else if (kind == QLatin1String("business_entry")) {
    rows = m_workbench->businessEntries();
  } else {
    return false;
  }
  return std::any_of(rows.begin(), rows.end(), [&](const Json &row) { return _referenced(kind, row); });
}

// The order of businessDomainKeys() is kept, and it matters: applyWorkbench() falls back to the
// first domain of this list.
QStringList EnterpriseBusinessPageState::allowedDomains() const {
  QStringList domains;
  if (!m_workbench) return domains;
  for (const QString &key : businessDomainKeys()) {
    if (records::enterpriseCanViewBusiness(*m_workbench, key)) domains << key;
  }
  return domains;
}

QStringList EnterpriseBusinessPageState::visibleDomains() const {
  QStringList domains = allowedDomains();
  // "layout" is left out of this list only. allowedDomains() still holds it for a manager who may
  // view it, so applyWorkbench() does not move the page away from it.
  if (isManager()) domains.removeAll(QStringLiteral("layout"));
  return domains;
}

// --- Loading.

QCoro::Task<> EnterpriseBusinessPageState::_load() {
  if (!_current()) co_return;
  if (m_loading && m_running) {
    // An editor's save or an outside refresh during a load would otherwise be lost.
    m_reloadPending = true;
    // The copy is awaited because setService() may reset m_running during the wait. The pending
    // flag makes the running loop do one more pass, so this caller returns after a load that began
    // later than its request, unless that run was abandoned.
    const async::SharedTask<void> running = *m_running;
    const async::Guard guard = m_life.guard();
    co_await running.result();
    co_return;
  }
  // Numbers this chain of passes. setService() moves the number on, which makes an older
  // runLoads() stop instead of looping on beside the new one.
  const quint64 run = ++m_loadRun;
  m_running.emplace(runLoads(run));
  const async::SharedTask<void> running = *m_running;
  co_await running.result();
}

QCoro::Task<> EnterpriseBusinessPageState::runLoads(quint64 run) {
  const async::Guard guard = m_life.guard();
  do {
    // Cleared before the pass, not after it, so a request that arrives during the pass is still
    // seen by the loop condition. Several requests during one pass lead to a single further pass.
    m_reloadPending = false;
    co_await loadOnce(run);
    // A superseded run leaves at once and does not touch m_reloadPending, which by now belongs to
    // the newer run.
    if (!guard || run != m_loadRun) co_return;
  } while (m_reloadPending && _current());
  m_reloadPending = false;
}

QCoro::Task<> EnterpriseBusinessPageState::loadOnce(quint64 run) {
  const async::Guard guard = m_life.guard();
  if (!_current() || m_inputs.service == nullptr) co_return;
  // Each pass takes its own generation, which also turns away name lookups begun under the
  // previous one.
  const quint64 generation = ++m_generation;
  m_loading = true;
  m_error.reset();
  Q_EMIT changed();
  if (m_workbench) startNames();
  work::EnterpriseWorkService *service = m_inputs.service;
  // With nothing to show yet, the stored copy is applied first so the page has content while the
  // service answers. A failure here is swallowed, since the real load follows and reports its own
  // errors.
  if (!m_workbench) {
    try {
      std::optional<work::EnterpriseWorkbench> cached = co_await service->restoreCachedWorkbench();
      if (!guard) co_return;
      if (cached && stillValid(generation)) {
        applyWorkbench(std::move(*cached));
        Q_EMIT changed();
      }
    } catch (const std::exception &) {
      if (!guard) co_return;
    }
  }
  try {
    work::EnterpriseWorkbench loaded = co_await service->loadWorkbench();
    if (!guard) co_return;
    if (stillValid(generation)) {
      // A malformed row fails here, at the page's boundary, and the earlier document stays.
      work::EnterpriseWorkbench previous = m_workbench.value_or(work::EnterpriseWorkbench::fromJson(Json::object()));
      const bool hadWorkbench = m_workbench.has_value();
      try {
        applyWorkbench(std::move(loaded));
        ++m_namesRevision;
        startNames();
      } catch (const std::exception &) {
        // applyWorkbench() checks the rows before it replaces m_workbench but goes on reading
        // project rows afterwards, so the document held before is put back here instead of relying
        // on the failure having come early.
        if (hadWorkbench) {
          m_workbench = previous;
        } else {
          m_workbench.reset();
        }
        m_error = QString::fromUtf16(kLoadFailedText);
      }
    }
  } catch (const work::EnterpriseWorkException &error) {
    if (!guard) co_return;
    if (generation == m_generation) {
      m_error = error.message();
      // On 401 or 403 the account may no longer see this data, so the document goes too. Other
      // errors leave it in place next to the error text.
      if (error.errorCode() == 401 || error.errorCode() == 403) m_workbench.reset();
    }
  } catch (const std::exception &) {
    if (!guard) co_return;
    if (generation == m_generation) m_error = QString::fromUtf16(kLoadFailedText);
  }
  if (!guard) co_return;
  // Only the pass that is still the newest may end the loading state. After setService() the flag
  // belongs to the new run, and clearing it here would let a further _load() start a second run
  // instead of joining.
  if (generation == m_generation && run == m_loadRun) m_loading = false;
  Q_EMIT changed();
  Q_EMIT namesChanged(m_namesRevision);
}

void EnterpriseBusinessPageState::applyWorkbench(work::EnterpriseWorkbench workbench) {
  // Read every list the sections read once, so a malformed row fails before anything changes.
  (void)workbench.businessEntryRows();  // also checks every entry's "fields"
  // The results are not needed; the calls are made so that a malformed row throws while
  // m_workbench and the filters are still untouched.
  for (const char *key : {"projects", "assets", "recentRecords", "recordingRecords", "maintenanceReminders"}) {
    workbench.checkRows(key);
  }
  (void)workbench.cases();
  (void)records::enterpriseCanViewBusiness(workbench, QStringLiteral("permits"));
  m_workbench = std::move(workbench);
  // The caches hold their document: let the one just replaced go now.
  m_unassigned = {};
  m_domainIds = {};
  // Must come after the new document is in place, because allowedDomains() reads the rights from
  // m_workbench.
  const QStringList allowed = allowedDomains();
  m_visited.erase(std::remove_if(m_visited.begin(), m_visited.end(), [&](const QString &key) { return !allowed.contains(key); }),
                  m_visited.end());
  // The account may have lost the open domain. The focus, query and year were chosen for that
  // domain, so they go with it; with no domain allowed at all, m_domain is empty.
  if (!allowed.contains(m_domain)) {
    m_domain = allowed.isEmpty() ? QString() : allowed.first();
    m_responsibility.reset();
    m_query.clear();
    m_year.reset();
  }
  if (!m_domain.isEmpty() && !m_visited.contains(m_domain)) m_visited << m_domain;
  // A set opened for a project follows the project's files in the new document and becomes empty
  // if the project is gone. A set without a project keeps the ids it was pushed with.
  for (MaterialSet &set : m_materialSets) {
    if (!set.projectId) continue;
    const std::optional<Json> project = projectById(*set.projectId);
    set.ids = project ? projectFileIds(*project) : QList<qint64>{};
  }
  // Forgetting the failures lets the next lookup ask for those files again, while names already
  // found stay. Lookups still running lose their entry here, which is why resolveName() compares
  // tokens before it erases one.
  m_materialLoads.clear();
  m_materialFailures.clear();
}

// A malformed row throws to the caller from here, before changed() is emitted; only loadOnce()
// turns such a failure into the page's error text.
void EnterpriseBusinessPageState::adoptWorkbench(work::EnterpriseWorkbench workbench) {
  applyWorkbench(std::move(workbench));
  Q_EMIT changed();
}

// The lookup yields to the event loop before it reads anything, so it works with the domain and
// document in force at that later moment, and the caller may go on changing state after this call.
void EnterpriseBusinessPageState::startNames() { async::runDetached(_loadMaterialNames()); }

// For a change of service or identity, where file ids and open sets belong to the workspace left
// behind. Nothing is emitted here; the callers send changed() once their own state is settled.
void EnterpriseBusinessPageState::clearNameState() {
  m_materials.clear();
  m_materialLoads.clear();
  m_materialFailures.clear();
  m_materialSets.clear();
  m_expandedWasteYears.clear();
  ++m_namesRevision;
}

void EnterpriseBusinessPageState::bumpNames() {
  ++m_namesRevision;
  Q_EMIT namesChanged(m_namesRevision);
  Q_EMIT changed();
}

// --- Filters and parameters.

void EnterpriseBusinessPageState::_selectDomain(const QString &key) {
  m_domain = key;
  // Query and year are dropped together with the focus, but the waste category and the monitoring
  // date basis survive a change of domain.
  m_responsibility.reset();
  if (!m_visited.contains(key)) m_visited << key;
  m_query.clear();
  m_year.reset();
  Q_EMIT changed();
  startNames();
}

void EnterpriseBusinessPageState::clearResponsibility() {
  m_responsibility.reset();
  Q_EMIT changed();
}

void EnterpriseBusinessPageState::setQuery(const QString &value) {
  // Trimmed before the comparison, so typing a space after "abc" neither changes the query nor
  // redraws the page.
  const QString trimmed = value.trimmed();
  if (trimmed == m_query) return;
  m_query = trimmed;
  Q_EMIT changed();
}

void EnterpriseBusinessPageState::setYear(const std::optional<QString> &year) {
  if (year == m_year) return;
  m_year = year;
  Q_EMIT changed();
}

void EnterpriseBusinessPageState::setWasteCategory(const QString &category) {
  m_wasteCategory = category;
  Q_EMIT changed();
}

void EnterpriseBusinessPageState::chooseFilter(const QString &value) {
  // Must be tested before the general "year:" prefix, which would otherwise store "all" as a year
  // that no entry has. "year:2023" leaves "2023" after its five characters are cut.
  if (value == QLatin1String("year:all")) {
    m_year.reset();
  } else if (value.startsWith(QLatin1String("year:"))) {
    m_year = value.mid(5);
  } else if (value.startsWith(QLatin1String("waste:"))) {
    m_wasteCategory = value.mid(6);
  } else if (value.startsWith(QLatin1String("date:"))) {
    m_monitoringDateBasis = value.mid(5);
    // The years on offer depend on which date they are read from, so a year chosen under the old
    // basis is dropped.
    m_year.reset();
  } else {
    return;
  }
  Q_EMIT changed();
}

void EnterpriseBusinessPageState::toggleWasteYear(const QString &category, const QString &year) {
  const std::pair<QString, QString> key{category, year};
  // remove() tells whether the key was there, so one call both collapses an open year and detects
  // a closed one.
  if (!m_expandedWasteYears.remove(key)) m_expandedWasteYears.insert(key);
  Q_EMIT changed();
}

bool EnterpriseBusinessPageState::isWasteYearExpanded(const QString &category, const QString &year) const {
  return m_expandedWasteYears.contains({category, year});
}

void EnterpriseBusinessPageState::setRequest(EnterpriseBusinessRequest request) {
  // A responsibility given again counts as another one, even when it is an equal copy.
  const bool refocus = request.domain != m_request.domain || request.responsibility || m_request.responsibility;
  m_request = std::move(request);
  // The row cache is keyed by document, domain and focus, not by the request's reference, although
  // the reference filters the rows. Without this reset, a new reference in the same domain would
  // show the old rows.
  m_rows = {};
  m_domainIds = {};
  if (refocus) {
    m_responsibility = m_request.responsibility;
    m_domain = initialDomain();
    if (!m_visited.contains(m_domain)) m_visited << m_domain;
    m_query.clear();
    m_year.reset();
    Q_EMIT scrollToTopRequested();
  }
  Q_EMIT changed();
}

void EnterpriseBusinessPageState::setService(work::EnterpriseWorkService *service, const QString &contextId) {
  if (service == m_inputs.service && contextId == m_inputs.contextId) return;
  m_inputs.service = service;
  m_inputs.contextId = contextId;
  // Replies meant for the previous service find another generation from here on and are dropped.
  ++m_generation;
  m_workbench = service != nullptr ? service->cachedWorkbench() : std::nullopt;
  clearNameState();
  // Both the flag and the task are cleared so that the _load() below starts a run of its own;
  // otherwise it would join the old one, which talks to the previous service.
  m_loading = false;
  m_running.reset();
  ++m_loadRun;
  Q_EMIT changed();
  async::runDetached(_load());
}

void EnterpriseBusinessPageState::identityChanged() {
  // Once the workspace is no longer current, the document and names must not stay visible, and the
  // new generation keeps late replies from bringing them back. While it is still current, the call
  // is just a redraw.
  if (!_current()) {
    if (m_inputs.service != nullptr) m_inputs.service->invalidateWorkbench();
    ++m_generation;
    m_workbench.reset();
    clearNameState();
    m_loading = false;
  }
  Q_EMIT changed();
}

// --- Names.

QList<qint64> EnterpriseBusinessPageState::_materialSetFileIds() const {
  return m_materialSets.isEmpty() ? QList<qint64>{} : m_materialSets.last().ids;
}

// Searches from the newest set down and skips sets without a project: with "p1" opened first and a
// plain file set on top, the answer is still "p1".
std::optional<QString> EnterpriseBusinessPageState::_openedProjectId() const {
  for (auto it = m_materialSets.crbegin(); it != m_materialSets.crend(); ++it) {
    if (it->projectId) return it->projectId;
  }
  return std::nullopt;
}

void EnterpriseBusinessPageState::pushMaterialSet(const QList<qint64> &ids, const std::optional<QString> &projectId) {
  m_materialSets.append({ids, projectId});
  // The ids are passed along instead of being read from the stack later, so the lookup covers them
  // even if the set is popped before it starts.
  async::runDetached(_loadMaterialNames(ids));
}

void EnterpriseBusinessPageState::popMaterialSet() {
  if (!m_materialSets.isEmpty()) m_materialSets.removeLast();
  Q_EMIT changed();
}

bool EnterpriseBusinessPageState::cachedFor(const std::optional<work::EnterpriseWorkbench> &document) const {
  return document && m_workbench && document->sameObject(*m_workbench);
}

QList<qint64> EnterpriseBusinessPageState::_wasteUnassignedFileIds() const {
  QList<qint64> result;
  if (!m_workbench) return result;
  if (cachedFor(m_unassigned.document)) return m_unassigned.ids;
  // Collects files that waste records and cases carry but no waste entry links. If entries link
  // 11, a record attaches 11 and 12, and a case attaches 12 and 13, the result is 12, 13 in the
  // order first met.
  QSet<qint64> claimed;
  for (const Json &entry : rowsIn(*m_workbench, "businessEntries")) {
    if (!entry.is_object() || text(entry, "domain") != QLatin1String("waste")) continue;
    for (qint64 id : entryFileIds(entry)) claimed.insert(id);
  }
  QSet<qint64> seen;
  std::vector<const Json *> candidates;
  for (const Json &record : rowsIn(*m_workbench, "recentRecords")) {
    if (record.is_object() && work::enterpriseRecordListed(record)) candidates.push_back(&record);
  }
  // `candidates` points into these items, so the list has to stay alive and unchanged until the
  // loop below is done.
  const QList<work::EnterpriseCase> cases = m_workbench->cases();
  for (const work::EnterpriseCase &item : cases) candidates.push_back(&item.data());
  for (const Json *candidate : candidates) {
    const Json &row = *candidate;
    if (text(row, "domain") != QLatin1String("waste")) continue;
    const Json *attachments = json::find(row, "attachments");
    if (attachments == nullptr || !attachments->is_array()) continue;
    for (const Json &attachment : *attachments) {
      if (!attachment.is_object()) continue;
      const std::optional<qint64> id = businessFileId(json::find(attachment, "fileId"));
      if (id && !claimed.contains(*id) && !seen.contains(*id)) {
        seen.insert(*id);
        result.append(*id);
      }
    }
  }
  m_unassigned = {m_workbench, QString(), result};
  return result;
}

// The ids whose names the page needs now, without duplicates and with the open set first.
// _namesLoading() and failedLinkedIds() use the same list, so a lookup for a file that is not
// linked here does not show as loading or failed.
QList<qint64> EnterpriseBusinessPageState::_linkedFileIds() const {
  QList<qint64> ids = _materialSetFileIds();
  QSet<qint64> seen(ids.begin(), ids.end());
  const auto add = [&ids, &seen](const QList<qint64> &more) {
    for (qint64 id : more) {
      if (!seen.contains(id)) {
        seen.insert(id);
        ids.append(id);
      }
    }
  };
  if (m_domain == QLatin1String("waste")) add(_wasteUnassignedFileIds());
  if (!m_workbench) return ids;
  const QString referenceKind = m_request.referenceKind.value_or(QString());
  if (m_domain == QLatin1String("permits") || referenceKind == QLatin1String("project")) {
    for (const Json &project : m_workbench->projects()) {
      if (!_referenced(QStringLiteral("project"), project)) continue;
      // A page opened for one project needs the names of all its files; the permits list needs
      // just the certificate of each project.
      if (referenceMode()) {
        add(projectFileIds(project));
      } else {
        if (const std::optional<qint64> certificate = businessFileId(json::find(project, "certificateFileId"))) add({*certificate});
      }
    }
  }
  if (referenceKind == QLatin1String("business_entry")) {
    for (const Json &entry : m_workbench->businessEntries()) {
      if (_referenced(QStringLiteral("business_entry"), entry)) add(entryFileIds(entry));
    }
  }
  if (referenceMode()) return ids;
  if (m_domain == QLatin1String("operations") || m_domain == QLatin1String("disclosure")) {
    // This cache depends on the domain as well as the document, so going from "operations" to
    // "disclosure" rebuilds it.
    if (!cachedFor(m_domainIds.document) || m_domainIds.domain != m_domain) {
      QList<qint64> domainIds;
      for (const Json &entry : rowsIn(*m_workbench, "businessEntries")) {
        if (entry.is_object() && text(entry, "domain") == m_domain && text(entry, "kind") != QLatin1String("special_work")) {
          domainIds << entryFileIds(entry);
        }
      }
      m_domainIds = {m_workbench, m_domain, domainIds};
    }
    add(m_domainIds.ids);
  }
  return ids;
}

QCoro::Task<> EnterpriseBusinessPageState::_loadMaterialNames(std::optional<QList<qint64>> fileIds, bool retry) {
  const async::Guard guard = m_life.guard();
  co_await async::yieldToEventLoop();
  if (!guard || !_current()) co_return;
  QList<qint64> ids;
  try {
    ids = fileIds ? *fileIds : _linkedFileIds();
  } catch (const std::exception &) {
    co_return;
  }
  // Taken after the yield, so the lookups count under the generation in force when they start, not
  // the one at the time startNames() was called.
  const quint64 generation = m_generation;
  for (qint64 id : ids) {
    if (m_materialLoads.contains(id)) continue;
    // A retry asks again for a failed id even when a cached name stands in for it.
    if (m_materials.contains(id) && !(retry && m_materialFailures.contains(id))) continue;
    // A failed id is left alone unless a retry is asked for, so ordinary redraws and domain
    // changes do not repeat the same failing request.
    if (m_materialFailures.contains(id) && !retry) continue;
    // The entry with its token is stored before the task starts. An id that is looked up again
    // gets a new token, which lets the older lookup see that the entry is no longer its own.
    const quint64 token = ++m_nameToken;
    NameLoad load;
    load.token = token;
    m_materialLoads.insert(id, load);
    m_materialLoads[id].task.emplace(resolveName(id, generation, token));
  }
  if (stillValid(generation)) bumpNames();
  for (qint64 id : ids) {
    if (!guard) co_return;
    // Looked up afresh in every round, because entries are erased while earlier tasks are awaited
    // and an iterator kept across the wait could dangle. A missing entry means that lookup has
    // ended or was dropped.
    const auto it = m_materialLoads.constFind(id);
    if (it == m_materialLoads.constEnd() || !it->task) continue;
    const async::SharedTask<void> task = *it->task;
    co_await task.result();
  }
}

QCoro::Task<> EnterpriseBusinessPageState::resolveName(qint64 id, quint64 generation, quint64 token) {
  const async::Guard guard = m_life.guard();
  // Let the caller record this resolution before it can end.
  co_await async::yieldToEventLoop();
  if (!guard) co_return;
  try {
    // The snapshot, if there is one, gives a name to show while the metadata is read. When the
    // metadata then fails, the id has both a name and a failure, the case the retry test in
    // _loadMaterialNames() allows for.
    if (m_inputs.onMaterialSnapshot) {
      std::optional<archive::ArchiveMaterial> cached = co_await m_inputs.onMaterialSnapshot(id);
      if (!guard) co_return;
      if (cached && stillValid(generation)) {
        m_materials.insert(id, *cached);
        bumpNames();
      }
    }
    if (!m_inputs.onMaterialMetadata) throw std::runtime_error("no metadata reader");
    archive::ArchiveMaterial material = co_await m_inputs.onMaterialMetadata(id);
    if (!guard) co_return;
    // An answer about another file is handled as a failure, so its name is not stored under this
    // id.
    if (material.fileId != id) throw std::runtime_error("File metadata identity mismatch");
    if (stillValid(generation)) {
      m_materials.insert(id, material);
      m_materialFailures.remove(id);
    }
  } catch (const std::exception &error) {
    if (!guard) co_return;
    qCDebug(lcBusinessPage).noquote() << "Business material metadata failed: " + failureSummary(error);
    if (stillValid(generation)) m_materialFailures.insert(id);
  }
  if (!guard) co_return;
  const auto it = m_materialLoads.find(id);
  // Done even when the generation has moved on, or the id would count as loading for good. The
  // token keeps a late lookup from erasing the entry of a newer one for the same file.
  if (it != m_materialLoads.end() && it->token == token) m_materialLoads.erase(it);
  if (stillValid(generation)) bumpNames();
}

bool EnterpriseBusinessPageState::_namesLoading() const {
  const QList<qint64> linked = _linkedFileIds();
  return std::any_of(linked.begin(), linked.end(), [this](qint64 id) { return m_materialLoads.contains(id); });
}

bool EnterpriseBusinessPageState::_namesFailed() const { return !failedLinkedIds().isEmpty(); }

QList<qint64> EnterpriseBusinessPageState::failedLinkedIds() const {
  QList<qint64> failed;
  for (qint64 id : _linkedFileIds()) {
    if (m_materialFailures.contains(id)) failed << id;
  }
  return failed;
}

// Until a name is known, a numbered label stands in, such as "附件 42" for id 42. A blank original
// name gives way to the display name.
QString EnterpriseBusinessPageState::_materialTitle(qint64 id) const {
  const auto it = m_materials.constFind(id);
  if (it == m_materials.constEnd()) return QStringLiteral("附件 %1").arg(id);
  return it->originalName.trimmed().isEmpty() ? it->displayName : it->originalName;
}

archive::ArchiveMaterial EnterpriseBusinessPageState::materialFor(qint64 id) const {
  const auto it = m_materials.constFind(id);
  if (it != m_materials.constEnd()) return *it;
  return archive::ArchiveMaterial::fromJson(Json{{"fileId", id}, {"name", QStringLiteral("附件 %1").arg(id).toStdString()}});
}

QCoro::Task<QList<archive::ArchiveMaterial>> EnterpriseBusinessPageState::_projectMaterials(QList<qint64> ids) {
  const async::Guard guard = m_life.guard();
  // Cached names are removed first so that each file is asked for again. The result follows the
  // order of `ids` and leaves out files for which neither a snapshot nor metadata arrived.
  for (qint64 id : ids) m_materials.remove(id);
  co_await _loadMaterialNames(ids, true);
  QList<archive::ArchiveMaterial> found;
  if (!guard) co_return found;
  for (qint64 id : ids) {
    const auto it = m_materials.constFind(id);
    if (it != m_materials.constEnd()) found.append(*it);
  }
  co_return found;
}

// --- Rows.

const EnterpriseBusinessPageState::DomainRows &EnterpriseBusinessPageState::domainRows() const {
  // The returned reference points at the cache itself, so it holds only until a changed document,
  // domain or focus, or a new request, replaces the content.
  if (cachedFor(m_rows.document) && m_rows.domain == m_domain && m_rows.focus == m_responsibility) return m_rows;
  DomainRows fresh;
  fresh.document = m_workbench;
  fresh.domain = m_domain;
  fresh.focus = m_responsibility;
  fresh.rows = computeDomainEntries();
  // searchTexts and wasteClasses run parallel to rows: index i means the same entry in all three,
  // and shownEntryRows() relies on that.
  for (const Json &entry : fresh.rows) {
    fresh.searchTexts << text(entry, "title") + QLatin1Char(' ') + text(entry, "objectId");
    fresh.wasteClasses << text(work::enterpriseMap(json::find(entry, "fields")), "wasteClass");
  }
  m_rows = std::move(fresh);
  return m_rows;
}

QList<Json> EnterpriseBusinessPageState::domainEntries() const { return domainRows().rows; }

QList<Json> EnterpriseBusinessPageState::computeDomainEntries() const {
  QList<Json> rows;
  if (!m_workbench) return rows;
  for (const Json *row : m_workbench->businessEntryRows()) {
    const Json &entry = *row;
    if (text(entry, "domain") != m_domain || !_matchesResponsibility(entry)) continue;
    const QString kind = text(entry, "kind");
    // These kinds stay out of the ordinary list; "source_summary" entries are served by
    // _sourceEntries() instead.
    if (kind == QLatin1String("special_work") || kind == QLatin1String("source_summary") ||
        kind == QLatin1String("operation_summary420")) {
      continue;
    }
    if (!_referenced(QStringLiteral("business_entry"), entry)) continue;
    rows.append(work::EnterpriseWorkbench::businessEntry(entry));
  }
  return rows;
}

QStringList EnterpriseBusinessPageState::_entryYears(const Json &entry) const {
  return entryYears(entry, m_domain, m_monitoringDateBasis);
}

QList<Json> EnterpriseBusinessPageState::shownEntries() const {
  const DomainRows &all = domainRows();
  QList<Json> rows;
  for (qsizetype i : shownEntryRows()) rows.append(all.rows.at(i));
  return rows;
}

QList<qsizetype> EnterpriseBusinessPageState::shownEntryRows() const {
  const DomainRows &all = domainRows();
  QList<qsizetype> rows;
  // The category chosen on the waste page is remembered elsewhere but filters nothing there, and
  // "all" switches it off.
  const bool byCategory = m_domain == QLatin1String("waste") && m_wasteCategory != QLatin1String("all");
  for (qsizetype i = 0; i < all.rows.size(); ++i) {
    // A plain, case-sensitive substring test over the title, a space and the object id. The
    // indexes collected here refer to domainRows().rows, not to the filtered list.
    if (!m_query.isEmpty() && !all.searchTexts.at(i).contains(m_query)) continue;
    if (byCategory && all.wasteClasses.at(i) != m_wasteCategory) continue;
    if (m_year && !_entryYears(all.rows.at(i)).contains(*m_year)) continue;
    rows.append(i);
  }
  return rows;
}

// Takes in every entry of the domain whatever the focus, reference or kind, whereas pageYears()
// starts from the rows the focus leaves and, for "operations", adds the years of matching records.
QStringList EnterpriseBusinessPageState::filterYears() const {
  QStringList years;
  if (!m_workbench) return years;
  for (const Json &entry : rowsIn(*m_workbench, "businessEntries")) {
    if (entry.is_object() && text(entry, "domain") == m_domain) years << _entryYears(entry);
  }
  sortYearsDescending(years);
  return years;
}

QStringList EnterpriseBusinessPageState::pageYears() const {
  QStringList years;
  for (const Json &entry : domainEntries()) years << _entryYears(entry);
  if (m_domain == QLatin1String("operations") && m_workbench) {
    for (const Json &record : m_workbench->recentRecords()) {
      if (text(record, "domain") != QLatin1String("operations") || !_matchesResponsibility(record)) continue;
      if (const std::optional<QString> year = businessYear(work::presentValue(record, "occurredAt"))) years << *year;
    }
  }
  sortYearsDescending(years);
  return years;
}

QList<Json> EnterpriseBusinessPageState::maintenanceReminders() const {
  QList<Json> rows;
  if (!m_workbench || m_domain != QLatin1String("operations") || m_request.deviceHistory) return rows;
  const QList<Json> entries = domainEntries();
  for (const Json &reminder : m_workbench->maintenanceReminders()) {
    // Without a focus, or with an entity-wide one, all reminders qualify. With a narrower focus, a
    // reminder needs a maintenance entry among domainEntries() whose id equals its entryId.
    bool qualifies = !m_responsibility || isEntityWide(*m_responsibility);
    if (!qualifies) {
      const QString entryId = text(reminder, "entryId");
      qualifies = std::any_of(entries.begin(), entries.end(), [&](const Json &entry) {
        return text(entry, "kind") == QLatin1String("maintenance") && text(entry, "id") == entryId;
      });
    }
    if (qualifies) rows.append(reminder);
  }
  return rows;
}

QList<Json> EnterpriseBusinessPageState::_sourceEntries() const {
  QList<Json> rows;
  if (!m_workbench) return rows;
  for (const Json *row : m_workbench->businessEntryRows()) {
    const Json &entry = *row;
    if (text(entry, "kind") != QLatin1String("source_summary") || text(entry, "domain") != m_domain) continue;
    if (!_matchesResponsibility(entry) || !_referenced(QStringLiteral("business_entry"), entry)) continue;
    // Only the query narrows these rows, and only by title; the chosen year has no effect on them.
    if (!m_query.isEmpty() && !text(entry, "title").contains(m_query)) continue;
    rows.append(work::EnterpriseWorkbench::businessEntry(entry));
  }
  return rows;
}

QList<Json> EnterpriseBusinessPageState::shownProjects() const {
  QList<Json> rows;
  if (!m_workbench) return rows;
  for (const Json &project : m_workbench->projects()) {
    // The third argument compares the project's own id and type with the focus, since a project is
    // the object and does not point to one.
    if (!_referenced(QStringLiteral("project"), project) || !_matchesResponsibility(project, true)) continue;
    if (!m_query.isEmpty() && !(text(project, "name") + QLatin1Char(' ') + text(project, "description")).contains(m_query)) {
      continue;
    }
    rows.append(project);
  }
  return rows;
}

QList<Json> EnterpriseBusinessPageState::operatingRecords() const {
  QList<Json> rows;
  if (!m_workbench) return rows;
  for (const Json &record : m_workbench->recordsForBrowsing()) {
    if (text(record, "domain") != QLatin1String("operations") || !_matchesResponsibility(record)) continue;
    if (!m_query.isEmpty()) {
      const QString haystack = work::enterpriseRecordTitle(record) + QLatin1Char(' ') +
                               records::enterpriseObjectName(*m_workbench, record) + QLatin1Char(' ') +
                               records::enterpriseRecordPeriodSummary(record) + QLatin1Char(' ') + text(record, "occurredAt");
      if (!haystack.contains(m_query)) continue;
    }
    // A record whose date yields no year compares as an empty optional, so it disappears as soon
    // as a year is chosen.
    if (m_year && businessYear(work::presentValue(record, "occurredAt")) != m_year) continue;
    rows.append(record);
  }
  return rows;
}

std::optional<Json> EnterpriseBusinessPageState::projectById(const QString &id) const {
  if (!m_workbench) return std::nullopt;
  for (const Json &project : m_workbench->projects()) {
    if (text(project, "id") == id) return project;
  }
  return std::nullopt;
}

std::optional<Json> EnterpriseBusinessPageState::assetById(const QString &id) const {
  if (!m_workbench) return std::nullopt;
  for (const Json &asset : m_workbench->assets()) {
    if (text(asset, "id") == id) return asset;
  }
  return std::nullopt;
}

}  // namespace veltro::business
