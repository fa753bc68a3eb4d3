#pragma once
// The member messaging state of one signed-in organization member: the conversation list with its
// cursor and unread counts, the messages of the one open conversation (polled every 8 s in the
// foreground), read marks, the organization's member directory (cached for 60 s) and the one message
// that is being sent or awaits confirmation.
//
// Event-loop contract: every coroutine checks the controller's life and its generation after each
// co_await; a conversation switch, a loss of access, a cancellation before an update and dispose()
// raise the generation, so answers of older work leave the state alone. The controller may be
// destroyed while its coroutines wait: they resume, see the dead guard and return.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "account/models/organization_member.h"
#include "account/models/organization_member_directory.h"
#include "members/models/member_lifecycle.h"
#include "members/models/member_message_models.h"
#include "members/services/member_message_service.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {

struct PendingMemberMessage {
  QList<MemberMessageAttachmentInput> attachments;
  qint64 conversationId = 0;
  bool readOnce = false;
  QString requestId;
  QString text;
};

class MemberMessagesController : public QObject {
  Q_OBJECT

 public:
  using DirectoryLoader = std::function<QCoro::Task<account::OrganizationMemberDirectory>()>;

  static constexpr int kRefreshIntervalMs = 8000;
  static constexpr qint64 kDirectoryFreshSeconds = 60;

  MemberMessagesController(qint64 currentUserId, DirectoryLoader loadDirectory,
                           std::optional<MemberNativeProofSigner> nativeProofSigner,
                           std::unique_ptr<MemberMessageService> service, async::Clock &clock = async::Clock::system(),
                           QObject *parent = nullptr);
  ~MemberMessagesController() override;

  void start();
  void dispose();

  [[nodiscard]] bool hasOrganization() const;

  QCoro::Task<> refresh(bool userInitiated = false);
  QCoro::Task<> retryRefresh();
  QCoro::Task<> loadMoreConversations();
  QCoro::Task<> openConversation(MemberConversation conversation);
  QCoro::Task<> loadEarlierMessages();
  QCoro::Task<> openMember(account::OrganizationMember member);
  QCoro::Task<> createGroup(QString title, QList<qint64> memberUserIds);
  // True when the server accepted the message. A read-once message with attachments throws
  // api::ArgumentError "即阅仅支持纯文字".
  QCoro::Task<bool> send(QList<MemberMessageAttachmentInput> attachments, bool readOnce, QString text);
  QCoro::Task<bool> retrySend();
  QCoro::Task<> ensureNativeBinding();
  QCoro::Task<> refreshDirectory(bool force = false);

  [[nodiscard]] qint64 unreadFor(const MemberConversation &conversation) const;

  void setViewVisible(bool visible);
  void setIntelligentQaHistoryVisible(bool visible);
  void didChangeAppLifecycleState(AppLifecycleState state);
  void cancelPendingForUpdate();

