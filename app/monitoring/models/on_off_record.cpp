/*
 * Builds one run-state record from a service reply, letting explicit flags win over the state
 * text, which fills in whatever flag is absent or null.
 */
#include "monitoring/models/on_off_record.h"

#include "foundation/text/date_time.h"
#include "monitoring/models/monitoring_readers.h"

namespace veltro::monitoring {

using namespace readers;

namespace {

// The text is parsed as sent first; only after a failure is its first blank turned into "T", so
// "2024-05-01 08:00:00" is retried as "2024-05-01T08:00:00".
std::optional<QDateTime> readTime(const QString &raw) {
  const QString text = raw.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (auto parsed = time::parseIsoLenient(text)) return parsed->toLocalTime();
  QString retry = text;
  const qsizetype blank = retry.indexOf(u' ');
  if (blank >= 0) retry[blank] = u'T';
  if (auto parsed = time::parseIsoLenient(retry)) return parsed->toLocalTime();
  return std::nullopt;
}

}  // namespace

OnOffRecord OnOffRecord::fromJson(const Json &map) {
  OnOffRecord record;
  const QString state = json::find(map, "state") && !json::find(map, "state")->is_null()
                            ? plainText(json::find(map, "state"))
                            : QStringLiteral("offline_stopped");
  // An empty start_time still wins over time, since pick passes over only absent and null values.
  record.startTime = readTime(looseText(pick(map, {"start_time", "time"})));
  const QString end = looseText(json::find(map, "end_time"));
  if (!end.isEmpty()) record.endTime = readTime(end);
  if (const auto duration = strictNumber(map, "duration_sec")) record.durationSec = truncated(*duration);
  record.online = strictBool(map, "online").value_or(state.startsWith(u"online_"));
  record.running = strictBool(map, "running").value_or(state == u"online_running");
  const bool firstBoot = strictBool(map, "first_boot").value_or(false);
  record.isCurrent = strictBool(map, "is_current").value_or(false);
  record.stateLabel = looseText(json::find(map, "state_label"));
  // The label tests online before running, so a record with running true but online false is still
  // labelled offline and stopped.
  if (record.stateLabel.isEmpty()) {
    record.stateLabel = !record.online ? QStringLiteral("离线-停止")
                        : record.running ? QStringLiteral("在线-启动")
                                         : QStringLiteral("在线-停止");
  }
  record.note = looseText(json::find(map, "note"));
  if (record.note.isEmpty() && firstBoot) record.note = QStringLiteral("首次开机");
  return record;
}

}  // namespace veltro::monitoring
