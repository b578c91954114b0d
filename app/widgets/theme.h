// The look of every screen: the theme of one brightness for the accent the user chose, and how it
// goes onto the screen.
#pragma once

#include "state/accent_color.h"
#include "toolkit/screen_theme.h"
#include "toolkit/theme.h"

namespace zunt::widgets {

// Colours from the accent as seed (the tonal-spot variant for salmon, fidelity for the others),
// the accent itself as primary and primary container except for salmon, white text on surfaces
// in the dark, no page transitions under reduce motion, flat top bars on the surface-container
// colour and outlined text fields.
// Each theme is made once and remembered.
toolkit::Theme buildTheme(toolkit::Brightness brightness, state::AccentColor accent, bool reduceMotion);
// The same without the memory: what the first call for a theme costs.
toolkit::Theme makeTheme(toolkit::Brightness brightness, state::AccentColor accent, bool reduceMotion);

// The whole stylesheet of a theme: the theme's part and the components'.
std::string themeStyleSheet(const toolkit::Theme& theme);

// Restyles every window with the theme and the components' stylesheet.
void applyTheme(toolkit::ScreenTheme& screen, const toolkit::Theme& theme);

}  // namespace zunt::widgets
