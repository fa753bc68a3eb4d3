/*
 * Scales whichever size the font carries, pixels before points.
 */
#include "kit/scaled_font.h"

#include <algorithm>

namespace veltro::kit {

QFont scaledFont(QFont font, qreal factor) {
  if (font.pixelSize() > 0) {
    // Rounded and kept at 1 or more: 10 px times 1.25 gives 13 px.
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
  } else if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  }
  return font;
}

}  // namespace veltro::kit