  // Readable state.
  [[nodiscard]] MemberMessageService *service() const { return m_service.get(); }
  [[nodiscard]] qint64 currentUserId() const { return m_currentUserId; }
  [[nodiscard]] const QList<account::OrganizationMember> &directory() const { return m_directory; }
  [[nodiscard]] const std::optional<QString> &directoryError() const { return m_directoryError; }
  [[nodiscard]] bool directoryLoading() const { return m_directoryLoading; }
  [[nodiscard]] const std::optional<QDateTime> &directoryLoadedAt() const { return m_directoryLoadedAt; }
  [[nodiscard]] qint64 unreadTotal() const { return m_unreadTotal; }
  [[nodiscard]] bool intelligentQaHistoryVisible() const { return m_intelligentQaHistoryVisible; }
  [[nodiscard]] const QList<MemberConversation> &conversations() const { return m_conversations; }
  [[nodiscard]] const QList<MemberMessage> &messages() const { return m_messages; }
  [[nodiscard]] const std::optional<MemberConversation> &selectedConversation() const { return m_selected; }
  [[nodiscard]] const std::optional<qint64> &nextConversationBeforeId() const { return m_nextConversationBeforeId; }
  [[nodiscard]] const std::optional<qint64> &nextMessageBeforeId() const { return m_nextMessageBeforeId; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] const std::optional<QString> &sendError() const { return m_sendError; }
  [[nodiscard]] const std::optional<QString> &refreshError() const { return m_refreshError; }
  [[nodiscard]] const std::optional<QString> &readError() const { return m_readError; }
  [[nodiscard]] int refreshFailures() const { return m_refreshFailures; }
  [[nodiscard]] const std::optional<QString> &refreshFailureStage() const { return m_refreshFailureStage; }
  [[nodiscard]] int readFailures() const { return m_readFailures; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool sending() const { return m_sending; }
  [[nodiscard]] int memberOpenCount() const { return m_memberOpenCount; }
  [[nodiscard]] bool refreshing() const { return m_refreshing; }
  [[nodiscard]] bool appResumed() const { return m_appResumed; }
  [[nodiscard]] bool viewVisible() const { return m_viewVisible; }
  [[nodiscard]] bool disposed() const { return m_disposed; }
  [[nodiscard]] bool conversationsLoaded() const { return m_conversationsLoaded; }
  [[nodiscard]] bool messagesLoaded() const { return m_messagesLoaded; }
  [[nodiscard]] qint64 lastMarkedReadId() const { return m_lastMarkedReadId; }
  [[nodiscard]] qint64 nextMessageAfterId() const { return m_nextMessageAfterId; }
  [[nodiscard]] const QHash<qint64, qint64> &readCursors() const { return m_readCursors; }
  [[nodiscard]] const std::optional<PendingMemberMessage> &pendingSend() const { return m_pendingSend; }
  [[nodiscard]] bool isRefreshTimerActive() const { return m_refreshTimerActive; }

  // Merge rules, exposed for their tests and benchmark.
  // Loaded and page conversations by id (a page entry replaces a loaded one), newest `updatedAt` first.
  [[nodiscard]] static QList<MemberConversation> mergeConversations(const QList<MemberConversation> &loaded,
                                                                    const QList<MemberConversation> &page);
  // Loaded and new messages by id (a new one replaces a loaded one), ascending by id.
  [[nodiscard]] static QList<MemberMessage> mergeMessages(const QList<MemberMessage> &loaded,
                                                          const QList<MemberMessage> &incoming);

 Q_SIGNALS:
  void changed();
  void unreadTotalChanged(qint64 unreadTotal);
  void intelligentQaHistoryVisibleChanged(bool visible);

 private:
  QCoro::Task<> _markVisibleRead(quint64 generation, bool userInitiated);
  void _recordRefreshFailure(const std::exception_ptr &error, const QString &stage, bool userInitiated);
  void _recordError(const std::exception_ptr &error, const QString &text, bool fromSend = false);
  void _notify();
  void _setUnreadTotal(qint64 value);
  void _startQueuedRefresh();
  [[nodiscard]] bool _blockedBySend();
  [[nodiscard]] bool _current(const async::Guard &guard, quint64 generation) const;

  std::unique_ptr<MemberMessageService> m_service;
  qint64 m_currentUserId;
  DirectoryLoader m_loadDirectory;
  std::optional<MemberNativeProofSigner> m_nativeProofSigner;
  async::Clock &m_clock;

  QList<account::OrganizationMember> m_directory;
  std::optional<QString> m_directoryError;
  bool m_directoryLoading = false;
  std::optional<QDateTime> m_directoryLoadedAt;
  quint64 m_directoryGeneration = 0;
  qint64 m_unreadTotal = 0;
  bool m_intelligentQaHistoryVisible = true;
  QList<MemberConversation> m_conversations;
  QList<MemberMessage> m_messages;
  std::optional<MemberConversation> m_selected;
  std::optional<qint64> m_nextConversationBeforeId;
  std::optional<qint64> m_nextMessageBeforeId;
  std::optional<QString> m_error;
  std::optional<QString> m_sendError;
  std::optional<QString> m_refreshError;
  std::optional<QString> m_readError;
  int m_refreshFailures = 0;
  std::optional<QString> m_refreshFailureStage;
  int m_readFailures = 0;
  bool m_loading = false;
  bool m_sending = false;
  int m_memberOpenCount = 0;
  bool m_refreshing = false;
  bool m_appResumed = true;
  bool m_viewVisible = false;
  bool m_disposed = false;
  bool m_conversationsLoaded = false;
  bool m_messagesLoaded = false;
  bool m_refreshQueued = false;
  quint64 m_generation = 0;
  qint64 m_lastMarkedReadId = 0;
  qint64 m_nextMessageAfterId = 0;
  QHash<qint64, qint64> m_readCursors;
  // The 8 s refresh on the injected clock, as every other timer of the window.
  bool m_refreshTimerActive = false;
  QCoro::Task<> _refreshLoop();
  bool m_timerStarted = false;
  std::optional<PendingMemberMessage> m_pendingSend;

  async::Generation m_life;  // last: its guards die first
};

// The list title of a dialogue: a report-preparation title lists as its report name, cut to 24
// code points and "…"; any other title unchanged.
[[nodiscard]] QString enterpriseConversationListTitle(const QString &title);

}  // namespace veltro::members
