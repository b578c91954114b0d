// The way back from HCT to sRGB: the colour of a hue, chroma and tone, or, when that chroma is out
// of gamut, the most chromatic colour of that hue and tone.
#pragma once

#include "toolkit/color/color_utils.h"

namespace zunt::toolkit {

// hueDegrees in any range; chroma >= 0; lstar in 0..100.
Argb solveHctToInt(double hueDegrees, double chroma, double lstar);

}  // namespace zunt::toolkit
