/*
 * Derives business intervals from record maps, tests them against date ranges, and collects the
 * outlets and dated title shown for a record. A range test goes from recordMatchesDateRange
 * through recordBusinessInterval to recordBusinessTime. The resulting QDateTime values carry UTC+8
 * wall time under a UTC label, so they may be compared with one another but not with real
 * instants. recordDatePresetRange does take a real instant and converts it to a UTC+8 date first.
 */
#include "records/models/record_business_time.h"

#include "foundation/text/date_time.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"

#include <QLocale>

namespace veltro::records {

namespace {

// A map under `key`; anything else reads as absent here.
const Json &mapOrEmpty(const Json &row, std::string_view key) {
  static const Json kEmpty = Json::object();
  const Json *value = json::find(row, key);
  return value != nullptr && value->is_object() ? *value : kEmpty;
}

// The argument order is the priority. A value that is present but unreadable still wins, so later
// candidates are not tried in its place.
const Json *firstPresent(std::initializer_list<const Json *> values) {
  for (const Json *value : values) {
    if (value != nullptr && !value->is_null()) return value;
  }
  return nullptr;
}

bool isText(const Json *value, const char *text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string &>() == text;
}

QDateTime midnight(QDate day) { return QDateTime(day, QTime(0, 0), Qt::UTC); }
// The last moment of a day at the precision of the interval ends.
QDateTime dayEnd(QDate day) { return midnight(day.addDays(1)).addMSecs(-1); }

}  // namespace

std::optional<QDateTime> recordBusinessTime(const Json *value) {
  const std::optional<QDateTime> wall = enterpriseWallTime(value);
  if (!wall || !wall->isValid()) return std::nullopt;
  // Seconds are dropped: 08:30:59 becomes 08:30:00.
  return QDateTime(wall->date(), QTime(wall->time().hour(), wall->time().minute()), Qt::UTC);
}

RecordInterval recordBusinessInterval(const Json &record) {
  const Json &p = mapOrEmpty(record, "documentPresentation");
  const Json &s = mapOrEmpty(record, "periodSnapshot");
  // Either map may mark the record as daily. Its time of day is then discarded and the interval
  // runs from 00:00:00.000 to 23:59:59.999 of that day.
  if (isText(json::find(p, "recordPeriod"), "daily") || isText(json::find(s, "recordPeriod"), "daily")) {
    const std::optional<QDateTime> day = recordBusinessTime(firstPresent(
        {json::find(p, "recordDate"), json::find(s, "recordDate"), json::find(record, "periodStart"),
         json::find(record, "occurredAt")}));
    if (!day) return {};
    return {midnight(day->date()), dayEnd(day->date())};
  }
  RecordInterval interval;
  interval.start = recordBusinessTime(firstPresent(
      {json::find(p, "startedAt"), json::find(p, "periodStart"), json::find(record, "periodStart"),
       json::find(record, "occurredAt")}));
  interval.end = recordBusinessTime(
      firstPresent({json::find(p, "endedAt"), json::find(p, "periodEnd"), json::find(record, "periodEnd")}));
  // A record without a readable end becomes a single point in time. A missing start is not filled
  // from the end, so such a record matches no range.
  if (!interval.end) interval.end = interval.start;
  return interval;
}

bool recordMatchesDateRange(const Json &record, const std::optional<RecordDateRange> &range) {
  if (!range) return true;
  const RecordInterval interval = recordBusinessInterval(record);
  if (!interval.start || !interval.end) return false;
  // Overlap is enough; the record need not lie inside the range. For 3 to 5 May, a record from 2
  // May 22:00 to 3 May 06:00 matches, because 06:00 is not before 3 May 00:00.
  return *interval.start <= dayEnd(range->last) && *interval.end >= midnight(range->first);
}

TextPairs recordOutlets(const Json &record) {
  TextPairs outlets;
  const auto put = [&outlets](const QString &id, const QString &name) {
    for (auto &outlet : outlets) {
      if (outlet.first == id) {
        outlet.second = name;
        return;
      }
    }
    outlets.append({id, name});
  };
  const auto text = [](const Json &row, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
      if (auto value = work::textForm(json::find(row, key))) return *value;
    }
    return QString();
  };
  const Json &snapshot = mapOrEmpty(record, "objectSnapshot");
  if (isText(json::find(record, "objectType"), "outlet")) {
    QString name = text(record, {"objectName"});
    // The name comes from the record, else from the snapshot, else the id stands in for it.
    if (work::presentValue(record, "objectName") == nullptr) {
      name = work::presentValue(snapshot, "name") != nullptr ? text(snapshot, {"name"}) : text(record, {"objectId"});
    }
    put(text(record, {"objectId"}), name);
  }
  if (work::presentValue(snapshot, "outletId") != nullptr) {
    put(text(snapshot, {"outletId"}), text(snapshot, {"outletName", "outletCode", "outletId"}));
  }
  const Json *list = json::find(snapshot, "outlets");
  if (list != nullptr && list->is_array()) {
    for (const Json &outlet : *list) {
      if (outlet.is_object()) put(text(outlet, {"id"}), text(outlet, {"name", "id"}));
    }
  }
  return outlets;
}

QString recordDatedTitle(const Json &record) {
  // Here a presentation or snapshot that is not a map counts as absent rather than failing the list.
  Json readable;
  // source points at the caller's record until a wrong-kind value turns up. The record is then
  // copied once, and later rounds read and erase from that copy.
  const Json *source = &record;
  for (const char *key : {"documentPresentation", "periodSnapshot", "formSnapshot"}) {
    const Json *value = work::presentValue(*source, key);
    if (value == nullptr || value->is_object()) continue;
    if (source == &record) {
      readable = record;
      source = &readable;
    }
    readable.erase(key);
  }
  QString summary = enterpriseRecordPeriodSummary(*source);
  // Removing the prefix lets the date lead the title: "运行日报 · 2024-05-01" becomes "2024-05-01".
  for (const QString &prefix : {QStringLiteral("运行日报 · "), QStringLiteral("生产时段 ")}) {
    const qsizetype at = summary.indexOf(prefix);
    if (at >= 0) summary.remove(at, prefix.size());
  }
  return summary + QStringLiteral("｜") + work::enterpriseRecordTitle(*source);
}

RecordDateRange recordDatePresetRange(RecordDatePreset preset, const QDateTime &now) {
  const QDate today = time::todayUtc8(now.toUTC());
  // Today is itself part of the range, hence 6 and 29: a week asked for on 10 May runs from 4 to
  // 10 May, seven days.
  const int days = preset == RecordDatePreset::today ? 0 : (preset == RecordDatePreset::week ? 6 : 29);
  return {today.addDays(-days), today};
}

QString recordDateRangeLabel(const std::optional<RecordDateRange> &range) {
  if (!range) return QStringLiteral("全部日期");
  // The C locale keeps the digits and layout the same whatever the system's language.
  const QLocale c = QLocale::c();
  return c.toString(range->first, u"yyyy-MM-dd") + QStringLiteral(" 至 ") + c.toString(range->last, u"yyyy-MM-dd");
}

}  // namespace veltro::records
