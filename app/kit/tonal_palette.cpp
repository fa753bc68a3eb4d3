/*
 * Converts colours between sRGB and CIE LCh, measures luminance and contrast, and answers palette
 * tones through the HCT solver. On the way to LCh a colour passes through linear light, XYZ and
 * Lab; colorFromLch runs that path backwards and lowers the chroma until the result fits sRGB.
 * TonalPalette works on the HCT scale instead, so its hue and chroma are not interchangeable with
 * those of an Lch.
 */
#include "kit/tonal_palette.h"

#include "kit/hct.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltro::kit {

namespace {

// D65 white point.
constexpr double kXn = 0.95047;
constexpr double kYn = 1.0;
constexpr double kZn = 1.08883;
// kKappa * kEpsilon is 8, the L* at which the linear and the cube-root branches meet, so the curve
// has no step there.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double linearize(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double delinearize(double linear) {
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double labF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double labFInverse(double f) {
  const double cube = f * f * f;
  // kEpsilon limits the value labF was given, so the cube is tested and not f; both directions
  // then change branch at the same point.
  return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

struct Rgb {
  double r, g, b;  // linear sRGB
};

Rgb linearRgbFromLch(const Lch &lch) {
  const double radians = lch.h * std::numbers::pi / 180.0;
  const double a = lch.c * std::cos(radians);
  const double b = lch.c * std::sin(radians);
  const double fy = (lch.l + 16.0) / 116.0;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  const double x = kXn * labFInverse(fx);
  const double y = kYn * (lch.l > kKappa * kEpsilon ? fy * fy * fy : lch.l / kKappa);
  const double z = kZn * labFInverse(fz);
  return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
          -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
          0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool inGamut(const Rgb &rgb) {
  // Rounding can push a colour on the edge of sRGB slightly outside 0..1, and it would lose chroma
  // for that. toByte clamps what the slack lets through.
  constexpr double kSlack = 1e-4;
  auto ok = [](double v) { return v >= -kSlack && v <= 1.0 + kSlack; };
  return ok(rgb.r) && ok(rgb.g) && ok(rgb.b);
}

int toByte(double linear) {
  return std::clamp(static_cast<int>(std::lround(delinearize(std::clamp(linear, 0.0, 1.0)) * 255.0)), 0, 255);
}

}  // namespace

Lch lchFromColor(const QColor &color) {
  const QColor rgb = color.toRgb();
  const double r = linearize(rgb.redF());
  const double g = linearize(rgb.greenF());
  const double b = linearize(rgb.blueF());
  const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  const double fx = labF(x / kXn);
  const double fy = labF(y / kYn);
  const double fz = labF(z / kZn);
  const double l = 116.0 * fy - 16.0;
  const double a = 500.0 * (fx - fy);
  const double bb = 200.0 * (fy - fz);
  double h = std::atan2(bb, a) * 180.0 / std::numbers::pi;
  // atan2 answers -180..180, so an angle of -90 becomes 270.
  if (h < 0) h += 360.0;
  return {std::clamp(l, 0.0, 100.0), std::hypot(a, bb), h};
}

QColor colorFromLch(const Lch &lch) {
  const double l = std::clamp(lch.l, 0.0, 100.0);
  if (l <= 0.0) return QColor(0, 0, 0);
  if (l >= 100.0) return QColor(255, 255, 255);
  Lch probe{l, std::max(0.0, lch.c), lch.h};
  Rgb rgb = linearRgbFromLch(probe);
  if (!inGamut(rgb)) {
    // Chroma is the only thing given up: search the largest chroma that still fits.
    double low = 0.0;
    double high = probe.c;
    for (int i = 0; i < 40; ++i) {
      const double mid = (low + high) / 2.0;
      if (inGamut(linearRgbFromLch({l, mid, lch.h}))) {
        // low holds the largest chroma found to fit so far, or 0 for the grey of this lightness.
        // The final colour is therefore built from low and not from the last mid.
        low = mid;
      } else {
        high = mid;
      }
    }
    rgb = linearRgbFromLch({l, low, lch.h});
  }
  return QColor(toByte(rgb.r), toByte(rgb.g), toByte(rgb.b));
}

double relativeLuminance(const QColor &color) {
  const QColor rgb = color.toRgb();
  return 0.2126 * linearize(rgb.redF()) + 0.7152 * linearize(rgb.greenF()) + 0.0722 * linearize(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21, in either order
  // of the arguments.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// fmod keeps the sign of its input, hence the second round: -30 becomes 330 and 390 becomes 30. A
// negative chroma becomes 0.
TonalPalette::TonalPalette(double hue, double chroma)
    : m_hue(std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0)), m_chroma(std::max(0.0, chroma)) {}

TonalPalette TonalPalette::fromColor(const QColor &color) {
  const Hct hct = Hct::fromArgb(color.rgb());
  return TonalPalette(hct.hue(), hct.chroma());
}

QColor TonalPalette::tone(int tone) const { return QColor::fromRgb(solveHct(m_hue, m_chroma, tone)); }

}  // namespace veltro::kit
