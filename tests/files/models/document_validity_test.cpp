// The document validity record: reading, the retrieval ladder, labels, reasons and lines.

#include "files/models/document_validity.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::files;

namespace {

// A fixed local time keeps the ladder independent of the day the tests run: an expiry of
// 2024-05-31 18:00 has passed at this moment, and an effective date of 2024-01-01 has been
// reached.
const QDateTime kNow(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime);
// The separator between the parts of a display line. Its spaces belong to the expected text.
const QString kDot = QStringLiteral(" \u00B7 ");

// Parses a literal without checking that the result is an object; any other kind of value would
// make fromJson return the default record.
Json object(const char *text) {
  return json::parse(text);
}

}  // namespace

// Feeds small JSON records to DocumentValidity::fromJson and compares the derived labels,
// priorities and lines. Times are passed in by the tests, so results follow from the record and
// the given moment. A lower priority number means a better source to cite: 10 is preferred, 80 is
// expired and 90 is repealed.
class DocumentValidityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void notAnObjectIsTheDefault_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("list") << QByteArray("[1]");
    // A bare status word is not read as a status; it gives the same default as null or a list.
    QTest::newRow("text") << QByteArray("\"effective\"");
  }
  void notAnObjectIsTheDefault() {
    QFETCH(QByteArray, document);
    const DocumentValidity v = DocumentValidity::fromJson(json::parse(document));
    QCOMPARE(v, DocumentValidity::longTermDefault());
    QCOMPARE(v.statusLabel(kNow), QStringLiteral("长期有效"));
    QCOMPARE(v.sourceLabel(), QStringLiteral("默认规则"));
    QCOMPARE(v.retrievalPriority(kNow), 10);
    QCOMPARE(v.retrievalPriorityLabel(kNow), QStringLiteral("优先引用"));
    QCOMPARE(v.validityBasisLabel(), QStringLiteral("未标注有效期，默认长期有效"));
    // With no expiry or repeal date, a fixed phrase takes the place of the timeline, which is
    // itself empty here.
    QCOMPARE(v.userFacingBasisText(), QStringLiteral("未标注有效期，默认长期有效") + kDot + "无到期日或废止日");
    QCOMPARE(v.userFacingReason(kNow), QStringLiteral("未标注到期日，按长期有效处理。"));
    QCOMPARE(v.timelineText(), QString());
  }

  // Each row: the record, then status label, priority, priority label, reason for users.
  void ladder_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("priorityLabel");
    QTest::addColumn<QString>("reason");

    // QTest stores a plain literal as a QString decoded from UTF-8, which suits the text columns;
    // the document column needs its explicit QByteArray to match the declared type.
    QTest::newRow("pending review with blanks")
        << QByteArray(R"({"validity_status": " pending_review "})") << "待确认" << 30 << "待确认" << "有效期待确认。";
    // Status words are compared with their case, so this one matches no known status. Having no
    // dates still gives the long-term label, while the priority falls through to 50.
    QTest::newRow("capital Expired is not normalised")
        << QByteArray(R"({"validityStatus": "Expired"})") << "长期有效" << 50 << "有效期未知" << "当前处于有效期内。";
    QTest::newRow("unknown reads long term")
        << QByteArray(R"({"validityStatus": "unknown"})") << "长期有效" << 10 << "优先引用"
        << "未标注到期日，按长期有效处理。";
    // The presence of a repeal value is enough, even if no date can be read from it. The repeal
    // decides the priority and the reason, but the status label still comes from the status.
    QTest::newRow("repealed by an unparseable date")
        << QByteArray(R"({"validityStatus": "effective", "repealedAt": "去年"})") << "有效" << 90 << "不应引用"
        << "该文档已废止，仅供历史查阅。";
    // With no dates the record counts as long term before the flag is looked at. The next row adds
    // a date, and the same flag, written as 0, then moves the priority from 10 to 50.
    QTest::newRow("effective without dates, flag false")
        << QByteArray(R"({"validityStatus": "effective", "isCurrentlyEffective": false})") << "长期有效" << 10
        << "优先引用" << "未标注到期日，按长期有效处理。";
    QTest::newRow("effective with a date, flag false")
        << QByteArray(R"({"validityStatus": "effective", "effectiveAt": "2024-01-01", "is_currently_effective": 0})")
        << "未生效/已失效" << 50 << "有效期未知" << "当前处于有效期内。";
    QTest::newRow("effective with a date")
        << QByteArray(R"({"validityStatus": "effective", "effectiveAt": "2024-01-01"})") << "有效" << 10 << "优先引用"
        << "当前处于有效期内。";
    // Draft wins over an effective date that has already been reached.
    QTest::newRow("draft") << QByteArray(R"({"validityStatus": "draft", "effectiveAt": "2024-01-01"})") << "草稿" << 40
                           << "草稿" << "该文档仍是草稿。";
    QTest::newRow("status expired") << QByteArray(R"({"validityStatus": "expired"})") << "已过期" << 80 << "低优先级"
                                    << "该文档已过期，仅供历史查阅。";
    QTest::newRow("expiry passed") << QByteArray(R"({"expiresAt": "2024-05-31 18:00:00"})") << "已过期" << 80
                                   << "低优先级" << "该文档已过期，仅供历史查阅。";
    // Unlike a repeal, an expiry needs a readable date to take effect: this text does not expire
    // the document, but it does stop it from being ranked as long term.
    QTest::newRow("expiry not a date") << QByteArray(R"({"expiresAt": "明年"})") << "长期有效" << 50 << "有效期未知"
                                       << "当前处于有效期内。";
    // A status outside the known words leaves the decision to the flag, and "yes" is read as true.
    QTest::newRow("flag yes, other status")
        << QByteArray(R"({"validityStatus": "custom", "effectiveAt": "2024-01-01", "isCurrentlyEffective": "yes"})")
        << "有效" << 10 << "优先引用" << "当前处于有效期内。";
  }
  void ladder() {
    QFETCH(QByteArray, document);
    QFETCH(QString, status);
    QFETCH(int, priority);
    QFETCH(QString, priorityLabel);
    QFETCH(QString, reason);
    const DocumentValidity v = DocumentValidity::fromJson(json::parse(document));
    QCOMPARE(v.statusLabel(kNow), status);
    QCOMPARE(v.retrievalPriority(kNow), priority);
    QCOMPARE(v.retrievalPriorityLabel(kNow), priorityLabel);
    QCOMPARE(v.userFacingReason(kNow), reason);
    // The limit of 80 takes in expired (80) and repealed (90) documents but not drafts (40), so
    // the expected value follows from the priority column.
    QCOMPARE(v.shouldAvoidCitation(kNow), priority >= 80);
  }

  // A date alone lasts to the end of its day; a date with a time ends at that time.
  void expiryMoments_data() {
    QTest::addColumn<QString>("expiresAt");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("expired");
    // The last day of a month, so the next-day rows also cross into February.
    const QDate day(2024, 1, 31);
    QTest::newRow("date alone, morning of the day") << "2024-01-31" << QDateTime(day, QTime(0, 0, 1)) << false;
    QTest::newRow("date alone, last second of the day") << "2024-01-31" << QDateTime(day, QTime(23, 59, 59)) << false;
    QTest::newRow("date alone, next day") << "2024-01-31" << QDateTime(day.addDays(1), QTime(0, 0, 1)) << true;
    QTest::newRow("compact date alone, next day") << "20240131" << QDateTime(day.addDays(1), QTime(0, 0, 1)) << true;
    QTest::newRow("with a time, before") << "2024-01-31 18:00:00" << QDateTime(day, QTime(17, 59)) << false;
    QTest::newRow("with a time, after") << "2024-01-31 18:00:00" << QDateTime(day, QTime(18, 0, 1)) << true;
    // The Z marks UTC and the moment is given in UTC too, so the result does not depend on the
    // machine's time zone.
    QTest::newRow("with a zone") << "2024-01-31T10:00:00Z" << QDateTime(day, QTime(10, 0, 1), Qt::UTC) << true;
  }
  void expiryMoments() {
    QFETCH(QString, expiresAt);
    QFETCH(QDateTime, now);
    QFETCH(bool, expired);
    Json record = Json::object();
    record["expiresAt"] = json::str(expiresAt);
    const DocumentValidity v = DocumentValidity::fromJson(record);
    QCOMPARE(v.isExpired(now), expired);
    // The display form is the same for every row: the compact date gains its dashes, and time and
    // zone are dropped.
    QCOMPARE(v.formattedExpiresAt(), std::optional<QString>("2024-01-31"));
  }

  void datesAndLines() {
    // The expiry text has twelve characters and is no date. It is cut to its first ten, the length
    // of yyyy-MM-dd, which drops the last two characters from the timeline below. The source is
    // trimmed and matched without regard to case.
    const DocumentValidity v = DocumentValidity::fromJson(object(
        R"({"effectiveAt": "2023-02-01", "expiresAt": "下一个财政年度结束时以后", "source": " AI ", "validityStatus": "effective"})"));
    QCOMPARE(v.timelineText(), QStringLiteral("生效 2023-02-01") + kDot + "到期 下一个财政年度结束时");
    QCOMPARE(v.sourceLabel(), QStringLiteral("AI 识别"));
    QCOMPARE(v.validityBasisLabel(), QStringLiteral("AI 识别有效期"));
    // The lines build on each other: status and timeline form the compact text, and the retrieval
    // text puts the priority label in front of it. A changed timeline therefore shows up in
    // several of these checks.
    QCOMPARE(v.compactText(kNow), QStringLiteral("有效") + kDot + v.timelineText());
    QCOMPARE(v.retrievalCompactText(kNow), QStringLiteral("优先引用") + kDot + v.compactText(kNow));
    QCOMPARE(v.userFacingPreviewLines(kNow),
             (QStringList{QStringLiteral("AI 识别") + kDot + v.compactText(kNow),
                          QStringLiteral("AI 识别有效期") + kDot + v.timelineText(), "当前处于有效期内。"}));
    QCOMPARE(v.retrievalTimeBasisText(), v.userFacingBasisText());

    // With neither an effective nor an expiry date, the retrieval text falls back to the sort
    // timestamp, shown as a date.
    const DocumentValidity sorted =
        DocumentValidity::fromJson(object(R"({"sort_timestamp": "2024-03-05T01:02:03Z", "source": "manual"})"));
    QCOMPARE(sorted.retrievalTimeBasisText(), QStringLiteral("用户手动有效期") + kDot + "排序时间 2024-03-05");
    QCOMPARE(DocumentValidity::_formatDate(QStringLiteral("明年")), std::optional<QString>("明年"));
  }

  // Each record carries a repeal date that would give 90 by the ladder, so a result of 15 proves
  // that the supplied number was used.
  void serverValuesWin_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("number") << QByteArray(R"({"retrieval_priority": 15, "repealedAt": "2020-01-01"})");
    QTest::newRow("text") << QByteArray(R"({"retrievalPriority": " 15 ", "repealedAt": "2020-01-01"})");
    // A null under the camel-case key counts as absent, so the snake-case key is read, and 15.9 is
    // cut to 15.
    QTest::newRow("camel null falls to snake")
        << QByteArray(R"({"retrievalPriority": null, "retrieval_priority": 15.9, "repealedAt": "2020-01-01"})");
  }
  void serverValuesWin() {
    QFETCH(QByteArray, document);
    const DocumentValidity v = DocumentValidity::fromJson(json::parse(document));
    QCOMPARE(v.retrievalPriority(kNow), 15);
    // The supplied number replaces the priority alone; label and reason still follow from the
    // repeal.
    QCOMPARE(v.retrievalPriorityLabel(kNow), QStringLiteral("不应引用"));
    QCOMPARE(v.retrievalPriorityReason(kNow), QStringLiteral("文档已废止，AI 检索和引用时应排在最后。"));
  }

  void valueReaders_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("flag");  // -1 absent
    QTest::addColumn<qint64>("integer");  // -999 absent
    QTest::newRow("yes") << QByteArray("\"yes\"") << 1 << qint64(-999);
    QTest::newRow("zero") << QByteArray("0") << 0 << qint64(0);
    QTest::newRow("unlisted text") << QByteArray("\"perhaps\"") << -1 << qint64(-999);
    // The integer reader trims and accepts hexadecimal: 0x1F is 16 + 15 = 31. The flag reader does
    // not take this text as a number.
    QTest::newRow("hex text") << QByteArray("\" 0x1F \"") << -1 << qint64(31);
    // A non-zero number is true as a flag, and the integer is cut towards zero, giving -2 rather
    // than -3.
    QTest::newRow("negative fraction") << QByteArray("-2.7") << 1 << qint64(-2);
    QTest::newRow("blank") << QByteArray("\" \"") << -1 << qint64(-999);
  }
  void valueReaders() {
    QFETCH(QByteArray, value);
    QFETCH(int, flag);
    QFETCH(qint64, integer);
    const Json parsed = json::parse(value);
    const auto b = DocumentValidity::_nullableBool(&parsed);
    QCOMPARE(b ? int(*b) : -1, flag);
    const auto i = DocumentValidity::_nullableInt(&parsed);
    QCOMPARE(i.value_or(-999), integer);
  }

  void recognition() {
    Json sourceRef = Json::object();
    // The recognition data is a JSON document inside a JSON string, so it is parsed a second time,
    // with blanks around it allowed. Confidence may be numeric text. Of the three evidence
    // entries, the empty object and the number are dropped.
    sourceRef["source_ref_json"] = json::str(QStringLiteral(
        " {\"documentType\": \"排污许可证\", \"confidence\": \"0.8\", "
        "\"evidence\": [{\"field\": \"expiresAt\", \"evidence\": \"有效期至\"}, {}, 3]} "));
    const DocumentValidity decoded = DocumentValidity::fromJson(sourceRef);
    QCOMPARE(decoded.recognition.documentType, QStringLiteral("排污许可证"));
    QCOMPARE(decoded.recognition.confidence, std::optional<double>(0.8));
    QCOMPARE(decoded.recognition.evidence.size(), 1);
    QCOMPARE(decoded.recognition.evidence.first().text, QStringLiteral("有效期至"));
    QVERIFY(decoded.isAiRecognized());
    // Evidence that names the expiry field is not an expiry date: the record itself has none, so
    // the label says that none was recognised.
    QCOMPARE(decoded.validityBasisLabel(), QStringLiteral("AI 未识别到有效期，默认长期有效"));

    // A null recognition gives way to aiRecognition, but an entry whose field is blank holds
    // nothing to show, so the record does not count as recognised by AI.
    const DocumentValidity empty =
        DocumentValidity::fromJson(object(R"({"recognition": null, "aiRecognition": {"evidence": [{"field": " "}]}})"));
    QVERIFY(!empty.recognition.hasDisplayData());
    QVERIFY(!empty.isAiRecognized());
    // Text that does not parse, and text that parses to something other than an object, both give
    // an empty recognition instead of an exception.
    QCOMPARE(DocumentValidityRecognition::fromJson(Json("not json")), DocumentValidityRecognition());
    QCOMPARE(DocumentValidityRecognition::fromJson(Json("[1]")), DocumentValidityRecognition());
  }

};

VELTRO_TEST_MAIN(DocumentValidityTest)
#include "document_validity_test.moc"
