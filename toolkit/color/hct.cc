/*
 * Solves HCT to an sRGB colour, then measures that colour again, so chroma() reports what was
 * reached, not what was requested.
 */
#include "toolkit/color/hct.h"

#include "toolkit/color/cam16.h"
#include "toolkit/color/hct_solver.h"

namespace zunt::toolkit {

Hct Hct::from(double hue, double chroma, double tone) { return Hct(solveHctToInt(hue, chroma, tone)); }

Hct::Hct(Argb argb) : argb_(argb) {
  const Cam16 cam = Cam16::fromInt(argb);
  hue_ = cam.hue;
  chroma_ = cam.chroma;
  tone_ = lstarFromArgb(argb);
}

}  // namespace zunt::toolkit
