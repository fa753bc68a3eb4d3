#pragma once
// A font some times as large as another, whether it is sized in points or (as the theme's fonts
// are) in pixels: a pixel font has no point size to scale, and setting one from its -1 only makes
// Qt warn and keep the old size.

#include <QFont>

namespace veltro::kit {

[[nodiscard]] QFont scaledFont(QFont font, qreal factor);

}  // namespace veltro::kit
