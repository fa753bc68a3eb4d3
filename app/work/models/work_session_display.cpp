// The work session screen's reading of session records.

#include "work/models/work_session_display.h"
#include "foundation/text/date_time.h"

#include "foundation/crypto/uuid.h"
#include "work/models/work_business_messages.h"
#include "work/services/work_session_errors.h"

#include <QRegularExpression>

#include <algorithm>

namespace veltro::work {

namespace {

// A value that is not an object answers null just like a missing key, so lookups can be chained
// with a single null check at the end. The pointer aims into the given object and is good only
// while that object stays in place and unchanged.
const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }
// Null and non-text values compare as unequal, so a missing "role" or "type" simply fails the
// test.
bool textIs(const Json *value, const char *text) {
  return value != nullptr && value->is_string() && value->get<std::string>() == text;
}
bool isTrue(const Json *value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }
QString stringOf(const Json *value) {
  return value != nullptr && value->is_string() ? json::qstr(value->get<std::string>()) : QString();
}
// An explicit null counts as no error; any other value counts, even false or an empty text.
bool hasError(const Json &info) {
  const Json *error = field(info, "error");
  return error != nullptr && !error->is_null();
}

}  // namespace

QList<Json> workDisplayMessages(const QList<Json> &messages) {
  QList<Json> entries;
  // The business messages are copies of their own: their parts move into the entries.
  QList<Json> business = workBusinessMessages(messages);
  entries.reserve(business.size());
  for (Json &message : business) {
    // Subscripting adds a null under a missing key, and the type checks below then drop the
    // message.
    Json *info = message.is_object() ? &message["info"] : nullptr;
    Json *parts = message.is_object() ? &message["parts"] : nullptr;
    if (info == nullptr || !info->is_object() || parts == nullptr || !parts->is_array()) continue;
    const bool assistant = textIs(field(*info, "role"), "assistant");
    // Only runs of agent messages merge; two user messages in a row stay two entries. The merged
    // entry keeps the first message's "info", so its id and time are those of the run's start. A
    // message dropped above does not break a run.
    if (assistant && !entries.isEmpty() && textIs(field(entries.last()["info"], "role"), "assistant")) {
      Json &last = entries.last();
      for (Json &part : *parts) last["parts"].push_back(std::move(part));
      // A later error replaces an earlier one, while a later message without an error leaves the
      // earlier one standing.
      if (hasError(*info)) last["info"]["error"] = std::move((*info)["error"]);
      continue;
    }
    // Read before "info" is moved out below, because this pointer aims into it. The fallback
    // counts finished entries, not messages: user, agent, agent, user without ids become
    // message_0, message_1 (both agent messages) and message_2.
    const Json *id = field(*info, "id");
    const QString displayId = id != nullptr && id->is_string() && !id->get<std::string>().empty()
                                  ? json::qstr(id->get<std::string>())
                                  : QStringLiteral("message_%1").arg(entries.size());
    Json entry = Json::object();
    entry["info"] = std::move(*info);
    entry["parts"] = std::move(*parts);
    entry["displayId"] = displayId.toStdString();
    entries.append(std::move(entry));
  }
  return entries;
}

