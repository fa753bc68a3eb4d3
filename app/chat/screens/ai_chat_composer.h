#pragma once
// The chat's composer ("ai_chat_composer_surface"): the attachment queue and the suggested actions
// of the next question, the sign-in prompt of a queued question, the chosen tool, the text field
// ("ai_chat_text_input": Enter sends, Shift+Enter breaks the line) and the row of add, tools, voice
// and send or stop. An archived session shows only "已归档对话" with "恢复".
//
// It renders the engine and calls its operations; refresh() follows every change of the engine and
// only touches what changed (a keystroke rebuilds nothing of the queue).

#include "chat/models/ai_chat_attachments.h"
#include "files/models/upload_models.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace veltro::kit {
class AppPopupMenuButton;
class Chip;
class ProgressRing;
}

namespace veltro::chat {

class AiChatScreenState;
class AiChatAttachmentQueue;
class AiAttachmentActionSuggestions;
class AiChatRoundButton;
class AiChatPressToTalkBar;

// The composer's text field: one to five lines, growing with its text; Enter submits, Shift+Enter
// (and Ctrl+Enter) inserts a line break.
class AiChatComposerInput : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit AiChatComposerInput(QWidget *parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void submitted();

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void fitHeight();
};

// Where added content comes from.
enum class AiChatAddSource { localImage, localFile, cloud, environmentalArchive };

class AiChatComposer : public QWidget {
  Q_OBJECT
 public:
  // `questionCopyKey` names the local copy of an unsent question: one per chat place, so two chats
  // open at once keep their own.
  AiChatComposer(AiChatScreenState &state, QWidget *parent, const QString &questionCopyKey);

  void refresh();
  // The can-send condition: no blocking message, text or an attachment, and the composer idle.
  [[nodiscard]] bool canSend() const;
  [[nodiscard]] bool isIdle() const;
  [[nodiscard]] AiChatComposerInput *input() const { return m_input; }
  // Sends the field's text when it may (Enter and the send button).
  void submit();
  void selectSource(AiChatAddSource source);
  // In a low window the composer keeps tighter margins around its card and inside it, so the
  // conversation above keeps its room.
  void setCompact(bool compact);
  [[nodiscard]] bool isCompact() const { return m_compact; }

 Q_SIGNALS:
  // A question went out: the list moves to the newest message.
  void sent();

 protected:
  // The outer margins are wider from 720 pixels on.
  void resizeEvent(QResizeEvent *event) override;

 private:
  void buildCard();
  void applyMargins();
  void refreshAddButton(bool signInPending, bool signInNeeded);
  void refreshTools();
  void refreshLoginPrompt();
  void refreshSendButton();
  void refreshSuggestions(const QList<std::shared_ptr<const files::UploadTask>> &tasks, const std::optional<QString> &blocked);
  [[nodiscard]] QList<std::shared_ptr<const files::UploadTask>> visibleTasks() const;
  [[nodiscard]] QList<AiAttachmentAction> attachmentActions(const QList<std::shared_ptr<const files::UploadTask>> &tasks) const;
  void handleAttachmentAction(const AiAttachmentAction &action);

  QPointer<AiChatScreenState> m_state;
  QWidget *m_archived = nullptr;
  QWidget *m_card = nullptr;
  bool m_compact = false;
  AiChatAttachmentQueue *m_queue = nullptr;
  AiAttachmentActionSuggestions *m_suggestions = nullptr;
  QLabel *m_voiceStatus = nullptr;
  QLabel *m_partial = nullptr;
  QWidget *m_login = nullptr;
  QLabel *m_loginIcon = nullptr;
  QLabel *m_loginText = nullptr;
  QPushButton *m_loginButton = nullptr;
  kit::ProgressRing *m_loginRing = nullptr;
  kit::Chip *m_tool = nullptr;
  QString m_toolId;
  QString m_questionCopyKey;
  AiChatComposerInput *m_input = nullptr;
  QWidget *m_row = nullptr;
  AiChatRoundButton *m_addPlain = nullptr;
  kit::AppPopupMenuButton *m_addMenu = nullptr;
  kit::AppPopupMenuButton *m_tools = nullptr;
  AiChatRoundButton *m_voice = nullptr;
  AiChatRoundButton *m_send = nullptr;
  QPushButton *m_cancelVoice = nullptr;
  AiChatPressToTalkBar *m_pressBar = nullptr;
  QString m_hint;
  // What the queue and the suggestions were last built from; a keystroke changes none of it.
  QString m_tasksSignature;
  int m_taskCount = 0;
  bool m_blocked = false;
};

}  // namespace veltro::chat
