#pragma once
// The dialogs of the knowledge-base answer actions: "保存这条回答？" (true only for "保存") and
// "更正回答" (the corrected answer and a note, or none when cancelled), and their installation on
// the actions.

#include "chat/controllers/ai_chat_secondary_kb_actions.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace veltro::chat {

[[nodiscard]] QCoro::Task<bool> _confirmSecondaryKbCandidateSubmit(QWidget *parent, QString answer, QString question);
[[nodiscard]] QCoro::Task<std::optional<SecondaryKbCorrectionInput>> _showSecondaryKbCorrectionDialog(
    QWidget *parent, QString originalAnswer, QString question, std::optional<SecondaryKbCorrectionInput> draft = std::nullopt);
void installAiChatSecondaryKbDialogs(AiChatSecondaryKbActions &actions, QWidget *parent);

}  // namespace veltro::chat
