#pragma once
// The page of one member conversation: whatever conversation the messages controller has open, its
// history (a painted list, older pages on scrolling up or "更早消息"), the header with refresh and
// the AI menu, the error rows with retry, and the composer with its actions panel: text, files from
// the disk, the cloud drive or the archive, read-once texts, calls, and the retry of a send whose
// outcome is not confirmed. Drafts are kept per conversation while the member moves between them.
//
// Event-loop contract: every step that waits checks afterwards that the page lives, and sending,
// attaching and the AI steps also that the controller and the open conversation are still the ones
// they began with; otherwise the result is dropped.

#include "members/controllers/member_messages_controller.h"
#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "members/screens/member_screen_services.h"
#include "members/widgets/member_chat_bubble.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QToolButton;

namespace veltro {
class ActivityRegistry;
}
namespace veltro::kit {
class AppPopupMenuButton;
class Button;
class FlowLayout;
class ListView;
class RetryRow;
}  // namespace veltro::kit

namespace veltro::members {

class MemberChatActionsPanel;
class MemberChatBubbleDelegate;
class MemberChatHeader;

struct MemberMessagesScreenInputs {
  QPointer<MemberMessagesController> controller;
  MemberScreenServices services;
  bool hasFileService = false;  // an organization member identity: uploads are possible
  std::function<QCoro::Task<>(QPointer<QWidget> from, MemberConversation conversation, MemberMessage message)>
      onOpenReadOnce;
  std::function<QCoro::Task<>(QPointer<QWidget> from, MemberConversation conversation, MemberMessage message,
                              MemberMessageAttachment attachment)>
      onOpenAttachment;
  std::function<QCoro::Task<>(MemberConversation conversation)> onVoiceCall;  // null: calls not offered
  std::function<QCoro::Task<>(MemberConversation conversation)> onVideoCall;
  ActivityRegistry *activity = nullptr;
  async::Clock *clock = nullptr;  // null: the system clock
};

class MemberMessagesScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxAttachments = 10;
  static constexpr int kMaxImages = 6;
  static constexpr int kAiPollMs = 3000;
  static constexpr int kFollowNewestPx = 80;

  explicit MemberMessagesScreen(MemberMessagesScreenInputs inputs, QWidget *parent = nullptr);
  ~MemberMessagesScreen() override;

  // A new controller (another identity): the drafts are dropped.
  void setController(MemberMessagesController *controller);
  [[nodiscard]] MemberMessagesController *controller() const { return m_controller; }

  // The limit broken by a list of names, if any.
  [[nodiscard]] static std::optional<QString> attachmentLimit(const QStringList &names);
  [[nodiscard]] static bool isLimitImageName(const QString &name);
  // The history rows of a conversation's messages (oldest first), with their date lines.
  struct HistoryFlags {
    qint64 currentUserId = 0;
    bool readOnceOpening = false;
    bool canCallVoice = false;
    bool canCallVideo = false;
  };
  [[nodiscard]] static QList<MemberHistoryEntry> historyEntries(const QList<MemberMessage> &messages,
                                                               const MemberConversation &conversation,
                                                               const HistoryFlags &flags);

  // Readable state for tests and the shell.
  [[nodiscard]] QString draftText() const;
  void setDraftText(const QString &text);
  [[nodiscard]] const QList<MemberDraftFile> &draftFiles() const { return m_files; }
  [[nodiscard]] bool readOnceMode() const { return m_readOnce; }
  [[nodiscard]] bool actionsOpen() const { return m_actionsOpen; }
  [[nodiscard]] bool attaching() const { return m_attaching; }
  [[nodiscard]] bool aiBusy() const { return m_aiBusy; }
  [[nodiscard]] bool composerLocked() const;
  [[nodiscard]] bool lockedForCall() const { return composerLocked() || m_callStarting; }
  [[nodiscard]] bool busy() const;
  [[nodiscard]] qint64 readOnceOpening() const { return m_readOnceOpening; }
  [[nodiscard]] int savedDraftCount() const { return static_cast<int>(m_savedDrafts.size()); }
  [[nodiscard]] kit::ListView *historyView() const { return m_history; }
  [[nodiscard]] MemberHistoryModel *historyModel() const { return m_model; }
  [[nodiscard]] MemberChatBubbleDelegate *bubbleDelegate() const { return m_delegate; }

