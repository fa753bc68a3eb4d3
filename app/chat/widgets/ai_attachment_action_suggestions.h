#pragma once
// "接下来做什么？": the actions the chat suggests once every attachment of the next question is ready
// (objectName "ai_attachment_action_suggestions", buttons "attachment_action_<id name>"), and the
// dialog that asks for the user's requirement before an action that needs one.

#include "chat/models/ai_chat_attachments.h"

#include <QWidget>

#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::kit {
class FlowLayout;
}

namespace veltro::chat {

// "summarize", "analyzeSpreadsheet", ...
[[nodiscard]] QString aiAttachmentActionIdName(AiAttachmentActionId id);

class AiAttachmentActionSuggestions : public QWidget {
  Q_OBJECT
 public:
  explicit AiAttachmentActionSuggestions(QWidget *parent = nullptr);
  // Nothing shown without actions; the buttons follow `enabled`.
  void setActions(const QList<AiAttachmentAction> &actions, bool enabled);
  [[nodiscard]] const QList<AiAttachmentAction> &actions() const { return m_actions; }

 Q_SIGNALS:
  void selected(const veltro::chat::AiAttachmentAction &action);

 private:
  QList<AiAttachmentAction> m_actions;
  kit::FlowLayout *m_buttons = nullptr;
  bool m_enabled = true;
};

// The trimmed requirement, or none when cancelled ("开始" needs text).
[[nodiscard]] QCoro::Task<std::optional<QString>> showAiAttachmentRequirementDialog(QWidget *parent, AiAttachmentAction action);

}  // namespace veltro::chat
