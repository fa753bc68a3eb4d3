#pragma once
// One message of the expert conversation and the list that holds them.
//
// AiExpertMessageView shows one entry of the message model: a user's prompt as a bubble, or an
// assistant answer with its header, thinking card, the answer (the committed lines of the chat's
// streaming view while typed, the chat's Markdown view with formula pictures once finished), the
// typing indicator, the experience and citation sections and the action row. It keeps no state of
// its own beyond its child views; what it shows is the entry.
//
// AiExpertMessageList follows the model row by row (inserts, removes, moves, changes) in a scroll
// area: a changed entry updates its own row only. The rows are widgets rather than painted rows:
// each carries controls (section headers, copy, save, correct) that take the keyboard focus in
// order and selectable text, which a painted delegate would have to imitate. It keeps the bottom
// in view while the reader is there; a reader who scrolled up keeps their place. A loaded session
// of hundreds of answers renders only the rows within a screen of the view; the others hold a
// stand-in of about their height until the reader comes near them.
//
// Element keys: "ai_expert_message_<id>", "ai_expert_user_bubble", "ai_expert_thinking_card"
// ("_header", "_line_<n>"), "stream_lines_<id>", "ai_expert_answer", "ai_expert_typing",
// "ai_expert_copy", "ai_expert_action_save", "ai_expert_action_correct", "ai_expert_message_list".

#include "foundation/async/clock.h"
#include "expert/widgets/ai_expert_markdown.h"
#include "expert/widgets/ai_expert_message_model.h"
#include "kit/wrapping_label.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace veltro::chat {
class AiChatMarkdownView;
class AiChatStreamingLinesView;
}  // namespace veltro::chat

namespace veltro::expert {

class AiExpertAnswerSection;

class AiExpertMessageView : public QWidget {
  Q_OBJECT

 public:
  AiExpertMessageView(async::Clock &clock, QWidget *parent = nullptr);

  void setEntry(const AiExpertMessageEntry &entry);
  [[nodiscard]] const AiExpertMessageEntry &entry() const { return m_entry; }

  [[nodiscard]] chat::AiChatMarkdownView *finalView() const { return m_final; }
  [[nodiscard]] chat::AiChatStreamingLinesView *linesView() const { return m_lines; }
  [[nodiscard]] QList<QPushButton *> actionButtons() const { return m_actionButtons; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

  // A finished answer is rendered once its row comes near the view (a stand-in of about its height
  // until then); a row being typed is always rendered.
  void realize();
  [[nodiscard]] bool isRealized() const { return m_realized; }

 Q_SIGNALS:
  void toggleThinking(const QString &id);
  void toggleExperience(const QString &id);
  void toggleCitations(const QString &id);
  void copyRequested(const QString &text);
  void actionRequested(chat::AiSecondaryKbActionKind kind, const QString &id, const QString &text);
  void linkActivated(const QString &url);
  // A committed line stepped in (the row's playback state may have ended).
  void playbackStepped(const QString &id);

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void buildUser();
  void buildAssistant();
  void updateThinking();
  void updateAnswer();
  void updateActions();

  async::Clock *m_clock;
  AiExpertMessageEntry m_entry;
  bool m_built = false;
  QVBoxLayout *m_column = nullptr;
  // user
  kit::WrappingLabel *m_bubble = nullptr;
  // assistant
  QLabel *m_time = nullptr;
  QWidget *m_thinking = nullptr;
  QPushButton *m_thinkingHeader = nullptr;
  QLabel *m_thinkingLabel = nullptr;
  QLabel *m_thinkingArrow = nullptr;
  QWidget *m_thinkingBody = nullptr;
  QVBoxLayout *m_thinkingLines = nullptr;
  QStringList m_shownSummaries;
  bool m_shownThinkingOpen = false;
  QWidget *m_answerCard = nullptr;
  QWidget *m_standIn = nullptr;
  bool m_realized = false;
  chat::AiChatStreamingLinesView *m_lines = nullptr;
  chat::AiChatMarkdownView *m_final = nullptr;
  QString m_finalText;
  QString m_committedFor;  // the text the committed lines were last taken from
  QString m_committed;
  bool m_committedTyping = false;
  AiExpertStreamingSanitizer m_sanitizer;
  QWidget *m_typing = nullptr;
  QLabel *m_typingLabel = nullptr;
  AiExpertAnswerSection *m_experience = nullptr;
  AiExpertAnswerSection *m_citations = nullptr;
  QWidget *m_actions = nullptr;
  QHBoxLayout *m_actionRow = nullptr;
  QList<QPushButton *> m_actionButtons;
  QList<chat::AiMessageActionSpec> m_shownActions;
};

class AiExpertMessageList : public QScrollArea {
  Q_OBJECT

 public:
  AiExpertMessageList(AiExpertMessageModel *model, async::Clock &clock, QWidget *parent = nullptr);

  [[nodiscard]] int rowCount() const { return int(m_rows.size()); }
  [[nodiscard]] AiExpertMessageView *row(int index) const { return m_rows.value(index); }
  [[nodiscard]] AiExpertMessageView *rowOf(const QString &id) const;
  // Follow the newest message (after sending, or when the reader is at the bottom anyway).
  void followBottom();
  [[nodiscard]] bool isAtBottom() const;

 Q_SIGNALS:
  // Every new row: the owner connects its signals.
  void rowCreated(veltro::expert::AiExpertMessageView *row);

 private:
  void insertRows(int first, int last);
  void removeRows(int first, int last);
  void updateRows(int first, int last);
  void remake();
  void scheduleRealize();
  void realizeNearView();

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:

  AiExpertMessageModel *m_model;
  async::Clock *m_clock;
  QWidget *m_content = nullptr;
  QVBoxLayout *m_column = nullptr;
  QList<AiExpertMessageView *> m_rows;
  bool m_follow = true;
  bool m_realizeQueued = false;
};

}  // namespace veltro::expert
