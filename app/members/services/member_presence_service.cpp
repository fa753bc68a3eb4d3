#include "members/services/member_presence_service.h"

#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <limits>
#include <chrono>

VELTRO_LOG_AREA(lcMemberPresence, "MemberPresence")

namespace veltro::members {

namespace {

const QString kUnavailableText = QStringLiteral("在线状态暂不可用");

bool isAccessLoss(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    return failure.errorCode() == 401 || failure.errorCode() == 403;
  } catch (...) {
    return false;
  }
}

bool isForeground(AppLifecycleState state) {
  return state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
}

}  // namespace

MemberPresenceService::MemberPresenceService(async::Clock &clock, QObject *parent)
    : QObject(parent),
      m_clock(clock),
      m_instanceId(uuid::uuidV4()),
      m_clockStartMs(clock.monotonicMs()),
      m_scope(std::make_unique<net::RequestScope>()) {}

MemberPresenceService::~MemberPresenceService() {
  m_life.next();
  m_scope->cancelAll();
}

bool MemberPresenceService::isMemberContextId(const QString &contextId) {
  static const QRegularExpression pattern(QStringLiteral("^org_member:[1-9][0-9]*\\z"));
  return pattern.match(contextId).hasMatch();
}

QUrl MemberPresenceService::endpoint() {
  QString base = BuildConfig::apiBase();
  if (!base.endsWith(u'/')) base += u'/';
  return QUrl(base + QLatin1String(kEndpoint));
}

MemberPresence MemberPresenceService::presenceOf(const QString &status) {
  if (status == u"computer") return MemberPresence::computer;
  if (status == u"phone") return MemberPresence::phone;
  if (status == u"browser") return MemberPresence::browser;
  if (status == u"offline") return MemberPresence::offline;
  return MemberPresence::unknown;
}

Json MemberPresenceService::readReply(const net::HttpResponse &response) {
  if (response.status != 200) throw api::ApiException(kUnavailableText, response.status);
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(response.body));
  // A body that is not JSON is a broken answer, not a refusal.
  if (!parsed) throw api::ApiTypeError("Invalid presence reply");
  const Json *status = parsed->is_object() ? json::find(*parsed, "status") : nullptr;
  const Json *data = parsed->is_object() ? json::find(*parsed, "data") : nullptr;
  if (status == nullptr || !status->is_string() || status->get<std::string>() != "ok" || data == nullptr ||
      !data->is_object())
    throw api::ApiException(kUnavailableText, response.status);
  return *data;
}

QHash<qint64, MemberPresenceService::BatchEntry> MemberPresenceService::readBatch(const Json &data,
                                                                                   const QList<qint64> &asked) {
  const Json *serverTime = json::find(data, "serverTime");
  const Json *members = json::find(data, "members");
  if (serverTime == nullptr || !(serverTime->is_number_integer() || serverTime->is_number_unsigned()) ||
      members == nullptr || !members->is_array())
    throw api::ApiTypeError("Invalid presence batch");
  const QSet<qint64> wanted(asked.begin(), asked.end());
  QHash<qint64, BatchEntry> entries;
  for (const Json &member : *members) {
    if (!member.is_object()) throw api::ApiTypeError("Invalid presence member");
    const Json *userId = json::find(member, "userId");
    const Json *valid = json::find(member, "validForSeconds");
    // Whole numbers only; an unsigned value past the signed range is no user id either.
    const auto whole = [](const Json *value) -> std::optional<qint64> {
      if (value == nullptr) return std::nullopt;
      if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<qint64>();
      if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
        return static_cast<qint64>(raw);
      }
      return std::nullopt;
    };
    const std::optional<qint64> id = whole(userId);
    const std::optional<qint64> seconds = whole(valid);
    if (!id || !seconds) throw api::ApiTypeError("Invalid presence member");
    if (!wanted.contains(*id)) continue;
    const Json *status = json::find(member, "status");
    BatchEntry entry;
    entry.presence = (status != nullptr && status->is_string()) ? presenceOf(json::qstr(status->get<std::string>()))
                                                                 : MemberPresence::unknown;
    entry.validForSeconds = std::clamp<qint64>(*seconds, 0, kMaxValidSeconds);
    entries.insert(*id, entry);
  }
  return entries;
}

void MemberPresenceService::_notify() {
  if (!m_disposed) Q_EMIT changed();
}

void MemberPresenceService::bind(const std::optional<QString> &contextId, const std::optional<QString> &token) {
  if (m_disposed) return;
  std::optional<QString> nextContext;
  std::optional<QString> nextToken;
  if (contextId && token && !token->isEmpty() && isMemberContextId(*contextId)) {
    nextContext = contextId;
    nextToken = token;
  }
  if (nextContext == m_contextId && nextToken == m_token) return;
  ++m_generation;
  _stopHeartbeatTimer();
  const std::optional<QString> previousContext = m_contextId;
  const std::optional<QString> previousToken = m_token;
  m_contextId = nextContext;
  m_token = nextToken;
  ++m_changes;
  _clear();
  if (previousContext && previousToken) _leave(*previousToken, *previousContext);
  _start();
  Q_EMIT bindingChanged();
}

