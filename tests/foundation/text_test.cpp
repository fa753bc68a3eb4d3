// Date and time, code point and ECMAScript text helpers. The whole executable runs in a zone that is
// neither UTC nor UTC+8 (with daylight saving time) to prove that business time ignores it.

#include <time.h>

#include "foundation/text/code_points.h"
#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace dt = veltro::time;
namespace text = veltro::text;

namespace {
// UTC-5, UTC-4 in summer (second Sunday of March to first Sunday of November), as a POSIX rule so
// that no zone database is needed.
constexpr char kTestZone[] = "VST+5VDT,M3.2.0,M11.1.0";
}  // namespace

// Checks the text and time helpers mostly from tables: a slot ending in _data fills the rows, and
// the slot it is named after runs once per row. Qt Test calls initTestCase first and
// cleanupTestCase last, so the zone set there is in force for the rows between them. Expected
// local times in the tables depend on that zone. Two slots go beyond tables: one compares the date
// reader with a reference pattern on random texts, another walks the 16-bit code units to compare
// the space tests with each other.
class TextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void parseIso_data();
  void parseIso();
  void parseIsoFollowsTheGrammar();
  void businessTimeIgnoresLocalZone_data();
  void businessTimeIgnoresLocalZone();
  void isoWriters();
  void invalidDateTimesGiveEmptyText();
  void codePoints_data();
  void codePoints();
  void trim_data();
  void trim();
  void spaceClassMatchesSpaceTest();
  void asciiSetHoldsWhatTheTextHolds();
  void ecmaRegex_data();
  void ecmaRegex();

 private:
  QByteArray m_savedZone;
  // Kept apart from m_savedZone because an unset TZ and an empty one both read back as empty
  // bytes.
  bool m_hadZone = false;
};

void TextTest::initTestCase() {
  m_hadZone = qEnvironmentVariableIsSet("TZ");
  m_savedZone = qgetenv("TZ");
  qputenv("TZ", kTestZone);
  // The C library reads TZ into its own state here; changing the variable alone need not change
  // local time.
  tzset();
  const QDateTime summer(QDate(2026, 5, 1), QTime(12, 0), Qt::LocalTime);
  const QDateTime winter(QDate(2026, 1, 15), QTime(12, 0), Qt::LocalTime);
  // Proves that the zone rule took effect, in summer and in winter. A failure here makes Qt Test
  // skip the test functions, whose local expectations would be wrong in another zone.
  QCOMPARE(summer.offsetFromUtc(), -4 * 3600);
  QCOMPARE(winter.offsetFromUtc(), -5 * 3600);
}

void TextTest::cleanupTestCase() {
  // A variable that was not set must be removed again, since writing back empty bytes would leave
  // it set.
  if (m_hadZone) {
    qputenv("TZ", m_savedZone);
  } else {
    qunsetenv("TZ");
  }
  tzset();
}

