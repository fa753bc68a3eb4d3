#pragma once
// The client of "member_calls.php" for one organization-member identity context and session token:
// placing, answering, refusing and ending calls, the incoming-call poll, keep-alive, the connected
// report, the incoming view's acknowledgement, the ICE configuration and the polled signalling.
// Every request carries "action", "contextId" and this running copy's "deviceId" first; the
// service keeps no call data (the call controller does).
//
// Event-loop contract: the service may be disposed while a request is out; that request then fails
// with "CALL_FORBIDDEN" (or the closed client's transport error) and touches nothing else.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "members/models/member_message_models.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::members {

class MemberCallService {
 public:
  static constexpr char kEndpoint[] = "member_calls.php";
  static constexpr int kRequestLimitMs = 8000;
  static constexpr int kSignalPageLimit = 50;

  MemberCallService(QString contextId, QString token);
  ~MemberCallService();
  MemberCallService(const MemberCallService &) = delete;
  MemberCallService &operator=(const MemberCallService &) = delete;

  // The running copy's id: one random UUID for the process, shared by every call service.
  [[nodiscard]] static const QString &deviceId();
  [[nodiscard]] static QUrl endpoint();
  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] bool isDisposed() const;

  [[nodiscard]] QCoro::Task<MemberCall> create(qint64 conversationId, MemberCallKind kind, QString requestId);
  [[nodiscard]] QCoro::Task<MemberCall> accept(QString callId);
  [[nodiscard]] QCoro::Task<MemberCall> reject(QString callId);
  [[nodiscard]] QCoro::Task<MemberCall> end(QString callId, QString reason,
                                            std::chrono::milliseconds limit = std::chrono::milliseconds(kRequestLimitMs));
  [[nodiscard]] QCoro::Task<MemberCall> connected(QString callId);
  [[nodiscard]] QCoro::Task<MemberCall> heartbeat(QString callId);
  [[nodiscard]] QCoro::Task<MemberCall> acknowledgeIncomingUi(QString callId);
  [[nodiscard]] QCoro::Task<> signal(QString callId, QString type, Json payload, QString requestId);
  [[nodiscard]] QCoro::Task<MemberCallIceConfig> iceConfig(QString callId);
  [[nodiscard]] QCoro::Task<QList<MemberCall>> poll();
  [[nodiscard]] QCoro::Task<MemberCallUpdate> get(QString callId, qint64 afterSignalId);
  void dispose();

  // Reads an answer: the "data" object, or throws ApiException (see the .cpp for the rules).
  [[nodiscard]] static Json readReply(const net::HttpResponse &response);
  // The "calls" array of a poll answer, each read by the call model (throws api::ApiTypeError).
  [[nodiscard]] static QList<MemberCall> readCalls(const Json &data);

  struct State;

 private:
  [[nodiscard]] QCoro::Task<Json> _request(QString action, Json parameters, bool post,
                                           std::chrono::milliseconds limit = std::chrono::milliseconds(kRequestLimitMs));
  [[nodiscard]] QCoro::Task<MemberCall> _action(QString action, Json parameters,
                                                std::chrono::milliseconds limit = std::chrono::milliseconds(kRequestLimitMs));

  QString m_contextId;
  QString m_token;
  std::shared_ptr<State> m_state;
};

}  // namespace veltro::members
