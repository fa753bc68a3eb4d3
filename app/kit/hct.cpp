/*
 * Converts between sRGB and a description by hue, chroma and tone, with CAM16 giving hue and
 * chroma and L* giving tone. Measuring runs one way: channels are made linear, taken to cone
 * responses, compressed, and read as hue, J and chroma. Solving runs the other way: it looks for
 * the exact colour by iterating on J and, if sRGB has none, bisects along the surface of the RGB
 * cube at the same luminance. Both directions share one constant set of viewing conditions, so a
 * formula changed on one side needs its inverse changed on the other.
 */
#include "kit/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace veltro::kit {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = std::numbers::pi;

// sRGB (linear, 0..100) to XYZ (D65) and back.
constexpr Mat3 kXyzFromLinrgb{{{0.41233895, 0.35762064, 0.18051042},
                               {0.2126, 0.7152, 0.0722},
                               {0.01932141, 0.11916382, 0.95034478}}};
// XYZ to the CAM16 cone space.
constexpr Mat3 kCam16FromXyz{{{0.401288, 0.650173, -0.051461},
                              {-0.250268, 1.204414, 0.045854},
                              {-0.002079, 0.048952, 0.953127}}};
// Equal to the middle row of kXyzFromLinrgb. The weights add up to 1, so a grey's luminance equals
// its channel value.
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};
constexpr Vec3 kWhitePoint{95.047, 100.0, 108.883};

