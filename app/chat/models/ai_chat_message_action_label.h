#pragma once
// The short label of an answer's knowledge-base action button, by the action's kind and icon: the
// label the AI chat and the expert screen show as the button's tooltip and accessible name.

#include "chat/models/ai_chat_secondary_kb.h"

#include <QString>

namespace veltro::chat {

// "更正已提交" / "正在提交更正" / "更正回答" for a correction; "已保存" / "正在保存" / "保存回答" for a save.
[[nodiscard]] QString _aiChatMessageActionLabel(const AiMessageActionSpec &spec);

}  // namespace veltro::chat
