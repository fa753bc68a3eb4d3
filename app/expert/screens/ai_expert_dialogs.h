#pragma once
// The dialogs of the expert's answer actions: the confirmation before an answer is saved as an
// experience candidate ("保存回答") and the correction dialog ("更正回答"). Element keys:
// "ai_expert_save_dialog" with "-confirm" / "-cancel"; "ai_expert_correction_dialog" with
// "ai_expert_correction_answer", "ai_expert_correction_note", "-submit" / "-cancel".

#include "expert/controllers/ai_expert_screen_state.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace veltro::expert {

// True only for "保存"; false when cancelled, dismissed or when `parent` went away.
QCoro::Task<bool> _confirmSecondaryKbCandidateSubmit(QPointer<QWidget> parent, QString answer, QString question);
// The trimmed corrected answer (never empty) and note; none when cancelled or dismissed.
QCoro::Task<std::optional<AiExpertCorrectionInput>> _showSecondaryKbCorrectionDialog(QPointer<QWidget> parent, QString answer,
                                                                                     QString question);

}  // namespace veltro::expert
