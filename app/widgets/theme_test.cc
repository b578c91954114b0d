/*
 * Checks the themes buildTheme hands out against literal colours, against the generated scheme and
 * against makeTheme. Several tests loop over the accents in kAccentColors and both brightnesses,
 * with SCOPED_TRACE naming the combination in a failure message. The tests share the memory inside
 * buildTheme, so one may receive a theme that an earlier one caused to be made; none of them
 * depends on which it is.
 */
#include "widgets/theme.h"

#include <gtest/gtest.h>

#include "toolkit/theme_css.h"

namespace zunt::widgets {
namespace {

using state::AccentColor;
using toolkit::Argb;
using toolkit::Brightness;
using toolkit::ColorScheme;
using toolkit::SchemeVariant;

constexpr Argb kWhite = 0xFFFFFFFF;
constexpr Argb kBlack = 0xFF000000;
constexpr Brightness kBoth[] = {Brightness::light, Brightness::dark};

const char* nameOf(Brightness b) { return b == Brightness::light ? "light" : "dark"; }

TEST(BuildTheme, BlueShowsTheAccentItself) {
  const auto light = buildTheme(Brightness::light, AccentColor::blue, false).colors;
  EXPECT_EQ(light.primary, 0xFF1565C0u);
  EXPECT_EQ(light.onPrimary, kWhite);

  // 0x15 + (0xFF - 0x15) * 0.35 = 102.9, and so on: #679BD6.
  const auto dark = buildTheme(Brightness::dark, AccentColor::blue, false).colors;
  // Green: 101 + 154 * 0.35 = 154.9, rounded to 0x9B. Blue: 192 + 63 * 0.35 = 214.05, rounded to
  // 0xD6.
  EXPECT_EQ(dark.primary, 0xFF679BD6u);
  EXPECT_EQ(dark.onPrimary, kBlack);
  EXPECT_EQ(dark.onSurface, kWhite);
}

TEST(BuildTheme, EveryAccentButSalmonIsItsOwnPrimaryContainer) {
  for (const auto& info : state::kAccentColors) {
    // Salmon keeps the generated roles, so comparing them with its seed would fail.
    if (info.accent == AccentColor::salmon) continue;
    for (Brightness b : kBoth) {
      SCOPED_TRACE(std::string(info.name) + " " + nameOf(b));
      const ColorScheme colors = buildTheme(b, info.accent, false).colors;
      EXPECT_EQ(colors.primaryContainer, info.color);
      EXPECT_EQ(colors.onPrimaryContainer, kWhite);
      EXPECT_EQ(colors.primary, b == Brightness::light ? info.color : toolkit::mixColors(info.color, kWhite, 0.35));
    }
  }
}

TEST(BuildTheme, OnlyTheNamedRolesDepartFromTheGeneratedScheme) {
  for (const auto& info : state::kAccentColors) {
    const bool salmon = info.accent == AccentColor::salmon;
    for (Brightness b : kBoth) {
      SCOPED_TRACE(std::string(info.name) + " " + nameOf(b));
      const ColorScheme built = buildTheme(b, info.accent, false).colors;
      ColorScheme expected =
          toolkit::schemeFromSeed(info.color, b, salmon ? SchemeVariant::tonalSpot : SchemeVariant::fidelity);
      // The four overridden roles are copied from the result, so that the comparison at the end
      // tests the remaining ones; their values are covered by the test above. For salmon nothing
      // is copied, and its primary roles must match the generated scheme too.
      if (!salmon) {
        expected.primary = built.primary;
        expected.onPrimary = built.onPrimary;
        expected.primaryContainer = built.primaryContainer;
        expected.onPrimaryContainer = built.onPrimaryContainer;
      }
      if (b == Brightness::dark) {
        EXPECT_EQ(built.onSurface, kWhite);
        expected.onSurface = kWhite;
      }
      EXPECT_EQ(built, expected);
    }
  }
}

TEST(BuildTheme, SalmonKeepsTheTonalSpotPrimaryRoles) {
  for (Brightness b : kBoth) {
    SCOPED_TRACE(nameOf(b));
    const ColorScheme built = buildTheme(b, AccentColor::salmon, false).colors;
    const ColorScheme tonalSpot = toolkit::schemeFromSeed(0xFF9B1B30, b, SchemeVariant::tonalSpot);
    EXPECT_EQ(built.primary, tonalSpot.primary);
    EXPECT_EQ(built.onPrimary, tonalSpot.onPrimary);
    EXPECT_EQ(built.primaryContainer, tonalSpot.primaryContainer);
    EXPECT_EQ(built.onPrimaryContainer, tonalSpot.onPrimaryContainer);
    // Guards against the seed being shown as it is, the way the other accents show theirs.
    EXPECT_NE(built.primary, 0xFF9B1B30u);
    EXPECT_NE(built.primaryContainer, 0xFF9B1B30u);
  }
}

TEST(BuildTheme, ReduceMotionDropsPageTransitions) {
  const auto still = buildTheme(Brightness::light, AccentColor::green, true);
  EXPECT_TRUE(still.reduceMotion);
  EXPECT_EQ(still.pageTransition, toolkit::PageTransition::none);
  EXPECT_EQ(still.pageTransitionDuration().count(), 0);
  const auto moving = buildTheme(Brightness::light, AccentColor::green, false);
  EXPECT_FALSE(moving.reduceMotion);
  EXPECT_EQ(moving.pageTransition, toolkit::PageTransition::standard);
  EXPECT_GT(moving.pageTransitionDuration().count(), 0);
}

TEST(BuildTheme, RemembersWhatItMade) {
  // The second round reads what the first has filled in. Going through each accent, brightness and
  // motion setting also brings out two combinations that share one slot: the later one would get
  // the earlier one's theme, and its colours or its reduceMotion would be wrong.
  for (int round = 0; round < 2; ++round) {
    for (const auto& info : state::kAccentColors) {
      for (Brightness b : kBoth) {
        for (bool still : {false, true}) {
          SCOPED_TRACE(std::string(info.name) + " " + nameOf(b) + (still ? " still" : ""));
          const auto theme = buildTheme(b, info.accent, still);
          EXPECT_EQ(theme.colors, makeTheme(b, info.accent, still).colors);
          EXPECT_EQ(theme.reduceMotion, still);
        }
      }
    }
  }
}

TEST(BuildTheme, FlatTopBarsOutlinedTextFieldsStandardDensity) {
  const auto theme = buildTheme(Brightness::dark, AccentColor::pine, false);
  EXPECT_EQ(theme.topBarBackground, &ColorScheme::surfaceContainer);
  EXPECT_FALSE(theme.topBarRaisedUnderScroll);
  EXPECT_EQ(theme.inputBorder, toolkit::InputBorder::outlined);
  EXPECT_EQ(theme.inputBorderWidth, 1);
  EXPECT_EQ(theme.inputBorderRadius, 4);
  EXPECT_EQ(theme.density, toolkit::VisualDensity::standard);

  // Under scrolled content the bar keeps its colour and gains no shadow.
  const std::string css = themeStyleSheet(theme);
  // These searches match the stylesheet's text exactly, spaces included, so a change in how the
  // CSS is written breaks them as surely as a change of style.
  EXPECT_NE(css.find(".m3-top-bar { background-color: @surface_container; box-shadow: none; }"), std::string::npos);
  EXPECT_EQ(css.find("scrolled-under"), std::string::npos);
  EXPECT_NE(css.find("border: 1px solid @outline; border-radius: 4px;"), std::string::npos);
}

}  // namespace
}  // namespace zunt::widgets