bool MemberPresenceService::canRead(const QString &contextId) const {
  return !m_disposed && m_foreground && m_token && m_contextId && *m_contextId == contextId;
}

MemberPresence MemberPresenceService::statusFor(qint64 userId, const QString &contextId) const {
  if (!canRead(contextId)) return MemberPresence::unknown;
  const auto it = m_cache.constFind(userId);
  if (it == m_cache.constEnd()) return MemberPresence::unknown;
  const qint64 now = m_clock.monotonicMs() - m_clockStartMs;
  return now < it->expiresAtMs ? it->presence : MemberPresence::unknown;
}

void MemberPresenceService::didChangeAppLifecycleState(AppLifecycleState state) {
  if (m_disposed) return;
  const bool foreground = isForeground(state);
  if (foreground == m_foreground) return;
  ++m_generation;
  m_foreground = foreground;
  _stopHeartbeatTimer();
  _clear();
  if (foreground) {
    _start();
  } else if (m_token && m_contextId) {
    _leave(*m_token, *m_contextId);
  }
}

void MemberPresenceService::dispose() {
  if (m_disposed) return;
  if (m_token && m_contextId) _leave(*m_token, *m_contextId);
  m_disposed = true;
  ++m_generation;
  _stopHeartbeatTimer();
  ++m_expiryTimer;
  async::runDetached(lcMemberPresence, _closeWhenDrained());
}

QCoro::Task<> MemberPresenceService::_closeWhenDrained() {
  const async::Guard guard = m_life.guard();
  co_await _waitForTail();
  if (!guard) co_return;
  m_scope->cancelAll();
}

void MemberPresenceService::_stopHeartbeatTimer() {
  ++m_heartbeatTimer;
  m_heartbeatTimerActive = false;
}

void MemberPresenceService::_start() {
  if (m_disposed || !m_foreground || !m_token || !m_contextId) return;
  const quint64 timer = ++m_heartbeatTimer;
  m_heartbeatTimerActive = true;
  async::runDetached(lcMemberPresence, _heartbeatLoop(timer));
  _heartbeat();
}

QCoro::Task<> MemberPresenceService::_heartbeatLoop(quint64 timer) {
  const async::Guard guard = m_life.guard();
  for (;;) {
    co_await m_clock.sleep(std::chrono::milliseconds(kHeartbeatIntervalMs));
    if (!guard || m_heartbeatTimer != timer) co_return;
    _heartbeat();
  }
}

void MemberPresenceService::_heartbeat() {
  if (m_disposed || !m_foreground || !m_token || !m_contextId || m_heartbeatInFlight) return;
  const QString token = *m_token;
  const QString contextId = *m_contextId;
  const quint64 generation = m_generation;
  m_heartbeatInFlight = true;
  const async::Guard guard = m_life.guard();
  _enqueue([this, guard, token, contextId, generation]() -> QCoro::Task<> {
    // The step holds copies only: it may run after the service is gone.
    return [](MemberPresenceService *self, async::Guard guard, QString token, QString contextId,
              quint64 generation) -> QCoro::Task<> {
      if (!guard) co_return;
      std::exception_ptr failure;
      if (generation == self->m_generation && !self->m_disposed && self->m_foreground && self->m_token &&
          self->m_contextId) {
        try {
          (void)co_await self->_request(token, contextId, QStringLiteral("heartbeat"),
                                        Json{{"instanceId", json::str(self->m_instanceId)}, {"deviceKind", "computer"}},
                                        true);
        } catch (...) {
          failure = std::current_exception();
        }
        if (!guard) co_return;
      }
      if (failure && isAccessLoss(failure) && generation == self->m_generation && !self->m_disposed) {
        self->m_heartbeatInFlight = false;
        self->bind(std::nullopt, std::nullopt);
        co_return;
      }
      self->m_heartbeatInFlight = false;
      if (generation != self->m_generation && !self->m_disposed && self->m_foreground && self->m_token &&
          self->m_contextId)
        self->_heartbeat();
    }(this, guard, token, contextId, generation);
  });
}

void MemberPresenceService::_leave(const QString &token, const QString &contextId) {
  const async::Guard guard = m_life.guard();
  _enqueue([this, guard, token, contextId]() -> QCoro::Task<> {
    return [](MemberPresenceService *self, async::Guard guard, QString token, QString contextId) -> QCoro::Task<> {
      if (!guard) co_return;
      try {
        (void)co_await self->_request(token, contextId, QStringLiteral("leave"),
                                      Json{{"instanceId", json::str(self->m_instanceId)}}, true);
      } catch (...) {
        // A lost leave only keeps the member online until the server's own expiry.
      }
    }(this, guard, token, contextId);
  });
}