Vec3 multiply(const Vec3 &v, const Mat3 &m) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The right factor acts first: multiplying a vector by product(a, b) is the same as applying b and
// then a.
Mat3 product(const Mat3 &a, const Mat3 &b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// Cofactors divided by the determinant, so the matrix must be invertible.
Mat3 inverse(const Mat3 &m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r{};
  r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

double signum(double x) { return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0); }

// fmod keeps the sign of its input, hence the correction: -30 becomes 330.
double sanitizeDegrees(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  return degrees < 0 ? degrees + 360.0 : degrees;
}

// Four full turns are added first so that fmod sees a positive number; the hue differences passed
// in are far smaller than that. For example -pi/2 becomes 1.5 pi.
double sanitizeRadians(double angle) { return std::fmod(angle + kPi * 8, kPi * 2); }

// sRGB transfer functions; channels 0..255 against linear 0..100.
double linearized(int channel) {
  const double normalized = channel / 255.0;
  return 100.0 * (normalized <= 0.040449936 ? normalized / 12.92 : std::pow((normalized + 0.055) / 1.055, 2.4));
}

// Neither rounded nor clamped, because bisectToLimit needs the fractional position between two
// 8-bit values.
double trueDelinearized(double linear) {
  const double normalized = linear / 100.0;
  const double delinearized =
      normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  return delinearized * 255.0;
}

// The clamp also absorbs channels slightly above 100, which findResultByJ lets through.
int delinearized(double linear) { return std::clamp(static_cast<int>(std::lround(trueDelinearized(linear))), 0, 255); }

QRgb argbFromLinrgb(const Vec3 &linrgb) {
  return qRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

// A cube root above e and a straight line below it, which meet at e: there kappa * t is 8, and
// 24/116 is also the cube root of 216/24389. labInvf needs the same constants to stay its inverse.
double labF(double t) {
  constexpr double e = 216.0 / 24389.0;
  constexpr double kappa = 24389.0 / 27.0;
  return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

double labInvf(double ft) {
  constexpr double e = 216.0 / 24389.0;
  constexpr double kappa = 24389.0 / 27.0;
  const double ft3 = ft * ft * ft;
  return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

// Tone 50 gives (66/116) cubed, about 0.184, so a luminance of about 18.4 out of 100.
double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }
double lstarFromY(double y) { return 116.0 * labF(y / 100.0) - 16.0; }

// The default viewing conditions and the matrices the solver derives from them.
struct ViewingConditions {
  double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
  Vec3 rgbD;
  Mat3 scaledDiscountFromLinrgb;
  Mat3 linrgbFromScaledDiscount;

  // Built on first use and then shared by reference; nothing changes it afterwards.
  static const ViewingConditions &standard() {
    static const ViewingConditions vc = make();
    return vc;
  }

  static ViewingConditions make() {
    ViewingConditions v{};
    const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;
    const Vec3 w = multiply(kWhitePoint, kCam16FromXyz);
    // The surround of 2 makes f equal to 1, so the first branch below applies and c comes to 0.69.
    const double f = 0.8 + surround / 10.0;
    v.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    v.nc = f;
    // Scales each cone channel towards a white of 100 by the degree d: 1 would adapt fully, 0
    // would leave the channel unchanged.
    for (int i = 0; i < 3; ++i) v.rgbD[i] = d * (100.0 / w[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    v.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    v.n = yFromLstar(backgroundLstar) / kWhitePoint[1];
    v.z = 1.48 + std::sqrt(v.n);
    v.nbb = 0.725 / std::pow(v.n, 0.2);
    v.ncb = v.nbb;
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
      const double af = std::pow(v.fl * v.rgbD[i] * w[i] / 100.0, 0.42);
      rgbA[i] = 400.0 * af / (af + 27.13);
    }
    // The response to white, by which fromArgb divides to get J; white therefore lands at J 100.
    v.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * v.nbb;
    v.fLRoot = std::pow(v.fl, 0.25);
    // Linear sRGB to the adapted cone responses, scaled so that the response compression below
    // takes them as they are.
    Mat3 scale{};
    for (int i = 0; i < 3; ++i) scale[i][i] = v.fl * v.rgbD[i] / 100.0;
    v.scaledDiscountFromLinrgb = product(scale, product(kCam16FromXyz, kXyzFromLinrgb));
    v.linrgbFromScaledDiscount = inverse(v.scaledDiscountFromLinrgb);
    return v;
  }
};

// The power is taken of the magnitude and the sign put back, since a negative base with a
// fractional exponent gives NaN. Results stay within -400 and 400.
double chromaticAdaptation(double component) {
  const double af = std::pow(std::abs(component), 0.42);
  return signum(component) * 400.0 * af / (af + 27.13);
}

// Solves the compression above for its input. A magnitude beyond 400 has no source and makes the
// quotient negative; the max turns it into 0 before the power is taken.
double inverseChromaticAdaptation(double adapted) {
  const double adaptedAbs = std::abs(adapted);
  const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
  return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Hue (radians) of a linear sRGB colour.
double hueOf(const Vec3 &linrgb) {
  const Vec3 scaled = multiply(linrgb, ViewingConditions::standard().scaledDiscountFromLinrgb);
  const double rA = chromaticAdaptation(scaled[0]);
  const double gA = chromaticAdaptation(scaled[1]);
  const double bA = chromaticAdaptation(scaled[2]);
  // The same opponent axes as in Cam16::fromArgb. The angle returned runs from -pi to pi, so
  // callers compare hues through areInCyclicOrder and not with a plain less-than.
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  return std::atan2(b, a);
}

// Whether b is met before c when turning upwards from a. With 350, 10 and 30 degrees the distances
// are 20 and 40, so the wrap at zero does no harm. When a equals c the answer is false for every
// b.
bool areInCyclicOrder(double a, double b, double c) {
  return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

// The fraction of the way at which mid lies: 30 between 20 and 60 gives 0.25. Source and target
// must differ.
double intercept(double source, double mid, double target) { return (mid - source) / (target - source); }

Vec3 lerpPoint(const Vec3 &source, double t, const Vec3 &target) {
  return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
          source[2] + (target[2] - source[2]) * t};
}

// The point of the segment whose given axis has the wanted value. Luminance is linear in the
// channels, so between two ends of equal luminance the point keeps that luminance.
Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, int axis) {
  return lerpPoint(source, intercept(source[axis], coordinate, target[axis]), target);
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The n-th of the 12 points where the plane of luminance y cuts the edges of the RGB cube.
Vec3 nthVertex(double y, int n) {
  const double kR = kYFromLinrgb[0];
  const double kG = kYFromLinrgb[1];
  const double kB = kYFromLinrgb[2];
  // n picks the edge: 0 to 3 solve for red, 4 to 7 for green, 8 to 11 for blue. Within each four,
  // the two fixed channels run through (0, 0), (0, 100), (100, 0) and (100, 100).
  const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
  const double coordB = n % 2 == 0 ? 0.0 : 100.0;
  if (n < 4) {
    const double r = (y - coordA * kG - coordB * kB) / kR;
    // A solved channel outside 0..100 means the plane misses this edge, and -1 marks that for
    // bisectToSegment. At y 50, n = 0 would need a red of about 235, while n = 4 succeeds with a
    // green of about 69.9.
    return isBounded(r) ? Vec3{r, coordA, coordB} : Vec3{-1, -1, -1};
  }
  if (n < 8) {
    const double g = (y - coordB * kR - coordA * kB) / kG;
    return isBounded(g) ? Vec3{coordB, g, coordA} : Vec3{-1, -1, -1};
  }
  const double b = (y - coordA * kR - coordB * kG) / kB;
  return isBounded(b) ? Vec3{coordA, coordB, b} : Vec3{-1, -1, -1};
}

// The edge of the luminance plane's polygon that the target hue crosses.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
  Vec3 left{-1, -1, -1};
  Vec3 right = left;
  double leftHue = 0.0;
  double rightHue = 0.0;
  bool initialized = false;
  bool uncut = true;
  for (int n = 0; n < 12; ++n) {
    const Vec3 mid = nthVertex(y, n);
    if (mid[0] < 0) continue;
    const double midHue = hueOf(mid);
    if (!initialized) {
      // The first vertex is both ends of the interval, which stands for the whole circle of hues.
      left = right = mid;
      leftHue = rightHue = midHue;
      initialized = true;
      continue;
    }
    // An interval with equal ends contains nothing by areInCyclicOrder, so uncut lets the second
    // vertex make the first cut. Later vertices count only if their hue lies inside the interval,
    // as they do not come in hue order.
    if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
      uncut = false;
      // Keeps the part that holds the target hue.
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rightHue = midHue;
      } else {
        left = mid;
        leftHue = midHue;
      }
    }
  }
  return {left, right};
}

// Linear values at which a channel's 8-bit value changes: bisecting between them ends on a
// representable colour.
const std::array<double, 255> &criticalPlanes() {
  static const std::array<double, 255> planes = [] {
    std::array<double, 255> p{};
    // Plane i lies halfway between the 8-bit values i and i + 1, so 256 values have 255 planes.
    for (int i = 0; i < 255; ++i) {
      const double normalized = (i + 0.5) / 255.0;
      p[i] = 100.0 * (normalized <= 0.040449936 ? normalized / 12.92 : std::pow((normalized + 0.055) / 1.055, 2.4));
    }
    return p;
  }();
  return planes;
}

// Plane i stands at i + 0.5 on the 8-bit scale. For x = 100.2 the plane below is 99 (at 99.5) and
// the one above is 100 (at 100.5).
int criticalPlaneBelow(double x) { return static_cast<int>(std::floor(x - 0.5)); }
int criticalPlaneAbove(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

// The most chromatic in-gamut colour of luminance y at the target hue.
Vec3 bisectToLimit(double y, double targetHue) {
  const std::array<Vec3, 2> segment = bisectToSegment(y, targetHue);
  Vec3 left = segment[0];
  double leftHue = hueOf(left);
  Vec3 right = segment[1];
  for (int axis = 0; axis < 3; ++axis) {
    // With equal ends there is nothing to narrow on this axis, and intercept would divide by zero.
    if (left[axis] == right[axis]) continue;
    int lPlane = 0;
    int rPlane = 255;
    // lPlane belongs to the left end and rPlane to the right one, whichever is larger. Both are
    // rounded outwards so that the bracket encloses the segment.
    if (left[axis] < right[axis]) {
      lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
      rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
    } else {
      lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
      rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
    }
    // The widest bracket runs from -1 to 255, and eight halvings bring that distance of 256 down
    // to 1.
    for (int i = 0; i < 8; ++i) {
      if (std::abs(rPlane - lPlane) <= 1) break;
      const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
      const double midPlaneCoordinate = criticalPlanes()[std::clamp(mPlane, 0, 254)];
      const Vec3 mid = setCoordinate(left, midPlaneCoordinate, right, axis);
      const double midHue = hueOf(mid);
      // The same choice as in bisectToSegment; leftHue has to follow left, while the hue of the
      // right end is not needed.
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rPlane = mPlane;
      } else {
        left = mid;
        leftHue = midHue;
        lPlane = mPlane;
      }
    }
  }
  // Neighbouring planes enclose a single 8-bit value, so the midpoint rounds to it: between planes
  // 99 and 100 that is 100.
  return {(left[0] + right[0]) / 2.0, (left[1] + right[1]) / 2.0, (left[2] + right[2]) / 2.0};
}

// The colour of that hue, chroma and luminance when sRGB holds it (Newton steps on J), else 0.
QRgb findResultByJ(double hueRadians, double chroma, double y) {
  const ViewingConditions &vc = ViewingConditions::standard();
  // A starting guess that grows with the square root of the luminance, the relation the step at
  // the end of the loop relies on.
  double j = std::sqrt(y) * 11.0;
  const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
  const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double hSin = std::sin(hueRadians);
  const double hCos = std::cos(hueRadians);
  for (int round = 0; round < 5; ++round) {
    const double jNormalized = j / 100.0;
    // Reverses the chroma formula of Cam16::fromArgb, chroma = alpha * sqrt(J / 100); the zero
    // test avoids dividing by zero.
    const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
    const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
    const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
    const double p2 = ac / vc.nbb;
    // The length of the vector (a, b) that gives this t at the wanted hue; cosine and sine then
    // split it into its parts.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    // Solves the p2, a and b sums of Cam16::fromArgb for the three cone responses.
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA), inverseChromaticAdaptation(bA)};
    const Vec3 linrgb = multiply(scaled, vc.linrgbFromScaledDiscount);
    // A negative channel lies outside sRGB. Returning 0 cannot be mistaken for a colour, as qRgb
    // makes even black opaque and so nonzero.
    if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) return 0;
    const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
    if (fnj <= 0) return 0;
    // The fifth round is accepted with whatever error is left. The upper limit is tested only
    // here, since J still moves in earlier rounds, and 0.01 is allowed for rounding.
    if (round == 4 || std::abs(fnj - y) < 0.002) {
      if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) return 0;
      return argbFromLinrgb(linrgb);
    }
    // Newton's step on J against the luminance, with J taken as proportional to sqrt(Y).
    j = j - (fnj - y) * j / (2.0 * fnj);
  }
  return 0;
}

}  // namespace

