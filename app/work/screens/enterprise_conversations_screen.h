#pragma once
// The conversations tab ("对话"): member chats, AI question-and-answer sessions and AI work dialogues
// in one list (the unified dialogue sidebar) and one working pane (the member messages root, whose
// dialogue area holds the AI chat page and the work session page). From 1000 px wide the list sits
// beside the pane; narrower, one of them fills the screen.
//
// The AI chat page and the work session page come from their own screens by name
// (kEmbeddedAiChatPage, kWorkDialoguePage, made through the context); until those are registered the
// pane says so. The screen's state is made anew for every (user, token digest, identity context).
//
// Event-loop contract: every awaited step checks afterwards that the screen lives (and, for member
// actions, that the captured token, identity context and workspace are still the account's).

#include "chat/models/ai_chat_session.h"
#include "members/models/member_message_models.h"

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QStackedLayout;
class QStackedWidget;
class QToolButton;

namespace veltro {
class AppContext;
}
namespace veltro::chat {
class AiChatPendingSendController;
class AiChatSidebarHistoryController;
}  // namespace veltro::chat
namespace veltro::members {
class MemberMessagesController;
class MemberMessagesShell;
class MemberMessagesRoot;
class MemberPresenceList;
}  // namespace veltro::members
namespace veltro::kit {
class Button;
}

namespace veltro::work {

class UnifiedDialogueSidebar;
class WorkSessionService;

// The pages of the AI pane, registered by their screens (AppContext::registerPage).
inline constexpr char kEmbeddedAiChatPage[] = "chat.embedded-ai-chat";
inline constexpr char kWorkDialoguePage[] = "work.dialogue-session";
// The conversations tab as a page of its own, until the enterprise home shows it as a tab.
inline constexpr char16_t kEnterpriseConversationsRoute[] = u"work.conversations";

// What the embedded AI chat page is made with.
struct EmbeddedAiChatPageArguments {
  QPointer<chat::AiChatPendingSendController> pendingSend;
  QPointer<chat::AiChatSidebarHistoryController> history;
  std::function<void()> openNavigation;
};

// What the work session page in dialogue mode is made with.
struct WorkDialoguePageArguments {
  std::shared_ptr<WorkSessionService> service;
  QString scopeKey;  // "enterprise-dialogue:" + scope
  std::optional<QString> sessionId;
  bool newDialogue = false;
  std::function<void()> openNavigation;
  std::function<bool()> isCurrent;
  std::function<void(const QString &sessionId)> onSessionShown;
  std::function<void()> onSessionsChanged;
  QString key;
};

// The page kWorkDialoguePage: the work session screen in dialogue mode for the arguments
// (a WorkDialoguePageArguments in the QVariant); null without a service.
[[nodiscard]] QWidget *makeWorkDialoguePage(AppContext &context, QWidget *parent, const QVariant &arguments);

// A work agent session as a list row ("work:" + id); none for a session whose "id" is not a text.
[[nodiscard]] std::optional<chat::AiChatSidebarSession> workHistoryRow(const Json &session);
// The conversation scope: user id, SHA-256 of the token in lower-case hex, identity context id.
[[nodiscard]] QString enterpriseConversationScope(qint64 userId, const QString &token, const QString &contextId);

class EnterpriseConversations;

class EnterpriseConversationsScreen : public QWidget {
  Q_OBJECT
 public:
  EnterpriseConversationsScreen(AppContext &context, QPointer<members::MemberMessagesShell> shell,
                                QWidget *parent = nullptr);
  ~EnterpriseConversationsScreen() override;

  [[nodiscard]] EnterpriseConversations *conversations() const { return m_inner; }

 private:
  void follow();

  AppContext &m_context;
  QPointer<members::MemberMessagesShell> m_shell;
  QString m_scope;
  EnterpriseConversations *m_inner = nullptr;
};

class EnterpriseConversations : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideMinWidth = 1000;

  EnterpriseConversations(AppContext &context, members::MemberMessagesShell *shell, QString scope,
                          QWidget *parent = nullptr);
  ~EnterpriseConversations() override;

  [[nodiscard]] bool wide() const { return m_wide; }
  [[nodiscard]] bool chatVisible() const { return m_chatVisible; }
  [[nodiscard]] bool sidebarOpen() const { return m_sidebarOpen; }
  [[nodiscard]] bool showAiChat() const { return m_showAiChat; }
  [[nodiscard]] const std::optional<QString> &selectedWorkSession() const { return m_selectedWork; }
  [[nodiscard]] int generation() const { return m_generation; }
  [[nodiscard]] const QList<chat::AiChatSidebarSession> &workHistory() const { return m_workHistory; }
  [[nodiscard]] const std::optional<QString> &workHistoryError() const { return m_workError; }
  [[nodiscard]] UnifiedDialogueSidebar *sidebar() const { return m_sidebar; }
  [[nodiscard]] members::MemberMessagesRoot *pane() const { return m_pane; }
  [[nodiscard]] const QString &scope() const { return m_scope; }

  void showList();
  void showChat();
  QCoro::Task<> newAi();
  void openWork(QString sessionId);
  void openAi(QString sessionId);
  QCoro::Task<> openMember(members::MemberConversation conversation);
  QCoro::Task<> pickMember();
  QCoro::Task<> createGroup();
  QCoro::Task<> loadWorkHistory();
  void openNavigation();
  [[nodiscard]] bool stillCurrent() const;

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void layoutFor(bool wide);
  void render();
  void rebuildSidebar();
  void rebuildAiPane();
  [[nodiscard]] bool hasOrganization() const;
  // Hands the open conversation to the way back after an ended sign-in, and takes it back.
  void keepPlace();
  void openWantedMember();

  AppContext &m_context;
  QPointer<members::MemberMessagesShell> m_shell;
  QPointer<members::MemberMessagesController> m_controller;
  QString m_scope;
  QString m_token;
  QString m_contextId;
  chat::AiChatSidebarHistoryController *m_history = nullptr;
  chat::AiChatPendingSendController *m_pendingSend = nullptr;
  std::shared_ptr<WorkSessionService> m_workService;
  QList<chat::AiChatSidebarSession> m_workHistory;
  std::optional<QString> m_workError;
  bool m_workLoading = false;
  bool m_chatVisible = false;
  bool m_sidebarOpen = true;
  bool m_showAiChat = false;
  std::optional<QString> m_selectedWork;
  qint64 m_wantedMember = 0;  // a member chat handed back before the list holds it
  int m_generation = 0;
  bool m_wide = true;
  bool m_laidOut = false;

  UnifiedDialogueSidebar *m_sidebar = nullptr;
  members::MemberPresenceList *m_presence = nullptr;
  members::MemberMessagesRoot *m_pane = nullptr;
  QWidget *m_aiPane = nullptr;
  QStackedLayout *m_aiStack = nullptr;
  QWidget *m_aiChatPage = nullptr;
  QWidget *m_workPage = nullptr;
  QWidget *m_wideHeader = nullptr;
  QWidget *m_narrowTop = nullptr;
  QToolButton *m_openList = nullptr;
  QToolButton *m_pickMemberIcon = nullptr;
  kit::Button *m_narrowPickMember = nullptr;
  QWidget *m_listHost = nullptr;
  QWidget *m_paneHost = nullptr;
  QStackedWidget *m_narrowStack = nullptr;
};

}  // namespace veltro::work

Q_DECLARE_METATYPE(veltro::work::EmbeddedAiChatPageArguments)
Q_DECLARE_METATYPE(veltro::work::WorkDialoguePageArguments)
