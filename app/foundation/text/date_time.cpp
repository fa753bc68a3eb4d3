/*
 * Reads ISO-8601 text in two stages and writes instants back as text. A hand-written scanner
 * checks the shape and fills plain numbers; parseIsoWall then lets QDate and QTime judge the
 * ranges, and the two parsers built on it differ in the zone they assume when the text names none.
 * Formatting uses the C locale, so the output doesn't follow the user's language. Bad input comes
 * back as nullopt, a null value or an empty string.
 */
#include "foundation/text/date_time.h"

#include <QLocale>

#include "foundation/text/text_patterns.h"

namespace veltro::time {
namespace {

// The fields of an accepted text; absent parts are 0 (hour, minute, second, fraction) and the zone
// is absent, "Z" or a signed offset.
struct IsoFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  bool zoned = false;
  int offsetSign = 0;  // 0 for "Z" or no zone
  int offsetHours = 0, offsetMinutes = 0;
};

// ASCII digits only: QChar::isDigit also accepts digits of other scripts, for which subtracting
// u'0' gives no usable value.
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Two digits at `at`, advancing past them.
bool twoDigits(QStringView s, qsizetype &at, int &value) {
  // On failure neither at nor value changes, so an optional part that doesn't match leaves its
  // field at 0.
  if (at + 2 > s.size() || !isDigit(s[at]) || !isDigit(s[at + 1])) return false;
  value = (s[at].unicode() - u'0') * 10 + (s[at + 1].unicode() - u'0');
  at += 2;
  return true;
}

// Everything after a year of the given length, by the grammar of the platform's DateTime.parse:
//   -?MM-?DD ( [ T]hh ( :?mm ( :?ss ([.,]f+)? )? )? ( ?[zZ] | ?[-+]hh(:?mm)? )? )?
// Each optional part is taken whenever it can be: no later part can start with what it would leave.
bool scanAfterYear(QStringView s, qsizetype at, IsoFields &f) {
  if (at < s.size() && s[at] == u'-') ++at;
  if (!twoDigits(s, at, f.month)) return false;
  if (at < s.size() && s[at] == u'-') ++at;
  if (!twoDigits(s, at, f.day)) return false;
  if (at == s.size()) return true;
  if (s[at] != u' ' && s[at] != u'T') return false;
  ++at;
  if (!twoDigits(s, at, f.hour)) return false;
  // Works on a copy of the position, so a colon without two digits after it isn't consumed; the
  // zone check below then meets the colon and refuses a text such as "2026-05-01T10:".
  const auto optionalColonPair = [&](int &value) {
    qsizetype next = at;
    if (next < s.size() && s[next] == u':') ++next;
    if (!twoDigits(s, next, value)) return false;
    at = next;
    return true;
  };
  // Seconds are tried only after minutes and a fraction only after seconds, so "T10.5" is refused.
  if (optionalColonPair(f.minute) && optionalColonPair(f.second)) {
    if (at < s.size() && (s[at] == u'.' || s[at] == u',') && at + 1 < s.size() && isDigit(s[at + 1])) {
      ++at;
      int digits = 0;
      while (at < s.size() && isDigit(s[at])) {
        // Digits past the third are skipped but not added, which keeps the number from
        // overflowing: ".12345" gives 123, and ".12" is padded to 120 below.
        if (digits < 3) f.millisecond = f.millisecond * 10 + (s[at].unicode() - u'0');
        ++digits;
        ++at;
      }
      for (; digits < 3; ++digits) f.millisecond *= 10;
    }
  }
  if (at == s.size()) return true;
  qsizetype zone = at;
  if (s[zone] == u' ') ++zone;
  if (zone < s.size() && (s[zone] == u'z' || s[zone] == u'Z')) {
    f.zoned = true;
    return zone + 1 == s.size();
  }
  if (zone < s.size() && (s[zone] == u'+' || s[zone] == u'-')) {
    f.zoned = true;
    f.offsetSign = s[zone] == u'-' ? -1 : 1;
    at = zone + 1;
    if (!twoDigits(s, at, f.offsetHours)) return false;
    if (at == s.size()) return true;
    if (s[at] == u':') ++at;
    return twoDigits(s, at, f.offsetMinutes) && at == s.size();
  }
  return false;
}

// A signed year of 4 to 6 digits, then the rest; like a backtracking match, the longest year that
// lets the rest match wins ("20260501" is 2026-05-01).
std::optional<IsoFields> scanIso(QStringView s) {
  qsizetype at = 0;
  int sign = 1;
  if (at < s.size() && (s[at] == u'+' || s[at] == u'-')) {
    sign = s[at] == u'-' ? -1 : 1;
    ++at;
  }
  qsizetype digits = 0;
  while (at + digits < s.size() && digits < 6 && isDigit(s[at + digits])) ++digits;
  // For "20260501", six digits leave "01" and five leave "501", both too short for month and day;
  // four leave "0501", which fits. Ranges aren't checked here, so the first length whose shape
  // fits wins even if QDate refuses the date later.
  for (qsizetype length = digits; length >= 4; --length) {
    // Fresh fields for each length, since a failed try may have filled some of them.
    IsoFields f;
    for (qsizetype i = 0; i < length; ++i) f.year = f.year * 10 + (s[at + i].unicode() - u'0');
    f.year *= sign;
    if (scanAfterYear(s, at + length, f)) return f;
  }
  return std::nullopt;
}

QString isoText(const QDateTime &wall, bool utc) {
  const QDate date = wall.date();
  const QTime time = wall.time();
  const int year = date.year();
  QString yearText;
  // Year 12 gives "0012", 12026 gives "+012026" and -5 gives "-000005"; the sign is added apart so
  // that the zeros stand behind it.
  if (year >= 0 && year <= 9999) {
    yearText = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
  } else {
    yearText = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) %
               QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
  }
  QString text = yearText % QLatin1Char('-') % QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) %
                 QLatin1Char('-') % QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0')) %
                 QLatin1Char('T') % QLocale::c().toString(time, u"HH:mm:ss.zzz");
  if (utc) {
    text += QLatin1Char('Z');
  }
  return text;
}

}  // namespace

