// Contrast ratios (WCAG) between tones, and the tones that reach a ratio.
#pragma once

namespace zunt::toolkit::contrast {

// 1.0 (none) to 21.0 (black on white).
double ratioOfTones(double toneA, double toneB);
double ratioOfYs(double y1, double y2);
// The tone lighter (darker) than `tone` that contrasts `ratio` with it; -1 when there is none.
double lighter(double tone, double ratio);
double darker(double tone, double ratio);
// As above, but white (black) when there is none.
double lighterUnsafe(double tone, double ratio);
double darkerUnsafe(double tone, double ratio);

}  // namespace zunt::toolkit::contrast
