// The kit's banded layer: a picture painted in bands on the thread pool must equal one painted in a
// single pass (antialiasing, texts in fonts of the band's thread, glyph runs shaped on the GUI
// thread), at odd heights and pixel ratio 2; an empty size paints nothing.

#include "kit/banded_layer.h"

#include <QApplication>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtTest>
#include <algorithm>

using namespace veltro;

namespace {

// The largest difference of any channel of any pixel.
int largestDifference(const QImage &a, const QImage &b) {
  // Channels differ by 255 at most, so 256 exceeds every possible limit. The early return also
  // keeps the loop from reading b beyond its bounds.
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (int y = 0; y < a.height(); ++y) {
    // Reading a row as QRgb needs 32 bits per pixel, so both images must have such a format.
    const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      most = std::max({most, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                       std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
    }
  }
  return most;
}

// Shapes the text as a single line. Only one line is created, so the huge width matters: text that
// wrapped would lose its remainder. The line sits at the origin, which leaves the position to
// whoever draws the runs.
QList<QGlyphRun> shaped(const QString &text, const QFont &font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  line.setPosition(QPointF(0, 0));
  layout.endLayout();
  return layout.glyphRuns();
}

}  // namespace

// The static render() is tested by comparing a many-band picture with a one-band one and by
// recording the bands it hands out. The other tests use layer objects, which keep a picture
// together with the key it was built for.
class BandedLayerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void bandsJoinWithoutSeams_data();
  void bandsJoinWithoutSeams();
  void theBandsCoverThePictureOnce();
  void anEmptySizePaintsNothing();
  void eachBandStartsFromThePictureUnder();
  void aPictureIsCurrentForItsKeyOnly();
};

void BandedLayerTest::bandsJoinWithoutSeams_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<double>("ratio");
  QTest::addColumn<int>("bands");
  // The splits are awkward on purpose: at ratio 2 the 203 rows become 406 device rows, which 5
  // bands cannot share equally, and 3 rows cannot fill 9 bands. A count of 0 leaves the number to
  // render().
  QTest::newRow("odd height, seven bands") << QSize(301, 203) << 1.0 << 7;
  QTest::newRow("pixel ratio 2, odd height") << QSize(301, 203) << 2.0 << 5;
  QTest::newRow("as many bands as help") << QSize(640, 401) << 1.0 << 0;
  QTest::newRow("more bands than rows") << QSize(57, 3) << 1.0 << 9;
}