  // Steps of the page, public for the shell's actions and the tests.
  QCoro::Task<> send();
  QCoro::Task<> chooseFile();
  QCoro::Task<> pickAttachment(QString source);
  QCoro::Task<> askAi(QString mode);
  QCoro::Task<> startCall(bool video);
  QCoro::Task<> openReadOnce(qint64 messageId);
  void toggleActions();
  void setActionsOpen(bool open);
  void removeAttachment(qint64 fileId);

 Q_SIGNALS:
  void feedbackShown(const QString &text);

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  struct SavedDraft {
    QList<MemberDraftFile> files;
    bool readOnce = false;
    QString text;
  };

  void buildComposer(QWidget *parent);
  void _changed();
  void _visibilityChanged(bool visible);
  void _clearDraft();
  void dropInputFocus();
  void render();
  void renderHistory();
  void renderComposer();
  void feedback(const QString &text);
  void scrollToNewest(bool animated);
  [[nodiscard]] bool nearNewest() const;
  void onPartClicked(qint64 messageId, const MemberBubbleHit &hit);
  QCoro::Task<> openAttachment(qint64 messageId, int index);
  QCoro::Task<> addLocalFiles(QStringList paths, quint64 generation);
  bool addAttachments(const QList<MemberDraftFile> &files);
  QCoro::Task<> aiLoop(quint64 timer, QString jobId, qint64 conversationId);
  void stopAiTimer();
  void followController(MemberMessagesController *controller);
  [[nodiscard]] std::optional<qint64> openId() const;
  [[nodiscard]] const MemberMessage *messageById(qint64 id) const;

  MemberMessagesScreenInputs m_inputs;
  QPointer<MemberMessagesController> m_controller;
  async::Clock &m_clock;

  // Draft and page state.
  QList<MemberDraftFile> m_files;
  bool m_readOnce = false;
  bool m_actionsOpen = false;
  bool m_attaching = false;
  bool m_callStarting = false;
  bool m_aiBusy = false;
  quint64 m_aiTimer = 0;
  bool m_aiTimerActive = false;
  bool m_aiTickRunning = false;
  std::optional<qint64> m_aiJobConversation;
  std::optional<qint64> m_shownConversation;
  std::optional<qint64> m_lastMessageSeen;
  qint64 m_readOnceOpening = 0;
  QHash<qint64, SavedDraft> m_savedDrafts;
  quint64 m_controllerGeneration = 0;  // raised on every new controller or conversation

  // Views.
  QWidget *m_noConversation = nullptr;
  QWidget *m_thread = nullptr;
  MemberChatHeader *m_header = nullptr;
  kit::AppPopupMenuButton *m_aiMenu = nullptr;
  QWidget *m_aiProgress = nullptr;
  kit::RetryRow *m_pageError = nullptr;
  kit::Button *m_pageErrorRetry = nullptr;
  QWidget *m_loading = nullptr;
  QLabel *m_empty = nullptr;
  kit::Button *m_earlier = nullptr;
  kit::ListView *m_history = nullptr;
  MemberHistoryModel *m_model = nullptr;
  MemberChatBubbleDelegate *m_delegate = nullptr;
  QScrollArea *m_actionsScroll = nullptr;
  MemberChatActionsPanel *m_actions = nullptr;
  QLabel *m_assistantNote = nullptr;
  QWidget *m_composer = nullptr;
  kit::RetryRow *m_sendErrorRow = nullptr;
  kit::Button *m_sendErrorRetry = nullptr;
  QWidget *m_readOnceBanner = nullptr;
  kit::Button *m_readOnceClose = nullptr;
  QScrollArea *m_chipsScroll = nullptr;
  QWidget *m_chips = nullptr;
  kit::FlowLayout *m_chipsLayout = nullptr;
  QProgressBar *m_attachingBar = nullptr;
  QToolButton *m_toggle = nullptr;
  QPlainTextEdit *m_input = nullptr;
  kit::Button *m_send = nullptr;

  async::Generation m_life;  // last: its guards die first
};

}  // namespace veltro::members