WorkMessageView workMessageView(const Json &entry, const QList<Json> &files, bool dialogueMode) {
  WorkMessageView view;
  view.displayId = stringOf(field(entry, "displayId"));
  const Json *info = field(entry, "info");
  const Json *parts = field(entry, "parts");
  // An entry without usable "info" or "parts" leaves here with its display id only and `empty`
  // still true from the default.
  if (info == nullptr || !info->is_object() || parts == nullptr || !parts->is_array()) return view;
  // Any role other than "user", a missing one included, is worded as the agent.
  view.user = textIs(field(*info, "role"), "user");
  view.speaker = view.user ? QStringLiteral("你") : QStringLiteral("澄溪环保AI");
  if (const auto time = workMessageTime(*info)) view.timeText = formatWorkMessageTime(*time);
  QStringList body;
  QStringList reasoning;
  for (const Json &part : *parts) {
    if (!part.is_object()) continue;
    const Json *type = field(part, "type");
    // A synthetic text part fails here and matches neither branch below, so it is left out of the
    // body.
    if (textIs(type, "text") && !isTrue(field(part, "synthetic"))) {
      const QString text = stringOf(field(part, "text"));
      if (!text.isEmpty()) body << text;
    } else if (textIs(type, "reasoning")) {
      const QString text = stringOf(field(part, "text"));
      if (!text.isEmpty()) reasoning << text;
    } else if (textIs(type, "tool")) {
      WorkToolRow row;
      const Json *tool = field(part, "tool");
      // A tool part adds a row even when it has no name or state; the fallback title and an empty
      // subtitle then stand in.
      row.title = tool != nullptr && tool->is_string() ? stringOf(tool) : QStringLiteral("工具");
      const Json *state = field(part, "state");
      if (state != nullptr && state->is_object()) {
        const Json *title = field(*state, "title");
        // A text title wins even when it is empty; the status is used only when there is no text
        // title.
        row.subtitle = title != nullptr && title->is_string() ? stringOf(title) : stringOf(field(*state, "status"));
      }
      view.tools.append(row);
    }
  }
  view.body = body.join(QLatin1Char('\n'));
  // Shortening runs on the joined body, so a path is replaced wherever it occurs in the text:
  // "outputs/a/report.pdf" becomes "report.pdf". User messages are left as typed.
  if (!view.user && dialogueMode) {
    QString shortened = view.body;
    for (const Json &file : files) {
      const QString path = workFilePath(file);
      // "outputs/" is 8 characters long, so a path that is only the folder is skipped; replacing
      // it would strip the folder from the other paths in the text.
      if (!path.startsWith(u"outputs/") || path.size() <= 8) continue;
      shortened.replace(path, workLastSegment(path));
    }
    // `rawBody` is set only on a real change, so its presence alone tells that the shown body
    // differs from the written one.
    if (shortened != view.body) {
      view.rawBody = view.body;
      view.body = shortened;
    }
  }
  if (!view.user) view.reasoning = reasoning.join(QStringLiteral("\n\n"));
  view.error = hasError(*info);
  // Computed last, since it reads the final body, reasoning, tools and error. Reasoning found in a
  // user message was dropped above and does not count as content.
  view.empty = view.body.isEmpty() && view.reasoning.isEmpty() && view.tools.isEmpty() && !view.error;
  return view;
}

std::optional<QDateTime> workMessageTime(const Json &info) {
  const Json *time = field(info, "time");
  const Json *created = time != nullptr ? field(*time, "created") : nullptr;
  if (created == nullptr) return std::nullopt;
  if (created->is_number()) {
    // The negated test also turns away NaN, for which both comparisons are false. Fractions of a
    // millisecond are cut off by the cast: 1500.9 becomes 1500.
    const double ms = created->get<double>();
    // Past the range a date can show: no time rather than an overflow.
    if (!(ms > -8.0e15 && ms < 8.0e15)) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
  }
  if (created->is_string()) {
    const QString text = stringOf(created);
    // The formats are tried in turn and the first that parses wins. A text made of digits is not
    // read as milliseconds; only a JSON number is.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::RFC2822Date);
    if (parsed.isValid()) return parsed;
  }
  return std::nullopt;
}

QString formatWorkMessageTime(const QDateTime &time) {
  return time::formatUtc8(time, u"yyyy-MM-dd HH:mm");
}

