// The A4 print layout: the body moves into the layout table, with the style element at the top of
// the body; pages without a body tag are wrapped whole.

#include "records/services/operation_record_print_layout425.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro::records;

namespace {

// Checks the print layout by comparing whole output strings, so a changed space, letter case or
// tag order fails a row. The expected pages are put together from three shared constants, the
// style element and the opening and closing halves of the table, and each data row states only
// what surrounds them. The style lines are joined with newlines, and two neighbouring literals
// without a comma between them form one line.
const QString kStyle = QStringList{
    R"(<style id="veltro-print-layout">)",
    "table.veltro-print-sheet { border:0; border-collapse:collapse; width:100%; table-layout:auto; }",
    "table.veltro-print-sheet>thead,table.veltro-print-sheet>tfoot { display:none; }",
    "table.veltro-print-sheet>tbody>tr>td { border:0; padding:0; width:auto; white-space:normal; }",
    "@media print {",
    "  @page { size:A4; margin:0; }",
    "  html,body { margin:0!important; padding:0!important; background:white!important; }",
    "  table.veltro-print-sheet { border:0!important; border-collapse:collapse!important; width:100%!important; "
    "table-layout:auto!important; }",
    "  table.veltro-print-sheet>thead { display:table-header-group!important; }",
    "  table.veltro-print-sheet>tfoot { display:table-footer-group!important; }",
    "  table.veltro-print-sheet>tbody>tr { break-inside:auto!important; }",
    "  table.veltro-print-sheet>thead>tr>td,table.veltro-print-sheet>tfoot>tr>td { height:12mm!important; "
    "padding:0!important; border:0!important; }",
    "  table.veltro-print-sheet>tbody>tr>td { padding:0 12mm!important; border:0!important; width:auto!important; "
    "white-space:normal!important; }",
    "  article { margin:0!important; padding:0!important; max-width:none!important; }",
    "}",
    "</style>"}.join(QLatin1Char('\n'));
// The empty head and foot cells are hidden on screen. In print they become 12mm header and footer
// groups, which repeat on the pages and give the vertical space that the zero page margin leaves
// out.
const QString kOpen = QStringLiteral(
    R"(<table class="veltro-print-sheet" role="presentation"><thead><tr><td></td></tr></thead>)"
    R"(<tfoot><tr><td></td></tr></tfoot><tbody><tr><td>)");
const QString kClose = QStringLiteral("</td></tr></tbody></table>");

}  // namespace

class PrintLayoutTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void layouts_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("laidOut");
    // Tags match in any letter case and with a space before the bracket. The body attributes stay,
    // and the trailing comment remains outside the table.
    QTest::newRow("capitals and attributes")
        << R"(<HTML><head><title>x</title></head><BODY class="a">内容<p>b</p></Body ><!-- end --></HTML>)"
        << R"(<HTML><head><title>x</title></head><BODY class="a">)" + kStyle + kOpen + "内容<p>b</p>" + kClose +
               "</Body ><!-- end --></HTML>";
    // Without a body tag the style goes into a new head, not into the body.
    QTest::newRow("fragment") << "<p>片段</p>"
                              << "<html><head>" + kStyle + "</head><body>" + kOpen + "<p>片段</p>" + kClose + "</body></html>";
    // The content runs to the end of the input, and no closing body tag is added.
    QTest::newRow("no closing tag") << "<body><p>x</p>" << "<body>" + kStyle + kOpen + "<p>x</p>" + kClose;
    QTest::newRow("bodyless word is no body tag") << "<bodyx>y" << "<html><head>" + kStyle + "</head><body>" + kOpen +
                                                                      "<bodyx>y" + kClose + "</body></html>";
    // A closing tag before the opening one is not the end of the body.
    QTest::newRow("closing tag first") << "</body><body>z</body>" << "</body><body>" + kStyle + kOpen + "z" + kClose + "</body>";
  }
  void layouts() {
    QFETCH(QString, page);
    QFETCH(QString, laidOut);
    QCOMPARE(operationRecordPrintLayout425(page), laidOut);
  }
};

VELTRO_TEST_MAIN(PrintLayoutTest)
#include "print_layout_test.moc"