void MemberPresenceService::_enqueue(Step step) {
  m_queue.push_back(std::move(step));
  ++m_enqueued;
  if (!m_queueRunning) {
    m_queueRunning = true;
    async::runDetached(lcMemberPresence, _runQueue());
  }
}

QCoro::Task<> MemberPresenceService::_runQueue() {
  const async::Guard guard = m_life.guard();
  while (guard && !m_queue.empty()) {
    Step step = std::move(m_queue.front());
    m_queue.pop_front();
    try {
      co_await step();
    } catch (...) {
    }
    if (!guard) co_return;
    ++m_completed;
    Q_EMIT queueAdvanced();
  }
  if (guard) m_queueRunning = false;
}

QCoro::Task<> MemberPresenceService::_waitForTail() {
  const async::Guard guard = m_life.guard();
  const quint64 target = m_enqueued;
  while (guard && m_completed < target) {
    co_await qCoro(this, &MemberPresenceService::queueAdvanced);
  }
}

QCoro::Task<Json> MemberPresenceService::_request(QString token, QString contextId, QString action, Json parameters,
                                                  bool post) {
  Json envelope = Json::object();
  envelope["action"] = json::str(action);
  envelope["contextId"] = json::str(contextId);
  for (auto it = parameters.begin(); it != parameters.end(); ++it) envelope[it.key()] = it.value();

  net::HttpRequest http;
  http.url = endpoint();
  http.timeout = std::chrono::milliseconds(kRequestLimitMs);
  http.scope = m_scope.get();
  http.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                  {"X-VEltro-Identity-Context", contextId.toUtf8()},
                  {"Content-Type", "application/json"}};
  if (post) {
    http.method = "POST";
    http.body = net::HttpBody::bytes(json::dumpCompact(envelope), "application/json");
  } else {
    QUrlQuery query;
    for (auto it = envelope.begin(); it != envelope.end(); ++it) {
      query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(json::qstr(it.key()))),
                         QString::fromUtf8(QUrl::toPercentEncoding(json::textOf(it.value()))));
    }
    http.url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(http));
  co_return readReply(response);
}

QCoro::Task<> MemberPresenceService::refresh(QList<qint64> userIds, QString contextId) {
  if (!canRead(contextId) || userIds.isEmpty()) co_return;
  QList<qint64> ids;
  QSet<qint64> seen;
  for (const qint64 id : userIds) {
    if (id > 0 && !seen.contains(id)) {
      seen.insert(id);
      ids.append(id);
    }
  }
  if (ids.isEmpty()) co_return;
  const async::Guard guard = m_life.guard();
  const quint64 generation = m_generation;
  co_await _waitForTail();
  if (!guard || generation != m_generation || !canRead(contextId)) co_return;

  const qint64 startMs = m_clock.monotonicMs() - m_clockStartMs;
  QStringList joined;
  for (const qint64 id : ids) joined << QString::number(id);
  std::exception_ptr failure;
  try {
    const Json data = co_await _request(*m_token, contextId, QStringLiteral("batch"),
                                        Json{{"userIds", json::str(joined.join(u','))}}, false);
    if (!guard || generation != m_generation || !canRead(contextId)) co_return;
    const QHash<qint64, BatchEntry> entries = readBatch(data, ids);
    for (const qint64 id : ids) {
      m_cache.remove(id);
      const auto it = entries.constFind(id);
      if (it != entries.constEnd()) m_cache.insert(id, Cached{startMs + it->validForSeconds * 1000, it->presence});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    if (generation != m_generation || !canRead(contextId)) co_return;
    if (isAccessLoss(failure)) {
      bind(std::nullopt, std::nullopt);
      co_return;
    }
  }
  if (m_disposed) co_return;
  _scheduleExpiry();
  _notify();
}

void MemberPresenceService::_scheduleExpiry() {
  ++m_expiryTimer;
  const qint64 now = m_clock.monotonicMs() - m_clockStartMs;
  std::optional<qint64> earliest;
  for (auto it = m_cache.begin(); it != m_cache.end();) {
    if (it->expiresAtMs <= now) {
      it = m_cache.erase(it);
      continue;
    }
    if (!earliest || it->expiresAtMs < *earliest) earliest = it->expiresAtMs;
    ++it;
  }
  if (earliest) async::runDetached(lcMemberPresence, _expiryAfter(m_expiryTimer, *earliest - now));
}

QCoro::Task<> MemberPresenceService::_expiryAfter(quint64 timer, qint64 delayMs) {
  const async::Guard guard = m_life.guard();
  co_await m_clock.sleep(std::chrono::milliseconds(delayMs));
  if (!guard || timer != m_expiryTimer || m_disposed) co_return;
  _scheduleExpiry();
  _notify();
}

void MemberPresenceService::_clear() {
  m_cache.clear();
  ++m_expiryTimer;
  _notify();
}

}  // namespace veltro::members
