#pragma once
// Member presence: one service for the application, bound by the composition root to the signed-in
// organization member's context and token. While bound and in the foreground it sends a heartbeat
// at once and every 30 s, and it looks up colleagues' presence in batches for the views that show
// it ("member_presence.php"). Heartbeats and leaves go out one after another through a queue, so a
// leave for an old identity is sent before the first heartbeat of the new one; a batch waits for the
// queue's tail without joining it.
//
// Event-loop contract: every result is used only while the generation (raised on rebinding, on a
// foreground change and on dispose) has not moved. The service may be destroyed while requests are
// out: they resume, see the dead guard and return.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "members/models/member_lifecycle.h"
#include "members/models/member_message_models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {

class MemberPresenceService : public QObject {
  Q_OBJECT

 public:
  static constexpr char kEndpoint[] = "member_presence.php";
  static constexpr int kHeartbeatIntervalMs = 30000;
  static constexpr int kRequestLimitMs = 10000;
  static constexpr qint64 kMaxValidSeconds = 90;

  explicit MemberPresenceService(async::Clock &clock = async::Clock::system(), QObject *parent = nullptr);
  ~MemberPresenceService() override;

  // Only "org_member:<n>" (n a positive whole number without a leading zero) with a non-empty token
  // binds; anything else unbinds. The same binding again does nothing.
  void bind(const std::optional<QString> &contextId, const std::optional<QString> &token);
  [[nodiscard]] bool canRead(const QString &contextId) const;
  [[nodiscard]] MemberPresence statusFor(qint64 userId, const QString &contextId) const;
  // Never fails towards the caller.
  QCoro::Task<> refresh(QList<qint64> userIds, QString contextId);
  void didChangeAppLifecycleState(AppLifecycleState state);
  void dispose();

  [[nodiscard]] const std::optional<QString> &boundContextId() const { return m_contextId; }
  [[nodiscard]] const std::optional<QString> &boundToken() const { return m_token; }
  [[nodiscard]] int bindingChangeCount() const { return m_changes; }
  [[nodiscard]] bool foreground() const { return m_foreground; }
  [[nodiscard]] bool disposed() const { return m_disposed; }
  [[nodiscard]] const QString &instanceId() const { return m_instanceId; }
  [[nodiscard]] bool heartbeatTimerActive() const { return m_heartbeatTimerActive; }
  [[nodiscard]] qsizetype cachedCount() const { return m_cache.size(); }

  [[nodiscard]] static bool isMemberContextId(const QString &contextId);
  [[nodiscard]] static QUrl endpoint();
  // The batch answer's statuses of the asked ids (later entries win), with their validity in seconds
  // held to 0..90; throws api::ApiTypeError "Invalid presence batch" / "Invalid presence member".
  struct BatchEntry {
    MemberPresence presence = MemberPresence::unknown;
    qint64 validForSeconds = 0;
  };
  [[nodiscard]] static QHash<qint64, BatchEntry> readBatch(const Json &data, const QList<qint64> &asked);
  // The "data" object of an answer, or throws ApiException "在线状态暂不可用" with the HTTP status.
  [[nodiscard]] static Json readReply(const net::HttpResponse &response);
  [[nodiscard]] static MemberPresence presenceOf(const QString &status);

 Q_SIGNALS:
  // The cache may have changed (or readability did).
  void changed();
  void bindingChanged();

 private:
  struct Cached {
    qint64 expiresAtMs = 0;
    MemberPresence presence = MemberPresence::unknown;
  };
  using Step = std::function<QCoro::Task<>()>;

  QCoro::Task<Json> _request(QString token, QString contextId, QString action, Json parameters, bool post);
  void _leave(const QString &token, const QString &contextId);
  void _start();
  void _heartbeat();
  void _clear();
  void _scheduleExpiry();
  void _stopHeartbeatTimer();
  void _enqueue(Step step);
  QCoro::Task<> _runQueue();
  QCoro::Task<> _waitForTail();
  QCoro::Task<> _heartbeatLoop(quint64 timer);
  QCoro::Task<> _expiryAfter(quint64 timer, qint64 delayMs);
  QCoro::Task<> _closeWhenDrained();
  void _notify();

  async::Clock &m_clock;
  QString m_instanceId;
  qint64 m_clockStartMs = 0;
  QHash<qint64, Cached> m_cache;
  std::optional<QString> m_token;
  std::optional<QString> m_contextId;
  quint64 m_generation = 0;
  bool m_foreground = true;
  bool m_disposed = false;
  bool m_heartbeatInFlight = false;
  bool m_heartbeatTimerActive = false;
  quint64 m_heartbeatTimer = 0;
  quint64 m_expiryTimer = 0;
  int m_changes = 0;
  std::deque<Step> m_queue;
  bool m_queueRunning = false;
  quint64 m_enqueued = 0;
  quint64 m_completed = 0;
  std::unique_ptr<net::RequestScope> m_scope;

  async::Generation m_life;  // last: its guards die first

 Q_SIGNALS:
  void queueAdvanced();
};

}  // namespace veltro::members
