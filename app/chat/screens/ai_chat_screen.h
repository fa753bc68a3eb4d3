#pragma once
// The AI assistant chat page (objectName "ai_chat_screen"): the top bar with the workspace title,
// the navigation on narrow windows and the conversation's versions; the conversation (the question
// entry while it is empty, a spinner while a session loads, else the message list from the bottom
// up with the jump to the newest message); the pending actions and the composer.
//
// The page renders its engine (AiChatScreenState) and calls its operations; the message list is a
// model over the engine's messages and a list that keeps widgets for the rows in view only. Its host
// is the conversations page, which hands over the pending-send queue, the sidebar history, the entry
// session policy and the way to open the workspace navigation.

#include "chat/controllers/ai_chat_controllers.h"
#include "chat/controllers/ai_chat_file_pickers.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/widgets/ai_chat_reply_pipeline.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace veltro::account {
class AuthProvider;
}
namespace veltro::async {
class Clock;
}
namespace veltro::net {
class RequestScope;
}
namespace veltro::kit {
class AppPopupMenuButton;
class ElidedLabel;
class ProgressRing;
}

namespace veltro::chat {

class AiChatComposer;
class AiChatEmbeddedFiles;
class AiChatMessageItemDelegate;
class AiChatMessageListModel;
class AiChatMessageListView;
class AiChatRoundButton;
class AiChatSecondaryKbActions;
class AiChatVoiceView;

// The title of the top bar: the organization workspace's name, "个人" for a personal context, the
// user's organization name, else "澄溪".
[[nodiscard]] QString buildAiChatTopBarTitle(const account::AuthProvider &auth);

// The route of the chat's page ("AI 问答" of the enterprise workspace).
inline constexpr const char *kAiChatRoute = "/ai_chat";

// The local copy of the chat page's unsent question.
inline constexpr char kAiChatQuestionCopyKey[] = "ai-chat-question";

struct AiChatScreenOptions {
  AiChatPendingSendController *pendingSend = nullptr;
  AiChatSidebarHistoryController *sidebarHistory = nullptr;
  AiChatEntrySessionPolicy entrySessionPolicy = AiChatEntrySessionPolicy::resumeLatest;
  std::function<void()> openNavigation;
  // Set where the host's own rows lead back to its list and name the place (the 对话 tab): the chat
  // keeps a top row only for the branch switch, so the messages keep their room in a low window.
  bool hostShowsHeader = false;
  // The system file dialog unless a test gives its own.
  std::shared_ptr<AiChatLocalFilePicker> localPicker;
  // The cloud file sheet; without one the cloud and archive entries are not offered.
  std::shared_ptr<AiChatCloudFilePicker> cloudPicker;
  // The local copy of the unsent question; a chat embedded elsewhere names its own.
  QString questionCopyKey = QString::fromLatin1(kAiChatQuestionCopyKey);
};

class AiChatScreen : public QWidget {
  Q_OBJECT
 public:
  AiChatScreen(AiChatScreenState &state, account::AuthProvider &auth, async::Clock &clock, AiChatScreenOptions options,
               QWidget *parent = nullptr);
  ~AiChatScreen() override;

  // The page owns the engine it shows.
  void adoptState(std::unique_ptr<AiChatScreenState> state);
  // Loads capabilities, sessions and pending actions, then the entry session and a queued prompt.
  void start();

  [[nodiscard]] AiChatScreenState &state() const { return *m_state; }
  [[nodiscard]] AiChatMessageListModel *messageModel() const { return m_model; }
  [[nodiscard]] AiChatMessageListView *messageList() const { return m_list; }
  [[nodiscard]] AiChatComposer *composer() const { return m_composer; }
  [[nodiscard]] AiChatVoiceView *voiceView() const { return m_voice; }
  [[nodiscard]] AiChatEmbeddedFiles &embeddedFiles() const { return *m_files; }
  [[nodiscard]] AiChatSecondaryKbActions &knowledgeBase() const { return *m_knowledgeBase; }
  [[nodiscard]] const AiChatReplyMemo &memo() const { return m_memo; }

  // The branch sheet: a chosen other branch is selected, a deleted one asked about first.
  QCoro::Task<> _showConversationBranchPicker();
  // Confirms or cancels a pending action; one that needs touch confirmation asks a second time.
  QCoro::Task<> confirmPendingAction(AiChatPendingAction action, bool confirm);
  void _animateToLatestMessage();
  void _handleChatSurfaceTap();

  // Renders the page from the engine (queued after each of its changes).
  void refresh();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;

 private:
  void buildTopBar();
  void refreshTopBar();
  void refreshPendingActions();
  void fitPendingActions();
  [[nodiscard]] int pendingRoom(int share) const;
  void placeBottom(bool emptyEntry);
  void placeOverlays();

  AiChatScreenState *m_state;
  std::unique_ptr<AiChatScreenState> m_ownedState;
  account::AuthProvider *m_auth;
  async::Clock *m_clock;
  AiChatScreenOptions m_options;
  std::unique_ptr<net::RequestScope> m_scope;
  AiChatEmbeddedFiles *m_files = nullptr;
  AiChatSecondaryKbActions *m_knowledgeBase = nullptr;
  AiChatReplyMemo m_memo;
  AiChatMessageListModel *m_model = nullptr;
  std::unique_ptr<AiChatMessageItemDelegate> m_delegate;

  QWidget *m_topBar = nullptr;
  QWidget *m_topDivider = nullptr;
  AiChatRoundButton *m_navigation = nullptr;
  kit::ElidedLabel *m_title = nullptr;
  QWidget *m_branchButton = nullptr;
  QLabel *m_branchLabel = nullptr;
  kit::AppPopupMenuButton *m_more = nullptr;
  QStackedWidget *m_content = nullptr;
  QWidget *m_entry = nullptr;
  QVBoxLayout *m_entryColumn = nullptr;
  QLabel *m_entryTitle = nullptr;
  QWidget *m_surface = nullptr;
  QStackedWidget *m_surfaceStack = nullptr;
  kit::ProgressRing *m_spinner = nullptr;
  AiChatMessageListView *m_list = nullptr;
  AiChatRoundButton *m_scrollToLatest = nullptr;
  QWidget *m_bottom = nullptr;
  QVBoxLayout *m_bottomColumn = nullptr;
  QWidget *m_pending = nullptr;
  QScrollArea *m_pendingScroll = nullptr;
  QWidget *m_pendingHeader = nullptr;
  kit::ElidedLabel *m_pendingCount = nullptr;
  QPushButton *m_pendingToggle = nullptr;
  bool m_pendingExpanded = false;
  QVBoxLayout *m_pendingColumn = nullptr;
  QString m_pendingSignature;
  AiChatComposer *m_composer = nullptr;
  QLabel *m_betaHint = nullptr;
  AiChatVoiceView *m_voice = nullptr;
  bool m_refreshQueued = false;
  bool m_started = false;
  bool m_inEntry = false;
};

}  // namespace veltro::chat
