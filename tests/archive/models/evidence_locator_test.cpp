// The evidence locator: its readers, the recognised region and the position text.

#include "archive/models/evidence_locator.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::archive;

// Parses short locator documents and checks what comes out: the readable position, the file id
// with its fallback, the excerpt, and the rectangle of recognised text. Tables of rows drive the
// position, region and file id tests, with Qt Test calling each test once per row of its _data
// method; the rest use fixed documents. Each region value is read twice, directly through tryParse
// and again inside a locator, and both ways must agree on whether a region exists.
class EvidenceLocatorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void displayPosition_data() {
    QTest::addColumn<QByteArray>("locator");
    QTest::addColumn<QString>("position");
    QTest::newRow("page text and section") << QByteArray(R"({"page": "3", "section": "二、排放口"})")
                                           << QStringLiteral("第3页 · 二、排放口");
    // Zero is a real paragraph number and must not be taken for a missing one.
    QTest::newRow("paragraph zero") << QByteArray(R"({"paragraph": 0})") << QStringLiteral("第0段");
    QTest::newRow("sheet before cell range") << QByteArray(R"({"cellRange": "B2:D9", "sheetName": "监测数据"})")
                                             << QStringLiteral("监测数据 · B2:D9");
    // The keys are written in reverse to show that the output order is fixed: page, section,
    // paragraph, table, sheet, cell. Page 1.9 is cut to 1.
    QTest::newRow("all six in order")
        << QByteArray(R"({"cell": "A1", "sheet": "S", "table": "T", "paragraphIndex": 2, "sectionPath": "P", "pageNumber": 1.9})")
        << QStringLiteral("第1页 · P · 第2段 · T · S · A1");
    // Excerpt and region add nothing to the position, so the general fallback text appears.
    QTest::newRow("only excerpt and region")
        << QByteArray(R"({"excerpt": "引文", "bbox": {"x0": 0.1, "y0": 0.1, "x1": 0.2, "y1": 0.2}})")
        << QStringLiteral("原文依据");
    // This is the text "null", not a JSON null, so it is shown like any other section name.
    QTest::newRow("null section stays a value") << QByteArray(R"({"section": "null"})") << QStringLiteral("null");
    QTest::newRow("blank table dropped") << QByteArray(R"({"table": "  "})") << QStringLiteral("原文依据");
  }
  void displayPosition() {
    QFETCH(QByteArray, locator);
    QFETCH(QString, position);
    QCOMPARE(EvidenceLocator::fromJson(json::parse(locator)).displayPosition(), position);
  }

  // A region needs four finite corners with x0 below x1 and y0 below y1; equal edges are rejected
  // too. It counts as normalized when the corners are fractions from 0 to 1 or when the unit says
  // so.
  void region_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("normalized");
    QTest::newRow("edges as fractions") << QByteArray(R"({"left": 0.1, "top": 0.2, "right": 0.5, "bottom": 0.4})")
                                        << true << true;
    QTest::newRow("pixels") << QByteArray(R"({"x0": 10, "y0": 20, "x1": 300, "y1": 80})") << true << false;
    // The unit outweighs the numbers: the same corners count as pixels in the row above. It is
    // trimmed and compared without case.
    QTest::newRow("pixels with unit")
        << QByteArray(R"({"x0": 10, "y0": 20, "x1": 300, "y1": 80, "unit": " NORMALIZED "})") << true << true;
    QTest::newRow("numeric texts") << QByteArray(R"({"x0": " 0.1 ", "y0": "0.2", "x1": "0.3 ", "y1": 0.4})")
                                   << true << true;
    // A null x0 does not block its alternative, so left supplies the 0.
    QTest::newRow("first key wins over null") << QByteArray(R"({"x0": null, "left": 0, "y0": 0, "x1": 1, "y1": 1})")
                                              << true << true;
    QTest::newRow("x0 equals x1") << QByteArray(R"({"x0": 0.5, "y0": 0, "x1": 0.5, "y1": 1})") << false << false;
    QTest::newRow("y0 above y1") << QByteArray(R"({"x0": 0, "y0": 0.6, "x1": 1, "y1": 0.5})") << false << false;
    QTest::newRow("corner not a number") << QByteArray(R"({"x0": "左", "y0": 0, "x1": 1, "y1": 1})") << false << false;
    QTest::newRow("corner as array") << QByteArray(R"({"x0": [0], "y0": 0, "x1": 1, "y1": 1})") << false << false;
    QTest::newRow("corner infinite") << QByteArray(R"({"x0": "-inf", "y0": 0, "x1": 1, "y1": 1})") << false << false;
    QTest::newRow("corner missing") << QByteArray(R"({"x0": 0, "y0": 0, "x1": 1})") << false << false;
    QTest::newRow("not an object") << QByteArray(R"([0, 0, 1, 1])") << false << false;
  }
  void region() {
    QFETCH(QByteArray, value);
    QFETCH(bool, exists);
    QFETCH(bool, normalized);
    const Json document = json::parse(value);
    const auto region = EvidenceOcrRegion::tryParse(&document);
    QCOMPARE(region.has_value(), exists);
    // The flag is compared only if a region exists; in the rejected rows its false is a mere
    // filler.
    if (region) QCOMPARE(region->normalized, normalized);
    const Json wrapped = Json{{"bbox", document}};
    QCOMPARE(EvidenceLocator::fromJson(wrapped).ocrRegion.has_value(), exists);
  }

  void regionCorners() {
    const Json value = json::parse(R"({"left": 0.1, "top": 0.2, "right": 0.5, "bottom": 0.4})");
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    QCOMPARE(EvidenceOcrRegion::tryParse(&value), (EvidenceOcrRegion{0.1, 0.2, 0.5, 0.4, true}));
  }

  // The locator's own id wins over the fallback, even as padded text: " 12 " gives 12, not 9. An
  // unreadable id counts as missing, and 7.8 is cut to 7.
  void fileId_data() {
    QTest::addColumn<QByteArray>("locator");
    QTest::addColumn<qint64>("fallback");
    QTest::addColumn<qint64>("fileId");
    QTest::newRow("none") << QByteArray("{}") << qint64(0) << qint64(0);
    QTest::newRow("fallback") << QByteArray("{}") << qint64(9) << qint64(9);
    QTest::newRow("not a number falls back") << QByteArray(R"({"fileId": "x"})") << qint64(9) << qint64(9);
    QTest::newRow("snake case text") << QByteArray(R"({"file_id": " 12 "})") << qint64(9) << qint64(12);
    QTest::newRow("fraction truncated") << QByteArray(R"({"fileId": 7.8})") << qint64(0) << qint64(7);
  }
  void fileId() {
    QFETCH(QByteArray, locator);
    QFETCH(qint64, fallback);
    QFETCH(qint64, fileId);
    QCOMPARE(EvidenceLocator::fromJson(json::parse(locator), fallback).fileId, fileId);
  }

  // A blank excerpt still ends the search: the result is empty and the quote beside it is not
  // used. Only without an excerpt key does the quote text step in.
  void excerptAndStatus() {
    const EvidenceLocator blank = EvidenceLocator::fromJson(json::parse(R"({"excerpt": "  ", "quote": "跳过"})"));
    QCOMPARE(blank.excerpt, QString());
    const EvidenceLocator quoted =
        EvidenceLocator::fromJson(json::parse(R"({"quoteText": " 排放浓度 ", "locationStatus": "unverified_ocr"})"));
    QCOMPARE(quoted.excerpt, QStringLiteral("排放浓度"));
    QCOMPARE(quoted.locationStatus, std::optional<QString>(QStringLiteral("unverified_ocr")));
  }
};

VELTRO_TEST_MAIN(EvidenceLocatorTest)
#include "evidence_locator_test.moc"
