#pragma once
// The client of "member_messages.php" for one organization-member identity context and one session
// token: conversations, messages, read marks, groups, sending, read-once messages, the native binding
// of this client, attachments and the assistant jobs.
//
// Event-loop contract: the service may be disposed or destroyed while a call is suspended. Calls keep
// only a shared state after their first co_await, so a call that resumes afterwards fails with the
// 403 "身份已切换，请重新打开成员消息" (or the 499 stop after cancelPendingRequests) and touches nothing
// else of the service.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "members/models/member_message_models.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {

struct MemberMessageReadResult {
  qint64 lastReadMessageId = 0;
  qint64 unreadCount = 0;
};

struct MemberMessageSendResult {
  MemberMessage message;
};

struct MemberReadOnceResult {
  QString text;
};

// Asks the host to sign a read-once binding challenge; answers 64 lower-case hexadecimal characters or
// fails (platform::PlatformException "PROOF_UNAVAILABLE").
using MemberNativeProofSigner =
    std::function<QCoro::Task<QString>(QString platform, QString tokenSha256, QString nonce, qint64 expiresUnixSeconds)>;

// A fetched attachment held in memory.
struct MemberAttachmentFile {
  QByteArray bytes;
  QString fileName;  // already made safe for a local path
};

// The file transfers an attachment needs, which the file layer provides (the composition root wires
// them). The download gets a header source instead of the headers: a transfer that is resumed later
// asks it again, so the bearer token is never kept with the transfer's saved state.
struct MemberAttachmentTransfer {
  using Headers = std::function<net::HttpHeaders()>;
  std::function<QCoro::Task<MemberAttachmentFile>(QUrl uri, QString fallbackFileName, net::HttpHeaders headers)> fetch;
  std::function<QCoro::Task<bool>(QString fileName, QUrl uri, Headers headers)> download;

  // Fetches with the shared HTTP client (600 s, up to 5 same-origin redirects); fails unless the status
  // is 2xx and the body is not empty.
  static QCoro::Task<MemberAttachmentFile> fetchDirect(QUrl uri, QString fallbackFileName, net::HttpHeaders headers);
  // Fetches and saves into the user's download folder under a name that is not taken yet.
  static QCoro::Task<bool> downloadDirect(QString fileName, QUrl uri, Headers headers);
};

// A sender-chosen attachment name reduced to a safe local base name: no folders, "..", control or
// reserved characters, nor device names; "附件" when nothing is left.
[[nodiscard]] QString safeAttachmentFileName(const QString &name);

class MemberMessageService {
 public:
  static constexpr char kEndpoint[] = "member_messages.php";
  static constexpr int kPageLimit = 30;

  MemberMessageService(QString contextId, QString token, MemberAttachmentTransfer transfer = {});
  ~MemberMessageService();
  MemberMessageService(const MemberMessageService &) = delete;
  MemberMessageService &operator=(const MemberMessageService &) = delete;

  [[nodiscard]] const QString &token() const { return m_token; }
  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] bool isDisposed() const;
  [[nodiscard]] static bool isMemberContextId(const QString &contextId);
  [[nodiscard]] static QUrl endpoint();

  [[nodiscard]] QCoro::Task<MemberConversationPage> listConversations(std::optional<qint64> beforeId = std::nullopt);
  [[nodiscard]] QCoro::Task<MemberMessagePage> listMessages(qint64 conversationId,
                                                            std::optional<qint64> beforeId = std::nullopt,
                                                            std::optional<qint64> afterId = std::nullopt);
  [[nodiscard]] QCoro::Task<MemberMessageReadResult> markRead(qint64 conversationId, qint64 lastReadMessageId);
  [[nodiscard]] QCoro::Task<MemberConversation> openConversation(qint64 peerUserId);
  [[nodiscard]] QCoro::Task<MemberConversation> createGroup(QList<qint64> memberUserIds, QString title);
  [[nodiscard]] QCoro::Task<MemberMessageSendResult> send(QList<MemberMessageAttachmentInput> attachments,
                                                          qint64 conversationId, bool readOnce, QString requestId,
                                                          QString text);
  [[nodiscard]] QCoro::Task<MemberReadOnceResult> readOnce(qint64 conversationId, qint64 messageId);
  [[nodiscard]] QCoro::Task<bool> getNativeBound();
  // Binds this client for read-once messages (status, challenge, host proof, bind). Callers that ask
  // while a binding runs share it.
  [[nodiscard]] QCoro::Task<> ensureNativeBinding(MemberNativeProofSigner signer);
  [[nodiscard]] QCoro::Task<Json> requestAssistant(qint64 conversationId, QString mode);
  [[nodiscard]] QCoro::Task<QString> assistantJobState(QString jobId);

  [[nodiscard]] QUrl attachmentUri(qint64 conversationId, qint64 fileId, qint64 messageId) const;
  [[nodiscard]] QCoro::Task<MemberAttachmentFile> fetchAttachment(MemberMessageAttachment attachment,
                                                                  qint64 conversationId, qint64 messageId);
  [[nodiscard]] QCoro::Task<bool> downloadAttachment(MemberMessageAttachment attachment, qint64 conversationId,
                                                     qint64 messageId);

  // Reads an answer of the endpoint: the "data" object, or throws api::MemberMessageApiException.
  [[nodiscard]] static Json readReply(const QString &action, const net::HttpResponse &response);

  // The headers of every request and attachment fetch.
  [[nodiscard]] net::HttpHeaders headers() const;

  // Every request in flight fails; later requests work on a fresh scope.
  void cancelPendingRequests();
  void dispose();

  struct State;

 private:
  [[nodiscard]] QCoro::Task<Json> _request(QString action, Json parameters, bool post = false);

  QString m_contextId;
  QString m_token;
  MemberAttachmentTransfer m_transfer;
  std::shared_ptr<State> m_state;
};

}  // namespace veltro::members
