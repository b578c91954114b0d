// The two colours of every settings-like page: its background (and title bar) and its cards. Both
// keep the hue and lightness of a scheme colour and lower its saturation, so the pages read
// calmer than the accent around them.
#pragma once

#include "toolkit/color/color_scheme.h"

namespace zunt::widgets {

// The colour with its HSL saturation multiplied by `factor`; hue, lightness and alpha kept.
toolkit::Argb scaleSaturation(toolkit::Argb color, double factor);

// Surface (dark) or surface container (light), saturation × 0.2.
toolkit::Argb settingsBackground(const toolkit::ColorScheme& scheme);
// Surface container (dark) or the lowest surface container (light), saturation × 0.4.
toolkit::Argb settingsCardColor(const toolkit::ColorScheme& scheme);

}  // namespace zunt::widgets