void TextTest::parseIso_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("utc");  // toIsoUtc of the result; empty when the text must be refused
  // Whether the result must carry Qt::LocalTime rather than Qt::UTC. Refused rows fill it too, but
  // parseIso returns before reading it.
  QTest::addColumn<bool>("local");
  // Local wall times are read in the test zone: UTC-4 in May, UTC-5 in January.
  QTest::newRow("date only") << "2026-05-01" << "2026-05-01T04:00:00.000Z" << true;
  // Without a zone the text is a wall time in the test zone: 10:00 at UTC-4 is 14:00 UTC.
  QTest::newRow("date and minutes") << "2026-05-01T10:00" << "2026-05-01T14:00:00.000Z" << true;
  QTest::newRow("blank separator, seconds") << "2026-05-01 10:00:00" << "2026-05-01T14:00:00.000Z" << true;
  // The same rule with the winter offset: 08:00 at UTC-5 is 13:00 UTC.
  QTest::newRow("winter local") << "2026-01-15 08:00" << "2026-01-15T13:00:00.000Z" << true;
  QTest::newRow("hour only") << "2026-05-01T10" << "2026-05-01T14:00:00.000Z" << true;
  QTest::newRow("basic format") << "20260501T100000Z" << "2026-05-01T10:00:00.000Z" << false;
  QTest::newRow("platform output") << "2026-05-01T10:00:00.000Z" << "2026-05-01T10:00:00.000Z" << false;
  // Blanks at both ends are dropped, the ideographic space U+3000 included, and a small z means
  // UTC too.
  QTest::newRow("surrounding blanks") << " \t2026-05-01T10:00:00z\n\u3000" << "2026-05-01T10:00:00.000Z" << false;
  QTest::newRow("one fraction digit") << "2026-05-01T10:00:00.5Z" << "2026-05-01T10:00:00.500Z" << false;
  // Digits after the third are cut, not rounded: .123999 gives 123 ms, not 124.
  QTest::newRow("microseconds cut to ms") << "2026-05-01T10:00:00.123999Z" << "2026-05-01T10:00:00.123Z" << false;
  // A comma may start the fraction, and 9876 is cut to 987 ms. Taking off eight hours turns 10:00
  // into 02:00 UTC.
  QTest::newRow("comma fraction, offset") << "2026-05-01T10:00:00,9876+08:00" << "2026-05-01T02:00:00.987Z"
                                          << false;
  QTest::newRow("offset without colon") << "2026-05-01T10:00+0800" << "2026-05-01T02:00:00.000Z" << false;
  QTest::newRow("offset hours only") << "2026-05-01T10:00:00+08" << "2026-05-01T02:00:00.000Z" << false;
  // A negative offset is added to reach UTC: 10:00 plus 5:30 is 15:30.
  QTest::newRow("negative offset after blank") << "2026-05-01T10:00:00 -05:30" << "2026-05-01T15:30:00.000Z"
                                               << false;
  QTest::newRow("offset crosses the day") << "2026-05-01T01:00:00+08:00" << "2026-04-30T17:00:00.000Z" << false;
  QTest::newRow("leap day") << "2028-02-29T00:00Z" << "2028-02-29T00:00:00.000Z" << false;
  // The shape is right but the calendar has no such day, so the text is refused instead of rolling
  // over into March.
  QTest::newRow("no such day") << "2026-02-30" << "" << false;
  QTest::newRow("not a leap year") << "2026-02-29" << "" << false;
  QTest::newRow("month 13") << "2026-13-01" << "" << false;
  QTest::newRow("hour 24") << "2026-05-01T24:00" << "" << false;
  QTest::newRow("minute 60") << "2026-05-01T10:60" << "" << false;
  QTest::newRow("offset beyond a day") << "2026-05-01T10:00+24:00" << "" << false;
  QTest::newRow("single-digit month") << "2026-5-01" << "" << false;
  // A separator promises a time, so at least the hour must follow it.
  QTest::newRow("dangling T") << "2026-05-01T" << "" << false;
  QTest::newRow("zone without time") << "2026-05-01Z" << "" << false;
  QTest::newRow("trailing text") << "2026-05-01T10:00:00Zjunk" << "" << false;
  // Blanks are trimmed at the ends only; a line break before the zone is not the single blank the
  // grammar allows there.
  QTest::newRow("line break inside") << "2026-05-01T10:00\nZ" << "" << false;
  QTest::newRow("slashes") << "2026/05/01" << "" << false;
  QTest::newRow("garbage") << "yesterday" << "" << false;
  QTest::newRow("empty") << "" << "" << false;
}

