#pragma once
// Date and time helpers. Business dates and times are shown in UTC+8 whatever the machine's zone, so
// those helpers use a fixed +08:00 offset and never the local zone; local time is only for values
// the rules explicitly show in local time.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>
#include <optional>

namespace veltro::time {

inline constexpr int kUtc8OffsetSeconds = 8 * 3600;

// Lenient ISO-8601 reader, a superset of what the service's platform accepts:
// "2026-05-01", "20260501", "2026-05-01T10", "2026-05-01T10:00", "2026-05-01 10:00:00",
// "20260501T100000Z", fractions of any length after "." or "," (milliseconds kept, the rest cut),
// zones "Z"/"z" or "+08:00", "+0800", "+08" (optionally after one blank). Surrounding blanks are
// trimmed. With a zone the result is in UTC; without one it is local wall time (Qt::LocalTime).
// Dates and times out of range (2026-02-30, 25:00) give std::nullopt, as does any other text.
[[nodiscard]] std::optional<QDateTime> parseIsoLenient(QStringView text);

// What an ISO-8601 text says, read by the same grammar as parseIsoLenient but without consulting any
// time zone: the wall date and time as written and the zone offset when the text has one ("Z" is 0).
// A wall time the machine's zone skips (a daylight-saving gap) still reads here.
struct IsoWallTime {
  QDate date;
  QTime time;
  std::optional<int> offsetSeconds;
};
[[nodiscard]] std::optional<IsoWallTime> parseIsoWall(QStringView text);
// The instant of an ISO-8601 text (in UTC), a text without a zone read as UTC+8 wall time: business
// texts without a zone were written in the business zone, whatever the machine's zone is.
[[nodiscard]] std::optional<QDateTime> parseIsoUtc8(QStringView text);

// The same instant with a fixed +08:00 offset (invalid stays invalid).
[[nodiscard]] QDateTime toUtc8(const QDateTime &value);
// The instant at the given UTC+8 wall date and time.
[[nodiscard]] QDateTime fromUtc8(QDate date, QTime time = QTime(0, 0));
// UTC+8 wall time in a QDateTime format pattern (C locale); empty for an invalid value.
[[nodiscard]] QString formatUtc8(const QDateTime &value, QStringView pattern = u"yyyy-MM-dd HH:mm");
// The UTC+8 calendar day of an instant.
[[nodiscard]] QDate todayUtc8(const QDateTime &nowUtc);
// "yyyy-MM-dd" of the UTC+8 day of an instant; empty for an invalid value.
[[nodiscard]] QString dayKeyUtc8(const QDateTime &value);

// Local wall time in a QDateTime format pattern (C locale); empty for an invalid value.
[[nodiscard]] QString formatLocal(const QDateTime &value, QStringView pattern);

// "2026-05-01T02:00:00.000Z": the instant in UTC with milliseconds, as the service's platform writes
// a UTC time (years outside 0..9999 as a sign and six digits). Empty for an invalid value.
[[nodiscard]] QString toIsoUtc(const QDateTime &value);
// "2026-04-25T09:30:05.120": local wall time with milliseconds and no zone designator.
[[nodiscard]] QString toIsoLocal(const QDateTime &value);

}  // namespace veltro::time
