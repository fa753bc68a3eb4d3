#pragma once
// Tonal palettes in HCT (hct.h): a palette keeps one CAM16 hue and one target chroma, and its tone
// is the CIE lightness L* (0 black .. 100 white), so tones 40 apart meet 3:1 contrast and 50 apart
// 4.5:1 whatever the hue. A colour outside sRGB at the wanted tone and chroma is brought in by
// lowering the chroma only. The CIE LCh helpers below stay for measuring colours.

#include <QColor>

namespace veltro::kit {

struct Lch {
  double l = 0;  // CIE L*, 0..100
  double c = 0;  // chroma
  double h = 0;  // hue angle in degrees, 0..360
};

[[nodiscard]] Lch lchFromColor(const QColor &color);
// The sRGB colour nearest to the given LCh value: same L* and hue, chroma lowered into gamut.
[[nodiscard]] QColor colorFromLch(const Lch &lch);
// WCAG 2 contrast ratio between two opaque colours (1..21).
[[nodiscard]] double contrastRatio(const QColor &a, const QColor &b);
// WCAG relative luminance of an opaque colour (0..1).
[[nodiscard]] double relativeLuminance(const QColor &color);

class TonalPalette {
 public:
  TonalPalette() = default;
  TonalPalette(double hue, double chroma);
  // The hue and chroma of the colour (its own tone is then one of the palette's colours).
  [[nodiscard]] static TonalPalette fromColor(const QColor &color);

  [[nodiscard]] double hue() const { return m_hue; }
  [[nodiscard]] double chroma() const { return m_chroma; }
  // The palette colour at a tone (0..100).
  [[nodiscard]] QColor tone(int tone) const;

 private:
  double m_hue = 0;
  double m_chroma = 0;
};

}  // namespace veltro::kit
