/*
 * Checks the accent table twice: its row order while compiling, then, at run time, the round trip
 * from stored name to accent, the names that must be refused, and sample values from several rows.
 */
#include "state/accent_color.h"

#include <gtest/gtest.h>

namespace zunt::state {
namespace {

// The table is indexed by the enumeration: each row must sit at its member's place.
static_assert([] {
  for (std::size_t i = 0; i < kAccentColors.size(); ++i) {
    // accentInfo takes a row by position without searching, so a misplaced row would give another
    // accent's colour.
    if (static_cast<std::size_t>(kAccentColors[i].accent) != i) return false;
  }
  return true;
}());

TEST(AccentColor, StoredNamesReadBackAndUnknownOnesDoNot) {
  for (const auto& info : kAccentColors) EXPECT_EQ(accentFromName(info.name), info.accent) << info.name;
  struct Case { const char* name; const char* text; };
  // Matching is exact: neither letter case nor trailing blanks are forgiven.
  const Case unknown[] = {{"empty", ""}, {"other case", "Blue"}, {"label key", "accent_blue"}, {"index", "0"},
                          {"trailing blank", "pine "}};
  for (const auto& c : unknown) EXPECT_EQ(accentFromName(c.text), std::nullopt) << c.name;
}

TEST(AccentColor, OfferedInOrderWithTheirColoursAndLabels) {
  EXPECT_EQ(accentName(AccentColor::salmon), "salmon");
  EXPECT_EQ(accentColorValue(AccentColor::pine), 0xFF14532Du);
  EXPECT_EQ(accentLabelKey(AccentColor::fuchsia), "accent_fuchsia");
  EXPECT_EQ(kAccentColors.front().accent, AccentColor::blue);
  EXPECT_EQ(kAccentColors.back().accent, AccentColor::pine);
}

}  // namespace
}  // namespace zunt::state
