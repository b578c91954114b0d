/*
 * Measures contrast on luminance Y and solves the same formula backwards for the tone that reaches
 * a ratio. Tones go to Y through yFromLstar, the arithmetic happens there, and lstarFromY brings
 * the result back. The Unsafe variants replace the -1 failure with the extreme tone.
 */
#include "toolkit/color/contrast.h"

#include <cmath>

#include "toolkit/color/color_utils.h"

namespace zunt::toolkit::contrast {

double ratioOfTones(double toneA, double toneB) {
  toneA = clampDouble(0.0, 100.0, toneA);
  toneB = clampDouble(0.0, 100.0, toneB);
  return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

double ratioOfYs(double y1, double y2) {
  // Sorting first makes the ratio symmetric and at least 1 for luminances in range; white on black
  // is (100 + 5) / (0 + 5) = 21.
  const double lighterY = y1 > y2 ? y1 : y2;
  const double darkerY = lighterY == y2 ? y1 : y2;
  return (lighterY + 5.0) / (darkerY + 5.0);
}

double lighter(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double darkY = yFromLstar(tone);
  // The ratio formula solved for the lighter side: tone 0 at 4.5 needs Y = 17.5, so the returned
  // tone is about 49.3.
  const double lightY = ratio * (darkY + 5.0) - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  const double delta = std::abs(realContrast - ratio);
  if (realContrast < ratio && delta > 0.04) return -1;
  // The 0.4 margin keeps the ratio after the tone is rounded to a colour.
  const double returnValue = lstarFromY(lightY) + 0.4;
  // Also catches ratios beyond white, whose Y exceeds 100. Even ratio 1 from tone 100 fails,
  // because the margin lifts it to 100.4.
  if (returnValue < 0 || returnValue > 100) return -1;
  return returnValue;
}

double darker(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double lightY = yFromLstar(tone);
  // Goes negative when even black is not dark enough, as for tone 40 at 4.5; lstarFromY then
  // yields a negative tone, which the range check below rejects.
  const double darkY = ((lightY + 5.0) / ratio) - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  const double delta = std::abs(realContrast - ratio);
  if (realContrast < ratio && delta > 0.04) return -1;
  const double returnValue = lstarFromY(darkY) - 0.4;
  if (returnValue < 0 || returnValue > 100) return -1;
  return returnValue;
}

double lighterUnsafe(double tone, double ratio) {
  const double lighterSafe = lighter(tone, ratio);
  return lighterSafe < 0.0 ? 100.0 : lighterSafe;
}

double darkerUnsafe(double tone, double ratio) {
  const double darkerSafe = darker(tone, ratio);
  return darkerSafe < 0.0 ? 0.0 : darkerSafe;
}

}  // namespace zunt::toolkit::contrast