void TextTest::parseIso() {
  QFETCH(QString, input);
  QFETCH(QString, utc);
  QFETCH(bool, local);
  const std::optional<QDateTime> parsed = dt::parseIsoLenient(input);
  if (utc.isEmpty()) {
    // The message must not read the value of an empty optional, hence the test inside it. When a
    // text is wrongly accepted, it shows what was read.
    QVERIFY2(!parsed.has_value(), qPrintable(parsed ? parsed->toString(Qt::ISODateWithMs) : QString()));
    return;
  }
  QVERIFY(parsed.has_value());
  QCOMPARE(dt::toIsoUtc(*parsed), utc);
  // The UTC text is the same whichever spec the value carries, so the spec needs a check of its
  // own.
  QCOMPARE(parsed->timeSpec(), local ? Qt::LocalTime : Qt::UTC);
}

// The reader scans by hand for speed; the grammar it follows, written as a backtracking pattern,
// must accept exactly the same texts with the same fields. Random texts over the grammar's own
// characters (and a few others) reach the corners: year lengths, optional separators, zones.
void TextTest::parseIsoFollowsTheGrammar() {
  // Groups 1 to 3 are the date, 4 to 7 the time down to the fraction, 8 the whole zone and 9 to 11
  // its sign, hours and minutes. The optional parts are nested, so seconds need minutes and a zone
  // needs an hour. The year takes as many digits as it can: 2026050110 reads as year 202605, month
  // 01, day 10, not as an hour on 1 May 2026.
  static const QRegularExpression grammar(QStringLiteral(
      "\\A([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
      "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
      "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?\\z"));
  const auto reference = [](const QString &input) -> std::optional<QDateTime> {
    const QRegularExpressionMatch m = grammar.match(text::trimEcma(input));
    if (!m.hasMatch()) return std::nullopt;
    // A group that took no part counts as zero, so a text with only an hour means that hour sharp.
    const auto num = [&m](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt(); };
    // Year zero and negative years fit the pattern but are refused.
    if (num(1) <= 0) return std::nullopt;
    // Padding before cutting gives milliseconds for a fraction of any length: 5 becomes 5000 and
    // then 500, 9876 becomes 9876000 and then 987, and a missing fraction becomes 000.
    const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
    const QDate date(num(1), num(2), num(3));
    const QTime time(num(4), num(5), num(6), fraction.toInt());
    // The pattern checks digits, not ranges; month 13 or hour 24 is turned away here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    if (m.capturedView(8).isEmpty()) return QDateTime(date, time, Qt::LocalTime);
    if (num(10) > 23 || num(11) > 59) return std::nullopt;
    // Seconds east of UTC: -05:30 gives -(5 * 60 + 30) * 60 = -19800.
    const int offset = (m.capturedView(9) == u"-" ? -1 : 1) * (num(10) * 60 + num(11)) * 60;
    // Converted to UTC because the comparison below also looks at the time spec, which would
    // otherwise be Qt::OffsetFromUTC.
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
  };
  // Starting texts close to the grammar, so that a few edits often leave them valid. The nine
  // digits of 202605011 can only split into year 20260, month 50 and day 11, which the date check
  // refuses.
  const QString seeds[] = {QStringLiteral("2026-05-01T10:00:00.123+08:00"), QStringLiteral("20260501T100000Z"),
                           QStringLiteral("+020260-05-01 10:00 -0530"), QStringLiteral("2026050110"),
                           QStringLiteral("202605011"), QStringLiteral("2026-05-01T10:00:00,5 z")};
  // The digits 0 to 5 stand here twice, so they are drawn more often than the other characters.
  const QString alphabet = QStringLiteral("0123456789012345-+:T Zz.,x");
  // A fixed seed gives the same texts in each run, so a failure can be repeated.
  QRandomGenerator random(20261217);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    QString input = seeds[random.bounded(int(std::size(seeds)))];
    // Zero to three edits; with zero the seed text itself is compared.
    for (int edits = random.bounded(4); edits > 0; --edits) {
      // One position past the last character is allowed, so that an insertion can append. Removal
      // and replacement skip that position, which also keeps them off an empty text.
      const int at = random.bounded(int(input.size()) + 1);
      const QChar c = alphabet[random.bounded(int(alphabet.size()))];
      switch (random.bounded(3)) {
        case 0: input.insert(at, c); break;
        case 1: if (at < input.size()) input.remove(at, 1); break;
        default: if (at < input.size()) input[at] = c; break;
      }
    }
    const std::optional<QDateTime> expected = reference(input);
    const std::optional<QDateTime> actual = dt::parseIsoLenient(input);
    QVERIFY2(expected.has_value() == actual.has_value(), qPrintable(input));
    if (!expected) continue;
    ++accepted;
    // QDateTime compares instants, so a local and a UTC value can be equal; the spec is compared
    // as well.
    QVERIFY2(expected->timeSpec() == actual->timeSpec() && *expected == *actual, qPrintable(input));
  }
  QVERIFY(accepted > 1000);  // the random texts do reach the accepting paths
}

