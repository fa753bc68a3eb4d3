#include "kit/banded_layer.h"

#include <QMutex>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltro::kit {

namespace {

// Below this many rows a band costs more in its own pass over the drawing than it saves.
constexpr int kLeastRows = 48;
constexpr int kMostBands = 12;

}  // namespace

QMutex &BandedLayer::shapedTextLock() {
  static QMutex lock;
  return lock;
}

QFont BandedLayer::ownFont(const QFont &font) {
  // A setter that changes something copies the data; one of the two always does.
  QFont own = font;
  const bool kerning = own.kerning();
  own.setKerning(!kerning);
  own.setKerning(kerning);
  const QFont::StyleStrategy strategy = own.styleStrategy();
  own.setStyleStrategy(QFont::StyleStrategy(strategy ^ QFont::PreferQuality));
  own.setStyleStrategy(strategy);
  return own;
}

namespace {

// Fonts of one face draw the same strokes at weights that differ only in what was asked: a face
// lacking a weight is emboldened from demibold up, a bold face never.
bool sameStroke(const QRawFont &a, const QRawFont &b) {
  if (a.weight() == b.weight()) return true;
  if (a.weight() < QFont::DemiBold && b.weight() < QFont::DemiBold) return true;
  const QString style = a.styleName();
  const bool boldFace = style.contains(u"Bold") || style.contains(u"Black") || style.contains(u"Heavy");
  return boldFace && a.weight() >= QFont::DemiBold && b.weight() >= QFont::DemiBold;
}

// This thread's font of the face, size and style of `shaped`, or an invalid one.
QRawFont twinOf(const QRawFont &shaped) {
  const double pixels = shaped.pixelSize();
  if (pixels != std::round(pixels) || pixels < 1) return {};
  QFont font = BandedLayer::ownFont(QFont());
  font.setFamilies({shaped.familyName()});
  font.setPixelSize(int(pixels));
  font.setWeight(QFont::Weight(shaped.weight()));
  font.setStyle(shaped.style());
  font.setStyleStrategy(QFont::NoFontMerging);
  font.setHintingPreference(shaped.hintingPreference());
  QRawFont twin = QRawFont::fromFont(font);
  if (!twin.isValid() || twin.familyName() != shaped.familyName() || twin.styleName() != shaped.styleName() ||
      twin.pixelSize() != shaped.pixelSize() || twin.style() != shaped.style() || !sameStroke(twin, shaped) ||
      twin.hintingPreference() != shaped.hintingPreference())
    return {};
  return twin;
}

}  // namespace

void BandedLayer::Glyphs::draw(QPainter &painter, QPointF at, const QList<QGlyphRun> &runs) {
  for (const QGlyphRun &run : runs) {
    auto known = m_runs.constFind(&run);
    if (known == m_runs.cend()) {
      const QRawFont shaped = run.rawFont();
      auto twin = m_twins.constFind(shaped);
      if (twin == m_twins.cend()) twin = m_twins.insert(shaped, twinOf(shaped));
      // No twin, or the shaping thread's own font (the band runs there): the others may use it too.
      Twin made;
      made.run = run;
      made.shared = !twin->isValid() || *twin == shaped;
      if (!made.shared) made.run.setRawFont(*twin);
      known = m_runs.insert(&run, made);
    }
    if (known->shared) {
      const QMutexLocker locked(&shapedTextLock());
      painter.drawGlyphRun(at, run);
    } else {
      painter.drawGlyphRun(at, known->run);
    }
  }
}

namespace {

// Paints into `image`, made anew unless it already has the size and is not shared.
void renderInto(QImage &image, QSize size, qreal ratio, const QColor &fill, const BandedLayer::Paint &paint, int bands,
                const QImage *under) {
  const QSize pixels = (QSizeF(size) * ratio).toSize();
  if (size.isEmpty() || pixels.isEmpty()) {
    image = QImage();
    return;
  }
  if (image.size() != pixels || image.format() != QImage::Format_ARGB32_Premultiplied || !image.isDetached())
    image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return;
  if (under && (under->size() != pixels || under->format() != image.format())) under = nullptr;
  if (bands <= 0) bands = std::clamp(pixels.height() / kLeastRows, 1, std::min(kMostBands, QThread::idealThreadCount()));
  bands = std::clamp(bands, 1, pixels.height());
  uchar *bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const auto paintBand = [&](int index) {
    const int top = int(qint64(pixels.height()) * index / bands);
    const int bottom = int(qint64(pixels.height()) * (index + 1) / bands);
    // The band's rows of the one image: the bands join with no copy and no seam.
    QImage rows(bits + top * stride, pixels.width(), bottom - top, stride, QImage::Format_ARGB32_Premultiplied);
    if (under) {
      for (int y = top; y < bottom; ++y) std::memcpy(rows.scanLine(y - top), under->constScanLine(y), size_t(stride));
    } else {
      rows.fill(fill);
    }
    rows.setDevicePixelRatio(ratio);
    QPainter painter(&rows);
    painter.translate(0, -top / ratio);
    const BandedLayer::Band band{QRectF(0, top / ratio, size.width(), (bottom - top) / ratio), painter.transform()};
    paint(painter, band);
  };
  QSemaphore done;
  int started = 0;
  QList<int> here;
  for (int index = 1; index < bands; ++index) {
    // A busy pool does not make the paint wait: a band no thread takes at once is painted here.
    if (QThreadPool::globalInstance()->tryStart([&paintBand, &done, index] {
          paintBand(index);
          done.release();
        })) {
      ++started;
    } else {
      here.append(index);
    }
  }
  paintBand(0);
  for (int index : here) paintBand(index);
  done.acquire(started);
  image.setDevicePixelRatio(ratio);
}

}  // namespace

QImage BandedLayer::render(QSize size, qreal ratio, const QColor &fill, const Paint &paint, int bands, const QImage *under) {
  QImage image;
  renderInto(image, size, ratio, fill, paint, bands, under);
  return image;
}

void BandedLayer::build(const Key &key, const QColor &fill, const Paint &paint, const BandedLayer *under) {
  renderInto(m_image, key.size, key.ratio, fill, paint, 0, under ? &under->m_image : nullptr);
  m_key = key;
  ++m_builds;
}

void BandedLayer::draw(QPainter &painter) const {
  if (!m_image.isNull()) painter.drawImage(QPointF(0, 0), m_image);
}

}  // namespace veltro::kit
