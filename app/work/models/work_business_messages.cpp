// Work business messages and the final answer.

#include "work/models/work_business_messages.h"

#include "foundation/text/text_patterns.h"

namespace veltro::work {

namespace {

// Gives null for a non-object as well as for a missing key, so callers can chain lookups and test
// one pointer.
const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }

bool textIs(const Json *value, const char *text) { return value != nullptr && value->is_string() && value->get<std::string>() == text; }
bool isTrue(const Json *value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }
bool isNullOrAbsent(const Json *value) { return value == nullptr || value->is_null(); }

const Json *infoOf(const Json &message) {
  const Json *info = field(message, "info");
  return info != nullptr && info->is_object() ? info : nullptr;
}

// A "compaction" part counts by its type alone. A text part needs both the `synthetic` flag and
// the `compaction_continue` mark, so other synthetic text still counts as business.
bool isMaintenancePart(const Json &part) {
  if (!part.is_object()) return false;
  const Json *type = field(part, "type");
  if (textIs(type, "compaction")) return true;
  const Json *metadata = field(part, "metadata");
  return textIs(type, "text") && isTrue(field(part, "synthetic")) && metadata != nullptr && metadata->is_object() &&
         isTrue(field(*metadata, "compaction_continue"));
}

// Precondition: the message has an object under "info", because the result of `infoOf` is
// dereferenced without a test. `workBusinessMessageIndices` checks that before it calls.
bool isMaintenanceUser(const Json &message) {
  const Json *parts = field(message, "parts");
  // `all_of` is true for an empty range, so without the `empty()` test a user message with no
  // parts would be taken for maintenance and dropped.
  if (!textIs(field(*infoOf(message), "role"), "user") || parts == nullptr || !parts->is_array() || parts->empty()) {
    return false;
  }
  return std::all_of(parts->begin(), parts->end(), isMaintenancePart);
}

bool hasToolPart(const Json &message) {
  const Json *parts = field(message, "parts");
  if (parts == nullptr || !parts->is_array()) return false;
  return std::any_of(parts->begin(), parts->end(),
                     [](const Json &part) { return part.is_object() && textIs(field(part, "type"), "tool"); });
}

// "error" null and "finish" null or "stop".
bool endedCleanly(const Json &info) {
  const Json *finish = field(info, "finish");
  return isNullOrAbsent(field(info, "error")) && (isNullOrAbsent(finish) || textIs(finish, "stop"));
}

// _workTurnHasPendingTools over the messages at `included`.
bool turnHasPendingTools(const QList<Json> &messages, const QList<qsizetype> &included) {
  // Reads through positions, so the caller can ask about the turn so far without copying messages.
  // The walk goes from the newest back to the nearest user message; tools of earlier turns don't
  // count.
  for (qsizetype i = included.size() - 1; i >= 0; --i) {
    const Json &message = messages.at(included.at(i));
    const Json *info = infoOf(message);
    if (info == nullptr || textIs(field(*info, "role"), "user")) break;
    const Json *parts = field(message, "parts");
    if (parts == nullptr || !parts->is_array()) continue;
    for (const Json &part : *parts) {
      if (!part.is_object() || !textIs(field(part, "type"), "tool")) continue;
      const Json *state = field(part, "state");
      if (state == nullptr || !state->is_object()) continue;
      const Json *status = field(*state, "status");
      if (textIs(status, "pending") || textIs(status, "running")) return true;
    }
  }
  return false;
}

}  // namespace

// Stricter than `endedCleanly`: here "finish" must be "stop", and a null or absent one is refused.
bool _workCompletedMessage(const Json *message) {
  if (message == nullptr) return false;
  const Json *info = infoOf(*message);
  if (info == nullptr || !textIs(field(*info, "role"), "assistant") || !textIs(field(*info, "finish"), "stop") ||
      isTrue(field(*info, "summary")) || !isNullOrAbsent(field(*info, "error"))) {
    return false;
  }
  const Json *parts = field(*message, "parts");
  if (parts == nullptr || !parts->is_array()) return false;
  bool visibleText = false;
  for (const Json &part : *parts) {
    if (!part.is_object()) continue;
    const Json *type = field(part, "type");
    // Finding text doesn't end the loop, since a later tool part that isn't completed must still
    // reject the message.
    if (textIs(type, "text") && !isTrue(field(part, "synthetic"))) {
      const Json *text = field(part, "text");
      if (text != nullptr && text->is_string() && !text::isBlankEcma(json::qstr(text->get<std::string>()))) {
        visibleText = true;
      }
    }
    if (textIs(type, "tool")) {
      const Json *state = field(part, "state");
      // A tool part without a usable state rejects the message here, while the pending checks skip
      // such a part.
      if (state == nullptr || !state->is_object() || !textIs(field(*state, "status"), "completed")) return false;
    }
  }
  return visibleText;
}