// None means there is no final message; a final message without text parts gives an empty text
// instead. Empty text parts are kept here, unlike in workMessageView: "a", "" and "b" join with a
// blank line between a and b.
std::optional<QString> workLatestFinalBody(const QList<Json> &messages) {
  const auto final = workFinalMessage(messages);
  if (!final) return std::nullopt;
  QStringList texts;
  const Json *parts = field(*final, "parts");
  if (parts != nullptr && parts->is_array()) {
    for (const Json &part : *parts) {
      if (!part.is_object() || !textIs(field(part, "type"), "text") || isTrue(field(part, "synthetic"))) continue;
      const Json *text = field(part, "text");
      if (text != nullptr && text->is_string()) texts << stringOf(text);
    }
  }
  return texts.join(QLatin1Char('\n'));
}

// The status is matched exactly, and any other text gives no notice.
std::optional<QString> workTurnNotice(const QString &status) {
  if (status == u"failed") return QStringLiteral("本次工作未完成，已保留实际执行记录。");
  if (status == u"incomplete") return QStringLiteral("本轮尚无最终答复，已保留执行记录。");
  if (status == u"cancelled") return QStringLiteral("本次工作已停止，已保留实际执行记录。");
  return std::nullopt;
}

QString workPermissionTitle(const Json &permission) {
  const QString kind = stringOf(field(permission, "permission"));
  if (kind == u"bash") return QStringLiteral("执行命令");
  if (kind == u"edit") return QStringLiteral("修改文件");
  if (kind == u"external_directory") return QStringLiteral("访问目录");
  // Also reached when "permission" is missing or is not a text, so a card has a title in every
  // case.
  return QStringLiteral("操作授权");
}

QStringList workPermissionPatterns(const Json &permission) {
  QStringList patterns;
  const Json *list = field(permission, "patterns");
  if (list == nullptr || !list->is_array()) return patterns;
  // Items that are not texts are skipped, and the rest keep their order.
  for (const Json &item : *list) {
    if (item.is_string()) patterns << json::qstr(item.get<std::string>());
  }
  return patterns;
}

QString workPermissionSummary(const Json &permission) {
  static const QRegularExpression package(QStringLiteral("/opt/runtime/skill_versions/[0-9a-f]{64}/"));
  QString summary = workPermissionPatterns(permission).join(QLatin1Char('\n'));
  // Again until none is left: a shortened folder can meet the start of the next one.
  while (summary.contains(package)) summary.replace(package, QStringLiteral("…/"));
  return summary;
}

// Searches backwards on all three levels, messages, parts and output lines, so the manifest
// printed last wins.
std::optional<Json> workCompletedManifest(const QList<Json> &messages) {
  const QList<Json> business = workBusinessMessages(messages);
  for (auto message = business.crbegin(); message != business.crend(); ++message) {
    const Json *info = field(*message, "info");
    // Reaching the user's latest message ends the search: a manifest from an earlier turn must not
    // pass for the current one.
    if (info != nullptr && info->is_object() && textIs(field(*info, "role"), "user")) return std::nullopt;
    const Json *parts = field(*message, "parts");
    if (parts == nullptr || !parts->is_array()) continue;
    for (auto part = parts->crbegin(); part != parts->crend(); ++part) {
      if (!part->is_object() || !textIs(field(*part, "type"), "tool")) continue;
      const Json *state = field(*part, "state");
      // Output of a tool that is still running or has failed is not considered.
      if (state == nullptr || !state->is_object() || !textIs(field(*state, "status"), "completed")) continue;
      const Json *output = field(*state, "output");
      if (output == nullptr || !output->is_string()) continue;
      const QStringList lines = stringOf(output).split(QLatin1Char('\n'));
      for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString trimmed = line->trimmed();
        // Each line is decoded by itself, so a manifest has to stand on one line; log lines around
        // it are passed over. The brace test spares a parse for plain text.
        if (!trimmed.startsWith(QLatin1Char('{'))) continue;
        const auto decoded = json::tryParse(trimmed.toUtf8());
        if (!decoded || !decoded->is_object()) continue;
        const Json *files = field(*decoded, "files");
        const Json *request = field(*decoded, "request_id");
        const Json *needs = field(*decoded, "needs_materials");
        // These three fields with these types mark a manifest. Other JSON objects that a tool
        // prints fail here, and the search goes on to the line above.
        if (files != nullptr && files->is_array() && request != nullptr && request->is_string() && needs != nullptr &&
            needs->is_boolean()) {
          return *decoded;
        }
      }
    }
  }
  return std::nullopt;
}

