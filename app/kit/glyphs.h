#pragma once
// The few line icons the kit draws itself (no icon font or asset needed).

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace veltro::kit {

enum class Glyph { Check, Close };

void paintGlyph(QPainter &painter, const QRectF &rect, Glyph glyph, const QColor &color);
[[nodiscard]] QIcon glyphIcon(Glyph glyph, const QColor &color, int size);

}  // namespace veltro::kit
