// The shell's decisions: layout bounds, banners, badges and the selected tab.
#include "screens/shell_layout.h"

#include <gtest/gtest.h>

#include "l10n/tr.h"

namespace zunt::screens {
namespace {

// Each bound is tried at its exact value and one below it. Width and height count separately: 900
// by 499 is wide enough for the split, yet the height alone rules it out.
TEST(ShellLayout, RailAndSplitBoundsAreInclusive) {
  EXPECT_TRUE(railLayout(700, 500));
  EXPECT_FALSE(railLayout(699, 500));
  EXPECT_FALSE(railLayout(700, 499));
  EXPECT_TRUE(splitLayout(840, 500));
  EXPECT_FALSE(splitLayout(839, 500));
  EXPECT_FALSE(splitLayout(900, 499));
}

// Three ranges: no text below 95 or without a quota, the number itself from 95 to 99, and a fixed
// text from 100 up, so 250 is never printed.
TEST(ShellLayout, StorageBannerFollowsThePercentage) {
  EXPECT_EQ(storageBannerText(94), std::nullopt);
  EXPECT_EQ(storageBannerText(std::nullopt), std::nullopt) << "no quota";
  EXPECT_EQ(storageBannerText(-3), std::nullopt);
  for (std::int64_t pct : {95, 99}) {
    const std::string value = std::to_string(pct);
    EXPECT_EQ(storageBannerText(pct), l10n::tr("storage_banner", {{"pct", value}}));
    // Looks for the number in the text itself, as the comparison above would also pass if the
    // translation had lost its placeholder.
    EXPECT_NE(storageBannerText(pct)->find(value), std::string::npos);
  }
  EXPECT_EQ(storageBannerText(100), l10n::tr("storage_banner_full"));
  EXPECT_EQ(storageBannerText(250), l10n::tr("storage_banner_full"));
}

TEST(ShellLayout, BadgesTabsAndTheBar) {
  EXPECT_EQ(shellBadge(ShellSection::chats, 4, 2), 4);
  EXPECT_EQ(shellBadge(ShellSection::contacts, 4, 2), 2);
  EXPECT_EQ(shellBadge(ShellSection::calls, 4, 2), 0);
  EXPECT_EQ(shellBadge(ShellSection::settings, 4, 2), 0);
  EXPECT_EQ(barSelection(ShellSection::locked), ShellSection::chats);
  EXPECT_EQ(barSelection(ShellSection::contacts), ShellSection::contacts);
  EXPECT_TRUE(barHidden(ShellSection::chats, false, true));
  EXPECT_FALSE(barHidden(ShellSection::calls, false, true));
  EXPECT_FALSE(barHidden(ShellSection::chats, false, false));
  EXPECT_TRUE(barHidden(ShellSection::contacts, true, false));
  EXPECT_EQ(std::string(shellDest(ShellSection::settings).navKey), "nav_me");
  // Compared as a pointer: making a std::string from null, as the line above does for settings,
  // would be undefined.
  EXPECT_EQ(shellDest(ShellSection::locked).navKey, nullptr);
}

}  // namespace
}  // namespace zunt::screens
