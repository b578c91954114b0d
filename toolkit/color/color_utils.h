// Colour arithmetic under the scheme algorithm: sRGB <-> linear RGB, XYZ, L*a*b* and L*, and the
// few numeric helpers the algorithm is written with.
//
// The algorithm is a port of Material Color Utilities (Apache-2.0, see LICENSE beside this file).
// Its decisions hang on rounding, so rounding follows the reference exactly: `jsRound` is
// JavaScript's Math.round (halves go up, also below zero), not std::round.
#pragma once

#include <array>
#include <cstdint>

namespace zunt::toolkit {

// Opaque colours travel as 0xAARRGGBB.
using Argb = std::uint32_t;

double jsRound(double value);
double signum(double value);
double lerp(double start, double stop, double amount);
double clampDouble(double min, double max, double value);
int clampInt(int min, int max, int value);
// Degrees in [0, 360).
double sanitizeDegreesDouble(double degrees);
std::array<double, 3> matrixMultiply(const std::array<double, 3>& row, const std::array<std::array<double, 3>, 3>& matrix);

Argb argbFromRgb(int red, int green, int blue);
int redFromArgb(Argb argb);
int greenFromArgb(Argb argb);
int blueFromArgb(Argb argb);

// Linear RGB components run from 0 to 100.
Argb argbFromLinrgb(const std::array<double, 3>& linrgb);
Argb argbFromXyz(double x, double y, double z);
std::array<double, 3> xyzFromArgb(Argb argb);
std::array<double, 3> labFromArgb(Argb argb);
// The grey of that L*.
Argb argbFromLstar(double lstar);
double lstarFromArgb(Argb argb);
double yFromLstar(double lstar);
double lstarFromY(double y);
double linearized(int rgbComponent);
int delinearized(double rgbComponent);

}  // namespace zunt::toolkit
