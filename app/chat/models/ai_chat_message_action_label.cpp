/*
 * Derives the button's label from the action kind and the icon name: the icon marks the state,
 * done or in progress, and any other icon gives the idle label.
 */
#include "chat/models/ai_chat_message_action_label.h"
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

QString _aiChatMessageActionLabel(const AiMessageActionSpec &spec) {
  if (spec.kind == AiSecondaryKbActionKind::submitCorrection) {
    if (spec.icon == u"task_alt") return QStringLiteral("更正已提交");
    if (spec.icon == u"hourglass") return QStringLiteral("正在提交更正");
    return QStringLiteral("更正回答");
  }
  if (spec.icon == u"bookmark_added") return kit::texts::saved();
  if (spec.icon == u"hourglass") return kit::texts::saving();
  return QStringLiteral("保存回答");
}

}  // namespace veltro::chat
