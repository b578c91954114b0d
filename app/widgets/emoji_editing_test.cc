/*
 * Checks the emoji panel's text edits and its window-dependent sizes as plain functions, without
 * opening a window. The two editing tests run tables of named cases: a copy of the starting value
 * is edited in place, then compared with the expected text and caret. Offsets count code points,
 * not bytes, so an emoji made of several moves the caret by more than one.
 */
#include <gtest/gtest.h>

#include "widgets/emoji_field_layout.h"
#include "widgets/reaction_bar.h"

namespace zunt::widgets {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The limit is measured on the text after the edit: 10000 letters with one selected take a
// one-code-point emoji (9999 + 1), while 9999 letters refuse the two-code-point flag (10001).
TEST(EmojiPanelEditing, InsertsAtTheSelectionWithinTheLimit) {
  const std::string flag = "\U0001F1EB\U0001F1F7";  // two code points
  struct Case {
    const char* name;
    TextEditValue before;
    std::string emoji;
    std::optional<int> maxChars;
    bool inserted;
    std::string text;
    int caret;
  };
  const Case cases[] = {
      {"caret in a word", {"chaton", 3, 3}, "🐱", 10000, true, "cha🐱ton", 4},
      {"selection replaced", {"un gros chat", 3, 7}, "😀", 10000, true, "un 😀 chat", 4},
      {"reversed selection", {"un gros chat", 7, 3}, "😀", 10000, true, "un 😀 chat", 4},
      {"selection counted as removed", {repeat("a", 10000), 0, 1}, "😀", 10000, true, "😀" + repeat("a", 9999), 1},
      {"one code point fills the limit", {repeat("a", 9999), 9999, 9999}, "😀", 10000, true, repeat("a", 9999) + "😀", 10000},
      {"a flag passes it", {repeat("a", 9999), 9999, 9999}, flag, 10000, false, repeat("a", 9999), 9999},
      {"no limit", {repeat("a", 9999), 9999, 9999}, flag, std::nullopt, true, repeat("a", 9999) + flag, 10001},
      {"invalid selection edits at the end", {"salut", -1, -1}, "👋", 10000, true, "salut👋", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextEditValue v = c.before;
    EXPECT_EQ(EmojiPanelEditing::insertEmoji(v, c.emoji, c.maxChars), c.inserted);
    EXPECT_EQ(v.text, c.text);
    // After a refusal the text alone is compared; the caret column then has no effect.
    if (c.inserted) {
      EXPECT_EQ(v.selectionBase, c.caret);
      EXPECT_EQ(v.selectionExtent, c.caret);
    }
  }
}

// The family is four people and three joiners, 7 code points, so after the "a" the caret stands at
// 8 and one backspace brings it to 1.
TEST(EmojiPanelEditing, BackspaceTakesWholeClusters) {
  const std::string family = "👨\u200D👩\u200D👧\u200D👦";
  struct Case {
    const char* name;
    TextEditValue before;
    std::string text;
    int caret;
  };
  const Case cases[] = {
      {"ZWJ family whole", {"a" + family, 8, 8}, "a", 1},
      {"skin tone with its emoji", {"x👍🏽", 3, 3}, "x", 1},
      {"at 0 nothing", {"abc", 0, 0}, "abc", 0},
      {"selection only", {"abcdef", 1, 4}, "aef", 1},
      {"invalid selection at the end", {"ab👍", -1, 2}, "ab", 2},
      {"plain letter", {"abc", 2, 2}, "ac", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextEditValue v = c.before;
    EmojiPanelEditing::deleteBeforeCursor(v);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.selectionBase, c.caret);
    EXPECT_EQ(v.selectionExtent, c.caret);
  }
}

// A height of 500 px caps the panel at 225 (45 %). A width of 300 px fits 6 cells of 46 px and is
// raised to 7; 1000 px fits 21 and is cut to 16.
TEST(EmojiPanel, SizesFollowTheWindow) {
  EXPECT_DOUBLE_EQ(emojiPanelHeightFor(1000, 500), 225);
  EXPECT_DOUBLE_EQ(emojiPanelHeightFor(400, 900), 290);
  EXPECT_DOUBLE_EQ(emojiPanelHeightFor(1000, 900), 320);
  EXPECT_EQ(emojiColumnsFor(300), 7);
  EXPECT_EQ(emojiColumnsFor(500), 10);
  EXPECT_EQ(emojiColumnsFor(1000), 16);
  EXPECT_DOUBLE_EQ(composerEmojiHeight(600), 320);
  EXPECT_DOUBLE_EQ(composerEmojiHeight(599), 290);
  EXPECT_FALSE(crampedByKeyboard());
  EXPECT_EQ(emojiStartCategory({}), EmojiCategory::smileys);
  EXPECT_EQ(emojiStartCategory({"🐱"}), EmojiCategory::recent);
}

}  // namespace
}  // namespace zunt::widgets
