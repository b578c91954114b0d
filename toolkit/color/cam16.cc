/*
 * Turns an sRGB colour into its CAM16 coordinates. Everything that depends only on the
 * surroundings is worked out once, in make(), and shared through standard(). fromInt then takes a
 * colour through linear RGB, XYZ, cone responses, adaptation and compression, and derives hue,
 * lightness and chroma from the opponent signals. Both halves use the same cone matrix and the
 * same compression curve, so a change to one has to be made in the other.
 */
#include "toolkit/color/cam16.h"

#include <cmath>
#include <numbers>

namespace zunt::toolkit {
namespace {

ViewingConditions make() {
  const std::array<double, 3> whitePoint = {95.047, 100.0, 108.883};
  const double adaptingLuminance = (200.0 / std::numbers::pi) * yFromLstar(50.0) / 100.0;
  const double backgroundLstar = 50.0;
  const double surround = 2.0;
  const auto& xyz = whitePoint;
  const double rW = xyz[0] * 0.401288 + xyz[1] * 0.650173 + xyz[2] * -0.051461;
  const double gW = xyz[0] * -0.250268 + xyz[1] * 1.204414 + xyz[2] * 0.045854;
  const double bW = xyz[0] * -0.002079 + xyz[1] * 0.048952 + xyz[2] * 0.953127;
  const double f = 0.8 + surround / 10.0;
  // With a surround of 2, f is 1.0 and the first branch applies, at its upper end: c is 0.69.
  const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
  double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
  d = d > 1.0 ? 1.0 : d < 0.0 ? 0.0 : d;
  const double nc = f;
  // Each factor lies between 1 (d = 0, no adaptation) and 100 / white response (d = 1, white fully
  // neutral). Here d is about 0.845, so a blue response of about 108.5 gives a factor near 0.934.
  const std::array<double, 3> rgbD = {d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d,
                                      d * (100.0 / bW) + 1.0 - d};
  const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
  const double k4 = k * k * k * k;
  const double k4F = 1.0 - k4;
  const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
  const double n = yFromLstar(backgroundLstar) / whitePoint[1];
  const double z = 1.48 + std::sqrt(n);
  const double nbb = 0.725 / std::pow(n, 0.2);
  const double ncb = nbb;
  const std::array<double, 3> rgbAFactors = {std::pow((fl * rgbD[0] * rW) / 100.0, 0.42),
                                             std::pow((fl * rgbD[1] * gW) / 100.0, 0.42),
                                             std::pow((fl * rgbD[2] * bW) / 100.0, 0.42)};
  const std::array<double, 3> rgbA = {(400.0 * rgbAFactors[0]) / (rgbAFactors[0] + 27.13),
                                      (400.0 * rgbAFactors[1]) / (rgbAFactors[1] + 27.13),
                                      (400.0 * rgbAFactors[2]) / (rgbAFactors[2] + 27.13)};
  const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
  // Filled by position: the fields are nearly all doubles, so a swapped pair would still compile.
  return ViewingConditions{n, aw, nbb, ncb, c, nc, rgbD, fl, std::pow(fl, 0.25), z};
}

}  // namespace

const ViewingConditions& ViewingConditions::standard() {
  // Computed on the first call and kept for the rest of the program, so callers may hold the
  // reference.
  static const ViewingConditions conditions = make();
  return conditions;
}

Cam16 Cam16::fromInt(Argb argb) {
  const ViewingConditions& vc = ViewingConditions::standard();
  const double redL = linearized(redFromArgb(argb));
  const double greenL = linearized(greenFromArgb(argb));
  const double blueL = linearized(blueFromArgb(argb));
  const double x = 0.41233895 * redL + 0.35762064 * greenL + 0.18051042 * blueL;
  const double y = 0.2126 * redL + 0.7152 * greenL + 0.0722 * blueL;
  const double z = 0.01932141 * redL + 0.11916382 * greenL + 0.95034478 * blueL;
  const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
  const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
  const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
  const double rD = vc.rgbD[0] * rC;
  const double gD = vc.rgbD[1] * gC;
  const double bD = vc.rgbD[2] * bC;
  // A fractional power of a negative number is NaN, so the magnitude is compressed and signum puts
  // the sign back below.
  const double rAF = std::pow((vc.fl * std::abs(rD)) / 100.0, 0.42);
  const double gAF = std::pow((vc.fl * std::abs(gD)) / 100.0, 0.42);
  const double bAF = std::pow((vc.fl * std::abs(bD)) / 100.0, 0.42);
  const double rA = (signum(rD) * 400.0 * rAF) / (rAF + 27.13);
  const double gA = (signum(gD) * 400.0 * gAF) / (gAF + 27.13);
  const double bA = (signum(bD) * 400.0 * bAF) / (bAF + 27.13);
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
  const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
  const double atanDegrees = (std::atan2(b, a) * 180.0) / std::numbers::pi;
  // atan2 answers in −180 to 180; a negative angle gains a full turn, so −30 becomes 330.
  const double hue = atanDegrees < 0 ? atanDegrees + 360.0 : atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees;
  const double hueRadians = (hue * std::numbers::pi) / 180.0;
  const double ac = p2 * vc.nbb;
  // p2 weighs the responses as `aw` does (2, 1, 0.05), so a colour at the white point gives ac =
  // aw and j = 100.
  const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  const double q = (4.0 / vc.c) * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.fLRoot;
  // Moves 10 to 370, for example. The cosine repeats every turn, so eHue is the same up to
  // rounding and stays between 0.7 and 1.2.
  const double huePrime = hue < 20.14 ? hue + 360 : hue;
  const double eHue = 0.25 * (std::cos((huePrime * std::numbers::pi) / 180.0 + 2.0) + 3.8);
  const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
  // The 0.305 keeps the divisor from being zero for black, whose responses are all 0; t, and with
  // it the chroma, is then 0.
  const double t = (p1 * std::sqrt(a * a + b * b)) / (u + 0.305);
  const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double c = alpha * std::sqrt(j / 100.0);
  const double m = c * vc.fLRoot;
  const double s = 50.0 * std::sqrt((alpha * vc.c) / (vc.aw + 4.0));
  // Keeps the ends and lifts the middle: 0 stays 0, 100 stays 100, and 50 becomes about 63.
  const double jstar = ((1.0 + 100.0 * 0.007) * j) / (1.0 + 0.007 * j);
  const double mstar = (1.0 / 0.0228) * std::log(1.0 + 0.0228 * m);
  return Cam16{hue, c, j, q, m, s, jstar, mstar * std::cos(hueRadians), mstar * std::sin(hueRadians)};
}

}  // namespace zunt::toolkit
