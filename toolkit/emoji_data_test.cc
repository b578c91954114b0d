/*
 * Runs the lookups and the recent list against the real emoji table rather than a fixture, so a
 * table with other names or another order can break these tests.
 */
#include "toolkit/emoji_data.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zunt::toolkit {
namespace {

bool finds(std::string_view query, std::string_view language, std::string_view emoji) {
  const auto hits = searchEmoji(query, language);
  return std::any_of(hits.begin(), hits.end(), [&](const EmojiEntry* e) { return e->emoji == emoji; });
}

TEST(EmojiData, OrderGroupsAndTones) {
  const auto table = emojiTable();
  ASSERT_GT(table.size(), 1800u);
  EXPECT_EQ(table.front().emoji, "😀");
  EXPECT_EQ(table.front().category, EmojiCategory::smileys);
  EXPECT_EQ(table.back().category, EmojiCategory::flags);
  EXPECT_TRUE(emojiOfCategory(EmojiCategory::recent).empty());
  // One cell per base emoji, its tones in the chooser; no skin-tone component as a cell.
  const auto thumbs = std::find_if(table.begin(), table.end(), [](const EmojiEntry& e) { return e.emoji == "👍"; });
  // Has to be an ASSERT: the lines after it dereference the iterator.
  ASSERT_NE(thumbs, table.end());
  EXPECT_TRUE(thumbs->hasTones());
  EXPECT_EQ(thumbs->tones[2], "👍🏽");
  EXPECT_TRUE(std::none_of(table.begin(), table.end(), [](const EmojiEntry& e) {
    return e.emoji == "👍🏽" || e.emoji == "🏻";
  }));
}

TEST(EmojiData, SearchInEachLanguage) {
  EXPECT_TRUE(finds("chat", "fr", "🐱"));
  EXPECT_TRUE(finds("Katze", "de", "🐱"));
  // Upper case is folded, and the two words are looked up separately, so they need not be adjacent
  // in the names.
  EXPECT_TRUE(finds("CAT face", "en", "🐱"));
  EXPECT_TRUE(finds("gatto", "it", "🐱"));
  // Newer than the packaged CLDR: the English name in every language.
  for (const char* lang : {"fr", "en", "de", "it"}) EXPECT_TRUE(finds("shaking", lang, "🫨")) << lang;
  // Splits into no words, which yields nothing rather than everything.
  EXPECT_TRUE(searchEmoji("   ", "fr").empty());
  EXPECT_TRUE(searchEmoji("zzzzqqq", "fr").empty());
}

TEST(EmojiData, RecentKeepsTwentyEightNewestFirst) {
  MemoryRecentEmoji recent;
  const auto table = emojiTable();
  for (std::size_t i = 0; i < 29; ++i) recent.add(std::string(table[i].emoji));
  // After 29 adds the list holds entries 28 down to 1, entry 0 having dropped out. Adding entry 5
  // again moves it to the front, so entry 28 comes second and the size stays 28.
  recent.add(std::string(table[5].emoji));
  const auto list = recent.recent();
  ASSERT_EQ(list.size(), 28u);
  EXPECT_EQ(list.front(), table[5].emoji);
  EXPECT_EQ(list[1], table[28].emoji);
}

}  // namespace
}  // namespace zunt::toolkit
