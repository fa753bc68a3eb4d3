#include "foundation/text/date_time.h"

#include <QLocale>
#include <QRegularExpression>

#include "foundation/text/text_patterns.h"

namespace veltro::time {
namespace {

// The grammar of the platform's DateTime.parse, anchored with \z (PCRE2's $ would allow a final "\n").
const QRegularExpression &isoPattern() {
  static const QRegularExpression pattern(QStringLiteral(
      "\\A([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
      "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
      "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?\\z"));
  return pattern;
}

int capturedInt(const QRegularExpressionMatch &match, int group, int fallback = 0) {
  const QStringView text = match.capturedView(group);
  if (text.isEmpty()) {
    return fallback;
  }
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : fallback;
}

int millisecondsOf(QStringView fraction) {
  int ms = 0;
  for (int i = 0; i < 3; ++i) {
    ms *= 10;
    if (i < fraction.size()) {
      ms += fraction[i].unicode() - u'0';
    }
  }
  return ms;
}

QString isoText(const QDateTime &wall, bool utc) {
  const QDate date = wall.date();
  const QTime time = wall.time();
  const int year = date.year();
  QString yearText;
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

std::optional<QDateTime> parseIsoLenient(QStringView text) {
  const QString trimmed = veltro::text::trimEcma(text);
  const QRegularExpressionMatch match = isoPattern().match(trimmed);
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  bool yearOk = false;
  const int year = match.capturedView(1).toInt(&yearOk);
  // QDate has no year 0 and counts years before it differently; no service date lies there.
  if (!yearOk || year <= 0) {
    return std::nullopt;
  }
  const QDate date(year, capturedInt(match, 2), capturedInt(match, 3));
  if (!date.isValid()) {
    return std::nullopt;
  }
  const int hour = capturedInt(match, 4);
  const int minute = capturedInt(match, 5);
  const int second = capturedInt(match, 6);
  const QTime time(hour, minute, second, millisecondsOf(match.capturedView(7)));
  if (!time.isValid()) {
    return std::nullopt;
  }
  if (match.capturedView(8).isEmpty()) {
    QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) {
      return std::nullopt;
    }
    return local;
  }
  int offsetSeconds = 0;
  if (!match.capturedView(9).isEmpty()) {
    const int offsetHours = capturedInt(match, 10);
    const int offsetMinutes = capturedInt(match, 11);
    if (offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
    if (match.capturedView(9) == u"-") {
      offsetSeconds = -offsetSeconds;
    }
  }
  const QDateTime zoned(date, time, Qt::OffsetFromUTC, offsetSeconds);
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