// Each row gives one instant and its text in UTC+8, its UTC+8 day and its text in the test zone.
void TextTest::businessTimeIgnoresLocalZone_data() {
  QTest::addColumn<QString>("instant");
  QTest::addColumn<QString>("utc8");
  QTest::addColumn<QString>("dayKey");
  QTest::addColumn<QString>("local");
  // 16:30 UTC plus eight hours is 00:30 on 1 May, while the test zone, four hours behind, still
  // shows 30 April.
  QTest::newRow("UTC evening is next UTC+8 day") << "2026-04-30T16:30:00Z" << "2026-05-01 00:30" << "2026-05-01"
                                                 << "2026-04-30 12:30";
  // One millisecond before the day changes in UTC+8; the minutes shown are cut, not rounded up to
  // midnight.
  QTest::newRow("last millisecond of a UTC+8 day") << "2026-04-30T15:59:59.999Z" << "2026-04-30 23:59"
                                                   << "2026-04-30" << "2026-04-30 11:59";
  QTest::newRow("new year") << "2025-12-31T16:00:00Z" << "2026-01-01 00:00" << "2026-01-01" << "2025-12-31 11:00";
  QTest::newRow("given with +08:00") << "2026-05-01T08:00:00+08:00" << "2026-05-01 08:00" << "2026-05-01"
                                     << "2026-04-30 20:00";
  // 20:00 at UTC-4 is midnight UTC, and so 08:00 on 2 May in UTC+8.
  QTest::newRow("local wall time") << "2026-05-01 20:00" << "2026-05-02 08:00" << "2026-05-02"
                                   << "2026-05-01 20:00";
}

void TextTest::businessTimeIgnoresLocalZone() {
  QFETCH(QString, instant);
  QFETCH(QString, utc8);
  QFETCH(QString, dayKey);
  QFETCH(QString, local);
  const std::optional<QDateTime> value = dt::parseIsoLenient(instant);
  QVERIFY(value.has_value());
  QCOMPARE(dt::formatUtc8(*value), utc8);
  QCOMPARE(dt::dayKeyUtc8(*value), dayKey);
  // The instant is handed over in UTC, where its date can differ from the expected day, as in the
  // first row.
  QCOMPARE(dt::todayUtc8(value->toUTC()), QDate::fromString(dayKey, Qt::ISODate));
  QCOMPARE(dt::formatLocal(*value, u"yyyy-MM-dd HH:mm"), local);
  const QDateTime shifted = dt::toUtc8(*value);
  QCOMPARE(shifted.offsetFromUtc(), dt::kUtc8OffsetSeconds);
  // Compares instants: the shift changes the offset and the wall time shown, not the moment.
  // Building a value again from the shifted date and time must lead back to it.
  QCOMPARE(shifted, *value);
  QCOMPARE(dt::fromUtc8(shifted.date(), shifted.time()), *value);
}

