// CAM16: the colour appearance model under HCT, in the default viewing conditions (sRGB white,
// a background of L* 50, average surround). Only the way from a colour into the model is needed
// here; the way back is the HCT solver's.
#pragma once

#include "toolkit/color/color_utils.h"

namespace zunt::toolkit {

struct ViewingConditions {
  double n, aw, nbb, ncb, c, nc;
  std::array<double, 3> rgbD;
  double fl, fLRoot, z;

  static const ViewingConditions& standard();
};

struct Cam16 {
  double hue, chroma, j, q, m, s, jstar, astar, bstar;

  static Cam16 fromInt(Argb argb);
};

}  // namespace zunt::toolkit
