#pragma once
// The workflow cards of one message in the conversation pane (objectName
// "ai_chat_workflows_<message id>"), wired to the chat engine's card actions, and the dialog that
// asks for a spreadsheet requirement.

#include "chat/models/ai_chat_models.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace veltro::async {
class Clock;
}

namespace veltro::chat {

class AiChatScreenState;

class AiChatWorkflowViews : public QWidget {
  Q_OBJECT
 public:
  AiChatWorkflowViews(AiChatScreenState &state, async::Clock &clock, QWidget *parent = nullptr);
  // Builds the cards again when the message's workflows (or the actions in flight) changed.
  void setMessage(const ChatMessage &message);

 private:
  QPointer<AiChatScreenState> m_state;
  async::Clock *m_clock;
  QVBoxLayout *m_column = nullptr;
  QString m_shown;
  // The control of the old cards that had the focus, until the new cards have it enabled, and the
  // widget Qt moved the focus to meanwhile.
  QString m_focusName;
  QPointer<QWidget> m_focusFallback;
};

// The requirement of a spreadsheet action (title, hint and submit text by action), or none when
// cancelled. A blank text shows "请说明具体要求" and keeps the dialog open.
[[nodiscard]] QCoro::Task<std::optional<QString>> askAiChatSpreadsheetRequirement(QWidget *parent,
                                                                                  AiChatSpreadsheetAction action,
                                                                                  QString initialText, QString hintText);
// The review code ("输入审核码"), trimmed, or none when cancelled. A blank code shows "请输入审核码"
// and keeps the dialog open.
[[nodiscard]] QCoro::Task<std::optional<QString>> askAiChatReviewCode(QWidget *parent);
// The save dialog: the chosen path, or none when cancelled.
[[nodiscard]] QCoro::Task<std::optional<QString>> askAiChatSavePath(QWidget *parent, QString title, QString proposedName);
// Lets the engine ask for requirements, review codes and save paths, show results, open the EIA
// pages and show its short messages, all over `parent`.
void installAiChatWorkflowDialogs(AiChatScreenState &state, QWidget *parent);

// The EIA pages the chat's review cards open; the composition root registers the real ones (the
// route table's stand-ins until then). The recharge page's result is true once its order was
// delivered.
struct AiChatEiaPages {
  std::function<QWidget *(QString link, QString title)> review;
  std::function<QWidget *()> recharge;
};
void setAiChatEiaPages(AiChatEiaPages pages);

}  // namespace veltro::chat