void TextTest::isoWriters() {
  QCOMPARE(dt::toIsoUtc(dt::fromUtc8(QDate(2026, 5, 1), QTime(10, 0))), QStringLiteral("2026-05-01T02:00:00.000Z"));
  // Years below 1000 are padded to four digits; the next case, beyond 9999, takes a sign and six
  // digits.
  QCOMPARE(dt::toIsoUtc(QDateTime(QDate(800, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)),
           QStringLiteral("0800-01-02T03:04:05.006Z"));
  QCOMPARE(dt::toIsoUtc(QDateTime(QDate(12026, 1, 1), QTime(0, 0), Qt::UTC)),
           QStringLiteral("+012026-01-01T00:00:00.000Z"));
  // Local text keeps the wall time and carries no zone.
  const QDateTime acceptedAt(QDate(2026, 4, 25), QTime(9, 30, 5, 120), Qt::LocalTime);
  QCOMPARE(dt::toIsoLocal(acceptedAt), QStringLiteral("2026-04-25T09:30:05.120"));
  // A UTC value is converted to local time first, so the same moment gives the same text.
  QCOMPARE(dt::toIsoLocal(acceptedAt.toUTC()), QStringLiteral("2026-04-25T09:30:05.120"));
  QCOMPARE(dt::parseIsoLenient(dt::toIsoLocal(acceptedAt)), std::optional<QDateTime>(acceptedAt));
}

void TextTest::invalidDateTimesGiveEmptyText() {
  // A default-constructed QDateTime is invalid. The writers answer it with empty text, and
  // todayUtc8 with an invalid date.
  const QDateTime invalid;
  QVERIFY(dt::formatUtc8(invalid).isEmpty());
  QVERIFY(dt::dayKeyUtc8(invalid).isEmpty());
  QVERIFY(dt::formatLocal(invalid, u"yyyy").isEmpty());
  QVERIFY(dt::toIsoUtc(invalid).isEmpty());
  QVERIFY(dt::toIsoLocal(invalid).isEmpty());
  QVERIFY(!dt::todayUtc8(invalid).isValid());
}

// pointCut is the input cut to maxPoints code points, unitCut the input cut to maxUnits UTF-16
// units.
void TextTest::codePoints_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<int>("length");
  QTest::addColumn<int>("maxPoints");
  QTest::addColumn<QString>("pointCut");
  QTest::addColumn<int>("maxUnits");
  QTest::addColumn<QString>("unitCut");
  // Half of a surrogate pair, built from its code unit because it is not a character of its own.
  const QString lowAlone(QChar(0xDE00));
  const QString highAlone(QChar(0xD83D));
  QTest::newRow("ascii") << "abcdef" << 6 << 3 << "abc" << 4 << "abcd";
  // The emoji is one code point but two UTF-16 units. After the a only one of two units is left,
  // so the emoji is dropped whole.
  QTest::newRow("emoji kept whole") << "a😀b" << 3 << 2 << "a😀" << 2 << "a";
  QTest::newRow("cut right after emoji") << "a😀b" << 3 << 3 << "a😀b" << 3 << "a😀";
  QTest::newRow("two emoji") << "😀😀" << 2 << 1 << "😀" << 1 << "";
  // Three emoji and two joiners make five code points and eight units. Two points keep the first
  // emoji with its joiner; five units (2 + 1 + 2) reach the end of the second emoji.
  QTest::newRow("joined family counts each point") << "👨‍👩‍👧" << 5 << 2 << "👨‍" << 5 << "👨‍👩";
  QTest::newRow("chinese") << "中文字" << 3 << 2 << "中文" << 2 << "中文";
  QTest::newRow("nothing to cut") << "a😀" << 2 << 9 << "a😀" << 9 << "a😀";
  QTest::newRow("zero limit") << "abc" << 3 << 0 << "" << 0 << "";
  QTest::newRow("empty") << "" << 0 << 3 << "" << 3 << "";
  QTest::newRow("lone low surrogate counts once") << QString(lowAlone + QStringLiteral("x")) << 2 << 1 << lowAlone << 1 << lowAlone;
  // A cut by units drops a high surrogate at its end even when no low half follows, giving ab; a
  // cut by points counts it as one and keeps it.
  QTest::newRow("lone high surrogate at the cut") << QString(QStringLiteral("ab") + highAlone + QStringLiteral("c")) << 4 << 3 << QString(QStringLiteral("ab") + highAlone)
                                                  << 3 << "ab";
}