std::optional<IsoWallTime> parseIsoWall(QStringView text) {
  const QString trimmed = veltro::text::trimEcma(text);
  const std::optional<IsoFields> f = scanIso(trimmed);
  // QDate has no year 0 and counts years before it differently; no service date lies there.
  if (!f || f->year <= 0) {
    return std::nullopt;
  }
  IsoWallTime wall;
  wall.date = QDate(f->year, f->month, f->day);
  wall.time = QTime(f->hour, f->minute, f->second, f->millisecond);
  // The scanner lets any two digits through, so month 13, hour 24 and second 60 are refused here.
  if (!wall.date.isValid() || !wall.time.isValid()) {
    return std::nullopt;
  }
  if (f->zoned) {
    if (f->offsetHours > 23 || f->offsetMinutes > 59) {
      return std::nullopt;
    }
    // "+08:30" gives 1 * (480 + 30) * 60 = 30600. "Z" has sign 0 and so stores 0, which callers
    // must keep apart from an absent offset.
    wall.offsetSeconds = f->offsetSign * (f->offsetHours * 60 + f->offsetMinutes) * 60;
  }
  return wall;
}

std::optional<QDateTime> parseIsoLenient(QStringView text) {
  const std::optional<IsoWallTime> wall = parseIsoWall(text);
  if (!wall) {
    return std::nullopt;
  }
  if (!wall->offsetSeconds) {
    // The machine's zone decides which instant this is, so the same text can mean different
    // instants on two machines.
    QDateTime local(wall->date, wall->time, Qt::LocalTime);
    if (!local.isValid()) {
      return std::nullopt;
    }
    return local;
  }
  const QDateTime zoned(wall->date, wall->time, Qt::OffsetFromUTC, *wall->offsetSeconds);
  if (!zoned.isValid()) {
    return std::nullopt;
  }
  return zoned.toUTC();
}

std::optional<QDateTime> parseIsoUtc8(QStringView text) {
  const std::optional<IsoWallTime> wall = parseIsoWall(text);
  if (!wall) {
    return std::nullopt;
  }
  // "2026-05-01" becomes midnight at +08:00, returned as 2026-04-30T16:00Z; a written "Z" keeps
  // its offset of 0.
  const QDateTime zoned(wall->date, wall->time, Qt::OffsetFromUTC, wall->offsetSeconds.value_or(kUtc8OffsetSeconds));
  if (!zoned.isValid()) {
    return std::nullopt;
  }
  return zoned.toUTC();
}

QDateTime toUtc8(const QDateTime &value) {
  if (!value.isValid()) {
    return {};
  }
  return value.toOffsetFromUtc(kUtc8OffsetSeconds);
}

QDateTime fromUtc8(QDate date, QTime time) {
  return QDateTime(date, time, Qt::OffsetFromUTC, kUtc8OffsetSeconds);
}

QString formatUtc8(const QDateTime &value, QStringView pattern) {
  if (!value.isValid()) {
    return {};
  }
  return QLocale::c().toString(toUtc8(value), pattern);
}

// 2026-04-30T16:30Z already belongs to 2026-05-01 here. An invalid instant gives a null QDate.
QDate todayUtc8(const QDateTime &nowUtc) {
  return toUtc8(nowUtc).date();
}

QString dayKeyUtc8(const QDateTime &value) {
  return formatUtc8(value, u"yyyy-MM-dd");
}

QString formatLocal(const QDateTime &value, QStringView pattern) {
  if (!value.isValid()) {
    return {};
  }
  return QLocale::c().toString(value.toLocalTime(), pattern);
}

QString toIsoUtc(const QDateTime &value) {
  if (!value.isValid()) {
    return {};
  }
  return isoText(value.toUTC(), true);
}

QString toIsoLocal(const QDateTime &value) {
  if (!value.isValid()) {
    return {};
  }
  return isoText(value.toLocalTime(), false);
}

}  // namespace veltro::time