// "outputs/a.pdf" gives "a.pdf", a text without a slash comes back whole, and one that ends in a
// slash gives an empty text.
QString workLastSegment(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

// A "path" that is not a text goes through textOf here, whereas isWorkOutput accepts only a text.
QString workFilePath(const Json &file) {
  const Json *path = field(file, "path");
  return path == nullptr ? QString() : json::textOf(*path);
}

// The prefix is case-sensitive and must stand at the very start: "x/outputs/a.pdf" is not an
// output.
bool isWorkOutput(const Json &file) {
  const Json *path = field(file, "path");
  return path != nullptr && path->is_string() && stringOf(path).startsWith(u"outputs/");
}

QString workFileDisplayName(const Json &file, bool backslashes) {
  const Json *name = field(file, "name");
  // "path" is used only when "name" is missing or not a text; an empty name stays empty.
  QString text = name != nullptr && name->is_string() ? stringOf(name) : workFilePath(file);
  // With the flag, "docs\a.txt" gives "a.txt"; without it, the whole text is returned, as it has
  // no "/" to cut at.
  if (backslashes) text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return workLastSegment(text);
}

// "Report.PDF" gives "pdf", "a.tar.gz" gives "gz", "README" gives "readme" and "a." gives an empty
// text.
QString workFileExtension(const QString &name) {
  const QString lower = name.toLower();
  const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? lower : lower.mid(dot + 1);
}

bool canPreviewWorkOutput(const QString &path) {
  static const QStringList kinds{QStringLiteral("pdf"),  QStringLiteral("txt"),  QStringLiteral("md"),
                                 QStringLiteral("csv"),  QStringLiteral("json"), QStringLiteral("png"),
                                 QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("webp"),
                                 QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
                                 QStringLiteral("xlsx"), QStringLiteral("ppt"),  QStringLiteral("pptx")};
  // Goes by the ending alone; whether the path lies under "outputs/" is the separate test in
  // isWorkOutput.
  return kinds.contains(workFileExtension(path));
}

QString workSkillKey(const QString &name, const std::optional<Json> &capability) {
  if (!capability || !capability->is_object()) return name;
  const Json *workspace = field(*capability, "workspaceId");
  const Json *version = field(*capability, "versionId");
  // Both "@" are written even when a part is missing, so the positions stay fixed: "report" with
  // only versionId "v2" gives "report@@v2".
  return name + u'@' + (workspace != nullptr ? json::textOf(*workspace) : QString()) + u'@' +
         (version != nullptr ? json::textOf(*version) : QString());
}

QString workSkillKey(const Json &skill) {
  const Json *capability = field(skill, "capability");
  return workSkillKey(stringOf(field(skill, "name")),
                      capability != nullptr && capability->is_object() ? std::optional<Json>(*capability) : std::nullopt);
}

QString workSkillLabel(const Json &skill) {
  const Json *title = field(skill, "title");
  // A text title wins even when empty; the name steps in only without one.
  if (title != nullptr && title->is_string()) return stringOf(title);
  return stringOf(field(skill, "name"));
}

WorkPendingTurn readWorkPendingTurn(const QString &stored) {
  const auto decoded = json::tryParse(stored.toUtf8());
  const QString broken = QStringLiteral("待发送消息标识不完整");
  if (!decoded || !decoded->is_object()) throw WorkFormatError(broken);
  const Json *id = field(*decoded, "messageId");
  const Json *text = field(*decoded, "text");
  const Json *context = field(*decoded, "context");
  if (id == nullptr || !id->is_string() || text == nullptr || !text->is_string() ||
      (context != nullptr && !context->is_null() && !context->is_string())) {
    throw WorkFormatError(broken);
  }
  WorkPendingTurn turn{stringOf(id), stringOf(text), std::nullopt};
  // An absent and a null "context" both read as none, while an empty text stays a context that is
  // present.
  if (context != nullptr && context->is_string()) turn.context = stringOf(context);
  return turn;
}

QString writeWorkPendingTurn(const WorkPendingTurn &turn) {
  Json value{{"messageId", turn.messageId.toStdString()}, {"text", turn.text.toStdString()}};
  // The key is left out when there is no context, which readWorkPendingTurn reads back as none, so
  // a turn survives the round trip.
  if (turn.context) value["context"] = turn.context->toStdString();
  return json::dumpCompactText(value);
}

QString newWorkMessageId() { return QStringLiteral("msg_") + uuid::uuidV4Compact(); }
QString newWorkCreationId() { return QStringLiteral("crt_") + uuid::uuidV4Compact(); }

QList<Json> sortedWorkSessions(QList<Json> sessions) {
  const auto updated = [](const Json &session) {
    const Json *time = field(session, "time");
    if (time == nullptr || !time->is_object()) return 0.0;
    const Json *value = field(*time, "updated");
    // "created" is consulted only when "updated" is absent; an "updated" that is not a number
    // gives 0 and sorts the session to the end.
    if (value == nullptr) value = field(*time, "created");
    return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
  };
  // Stable, so sessions with equal times, such as those without one, keep the order they came in.
  std::stable_sort(sessions.begin(), sessions.end(),
                   [&](const Json &a, const Json &b) { return updated(a) > updated(b); });
  return sessions;
}

std::optional<QString> workEventSessionId(const Json &properties) {
  // The first place that holds the key decides, and the later ones are not compared with it.
  if (const Json *id = field(properties, "sessionID")) return json::textOf(*id);
  const Json *part = field(properties, "part");
  if (part != nullptr && part->is_object()) {
    if (const Json *id = field(*part, "sessionID")) return json::textOf(*id);
  }
  const Json *info = field(properties, "info");
  if (info != nullptr && info->is_object()) {
    if (const Json *id = field(*info, "sessionID")) return json::textOf(*id);
  }
  return std::nullopt;
}

// Only a real boolean true counts; 1 or the text "true" reads as false.
bool workFlag(const Json &map, const char *key) { return isTrue(field(map, key)); }
QString workText(const Json &map, const char *key) { return stringOf(field(map, key)); }

// The prefix keeps a session and a workspace with the same id apart. A row without an id gives the
// bare prefix.
QString workArchiveKey(const Json &row, bool workspace) {
  const Json *id = field(row, "id");
  return (workspace ? QStringLiteral("workspace:") : QStringLiteral("session:")) + (id ? json::textOf(*id) : QString());
}

// A session counts as archived through its own flag or its workspace's, and each row belongs to
// exactly one of the two views.
bool workVisibleSession(const Json &row, bool archivedView) {
  const bool archived = workFlag(row, "archived") || workFlag(row, "workspaceArchived");
  return archivedView ? archived : !archived;
}

// The order is the priority: a failure hides the archived notice, which in turn hides the waiting
// permission.
std::optional<QString> workHistoryRowStatus(const Json &row, const QString &failure) {
  if (!failure.isEmpty()) return failure;
  if (workFlag(row, "workspaceArchived")) return QStringLiteral("所属项目已归档，请先恢复项目");
  const Json *pending = field(row, "pendingPermissionCount");
  if (pending != nullptr && pending->is_number() && pending->get<double>() >= 1) return QStringLiteral("等待授权");
  return std::nullopt;
}

}  // namespace veltro::work
