/*
 * Draws the brand mark as a fixed square widget, with vector shapes scaled from its width, so it
 * needs no image file.
 */
#include "widgets/account/brand_mark.h"

#include "widgets/kit/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace veltro::account {

namespace {

// A leaf over water in the primary colour, on a rounded tile.
class BrandMark : public QWidget {
 public:
  BrandMark(int size, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("brand-mark"));
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("澄溪环保AI"));
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    // Colours are read at each paint, so a new theme shows with the next repaint.
    const kit::ColorScheme &c = kit::Theme::current().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates below are fractions of the side: at 40 pixels the corner radius is 9.6.
    const qreal s = width();
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.24, s * 0.24);
    QPainterPath leaf;
    leaf.moveTo(s * 0.28, s * 0.62);
    leaf.cubicTo(s * 0.28, s * 0.32, s * 0.52, s * 0.2, s * 0.76, s * 0.22);
    leaf.cubicTo(s * 0.76, s * 0.48, s * 0.6, s * 0.66, s * 0.28, s * 0.62);
    p.setBrush(c.onPrimary);
    p.drawPath(leaf);
    // The line is a twentieth of the side but at least 1.5 wide: 40 gives 2, while 24 would give
    // 1.2 and gets 1.5.
    QPen wave(c.onPrimary, std::max(1.5, s * 0.05), Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    QPainterPath water;
    water.moveTo(s * 0.2, s * 0.78);
    water.cubicTo(s * 0.35, s * 0.7, s * 0.45, s * 0.86, s * 0.6, s * 0.78);
    water.cubicTo(s * 0.7, s * 0.72, s * 0.76, s * 0.76, s * 0.82, s * 0.76);
    p.drawPath(water);
  }
};

}  // namespace

// Without a parent the caller owns the widget.
QWidget *createBrandMark(int size, QWidget *parent) { return new BrandMark(size, parent); }

}  // namespace veltro::account
