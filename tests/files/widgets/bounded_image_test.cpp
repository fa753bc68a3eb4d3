// The bounded picture reader shared by the chat's pictures and the site plan's background: what it
// refuses before decoding (bytes over the limit, a header claiming too many pixels or none), what
// it cannot decode (garbage, a cut-off file), a picture larger than its header said, and what it
// reads (at and under the limits).

#include "test_main.h"

#include "files/widgets/bounded_image.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest/QtTest>

using namespace veltro::files;

namespace {

QByteArray encoded(int width, int height, const char *format = "PNG") {
  QImage image(width, height, QImage::Format_RGB32);
  // Noise, so that the encoded file is not tiny and a cut lands inside the pixel data.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xff, (x * y) & 0xff, (x + y * 7) & 0xff));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

quint32 crc32(const QByteArray &bytes) {
  quint32 crc = 0xffffffffu;
  for (const char c : bytes) {
    crc ^= quint8(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A small PNG whose header claims `width` x `height` (the header's checksum made to match).
QByteArray claiming(quint32 width, quint32 height) {
  QByteArray bytes = encoded(4, 4);
  // Signature (8), then the IHDR chunk: length (4), "IHDR" (4), width (4), height (4), ...
  qToBigEndian(width, bytes.data() + 16);
  qToBigEndian(height, bytes.data() + 20);
  const quint32 crc = crc32(bytes.mid(12, 4 + 13));
  qToBigEndian(crc, bytes.data() + 12 + 4 + 13);
  return bytes;
}

constexpr ImageLimits kLimits{.maxBytes = 256 * 1024, .maxPixels = 200 * 150};

}  // namespace

class BoundedImageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void readsOnlyWithinItsLimits_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("expected");  // invalid: a null image
    const QByteArray ok = encoded(64, 48);
    QTest::newRow("ok") << ok << QSize(64, 48);
    QTest::newRow("ok jpeg") << encoded(40, 30, "JPEG") << QSize(40, 30);
    QTest::newRow("exactly the pixel limit") << encoded(200, 150) << QSize(200, 150);
    QTest::newRow("one row over the pixel limit") << encoded(200, 151) << QSize();
    QTest::newRow("header claims 100000 x 100000") << claiming(100000, 100000) << QSize();
    QTest::newRow("header claims a zero width") << claiming(0, 4) << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
    QTest::newRow("bytes over the limit") << ok + QByteArray(kLimits.maxBytes, '\0') << QSize();
    QTest::newRow("not a picture") << QByteArray("not a picture at all, only some text") << QSize();
    QTest::newRow("garbage") << QByteArray(4096, '\x5a') << QSize();
    QTest::newRow("truncated") << ok.left(ok.size() / 2) << QSize();
    QTest::newRow("only the signature") << ok.left(8) << QSize();
  }
  void readsOnlyWithinItsLimits() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, expected);
    const QImage image = readBoundedImage(bytes, kLimits);
    if (!expected.isValid()) {
      QVERIFY(image.isNull());
      return;
    }
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), expected);
  }

  void aPictureLargerThanItsHeaderIsHeldToTheLimit() {
    // A GIF of one 1 x 1 frame on a 20 x 51000 screen: its header gives 20 x 1, the decoded
    // picture is the whole screen (1,020,000 pixels).
    const QByteArray gif("GIF89a\x14\x00\x38\xc7\x00\xff\xff,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x01\x00", 25);
    QVERIFY(readBoundedImage(gif, {.maxBytes = 1024, .maxPixels = 1'000'000}).isNull());
    QCOMPARE(readBoundedImage(gif, {.maxBytes = 1024, .maxPixels = 1'020'000}).size(), QSize(20, 51000));
  }

  void theByteLimitIsInclusive() {
    const QByteArray bytes = encoded(20, 20);
    QVERIFY(!readBoundedImage(bytes, {.maxBytes = bytes.size(), .maxPixels = 400}).isNull());
    QVERIFY(readBoundedImage(bytes, {.maxBytes = bytes.size() - 1, .maxPixels = 400}).isNull());
    QVERIFY(readBoundedImage(bytes, {.maxBytes = bytes.size(), .maxPixels = 0}).isNull());
  }
};

VELTRO_TEST_MAIN(BoundedImageTest)
#include "bounded_image_test.moc"
