#include "widgets/theme.h"

#include "toolkit/theme_css.h"

namespace zunt::widgets {
namespace {

using toolkit::Argb;
using toolkit::Brightness;
using toolkit::ColorScheme;

constexpr Argb kWhite = 0xFFFFFFFF;
constexpr Argb kBlack = 0xFF000000;

// The components' stylesheet, which the theme's colour roles and type scale come before.
std::string_view componentStyleSheet() { return {}; }

}  // namespace

toolkit::Theme buildTheme(Brightness brightness, state::AccentColor accent, bool reduceMotion) {
  const Argb seed = state::accentColorValue(accent);
  const bool keepsScheme = accent == state::AccentColor::salmon;
  const bool light = brightness == Brightness::light;
  ColorScheme colors = toolkit::schemeFromSeed(
      seed, brightness, keepsScheme ? toolkit::SchemeVariant::tonalSpot : toolkit::SchemeVariant::fidelity);
  if (!keepsScheme) {
    // The accent shows as chosen; on a dark surface it is lightened 35 % towards white to stay legible.
    colors.primary = light ? seed : toolkit::mixColors(seed, kWhite, 0.35);
    colors.onPrimary = light ? kWhite : kBlack;
    colors.primaryContainer = seed;
    colors.onPrimaryContainer = kWhite;
  }
  if (!light) colors.onSurface = kWhite;

  toolkit::Theme theme = toolkit::Theme::standard(colors);
  theme.reduceMotion = reduceMotion;
  theme.pageTransition = reduceMotion ? toolkit::PageTransition::none : toolkit::PageTransition::standard;
  theme.topBarBackground = &ColorScheme::surfaceContainer;
  theme.topBarRaisedUnderScroll = false;
  theme.inputBorder = toolkit::InputBorder::outlined;
  theme.inputBorderWidth = 1;
  theme.inputBorderRadius = 4;
  theme.density = toolkit::VisualDensity::standard;
  return theme;
}

std::string themeStyleSheet(const toolkit::Theme& theme) { return toolkit::buildCss(theme, componentStyleSheet()); }

void applyTheme(toolkit::ScreenTheme& screen, const toolkit::Theme& theme) { screen.apply(theme, componentStyleSheet()); }

}  // namespace zunt::widgets