void TextTest::codePoints() {
  QFETCH(QString, input);
  QFETCH(int, length);
  QFETCH(int, maxPoints);
  QFETCH(QString, pointCut);
  QFETCH(int, maxUnits);
  QFETCH(QString, unitCut);
  QCOMPARE(text::codePointLength(input), qsizetype(length));
  QCOMPARE(text::truncateCodePoints(input, maxPoints), pointCut);
  QCOMPARE(text::truncateUtf16(input, maxUnits), unitCut);
}

void TextTest::trim_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("trimmed");
  QTest::addColumn<QString>("qtTrimmed");  // QString::trimmed, for the record of where it differs
  QTest::newRow("ASCII blanks") << " \t\n\v\f\ra b \r\n" << "a b" << "a b";
  QTest::newRow("BOM: Qt keeps it") << QStringLiteral("\uFEFFx\uFEFF") << "x" << QStringLiteral("\uFEFFx\uFEFF");
  QTest::newRow("NEL") << "\u0085x\u0085" << "x" << "x";
  QTest::newRow("Unicode spaces") << "\u3000\u00A0\u1680\u2000x\u200A\u2028\u2029\u202F\u205F" << "x" << "x";
  QTest::newRow("zero width space is not blank") << "\u200Bx\u200B" << "\u200Bx\u200B" << "\u200Bx\u200B";
  QTest::newRow("Mongolian vowel separator is not blank") << "\u180Ex" << "\u180Ex" << "\u180Ex";
  // QString::trimmed stops at the byte order mark, so the mark survives there, while trimEcma
  // leaves nothing.
  QTest::newRow("only blanks") << QStringLiteral(" \u3000\uFEFF ") << "" << QStringLiteral("\uFEFF");
  QTest::newRow("empty") << "" << "" << "";
}

void TextTest::trim() {
  QFETCH(QString, input);
  QFETCH(QString, trimmed);
  QFETCH(QString, qtTrimmed);
  QCOMPARE(text::trimEcma(input), trimmed);
  // A text is blank exactly when trimming leaves nothing, so the two helpers must agree on each
  // row.
  QCOMPARE(text::isBlankEcma(input), trimmed.isEmpty());
  QCOMPARE(input.trimmed(), qtTrimmed);
}

void TextTest::spaceClassMatchesSpaceTest() {
  // The class text and isEcmaSpace must name the same 25 code units.
  const QRegularExpression space(QStringLiteral("\\A") + text::kEcmaSpace.toString() + QStringLiteral("\\z"));
  const QRegularExpression nonSpace(QStringLiteral("\\A") + text::kEcmaNonSpace.toString() + QStringLiteral("\\z"));
  // This constant is the inside of a character class, so the brackets are added here.
  const QRegularExpression inClass(QStringLiteral("\\A[") + text::kEcmaSpaceClass.toString() + QStringLiteral("]\\z"));
  QVERIFY2(space.isValid(), qPrintable(space.errorString()));
  int count = 0;
  // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    // A surrogate on its own is not valid UTF-16 text for a regular expression to match.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      continue;
    }
    const QString one = QString(QChar(char16_t(unit)));
    const bool expected = text::isEcmaSpace(char16_t(unit));
    count += expected ? 1 : 0;
    QVERIFY2(space.match(one).hasMatch() == expected, qPrintable(QString::number(unit, 16)));
    QVERIFY2(nonSpace.match(one).hasMatch() == !expected, qPrintable(QString::number(unit, 16)));
    QVERIFY2(inClass.match(one).hasMatch() == expected, qPrintable(QString::number(unit, 16)));
    // Trimming takes one unit more than the ECMAScript spaces, NEL (0x85).
    QCOMPARE(text::isTrimSpace(char16_t(unit)), expected || unit == 0x85);
  }
  QCOMPARE(count, 25);
}

