#pragma once
// What the work session screen shows of a session's records, as pure functions over the service's
// maps: the conversation's display entries and how one is worded, the message time, the final
// answer and the turn notice, the permission card's texts, the manifest a review run printed, which
// outputs can be previewed, skill keys, the stored pending turn, and the history rows. UI-free, so
// every rule is tested (and fuzzed) without widgets.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltro::work {

// ---- Conversation.

// The conversation's entries {"info", "parts", "displayId"}: the business messages with an "info"
// map and a "parts" list, consecutive agent messages merged into one entry (parts appended, a later
// "error" copied), "displayId" the info's "id" or "message_<n>" for the n-th entry without one.
[[nodiscard]] QList<Json> workDisplayMessages(const QList<Json> &messages);

struct WorkToolRow {
  QString title;
  QString subtitle;
  bool operator==(const WorkToolRow &) const = default;
};

// One display entry as its card shows it.
struct WorkMessageView {
  QString displayId;
  bool user = false;
  QString speaker;   // "你" or "澄溪环保AI"
  QString timeText;  // empty without a time
  QString body;      // non-synthetic text parts, non-empty ones joined by line breaks
  // The body before output paths were shortened to file names; none when nothing was replaced.
  std::optional<QString> rawBody;
  QString reasoning;  // agent messages only
  QList<WorkToolRow> tools;
  bool error = false;
  // Nothing to show: no body, reasoning or tools and no error (or not a message at all).
  bool empty = true;
  bool operator==(const WorkMessageView &) const = default;
};

// `files` are the session's file records; paths under "outputs/" are shortened in agent bodies
// when `dialogueMode`.
[[nodiscard]] WorkMessageView workMessageView(const Json &entry, const QList<Json> &files, bool dialogueMode);

// "info"."time"."created": milliseconds since the epoch, or a date-time text; none when neither.
[[nodiscard]] std::optional<QDateTime> workMessageTime(const Json &info);
// Local time "yyyy-MM-dd HH:mm".
[[nodiscard]] QString formatWorkMessageTime(const QDateTime &time);

// The final answer's text parts (non-synthetic, text values) joined by line breaks; none without a
// final message.
[[nodiscard]] std::optional<QString> workLatestFinalBody(const QList<Json> &messages);
// The notice of a failed, incomplete or cancelled turn.
[[nodiscard]] std::optional<QString> workTurnNotice(const QString &status);

// ---- Permission card.

[[nodiscard]] QString workPermissionTitle(const Json &permission);
[[nodiscard]] QStringList workPermissionPatterns(const Json &permission);
// The patterns joined by line breaks, skill package folders shortened to "…/".
[[nodiscard]] QString workPermissionSummary(const Json &permission);

// ---- Review manifest printed by the last turn's tools.
[[nodiscard]] std::optional<Json> workCompletedManifest(const QList<Json> &messages);

// ---- Files.

// The text after the last "/" of "name", else of "path" ("\" read as "/" when `backslashes`).
[[nodiscard]] QString workFileDisplayName(const Json &file, bool backslashes = false);
// The lower-cased text after the last ".", or the whole lower-cased text without one.
[[nodiscard]] QString workFileExtension(const QString &name);
[[nodiscard]] bool canPreviewWorkOutput(const QString &path);
[[nodiscard]] QString workFilePath(const Json &file);
[[nodiscard]] bool isWorkOutput(const Json &file);
// The last "/" segment of a path.
[[nodiscard]] QString workLastSegment(const QString &path);

// ---- Skills.

// name, or name@workspaceId@versionId for a skill with a capability map.
[[nodiscard]] QString workSkillKey(const Json &skill);
[[nodiscard]] QString workSkillKey(const QString &name, const std::optional<Json> &capability);
[[nodiscard]] QString workSkillLabel(const Json &skill);

// ---- The pending turn kept with the dialogue draft.

struct WorkPendingTurn {
  QString messageId;
  QString text;
  std::optional<QString> context;
  bool operator==(const WorkPendingTurn &) const = default;
};

// Throws WorkFormatError "待发送消息标识不完整" unless the text is an object with text "messageId"
// and "text" and a "context" that is absent, null or a text.
[[nodiscard]] WorkPendingTurn readWorkPendingTurn(const QString &stored);
[[nodiscard]] QString writeWorkPendingTurn(const WorkPendingTurn &turn);

// "msg_" / "crt_" and a random UUID as 32 lower-case hexadecimal digits.
[[nodiscard]] QString newWorkMessageId();
[[nodiscard]] QString newWorkCreationId();

// ---- Sessions and history.

// Newest first by "time"."updated", else "time"."created"; missing or not a number counts as 0.
[[nodiscard]] QList<Json> sortedWorkSessions(QList<Json> sessions);
// The session an event names: properties "sessionID", else "part"."sessionID", else "info"."sessionID".
[[nodiscard]] std::optional<QString> workEventSessionId(const Json &properties);
[[nodiscard]] bool workFlag(const Json &map, const char *key);
[[nodiscard]] QString workText(const Json &map, const char *key);
// "session:<id>" or "workspace:<id>".
[[nodiscard]] QString workArchiveKey(const Json &row, bool workspace = false);
[[nodiscard]] bool workVisibleSession(const Json &row, bool archivedView);
[[nodiscard]] std::optional<QString> workHistoryRowStatus(const Json &row, const QString &failure);

}  // namespace veltro::work
