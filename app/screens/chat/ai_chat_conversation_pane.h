#pragma once
// The first form of the AI chat's conversation pane (objectName "ai_chat_pane"): the engine's
// messages, oldest at the top, each answer through the chat's views (thinking card, streamed or
// settled Markdown with formulas and file cards, citations, basis and experience sections), and a
// plain input line that sends. The chat screen grows out of it.
//
// It renders the engine's state only: message rows are kept by message id and given their new
// content on every change; the reply pipeline runs once per (message, text).

#include "widgets/chat/ai_chat_reply_pipeline.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace veltro {
class AppContext;
}
namespace veltro::async {
class Clock;
}
namespace veltro::net {
class RequestScope;
}
namespace veltro::account {
class AuthProvider;
}

namespace veltro::chat {

class AiChatScreenState;
class AiChatEmbeddedFiles;
class AiChatMessageRow;
struct ChatMessage;

class AiChatConversationPane : public QWidget {
  Q_OBJECT

 public:
  AiChatConversationPane(AiChatScreenState &state, account::AuthProvider &auth, async::Clock &clock,
                         QWidget *parent = nullptr);
  ~AiChatConversationPane() override;

  // The pane owns the engine it shows (the composition root's engine for this page).
  void adoptState(std::unique_ptr<AiChatScreenState> state);

  [[nodiscard]] AiChatEmbeddedFiles &embeddedFiles() const { return *m_files; }
  [[nodiscard]] const AiChatReplyMemo &memo() const { return m_memo; }
  [[nodiscard]] QLineEdit *input() const { return m_input; }

  // The message's expansion flags as the user set them here (the engine's values until then).
  [[nodiscard]] bool thinkingExpanded(const ChatMessage &message) const;
  [[nodiscard]] bool basisExpanded(const ChatMessage &message) const;
  [[nodiscard]] bool experienceExpanded(const ChatMessage &message) const;
  void toggleThinking(const QString &messageId);
  void toggleBasis(const QString &messageId);
  void toggleExperience(const QString &messageId);

  // Renders the engine's messages again (on every change of the engine).
  void refresh();

 private:
  void send();
  [[nodiscard]] bool atBottom() const;

  AiChatScreenState *m_state;
  std::unique_ptr<AiChatScreenState> m_ownedState;
  account::AuthProvider *m_auth;
  async::Clock *m_clock;
  std::unique_ptr<net::RequestScope> m_scope;
  AiChatEmbeddedFiles *m_files = nullptr;
  AiChatReplyMemo m_memo;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_list = nullptr;
  QVBoxLayout *m_rows = nullptr;
  QWidget *m_empty = nullptr;
  QLineEdit *m_input = nullptr;
  QPushButton *m_send = nullptr;
  QHash<QString, AiChatMessageRow *> m_rowById;
  QHash<QString, bool> m_thinking;
  QHash<QString, bool> m_basis;
  QHash<QString, bool> m_experience;
  bool m_followNext = false;
  bool m_refreshQueued = false;
  friend class AiChatMessageRow;
};

// The route of the page ("AI 问答" of the enterprise workspace).
inline constexpr const char *kAiChatRoute = "/ai_chat";

// Opens the pane with its engine as a page on the navigator of `from` (else the root navigator) and
// starts the engine; false when there is no navigator.
bool openAiChatPage(AppContext &context, QWidget *from, std::unique_ptr<AiChatScreenState> state);

}  // namespace veltro::chat
