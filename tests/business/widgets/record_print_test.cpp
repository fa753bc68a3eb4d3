// The print preview on the real web engine, offscreen: a server page laid out for A4 is printed by
// the view (not by the page's script) into a PDF file, whose every sheet keeps an empty band of
// 12 mm at its sides while the content runs on across the sheets, and a 12 mm band above the
// content. The engine of Qt 6.4 does not repeat the layout table's header and footer rows when its
// one body row breaks across sheets, so the top band stands on the first sheet only and the bottom
// band after the content; a later engine repeats them on every sheet.

#include "await_task.h"
#include "layout_walker.h"
#include "test_main.h"
#include "business/widgets/operation_delivery420.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/web_view_host.h"

#include <QPdfDocument>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;

namespace {

// The darkest pixel's value in a rectangle of the picture (255: all white).
int darkest(const QImage &image, const QRect &area) {
  int value = 255;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) value = std::min(value, qGray(image.pixel(x, y)));
  }
  return value;
}

}  // namespace

class RecordPrintTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  void printsA4SheetsWithTwelveMillimetreBands() {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    // A black block three sheets long, printed with its colour, and a script that would print by
    // itself if scripts ran.
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0}"
        ".block{height:2600px;background:#000;-webkit-print-color-adjust:exact;print-color-adjust:exact}</style></head>"
        "<BODY class=\"page\"><div class=\"block\"></div><script>document.body.remove();window.print();</script></BODY></html>");
    QWidget window;
    window.resize(1000, 700);
    auto *layout = new QVBoxLayout(&window);
    auto *page = new OperationRecordPrintPage(html, pdf);
    layout->addWidget(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(page->isLoaded() || page->host()->state() == kit::WebViewHost::State::Failed, 30000);
    QVERIFY2(page->isLoaded(), qPrintable(page->host()->message()));
    QVERIFY(page->layoutHtml().contains(QStringLiteral("<BODY class=\"page\"><style id=\"veltro-print-layout\">")));
    auto printing = test::startTask(page->print());
    QTRY_VERIFY_WITH_TIMEOUT(printing->done, 30000);
    QVERIFY(QFileInfo::exists(pdf));

    QPdfDocument document;
    QCOMPARE(document.load(pdf), QPdfDocument::Error::None);
    QVERIFY2(document.pageCount() >= 2, qPrintable(QString::number(document.pageCount())));
    // Rendered at 2 pixels per point: 12 mm is 68 pixels.
    const int band = qRound(12.0 / 25.4 * 72 * 2);
    for (int sheet = 0; sheet < 2; ++sheet) {
      const QSizeF points = document.pagePointSize(sheet);
      QVERIFY(qAbs(points.width() - 595.3) < 2 && qAbs(points.height() - 841.9) < 2);  // A4
      const QImage image = document.render(sheet, (points * 2).toSize());
      const int w = image.width();
      const int h = image.height();
      if (sheet == 0) QVERIFY2(darkest(image, QRect(0, 0, w, band - 4)) > 200, "top band of the first sheet");
      QVERIFY2(darkest(image, QRect(w - band + 4, band + 10, band - 8, h / 3)) > 200, qPrintable(QStringLiteral("right band of sheet %1").arg(sheet)));
      QVERIFY2(darkest(image, QRect(0, band + 10, band - 4, h / 3)) > 200, qPrintable(QStringLiteral("left band of sheet %1").arg(sheet)));
      QVERIFY2(darkest(image, QRect(w / 2 - 20, band + 20, 40, 40)) < 60, qPrintable(QStringLiteral("content of sheet %1").arg(sheet)));
    }
  }
};

VELTRO_TEST_MAIN(RecordPrintTest)
#include "record_print_test.moc"
