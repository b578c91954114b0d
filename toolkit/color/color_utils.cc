/*
 * Converts colours between packed ARGB, linear RGB, XYZ, L*a*b* and L*, on a scale where white has
 * Y = 100. Paths out of sRGB unpack the channels and pass them through linearized; paths back end
 * in delinearized, which rounds and clamps, and argbFromRgb, which packs. L* and Y convert into
 * each other through labF and labInvf alone. Nothing here keeps state, so calls may come in any
 * order.
 */
#include "toolkit/color/color_utils.h"

#include <cmath>

namespace zunt::toolkit {
namespace {

// Each row yields one of X, Y, Z. The rows add up to the white point: 0.41233895 + 0.35762064 +
// 0.18051042 is 0.95047, so linear (100, 100, 100) gives X = 95.047.
constexpr std::array<std::array<double, 3>, 3> kSrgbToXyz = {{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

constexpr std::array<std::array<double, 3>, 3> kXyzToSrgb = {{
    {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
}};

constexpr std::array<double, 3> kWhitePointD65 = {95.047, 100.0, 108.883};

// Cube root with a linear piece near black, where the root would be too steep. The pieces meet at
// t = 216/24389: both give 24/116, so L* has no jump there.
double labF(double t) {
  const double e = 216.0 / 24389.0;
  const double kappa = 24389.0 / 27.0;
  if (t > e) return std::pow(t, 1.0 / 3.0);
  return (kappa * t + 16) / 116;
}

double labInvf(double ft) {
  const double e = 216.0 / 24389.0;
  const double kappa = 24389.0 / 27.0;
  const double ft3 = ft * ft * ft;
  // The cube is compared, not ft, so the switch falls at the same point as in labF; in L* terms
  // that is 8.
  if (ft3 > e) return ft3;
  return (116 * ft - 16) / kappa;
}

}  // namespace

// For -2.5 the floor is -3 and the remainder 0.5, giving -2. A NaN fails the comparison and comes
// back as NaN, which delinearized relies on.
double jsRound(double value) {
  // Math.round: the nearest integer, halves towards +infinity. floor(x + 0.5) would be wrong
  // for 0.49999999999999994, whose sum rounds up to 1.
  const double below = std::floor(value);
  return value - below >= 0.5 ? below + 1.0 : below;
}

double signum(double value) {
  if (value < 0) return -1;
  if (value == 0) return 0;
  return 1;
}

double lerp(double start, double stop, double amount) { return (1.0 - amount) * start + amount * stop; }

// A NaN fails both comparisons and is returned unchanged, so callers that convert to int must test
// for it first.
double clampDouble(double min, double max, double value) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

int clampInt(int min, int max, int value) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

// fmod keeps the sign of its input, so -30 stays -30 and needs the extra turn to become 330.
double sanitizeDegreesDouble(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  if (degrees < 0) degrees = degrees + 360.0;
  return degrees;
}

// Despite its name, `row` is used as a column vector: each result is the dot product of one matrix
// row with it.
std::array<double, 3> matrixMultiply(const std::array<double, 3>& row,
                                     const std::array<std::array<double, 3>, 3>& matrix) {
  return {
      row[0] * matrix[0][0] + row[1] * matrix[0][1] + row[2] * matrix[0][2],
      row[0] * matrix[1][0] + row[1] * matrix[1][1] + row[2] * matrix[1][2],
      row[0] * matrix[2][0] + row[1] * matrix[2][1] + row[2] * matrix[2][2],
  };
}

// Only the low eight bits of each channel survive, so 256 would wrap to 0; callers clamp
// beforehand. Alpha is forced to opaque.
Argb argbFromRgb(int red, int green, int blue) {
  return 0xFF000000u | (static_cast<Argb>(red & 255) << 16) | (static_cast<Argb>(green & 255) << 8) |
         static_cast<Argb>(blue & 255);
}

int redFromArgb(Argb argb) { return static_cast<int>((argb >> 16) & 255); }
int greenFromArgb(Argb argb) { return static_cast<int>((argb >> 8) & 255); }
int blueFromArgb(Argb argb) { return static_cast<int>(argb & 255); }

Argb argbFromLinrgb(const std::array<double, 3>& linrgb) {
  return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Argb argbFromXyz(double x, double y, double z) {
  const auto& m = kXyzToSrgb;
  const double linearR = m[0][0] * x + m[0][1] * y + m[0][2] * z;
  const double linearG = m[1][0] * x + m[1][1] * y + m[1][2] * z;
  const double linearB = m[2][0] * x + m[2][1] * y + m[2][2] * z;
  return argbFromRgb(delinearized(linearR), delinearized(linearG), delinearized(linearB));
}

std::array<double, 3> xyzFromArgb(Argb argb) {
  return matrixMultiply({linearized(redFromArgb(argb)), linearized(greenFromArgb(argb)), linearized(blueFromArgb(argb))},
                        kSrgbToXyz);
}

// Each axis is divided by the white point before labF, which brings greys to a and b close to 0.
std::array<double, 3> labFromArgb(Argb argb) {
  const double linearR = linearized(redFromArgb(argb));
  const double linearG = linearized(greenFromArgb(argb));
  const double linearB = linearized(blueFromArgb(argb));
  const auto& m = kSrgbToXyz;
  const double x = m[0][0] * linearR + m[0][1] * linearG + m[0][2] * linearB;
  const double y = m[1][0] * linearR + m[1][1] * linearG + m[1][2] * linearB;
  const double z = m[2][0] * linearR + m[2][1] * linearG + m[2][2] * linearB;
  const double fx = labF(x / kWhitePointD65[0]);
  const double fy = labF(y / kWhitePointD65[1]);
  const double fz = labF(z / kWhitePointD65[2]);
  return {116.0 * fy - 16, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// L* 50 gives Y of about 18.4, which delinearized turns into 119 for all three channels.
Argb argbFromLstar(double lstar) {
  const int component = delinearized(yFromLstar(lstar));
  return argbFromRgb(component, component, component);
}

double lstarFromArgb(Argb argb) { return 116.0 * labF(xyzFromArgb(argb)[1] / 100.0) - 16.0; }

double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

// Maps 0..255 to 0..100. The threshold is 0.0031308 * 12.92, the same switch point delinearized
// uses, so the two stay inverse: component 10 is on the linear piece, 11 on the power curve.
double linearized(int rgbComponent) {
  const double normalized = rgbComponent / 255.0;
  if (normalized <= 0.040449936) return normalized / 12.92 * 100.0;
  return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double rgbComponent) {
  const double normalized = rgbComponent / 100.0;
  const double value = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  // Clamped before converting: out-of-gamut values can lie far outside int. A NaN ends as 0,
  // as it does after the reference's bit masking.
  const double rounded = jsRound(value * 255.0);
  if (std::isnan(rounded)) return 0;
  return static_cast<int>(clampDouble(0, 255, rounded));
}

}  // namespace zunt::toolkit
