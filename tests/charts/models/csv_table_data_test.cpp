// The CSV preview's one-pass parser and its column widths.

#include "charts/models/csv_table_data.h"
#include "test_main.h"

using namespace veltro::charts;

using Rows = QList<QStringList>;

// Runs CsvTableData::parse on short texts and compares the rows, row count and column count with
// what is expected, then checks the pixel widths csvColumnWidths derives from parsed data. Parsing
// cases come from the table in parse_data, which QtTest feeds to parse one row at a time. The
// width tests build their own texts, since they depend on character counts and on how many rows
// are read.
class CsvTableDataTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("columns");
    QTest::newRow("final line feed adds no row") << "a,b\n1,2\n" << Rows{{"a", "b"}, {"1", "2"}} << 2;
    QTest::newRow("blank line in the middle") << "a,b\n\n1,2" << Rows{{"a", "b"}, {""}, {"1", "2"}} << 2;
    QTest::newRow("quoted comma, break, quote")
        << "\"x,y\",\"l1\nl2\",\"say \"\"hi\"\"\"" << Rows{{"x,y", "l1\nl2", "say \"hi\""}} << 3;
    QTest::newRow("quote inside unquoted field") << "a,b\"c,d" << Rows{{"a", "b\"c", "d"}} << 3;
    QTest::newRow("quoted then more text") << "\"ab\"cd,e" << Rows{{"abcd", "e"}} << 2;
    QTest::newRow("unclosed quote takes the rest") << "a,\"b\nc,d" << Rows{{"a", "b\nc,d"}} << 2;
    // Empty text has no rows at all, while a lone line feed ends one row that holds a single empty
    // field.
    QTest::newRow("empty text") << "" << Rows{} << 0;
    QTest::newRow("only a line feed") << "\n" << Rows{{""}} << 1;
    QTest::newRow("crlf is one line end") << "a\r\nb\rc" << Rows{{"a"}, {"b"}, {"c"}} << 1;
    QTest::newRow("other separators stay") << "a;b\tc" << Rows{{"a;b\tc"}} << 1;
    QTest::newRow("longer row widens") << "a\n1,2,3\n" << Rows{{"a"}, {"1", "2", "3"}} << 3;
    QTest::newRow("trailing comma") << "a," << Rows{{"a", ""}} << 2;
    QTest::newRow("fields not trimmed") << " a , b " << Rows{{" a ", " b "}} << 2;
    QTest::newRow("empty quoted field") << "\"\",x" << Rows{{"", "x"}} << 2;
  }

  void parse() {
    QFETCH(QString, text);
    QFETCH(Rows, rows);
    QFETCH(int, columns);
    const CsvTableData data = CsvTableData::parse(text);
    QCOMPARE(data.rows(), rows);
    QCOMPARE(data.rowCount(), rows.size());
    // Past a row's end a field reads empty, as the table view asks for it.
    for (qsizetype r = 0; r < rows.size(); ++r) QVERIFY(data.field(r, rows[r].size()).isEmpty());
    QCOMPARE(data.columnCount, columns);
  }

  void columnWidths() {
    // The expected widths fit 8 pixels per unit plus 32, and at least 112: 15 wide characters of
    // weight 2 give 30 × 8 + 32 = 272, 31 narrow ones give 280, and "code" would give only 64.
    QString text = QStringLiteral("code,") + QString(15, u'中') + u',' + QString(31, u'x') + u',' + QString(3, u'x') + u'\n';
    const CsvTableData data = CsvTableData::parse(text);
    QCOMPARE(csvColumnWidths(data), QList<int>({112, 272, 280, 112}));
  }

  void widthsLookAtTheFirst200Rows() {
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("a\n");
    // Row 201 would need 20 × 8 + 32 = 192 pixels, so a result of 112 shows it was not measured.
    text += QString(20, u'x') + u'\n';
    QCOMPARE(csvColumnWidths(CsvTableData::parse(text)), QList<int>({112}));
    // 40 code points at most; a character outside the BMP is one code point of weight 2.
    QString wide;
    for (int i = 0; i < 10; ++i) wide += QString::fromUcs4(U"\U0001F600");
    QCOMPARE(csvColumnWidths(CsvTableData::parse(wide)), QList<int>({192}));
  }
};

VELTRO_TEST_MAIN(CsvTableDataTest)
#include "csv_table_data_test.moc"
