#include <gtest/gtest.h>

#include "widgets/avatar_look.h"

namespace zunt::widgets {
namespace {

TEST(AvatarInitials, ByGraphemeCluster) {
  struct Case {
    const char* name;
    const char* initials;
  };
  const Case cases[] = {
      {" blue  river ", "BR"},
      {"blue", "B"},
      {"", "?"},
      {"   ", "?"},
      {"\t\u00a0\n", "?"},
      {"ana maria lopez", "AM"},
      {"élodie", "É"},
      // A family of four people: seven code points joined by zero-width joiners.
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 home", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466H"},
      {"e\u0301tienne", "E\u0301"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(avatarInitials(c.name), c.initials);
  }
}

TEST(AvatarColor, TheStringHashOfTheTrimmedName) {
  struct Case {
    const char* name;
    std::uint32_t hash;
    int index;
  };
  // Reference values from an independent implementation of the rule; the script letter A
  // (U+1D49C) lies outside the Basic Multilingual Plane and hashes as two UTF-16 units.
  const Case cases[] = {
      {"", 0x1, 1},
      {"a", 0xa2e9442, 2},
      {"blue river", 0x11e8d047, 7},
      {"Alice", 0xc858b9b, 3},
      {"Zo\u00eb", 0xf59a8fc, 4},
      {"\U0001D49Clice", 0x36c0a3c2, 2},
      {"Bob", 0x7699fb9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(avatarNameHash(c.name), c.hash);
    EXPECT_EQ(avatarPaletteIndex(c.name), c.index);
  }
  EXPECT_EQ(avatarPaletteIndex("  blue river "), avatarPaletteIndex("blue river"));
  EXPECT_EQ(avatarColor("\tblue river"), avatarColor("blue river"));
}

TEST(AvatarBadges, DiameterFollowsTheRadiusWithinBounds) {
  EXPECT_EQ(avatarBadgeDiameter(10), 14);
  EXPECT_EQ(avatarBadgeDiameter(25), 20);
  EXPECT_EQ(avatarBadgeDiameter(40), 26);
}

}  // namespace
}  // namespace zunt::widgets
