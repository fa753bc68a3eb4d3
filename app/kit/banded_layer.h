#pragma once
// A cached picture of a large drawing (a canvas, a drawing sheet), made again only when its key
// moves. A new picture is rasterised in horizontal bands at once on the thread pool, each band
// painting the whole drawing clipped to its own rows of one image: the first paint after a zoom
// costs a fraction of one pass.
//
// The paint function runs on several threads at the same time, so it may touch only what it does
// not change and what is safe to share: values captured on the GUI thread beforehand (colours, not
// Theme look-ups), QImages (never QPixmaps), fonts made or detached inside the band, no widgets.
// Glyph runs and static texts shaped on the GUI thread keep that thread's font engines, whose glyph
// caches are not safe to share: a band draws glyph runs through `Glyphs`, other such texts only
// inside `shapedTextLock()`.
//
// A band's rows lie at a whole number of device pixels: images are drawn at whole device pixels
// (rounded before the band's transform, as the engine would round them in one pass), and texts,
// fills and strokes come out as in one pass within antialiasing. Square-capped lines thinner than
// about two device pixels are the exception: the raster engine's fast line path clips them to the
// band, which moves their antialiasing by a fraction of a pixel where a band's edge cuts them.

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <functional>

class QMutex;
class QPainter;

namespace veltro::kit {

class BandedLayer {
 public:
  // What the picture shows; a picture is current only for an equal key.
  struct Key {
    QTransform view;
    QSize size;
    qreal ratio = 0;
    size_t theme = 0;
    qint64 revision = -1;
    friend bool operator==(const Key &, const Key &) = default;
  };
  // One band being painted.
  struct Band {
    // The band's rows in the picture's logical coordinates: what lies outside need not be drawn.
    QRectF rect;
    // The painter's transform on entry (it moves the band's rows to the top of its image): a paint
    // composes its own transforms with it and never resets past it.
    QTransform base;
  };
  using Paint = std::function<void(QPainter &painter, const Band &band)>;

  // Draws glyph runs shaped on another thread with this thread's own fonts of the same face, size
  // and style, so that bands draw their texts at the same time; a run whose font has no such twin
  // here is drawn inside `shapedTextLock()`. One per band; the runs it is given stay unchanged
  // while the band paints (a run drawn again, as a halo is, reuses its twin).
  class Glyphs {
   public:
    void draw(QPainter &painter, QPointF at, const QList<QGlyphRun> &runs);

   private:
    struct Twin {
      QGlyphRun run;
      bool shared = false;  // drawn inside the lock
    };
    QHash<QRawFont, QRawFont> m_twins;
    QHash<const QGlyphRun *, Twin> m_runs;
  };

  [[nodiscard]] bool current(const Key &key) const { return !m_image.isNull() && m_key == key; }
  // Makes the picture for `key`: each band starts as `fill`, or as the same rows of `under` when it
  // holds a picture of the same size, and is then painted.
  void build(const Key &key, const QColor &fill, const Paint &paint, const BandedLayer *under = nullptr);
  // Shows the picture with its top left at the painter's origin.
  void draw(QPainter &painter) const;
  void clear() { m_image = QImage(); }
  [[nodiscard]] const QImage &image() const { return m_image; }
  // How often a picture was made.
  [[nodiscard]] int builds() const { return m_builds; }

  // An image of `size` logical pixels at `ratio`, filled (or started from `under`) and painted in
  // `bands` bands (0: as many as help); a null image for an empty size.
  [[nodiscard]] static QImage render(QSize size, qreal ratio, const QColor &fill, const Paint &paint, int bands = 0,
                                     const QImage *under = nullptr);
  // Held by a band while it draws glyph runs or static texts shaped on another thread.
  [[nodiscard]] static QMutex &shapedTextLock();
  // A copy of `font` that shares no data with it, for a band to use alone.
  [[nodiscard]] static QFont ownFont(const QFont &font);

 private:
  QImage m_image;
  Key m_key;
  int m_builds = 0;
};

}  // namespace veltro::kit