bool _workTurnHasPendingTools(const QList<Json> &messages) {
  for (qsizetype i = messages.size() - 1; i >= 0; --i) {
    const Json *info = infoOf(messages.at(i));
    if (info == nullptr || textIs(field(*info, "role"), "user")) break;
    const Json *parts = field(messages.at(i), "parts");
    if (parts == nullptr || !parts->is_array()) continue;
    for (const Json &part : *parts) {
      if (!part.is_object() || !textIs(field(part, "type"), "tool")) continue;
      const Json *state = field(part, "state");
      if (state == nullptr || !state->is_object()) continue;
      const Json *status = field(*state, "status");
      if (textIs(status, "pending") || textIs(status, "running")) return true;
    }
  }
  return false;
}

QList<qsizetype> workBusinessMessageIndices(const QList<Json> &messages) {
  QList<qsizetype> included;
  // Set while replies to a compaction are to be left out: it holds the id of a maintenance message
  // that came after a completed answer.
  std::optional<QString> maintenanceId;
  std::optional<qsizetype> lastAssistant;  // index into `messages`
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const Json &message = messages.at(i);
    const Json *info = infoOf(message);
    const Json *parts = field(message, "parts");
    if (info == nullptr || parts == nullptr || !parts->is_array()) continue;
    const Json *role = field(*info, "role");
    if (textIs(role, "user")) {
      if (isMaintenanceUser(message)) {
        const Json *id = field(*info, "id");
        // Only a compaction after a finished answer has replies that can be dropped. One in the
        // middle of a task leaves the id unset, so the replies that carry on the task stay in.
        // Example: user, completed answer, compaction, clean summary, clean reply without tools
        // whose "parentID" is the compaction's id gives positions 0 and 1.
        const bool afterAnswer = lastAssistant && _workCompletedMessage(&messages.at(*lastAssistant)) &&
                                 !turnHasPendingTools(messages, included);
        maintenanceId = afterAnswer && id != nullptr && id->is_string()
                            ? std::optional<QString>(json::qstr(id->get<std::string>()))
                            : std::nullopt;
        // `lastAssistant` is kept, so a second compaction right after this one still sees the
        // completed answer.
        continue;
      }
      included.append(i);
      maintenanceId.reset();
      lastAssistant.reset();
      continue;
    }
    if (textIs(role, "assistant")) {
      // A summary with an error, or with a finish other than "stop", isn't skipped and ends up
      // among the business messages.
      if (isTrue(field(*info, "summary")) && endedCleanly(*info)) continue;
      const Json *parent = field(*info, "parentID");
      if (maintenanceId && parent != nullptr && parent->is_string() &&
          json::qstr(parent->get<std::string>()) == *maintenanceId && endedCleanly(*info)) {
        // The id stays set on this path, so further replies to the same compaction are judged the
        // same way.
        if (!hasToolPart(message)) continue;
        included.append(i);
        // A tool part means real work was resumed, so from here on replies count as business
        // again.
        maintenanceId.reset();
        lastAssistant = i;
        continue;
      }
      included.append(i);
      maintenanceId.reset();
      lastAssistant = i;
      continue;
    }
    // Messages of other roles are kept and leave the compaction state as it is.
    included.append(i);
  }
  return included;
}

QList<Json> workBusinessMessages(const QList<Json> &messages) {
  QList<Json> included;
  for (const qsizetype index : workBusinessMessageIndices(messages)) included.append(messages.at(index));
  return included;
}

std::optional<Json> workFinalMessage(const QList<Json> &messages) {
  const QList<Json> included = workBusinessMessages(messages);
  // The empty test must come first, because `last()` needs a non-empty list. A trailing user
  // message gives no final answer, since its role isn't "assistant".
  if (included.isEmpty() || !_workCompletedMessage(&included.last()) || _workTurnHasPendingTools(included)) {
    return std::nullopt;
  }
  return included.last();
}

}  // namespace veltro::work
