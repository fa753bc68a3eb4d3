#pragma once
// The business view of a work session's messages: the agent's own housekeeping turns (a context
// compaction: a user message of maintenance parts only, the summary, and the replies to it) are left
// out, and the last message is the turn's final answer only when it is completed with no tool still
// pending. Messages are the service's records ({"info", "parts"}), oldest first.

#include "foundation/json/json.h"

#include <QList>
#include <optional>

namespace veltro::work {

[[nodiscard]] QList<Json> workBusinessMessages(const QList<Json> &messages);
// The same, as the positions of the business messages in `messages`.
[[nodiscard]] QList<qsizetype> workBusinessMessageIndices(const QList<Json> &messages);
[[nodiscard]] std::optional<Json> workFinalMessage(const QList<Json> &messages);

// A message that finished with visible text, no error and every tool completed.
[[nodiscard]] bool _workCompletedMessage(const Json *message);
// Whether the latest turn (the messages after the last user message) still runs a tool.
[[nodiscard]] bool _workTurnHasPendingTools(const QList<Json> &messages);

}  // namespace veltro::work
