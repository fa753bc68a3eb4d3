// The file type badge: the extension table, the preferred name, the box size and that each kind
// paints something of its accent colour.

#include "test_main.h"
#include "files/widgets/file_type_icon.h"

#include <QImage>
#include <QPainter>

using namespace veltro::files;

// These tests check how a file name becomes a badge style and how that style is shown. Two of them
// feed tables of names to fileIconStyle: one compares kind, label and accent, the other paints the
// result into an image and counts pixels. The rest build the widget itself to check which of its
// two names decides the style and how large its box is.
class FileTypeIconTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void styleFollowsTheLastExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<FileIconKind>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("accent");
    // The backslashes and the capitals must both be coped with: DOCX gives the same style as docx.
    QTest::newRow("windows path, upper case") << QStringLiteral("C:\\Reports\\plan.DOCX") << FileIconKind::document
                                              << QStringLiteral("Word文档") << QStringLiteral("#3478f6");
    QTest::newRow("only the last extension") << QStringLiteral("archive.tar.gz") << FileIconKind::archive
                                             << QStringLiteral("压缩文件") << QStringLiteral("#c79236");
    QTest::newRow("no dot") << QStringLiteral("README") << FileIconKind::file << QStringLiteral("文件")
                            << QStringLiteral("#8290a2");
    QTest::newRow("trailing dot") << QStringLiteral("report.") << FileIconKind::file << QStringLiteral("文件")
                                  << QStringLiteral("#8290a2");
    QTest::newRow("svg is an image") << QStringLiteral("logo.svg") << FileIconKind::image << QStringLiteral("图片")
                                     << QStringLiteral("#f4517b");
    // The last dot of the whole string lies in the folder, so a search that ignored the slash
    // would take "v2/notes" as the extension.
    QTest::newRow("dot in a folder only") << QStringLiteral("/data.v2/notes") << FileIconKind::file
                                          << QStringLiteral("文件") << QStringLiteral("#8290a2");
    // The blanks around the name must not become part of the extension, or "csv " would match
    // nothing.
    QTest::newRow("csv is a table") << QStringLiteral(" 排放.csv ") << FileIconKind::spreadsheet << QStringLiteral("表格")
                                    << QStringLiteral("#16ad65");
    QTest::newRow("yml is code") << QStringLiteral("a.yml") << FileIconKind::code << QStringLiteral("代码文件")
                                 << QStringLiteral("#4787b5");
  }
  void styleFollowsTheLastExtension() {
    QFETCH(QString, name);
    QFETCH(FileIconKind, kind);
    QFETCH(QString, label);
    QFETCH(QString, accent);
    const FileIconStyle style = fileIconStyle(name);
    QCOMPARE(fileIconKindText(style.kind), fileIconKindText(kind));
    QCOMPARE(style.label, label);
    // QColor::name() gives lower-case #rrggbb, so the accents in the table have to be written that
    // way too.
    QCOMPARE(style.accent.name(), accent);
  }

  void preferredNameWinsUnlessBlank() {
    FileTypeIcon icon(QStringLiteral("scan"), QStringLiteral("scan.pdf"));
    QCOMPARE(icon.style().kind, FileIconKind::pdf);
    QCOMPARE(icon.accessibleName(), QStringLiteral("PDF文档"));
    // Three blanks count as no second name, so the first one decides again and the PDF style from
    // before is replaced.
    icon.setName(QStringLiteral("table.xlsx"), QStringLiteral("   "));
    QCOMPARE(icon.style().kind, FileIconKind::spreadsheet);
    QCOMPARE(icon.accessibleName(), QStringLiteral("表格"));
  }

  void boxIsTenNinthsAsHighAsWide() {
    // The default width is 36, and 36 * 10 / 9 = 40; a width of 72 gives 80 in the same way.
    QCOMPARE(FileTypeIcon(QStringLiteral("a.pdf")).sizeHint(), QSize(36, 40));
    QCOMPARE(FileTypeIcon(QStringLiteral("a.pdf"), std::nullopt, 72).sizeHint(), QSize(72, 80));
  }

  void everyKindPaintsItsAccent_data() {
    QTest::addColumn<QString>("name");
    for (const char *name : {"a.doc", "a.xls", "a.ppt", "a.pdf", "a.md", "a.txt", "a.png", "a.zip", "a.mp4", "a.mp3",
                             "a.json", "a.bin"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
  }
  void everyKindPaintsItsAccent() {
    QFETCH(QString, name);
    const FileIconStyle style = fileIconStyle(name);
    QImage image(72, 80, QImage::Format_ARGB32);
    // Unpainted pixels keep alpha 0 and drop out of the count below.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintFileTypeIcon(painter, QRectF(0, 0, 72, 80), style.kind, style.accent);
    painter.end();
    int accentLike = 0;
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Skips the background and the half-covered pixels at smoothed edges, whose colour is a
        // blend.
        if (pixel.alpha() < 250) continue;
        // The margin of 48 per channel lets shades of the accent count: for #3478f6, red 52
        // accepts 4 to 100.
        if (qAbs(pixel.red() - style.accent.red()) <= 48 && qAbs(pixel.green() - style.accent.green()) <= 48 &&
            qAbs(pixel.blue() - style.accent.blue()) <= 48) {
          ++accentLike;
        }
        if (pixel.red() > 245 && pixel.green() > 245 && pixel.blue() > 245) ++white;
      }
    }
    // The image has 72 * 80 = 5760 pixels, so this asks for roughly a tenth of them.
    QVERIFY2(accentLike > 500, qPrintable(QString::number(accentLike)));
    QVERIFY(white > 10);  // the white strokes or marks
  }
};

VELTRO_TEST_MAIN(FileTypeIconTest)
#include "file_type_icon_test.moc"