void TextTest::asciiSetHoldsWhatTheTextHolds() {
  // Every ASCII character (both 64-bit halves, their edges included) and nothing else; characters
  // beyond ASCII, surrogates among them, only mark the text as holding such.
  const QString text = QStringLiteral("\t?@_\x7f") + QChar(0x80) + QChar(0xFF21) + QString::fromUtf16(u"\U0001F600");
  const text::AsciiSet holds(text);
  for (int c = 0; c < 128; ++c) {
    QVERIFY2(holds.has(char(c)) == text.contains(QChar(c)), qPrintable(QString::number(c)));
  }
  QVERIFY(!holds.has('A'));  // U+FF21 is not "A"
  QVERIFY(holds.beyondAscii());
  const text::AsciiSet plain(u"abc");
  QVERIFY(plain.has('a') && plain.has('c') && !plain.has('d'));
  QVERIFY(!plain.beyondAscii());
  // An empty text holds nothing, not even the character with code zero.
  QVERIFY(!text::AsciiSet(QStringView()).has('\0'));
}

void TextTest::ecmaRegex_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<bool>("caseInsensitive");
  QTest::addColumn<QString>("subject");
  QTest::addColumn<bool>("matches");
  QTest::newRow("\\d is ASCII") << "\\A\\d+\\z" << false << "123" << true;
  QTest::newRow("\\d refuses Arabic-Indic digits") << "\\A\\d+\\z" << false << "\u0661\u0662" << false;
  QTest::newRow("\\d refuses full-width digits") << "\\A\\d+\\z" << false << "\uFF11" << false;
  QTest::newRow("\\w refuses letters beyond ASCII") << "\\A\\w+\\z" << false << "é中" << false;
  // The é is no word character here, so a boundary lies between it and the x. With Unicode word
  // characters there would be none.
  QTest::newRow("\\b is an ASCII boundary") << "\\bx" << false << "éx" << true;
  QTest::newRow("PCRE2 \\s misses U+3000") << "\\A\\s\\z" << false << "\u3000" << false;
  QTest::newRow("space class has U+3000") << QString(QStringLiteral("\\A") + text::kEcmaSpace.toString() + QStringLiteral("+\\z")) << false
                                          << "\u3000\u00A0\uFEFF" << true;
  QTest::newRow("space class lacks NEL") << QString(QStringLiteral("\\A") + text::kEcmaSpace.toString() + QStringLiteral("\\z")) << false << "\u0085"
                                         << false;
  QTest::newRow("$ also matches before a final line feed") << "abc$" << false << "abc\n" << true;
  QTest::newRow("\\z is the end of the text") << "abc\\z" << false << "abc\n" << false;
  QTest::newRow("case sensitive by default") << "ABC" << false << "abc" << false;
  QTest::newRow("case insensitive") << "ABC" << true << "abc" << true;
  QTest::newRow("case insensitive beyond ASCII") << "É" << true << "é" << true;
}

void TextTest::ecmaRegex() {
  QFETCH(QString, pattern);
  QFETCH(bool, caseInsensitive);
  QFETCH(QString, subject);
  QFETCH(bool, matches);
  const QRegularExpression re = text::ecmaRegex(pattern, caseInsensitive);
  // An invalid pattern matches nothing, so without this check a row that expects no match could
  // pass for the wrong reason.
  QVERIFY2(re.isValid(), qPrintable(re.errorString()));
  QCOMPARE(re.match(subject).hasMatch(), matches);
}

VELTRO_TEST_MAIN(TextTest)
#include "text_test.moc"