void BandedLayerTest::bandsJoinWithoutSeams() {
  QFETCH(QSize, size);
  QFETCH(double, ratio);
  QFETCH(int, bands);
  // Glyph runs shaped here, as the canvas shapes its texts once per change.
  QFont font = QApplication::font();
  // A fixed pixel size keeps the text height independent of the default font's size.
  font.setPixelSize(15);
  const QList<QGlyphRun> runs = shaped(QStringLiteral("1号车间 Pump 运行"), font);
  QImage stamp(24, 24, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so the area around the circle must be cleared first.
  stamp.fill(Qt::transparent);
  {
    // The inner scope ends this painter before any band reads the stamp.
    QPainter sp(&stamp);
    sp.setRenderHint(QPainter::Antialiasing);
    sp.setBrush(QColor(0x80, 0x20, 0x20, 0xC0));
    sp.drawEllipse(QRectF(2, 2, 20, 20));
  }
  // Bands may run this at the same time, so it only reads what it captures and keeps its changing
  // state, the Glyphs object and the font, local to the call.
  const kit::BandedLayer::Paint paint = [&](QPainter &p, const kit::BandedLayer::Band &band) {
    p.setRenderHint(QPainter::Antialiasing);
    // QTransform applies the left factor first: scale, then shift, then the band's own base. The
    // point (100, 100) becomes (76.3, 74.7) before the base. Such fractions put edges between
    // pixels, where a seam would show.
    const QTransform view = QTransform::fromScale(0.73, 0.73) * QTransform::fromTranslate(3.3, 1.7) * band.base;
    p.setTransform(view);
    // The widths run through 3, 4, 5 and 6, so the thinnest line is 3 * 0.73 = 2.19 device pixels
    // at ratio 1.
    for (int i = 0; i < 40; ++i) {
      // Lines of two device pixels and more: thinner square-capped ones cut by a band's edge come out
      // a fraction of a pixel off (the raster engine's fast line path clips them to the band).
      p.setPen(QPen(QColor(0xFF408C87), 3 + i % 4, Qt::SolidLine, i % 2 ? Qt::RoundCap : Qt::SquareCap));
      p.drawLine(QPointF(i * 11.3, 0.5), QPointF(400 - i * 7.1, 280 - i * 3.3));
    }
    p.setPen(QPen(Qt::darkGray, 1));
    // The fill is translucent, so a row blended twice by overlapping bands would come out darker
    // than in the single pass.
    p.setBrush(QColor(0x2E, 0x7D, 0x32, 90));
    for (int i = 0; i < 12; ++i) p.drawRoundedRect(QRectF(i * 31.7, i * 23.1, 60.5, 41.3), 8, 8);
    p.setPen(QColor(0xFF174B75));
    kit::BandedLayer::Glyphs glyphs;
    for (int i = 0; i < 12; ++i) glyphs.draw(p, QPointF(10 + i * 17.5, 13.3 + i * 22.9), runs);
    p.setFont(kit::BandedLayer::ownFont(font));
    for (int i = 0; i < 6; ++i) p.drawText(QPointF(150.5, 20 + i * 47.7), QStringLiteral("名称 %1").arg(i));
    // Dropping the 0.73 scale keeps the stamp from being resampled; its integer positions then
    // fall on whole pixels at ratios 1 and 2.
    p.setTransform(band.base);
    // Images at whole device pixels, as the header asks.
    for (int i = 0; i < 10; ++i) p.drawImage(QPointF(i * 29, i * 21 + 1), stamp);
  };
  // One band gives the reference picture, with no inner edges at all.
  const QImage once = kit::BandedLayer::render(size, ratio, Qt::white, paint, 1);
  const QImage banded = kit::BandedLayer::render(size, ratio, Qt::white, paint, bands);
  QCOMPARE(once.size(), (QSizeF(size) * ratio).toSize());
  QCOMPARE(once.devicePixelRatio(), ratio);
  QCOMPARE(banded.devicePixelRatio(), ratio);
  // Something was drawn, and the bands drew the same within a few steps of antialiasing.
  QVERIFY(largestDifference(once, QImage(once.size(), once.format())) > 0);
  QVERIFY2(largestDifference(once, banded) <= 6, qPrintable(QString::number(largestDifference(once, banded))));
}

void BandedLayerTest::theBandsCoverThePictureOnce() {
  QMutex lock;
  QList<QRectF> seen;
  const QImage image = kit::BandedLayer::render(QSize(90, 101), 2.0, Qt::white,
                                                [&](QPainter &, const kit::BandedLayer::Band &band) {
                                                  // Bands report from pool threads, so the append
                                                  // needs the lock. They also arrive in no fixed
                                                  // order, hence the sort below.
                                                  const QMutexLocker locked(&lock);
                                                  seen.append(band.rect);
                                                },
                                                6);
  QCOMPARE(seen.size(), 6);
  std::sort(seen.begin(), seen.end(), [](const QRectF &a, const QRectF &b) { return a.top() < b.top(); });
  // Each band must begin exactly where the one above ended, so a gap and an overlap both fail. The
  // rectangles are in logical units: they end at 101, though the picture has 202 device rows.
  double bottom = 0;
  for (const QRectF &rect : seen) {
    QCOMPARE(rect.top(), bottom);
    QCOMPARE(rect.width(), 90.0);
    bottom = rect.bottom();
  }
  QCOMPARE(bottom, 101.0);
}

void BandedLayerTest::anEmptySizePaintsNothing() {
  int calls = 0;
  const kit::BandedLayer::Paint paint = [&](QPainter &, const kit::BandedLayer::Band &) { ++calls; };
  // One zero side is enough to make the size empty, and the result is a null image.
  QVERIFY(kit::BandedLayer::render(QSize(0, 40), 1, Qt::white, paint).isNull());
  QVERIFY(kit::BandedLayer::render(QSize(40, 0), 2, Qt::white, paint).isNull());
  kit::BandedLayer layer;
  const kit::BandedLayer::Key key{QTransform(), QSize(0, 0), 1, 0, 1};
  // Building for an empty size neither calls the painter nor makes the key current, so the layer
  // still counts as not built.
  layer.build(key, Qt::white, paint);
  QCOMPARE(calls, 0);
  QVERIFY(layer.image().isNull());
  QVERIFY(!layer.current(key));
  QImage target(10, 10, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::red);
  QPainter p(&target);
  // Drawing a layer without a picture must leave the target alone; the red pixel in the middle is
  // the witness.
  layer.draw(p);
  p.end();
  QCOMPARE(target.pixelColor(5, 5), QColor(Qt::red));
}

void BandedLayerTest::eachBandStartsFromThePictureUnder() {
  kit::BandedLayer under;
  const kit::BandedLayer::Key key{QTransform(), QSize(120, 77), 2, 0, 1};
  // Paints the left half only: 60 by 77 logical units, which is 120 by 154 device pixels at ratio
  // 2. The right half keeps the white background.
  under.build(key, Qt::white, [](QPainter &p, const kit::BandedLayer::Band &band) {
    p.setTransform(band.base);
    p.fillRect(QRectF(0, 0, 60, 77), QColor(0xFF2E7D32));
  });
  kit::BandedLayer over;
  over.build(key, Qt::white, [](QPainter &p, const kit::BandedLayer::Band &band) {
    p.setTransform(band.base);
    // Covers device pixels 200 to 239 across and 140 to 153 down. Whatever else the upper picture
    // shows must come from the one under it.
    p.fillRect(QRectF(100, 70, 20, 7), Qt::blue);
  }, &under);
  QCOMPARE(over.image().size(), QSize(240, 154));
  // This pixel is green only if the band started from the picture under, as the upper painter
  // never touches it. The next one, in the right half, stays white.
  QCOMPARE(over.image().pixelColor(10, 150), QColor(0xFF2E7D32));
  QCOMPARE(over.image().pixelColor(150, 10), QColor(Qt::white));
  QCOMPARE(over.image().pixelColor(230, 150), QColor(Qt::blue));
  // The picture under is left as it was.
  QCOMPARE(under.image().pixelColor(230, 150), QColor(Qt::white));
}

void BandedLayerTest::aPictureIsCurrentForItsKeyOnly() {
  kit::BandedLayer layer;
  const kit::BandedLayer::Key key{QTransform::fromScale(0.5, 0.5), QSize(30, 20), 1, 7, 3};
  QVERIFY(!layer.current(key));
  // The painter draws nothing, yet the build counts and makes the key current: what matters is the
  // key, not the content.
  layer.build(key, Qt::white, [](QPainter &, const kit::BandedLayer::Band &) {});
  QCOMPARE(layer.builds(), 1);
  QVERIFY(layer.current(key));
  // One field changes at a time, and the copy is reset from the key in between, so each refusal is
  // due to that field alone.
  kit::BandedLayer::Key moved = key;
  moved.revision = 4;
  QVERIFY(!layer.current(moved));
  moved = key;
  moved.view = QTransform::fromScale(0.6, 0.6);
  QVERIFY(!layer.current(moved));
  moved = key;
  moved.ratio = 2;
  QVERIFY(!layer.current(moved));
  // Clearing forgets the key as well, so even the unchanged key needs a new build.
  layer.clear();
  QVERIFY(!layer.current(key));
}

// With Qt Widgets this macro creates a QApplication, which QApplication::font() and the text
// drawing rely on.
QTEST_MAIN(BandedLayerTest)
#include "kit_banded_layer_test.moc"
