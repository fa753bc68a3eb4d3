#pragma once
// The HCT colour space (hue, chroma, tone): hue and chroma from the CAM16 colour appearance model
// under the default viewing conditions (D65 white, adapting luminance of a 50 L* grey at 200 lux,
// average surround), and tone the CIE L* of the colour. Tone fixes relative luminance, so two
// tones 40 apart always meet 3:1 contrast and 50 apart 4.5:1 whatever the hue, and CAM16 keeps
// the hue and colourfulness as people see them when the tone changes.
//
// Hct::from(hue, chroma, tone) finds the sRGB colour of that hue and tone with the chroma asked
// for, or the largest chroma sRGB can show there (the hue and tone are kept exactly).

#include <QRgb>

namespace veltro::kit {

// CAM16 appearance correlates of an sRGB colour under the default viewing conditions.
struct Cam16 {
  double hue = 0;     // degrees, 0..360
  double chroma = 0;
  double j = 0;       // lightness
  [[nodiscard]] static Cam16 fromArgb(QRgb argb);
};

class Hct {
 public:
  [[nodiscard]] static Hct fromArgb(QRgb argb);
  [[nodiscard]] static Hct from(double hue, double chroma, double tone);

  [[nodiscard]] double hue() const { return m_hue; }
  [[nodiscard]] double chroma() const { return m_chroma; }
  [[nodiscard]] double tone() const { return m_tone; }
  [[nodiscard]] QRgb toArgb() const { return m_argb; }

 private:
  explicit Hct(QRgb argb);
  double m_hue = 0;
  double m_chroma = 0;
  double m_tone = 0;
  QRgb m_argb = 0xFF000000;
};

// CIE L* of a colour and the grey of an L*.
[[nodiscard]] double lstarFromArgb(QRgb argb);
[[nodiscard]] QRgb argbFromLstar(double lstar);

// The sRGB colour with this CAM16 hue (degrees), chroma and L* tone, chroma lowered into gamut.
[[nodiscard]] QRgb solveHct(double hue, double chroma, double tone);

}  // namespace veltro::kit
