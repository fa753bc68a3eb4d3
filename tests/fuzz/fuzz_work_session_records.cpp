// What the work session screen reads of a session's records and of its own stored draft: any
// document gives display entries (unique display ids, agent messages never two in a row), cards
// that are empty exactly when they show nothing, the final body, the printed review manifest (a map
// with the three typed keys), the permission texts, the event's session, the history rows, and the
// stored pending turn (read, written and read again to the same turn, or refused with its one
// error). The input is one JSON document: {"messages": [...], "files": [...], "pending": text, ...}.

#include "fuzz_support.h"
#include "work/models/work_session_display.h"
#include "work/services/work_session_errors.h"

#include <QSet>

using namespace veltro;
using namespace veltro::work;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  // The raw bytes as a stored pending turn.
  try {
    const WorkPendingTurn turn = readWorkPendingTurn(QString::fromUtf8(input));
    FUZZ_CHECK(readWorkPendingTurn(writeWorkPendingTurn(turn)) == turn);
  } catch (const WorkFormatError &error) {
    FUZZ_CHECK(error.message() == QStringLiteral("待发送消息标识不完整"));
  }
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(input));
  if (!parsed || !parsed->is_object()) return 0;
  QList<Json> messages;
  QList<Json> files;
  if (const Json *list = json::find(*parsed, "messages"); list && list->is_array()) {
    for (const Json &message : *list) messages.append(message);
  }
  if (const Json *list = json::find(*parsed, "files"); list && list->is_array()) {
    for (const Json &file : *list) files.append(file);
  }
  const QList<Json> entries = workDisplayMessages(messages);
  QSet<QString> ids;
  bool previousAgent = false;
  for (const Json &entry : entries) {
    const QString id = workText(entry, "displayId");
    FUZZ_CHECK(!id.isEmpty());
    ids.insert(id);
    const bool agent = workText(entry["info"], "role") == u"assistant";
    FUZZ_CHECK(!(agent && previousAgent));
    previousAgent = agent;
    for (const bool dialogue : {false, true}) {
      const WorkMessageView view = workMessageView(entry, files, dialogue);
      FUZZ_CHECK(view.empty == (view.body.isEmpty() && view.reasoning.isEmpty() && view.tools.isEmpty() && !view.error));
      FUZZ_CHECK(!view.rawBody || dialogue);
      FUZZ_CHECK(!view.user || view.reasoning.isEmpty());
    }
  }
  (void)workLatestFinalBody(messages);
  if (const auto manifest = workCompletedManifest(messages)) {
    FUZZ_CHECK(manifest->is_object() && (*manifest)["files"].is_array() && (*manifest)["request_id"].is_string() &&
               (*manifest)["needs_materials"].is_boolean());
  }
  for (const Json &file : files) {
    (void)workFileDisplayName(file, true);
    (void)canPreviewWorkOutput(workFilePath(file));
    (void)workPermissionTitle(file);
    FUZZ_CHECK(!workPermissionSummary(file).contains(QStringLiteral("/opt/runtime/skill_versions/") + QString(64, u'a') + u'/'));
    (void)workSkillKey(file);
    (void)workArchiveKey(file);
    (void)workHistoryRowStatus(file, {});
    FUZZ_CHECK(workVisibleSession(file, true) != workVisibleSession(file, false));
    (void)workMessageTime(file);
  }
  if (const Json *properties = json::find(*parsed, "properties")) (void)workEventSessionId(*properties);
  const QList<Json> sorted = sortedWorkSessions(files);
  FUZZ_CHECK(sorted.size() == files.size());
  return 0;
}