double lstarFromArgb(QRgb argb) {
  const Vec3 linrgb{linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
  const double y = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
  return lstarFromY(y);
}

QRgb argbFromLstar(double lstar) {
  // Tone 50 gives 119 in each channel. Tones below 0 end as black and those above 100 as white
  // through the clamp.
  const int component = delinearized(yFromLstar(lstar));
  return qRgb(component, component, component);
}

Cam16 Cam16::fromArgb(QRgb argb) {
  const ViewingConditions &vc = ViewingConditions::standard();
  const Vec3 linrgb{linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
  const Vec3 xyz = multiply(linrgb, kXyzFromLinrgb);
  const Vec3 cone = multiply(xyz, kCam16FromXyz);
  Vec3 adapted{};
  for (int i = 0; i < 3; ++i) {
    const double d = vc.rgbD[i] * cone[i];
    const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
    adapted[i] = signum(d) * 400.0 * af / (af + 27.13);
  }
  const double a = (11.0 * adapted[0] + -12.0 * adapted[1] + adapted[2]) / 11.0;
  const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
  const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
  const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;
  const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / kPi);
  const double ac = p2 * vc.nbb;
  const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
  const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
  const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
  // The constant in the divisor keeps black, where all responses are 0, from dividing zero by
  // zero; its chroma comes out as 0.
  const double t = p1 * std::hypot(a, b) / (u + 0.305);
  const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
  Cam16 cam;
  cam.hue = hue;
  cam.chroma = alpha * std::sqrt(j / 100.0);
  cam.j = j;
  return cam;
}

QRgb solveHct(double hue, double chroma, double tone) {
  // Without chroma the hue has no meaning, and at the ends of the tone scale only black and white
  // remain. Returning here also keeps y strictly between 0 and 100, where the luminance plane is
  // sure to cut the cube.
  if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) return argbFromLstar(tone);
  const double hueRadians = sanitizeDegrees(hue) / 180.0 * kPi;
  const double y = yFromLstar(tone);
  if (const QRgb exact = findResultByJ(hueRadians, chroma, y); exact != 0) return exact;
  // No such colour in sRGB: hue and tone are kept and chroma gives way, as for a requested chroma
  // of 200.
  return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

// Alpha is dropped, and the three values are measured from the 8-bit colour.
Hct::Hct(QRgb argb) : m_argb(qRgb(qRed(argb), qGreen(argb), qBlue(argb))) {
  const Cam16 cam = Cam16::fromArgb(m_argb);
  m_hue = cam.hue;
  m_chroma = cam.chroma;
  m_tone = lstarFromArgb(m_argb);
}

Hct Hct::fromArgb(QRgb argb) { return Hct(argb); }

// The result reports what the solved colour really has, so its chroma can be lower than the one
// asked for and its hue and tone can differ slightly by rounding.
Hct Hct::from(double hue, double chroma, double tone) { return Hct(solveHct(hue, chroma, tone)); }

}  // namespace veltro::kit
