/*
 * Keeps a facility dashboard up to date while its inputs are current and the screen is both
 * visible and resumed. load() obtains a reply through read() and fetch(), hands it to apply(), and
 * then either follows a pending facility or arms the timer that leads back to load(). Changes of
 * identity or visibility go through syncActivity(), which starts or drops that cycle. Guards from
 * m_identity, m_load and m_timer tell a coroutine after its wait whether it has been overtaken, so
 * they must be tested before members are touched.
 */
#include "business/controllers/facility_operations_state.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/async/shared_task.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "api/api_service.h"
#include "monitoring/monitoring_api.h"

#include <algorithm>
#include <chrono>

namespace veltro::business {

using monitoring::AiFacilityDashboardData;
using monitoring::AiFacilitySummary;

namespace {

// The refresh never polls faster than this, whatever the server asks.
constexpr qint64 kMinRefreshSec = 5;
// A timer's range in seconds (about 24 days of milliseconds).
constexpr qint64 kMaxRefreshSec = 2'147'483;

// The arguments are taken by value because a coroutine's parameters live in its frame and must
// last through the request.
QCoro::Task<Json> fetchFromService(QString token, QString contextId, std::optional<QString> facilityId) {
  net::RequestScope scope;
  const monitoring::MonitoringApi api(api::ApiService(token, api::ApiService::_normalizeBaseUrl()), scope);
  co_return co_await api.getAiFacilityDashboard(facilityId.has_value(), contextId, facilityId);
}

// The error must not be null, as std::rethrow_exception requires; load() asks only after read()
// has thrown. Codes 401 and 403 count as a denial, while 500, for example, does not.
bool isDenial(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &) {
    return true;
  } catch (const api::ApiException &failure) {
    return failure.errorCode() == 401 || failure.errorCode() == 403;
  } catch (...) {
    return false;
  }
}

}  // namespace

