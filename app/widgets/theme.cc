#include "widgets/theme.h"

#include <array>
#include <optional>

#include "toolkit/style_sheet.h"
#include "toolkit/theme_css.h"
#include "widgets/chat_look.h"
#include "widgets/kit_style.h"
#include "widgets/message_cards.h"

namespace zunt::widgets {
namespace {

using toolkit::Argb;
using toolkit::Brightness;
using toolkit::ColorScheme;

constexpr Argb kWhite = 0xFFFFFFFF;
constexpr Argb kBlack = 0xFF000000;

// The components' stylesheet and the building blocks', which the theme's colour roles and type
// scale come before.
std::string componentStyleSheet(const toolkit::Theme& theme) {
  return toolkit::componentStyleSheet() + kitStyleSheet(theme) + chatLookStyleSheet() + messageCardsStyleSheet();
}

}  // namespace

toolkit::Theme makeTheme(Brightness brightness, state::AccentColor accent, bool reduceMotion) {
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

toolkit::Theme buildTheme(Brightness brightness, state::AccentColor accent, bool reduceMotion) {
  // The frame asks for both brightnesses on every change of the state, and the scheme of an accent
  // takes about a millisecond: each theme is made once.
  static std::array<std::optional<toolkit::Theme>, 2 * state::kAccentColors.size() * 2> made;
  const std::size_t index = (static_cast<std::size_t>(brightness) * state::kAccentColors.size() +
                             static_cast<std::size_t>(accent)) * 2 + (reduceMotion ? 1 : 0);
  auto& theme = made.at(index);
  if (!theme) theme = makeTheme(brightness, accent, reduceMotion);
  return *theme;
}

std::string themeStyleSheet(const toolkit::Theme& theme) {
  return toolkit::buildCss(theme, componentStyleSheet(theme));
}

void applyTheme(toolkit::ScreenTheme& screen, const toolkit::Theme& theme) {
  screen.apply(theme, componentStyleSheet(theme));
}

}  // namespace zunt::widgets