FacilityOperationsState::FacilityOperationsState(Inputs inputs, async::Clock &clock, Fetch fetch, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_clock(clock), m_fetch(std::move(fetch)) {
  if (!m_fetch) m_fetch = fetchFromService;
  if (m_inputs.account) {
    m_accountConnection = connect(m_inputs.account, &account::AuthProvider::changed, this, [this] { identityChanged(); });
  }
}

FacilityOperationsState::~FacilityOperationsState() {
  // Outdates the guard of a waiting load(); cancelTimer() does the same for the timer coroutine.
  // Both then stop at their guard test when they wake.
  m_identity.next();
  cancelTimer();
  disconnect(m_accountConnection);
}

QDateTime FacilityOperationsState::now() const { return m_clock.nowUtc(); }

void FacilityOperationsState::setInputs(Inputs inputs) {
  const bool accountChanged = inputs.account != m_inputs.account;
  // Must be worked out before m_inputs is overwritten. Only a new token or context drops the data
  // and lifts m_revoked; a new account object merely moves the connection.
  const bool identityMoved = inputs.token != m_inputs.token || inputs.contextId != m_inputs.contextId;
  m_inputs = std::move(inputs);
  if (accountChanged) {
    disconnect(m_accountConnection);
    if (m_inputs.account) {
      m_accountConnection =
          connect(m_inputs.account, &account::AuthProvider::changed, this, [this] { identityChanged(); });
    }
  }
  if (identityMoved) {
    clear();
    m_revoked = false;
    syncActivity();
    Q_EMIT changed();
  }
}

void FacilityOperationsState::setVisible(bool visible) {
  if (visible == m_visible) return;
  m_visible = visible;
  syncActivity();
  Q_EMIT changed();
}

void FacilityOperationsState::setResumed(bool resumed) {
  if (resumed == m_resumed) return;
  m_resumed = resumed;
  syncActivity();
  Q_EMIT changed();
}

bool FacilityOperationsState::current() const {
  if (m_revoked) return false;
  return !m_inputs.isCurrent || m_inputs.isCurrent();
}

bool FacilityOperationsState::active() const { return current() && m_visible && m_resumed; }

QCoro::Task<> FacilityOperationsState::load(std::optional<QString> id) {
  if (!active()) co_return;
  // While facility A is loading, load() with no id or with A is dropped, but load(B) goes on and
  // outdates A's guard.
  if (m_loading && (!id || id == m_loadingFacility)) co_return;
  cancelTimer();
  const async::Guard identity = m_identity.guard();
  // Moved on before the guard is taken, so earlier loads become outdated and this one does not.
  m_load.next();
  const async::Guard guard = identity & m_load.guard();
  m_loadingFacility = id;
  m_loading = true;
  Q_EMIT changed();

  std::optional<AiFacilityDashboardData> reply;
  std::exception_ptr failure;
  try {
    reply = co_await read(id);
  } catch (...) {
    failure = std::current_exception();
  }
  // An overtaken load writes nothing, not even m_loading, which by now belongs to whoever overtook
  // it.
  if (!guard) co_return;
  if (reply) {
    if (active()) apply(*reply);
  } else if (current()) {
    if (isDenial(failure)) {
      // The message is set after clear(), which would otherwise erase it.
      clear();
      m_revoked = true;
      m_message = QString::fromUtf16(kOperationsRevokedText);
    } else {
      m_message = QString::fromUtf16(m_dashboard ? kOperationsRefreshFailedText : kOperationsFailedText);
    }
  }
  // After a denial this second test fails because clear() has moved m_identity on.
  if (!guard) {
    // The refusal cleared everything: no timer and no further load until the inputs change.
    Q_EMIT changed();
    co_return;
  }
  m_loading = false;
  const std::optional<QString> next = m_pending;
  m_pending.reset();
  Q_EMIT changed();
  if (!active()) co_return;
  // If a reply for B still lacks B's details, apply() makes B pending again. Comparing with id
  // prevents an endless chain of requests; the timer tries again later.
  if (next && next != id) {
    async::runDetached(load(next));
    co_return;
  }
  // Reached after an ordinary failure too, so a failed refresh is repeated after the interval.
  armTimer();
}

QCoro::Task<AiFacilityDashboardData> FacilityOperationsState::read(std::optional<QString> id) {
  const QString key = id.value_or(QString());
  // Readers of the same facility share one request. If the user goes from A to B and back while
  // A's request is running, the second load of A joins it. The local pointer keeps the task alive
  // if clear() empties the table.
  std::shared_ptr<Shared> task = m_requests.value(key);
  if (!task) {
    task = std::make_shared<Shared>(fetch(id));
    m_requests.insert(key, task);
  }
  const QPointer<FacilityOperationsState> self(this);
  std::optional<AiFacilityDashboardData> value;
  std::exception_ptr failure;
  try {
    value = co_await task->result();
  } catch (...) {
    failure = std::current_exception();
  }
  // clear() may have run during the wait and a newer request may hold this key, so the entry is
  // removed only if it is still this task.
  if (self && self->m_requests.value(key) == task) self->m_requests.remove(key);
  if (failure) std::rethrow_exception(failure);
  co_return AiFacilityDashboardData(*value);
}

QCoro::Task<AiFacilityDashboardData> FacilityOperationsState::fetch(std::optional<QString> id) {
  const Json data = co_await m_fetch(m_inputs.token, m_inputs.contextId, id);
  co_return AiFacilityDashboardData::fromJson(data);
}

void FacilityOperationsState::apply(const AiFacilityDashboardData &reply) {
  m_dashboard = reply;
  m_message.reset();
  ++m_revision;
  // Details are merged, not replaced: a facility without details in this reply keeps its earlier
  // ones as long as it is still listed.
  for (const monitoring::AiFacilityDetail &detail : reply.facilityDetails) {
    m_details.insert(detail.facilityPublicId, detail);
  }
  QSet<QString> ids;
  for (const AiFacilitySummary &summary : reply.facilities) ids.insert(summary.facilityPublicId);
  for (auto it = m_details.begin(); it != m_details.end();) {
    it = ids.contains(it.key()) ? std::next(it) : m_details.erase(it);
  }
  for (auto it = m_verified.begin(); it != m_verified.end();) {
    it = ids.contains(it.key()) ? std::next(it) : m_verified.erase(it);
  }
  const QDateTime at = now();
  for (const AiFacilitySummary &summary : reply.facilities) {
    const std::optional<QString> &time = summary.observedAt ? summary.observedAt : summary.computedAt;
    const std::optional<qint64> score = summary.assessedScore();
    if (!time || !score || !monitoring::isoEpochMicros(*time)) continue;
    // A stale score does not overwrite the entry, so m_verified keeps the last score that was
    // fresh when it arrived.
    if (!monitoring::aiFacilityScoreIsFresh(summary, at)) continue;
    m_verified.insert(summary.facilityPublicId, FacilityVerifiedScore{*score, *time, summary.observedAt.has_value()});
  }
  // Facilities already shown keep their places and newcomers go to the end, worst first. With
  // order A, B and a reply of B, C (1 critical) and D (3 critical), the result is B, D, C.
  m_order.removeIf([&ids](const QString &id) { return !ids.contains(id); });
  const QSet<QString> listed(m_order.begin(), m_order.end());
  // These pointers lead into reply.facilities and are good only during this call.
  QList<const AiFacilitySummary *> newcomers;
  for (const AiFacilitySummary &summary : reply.facilities) {
    if (!listed.contains(summary.facilityPublicId)) newcomers.append(&summary);
  }
  std::stable_sort(newcomers.begin(), newcomers.end(), [](const AiFacilitySummary *a, const AiFacilitySummary *b) {
    if (a->criticalCount != b->criticalCount) return a->criticalCount > b->criticalCount;
    if (a->issueCount != b->issueCount) return a->issueCount > b->issueCount;
    return a->facilityName < b->facilityName;
  });
  QSet<QString> appended;
  for (const AiFacilitySummary *summary : newcomers) {
    if (appended.contains(summary->facilityPublicId)) continue;
    appended.insert(summary->facilityPublicId);
    m_order.append(summary->facilityPublicId);
  }
  if (!m_selected || !ids.contains(*m_selected)) {
    m_selected = m_order.isEmpty() ? std::nullopt : std::optional<QString>(m_order.first());
  }
  // Leaves a request for load() to follow once the current reply is finished.
  if (m_selected && !m_details.contains(*m_selected)) m_pending = m_selected;
}

void FacilityOperationsState::syncActivity() {
  cancelTimer();
  if (active()) {
    async::runDetached(load(m_selected));
  } else {
    m_identity.next();
    // The dropped load returns at its guard without resetting this flag. Left true, it could make
    // load() turn away later calls.
    m_loading = false;
  }
}

void FacilityOperationsState::clear() {
  m_identity.next();
  // Requests are keyed by facility id alone, so one made with the old token must not be joined
  // under a new identity.
  m_requests.clear();
  ++m_epoch;
  cancelTimer();
  m_loading = false;
  m_dashboard.reset();
  m_details.clear();
  m_verified.clear();
  m_order.clear();
  m_selected.reset();
  m_pending.reset();
  m_query.clear();
  m_message.reset();
}

void FacilityOperationsState::identityChanged() {
  if (!m_inputs.isCurrent || m_inputs.isCurrent()) {
    // The account is still valid, so a load starts only if nothing is held or under way, for
    // instance after a failed first load.
    if (!m_dashboard && !m_loading) {
      syncActivity();
      Q_EMIT changed();
    }
    return;
  }
  clear();
  Q_EMIT changed();
}

void FacilityOperationsState::select(const QString &id) {
  if (!current()) return;
  // The id is not checked against the list; apply() replaces it if the next reply does not contain
  // it.
  m_selected = id;
  Q_EMIT changed();
  async::runDetached(load(id));
}

void FacilityOperationsState::setQuery(const QString &query) {
  if (query == m_query) return;
  m_query = query;
  Q_EMIT changed();
}

void FacilityOperationsState::cancelTimer() {
  // The sleep is not interrupted. Its coroutine wakes at the usual time, finds its guard outdated
  // and ends.
  m_timer.next();
  m_refreshDue.reset();
}

void FacilityOperationsState::armTimer() {
  cancelTimer();
  const qint64 interval = m_dashboard ? m_dashboard->refreshIntervalSec : kMinRefreshSec;
  // An interval of 2 becomes 5, 60 stays 60, and 3,000,000 becomes 2,147,483, whose milliseconds
  // still fit a signed 32-bit integer.
  const qint64 seconds = std::clamp(interval, kMinRefreshSec, kMaxRefreshSec);
  m_refreshDue = m_clock.monotonicMs() + seconds * 1000;
  // Everything is passed as a parameter, not captured: parameters are kept in the coroutine frame,
  // while captures would vanish with the temporary lambda.
  async::runDetached([](FacilityOperationsState *self, async::Clock *clock, async::Guard guard,
                        std::chrono::seconds wait) -> QCoro::Task<> {
    co_await clock->sleep(wait);
    if (!guard) co_return;
    self->m_refreshDue.reset();
    co_await self->load(self->m_selected);
  }(this, &m_clock, m_timer.guard(), std::chrono::seconds(seconds)));
}

// The pointer leads into m_dashboard and becomes invalid when apply() or clear() replaces or
// resets it.
const AiFacilitySummary *FacilityOperationsState::summary(const QString &id) const {
  if (!m_dashboard) return nullptr;
  for (const AiFacilitySummary &summary : m_dashboard->facilities) {
    if (summary.facilityPublicId == id) return &summary;
  }
  return nullptr;
}

QList<const AiFacilitySummary *> FacilityOperationsState::visibleFacilities() const {
  QList<const AiFacilitySummary *> shown;
  if (!m_dashboard) return shown;
  QHash<QString, const AiFacilitySummary *> byId;
  for (const AiFacilitySummary &summary : m_dashboard->facilities) {
    // With duplicate ids the first entry counts, as in summary().
    if (!byId.contains(summary.facilityPublicId)) byId.insert(summary.facilityPublicId, &summary);
  }
  const QString query = m_query.toLower();
  for (const QString &id : m_order) {
    const AiFacilitySummary *summary = byId.value(id);
    if (!summary) continue;
    // Name and id are searched as one text, so "north f-1" finds a facility named "North" with id
    // "F-1".
    if (!query.isEmpty() && !(summary->facilityName + u' ' + summary->facilityPublicId).toLower().contains(query)) {
      continue;
    }
    shown.append(summary);
  }
  return shown;
}

bool FacilityOperationsState::live(const QString &id) const {
  // Any message, such as that of a failed refresh, makes every facility count as not live, though
  // its data stays on view.
  if (m_message) return false;
  const AiFacilitySummary *facility = summary(id);
  const auto detail = m_details.constFind(id);
  if (!facility || detail == m_details.cend()) return false;
  const QDateTime at = now();
  return monitoring::aiFacilityScoreIsFresh(*facility, at) && monitoring::aiFacilityScoreIsFresh(*detail, at);
}

}  // namespace veltro::business
