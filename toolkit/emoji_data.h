// The emoji picker's data: every emoji in the picker's order and categories, its skin-tone
// variants and its search names in the interface languages, compiled in at build time
// (emoji_table_gen.cc); search over it, and the recent emoji the picker keeps.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zunt::toolkit {

// The picker's tabs, in order; `recent` is the recent-emoji tab.
enum class EmojiCategory { recent, smileys, people, animals, food, travel, activities, objects, symbols, flags };
inline constexpr int kEmojiCategories = 10;

struct EmojiEntry {
  std::string_view emoji;
  EmojiCategory category;
  // The five single-tone variants, light to dark; empty when the emoji has none.
  std::array<std::string_view, 5> tones;
  // "keyword | keyword | name", case-folded, one per language of kEmojiLanguages.
  std::array<std::string_view, 4> names;
  bool hasTones() const { return !tones[0].empty(); }
};

extern const std::array<std::string_view, 4> kEmojiLanguages;

// Every emoji, in the picker's order.
std::span<const EmojiEntry> emojiTable();
// The entries of one category, in order (none for `recent`).
std::span<const EmojiEntry* const> emojiOfCategory(EmojiCategory category);
// Entries whose names in `language` (French when unknown) hold every word of `query`, case folded.
std::vector<const EmojiEntry*> searchEmoji(std::string_view query, std::string_view language);

// What a picker is asked to be (the application fills it from its theme and texts).
struct EmojiPickerConfig {
  int columns = 7;
  double height = 290;
  std::string language = "fr";  // names and search
  double emojiSize = 28;        // at most
  std::size_t recentLimit = 28;
  std::string noRecentsText;
  double categoryBarHeight = 46;
  int indicatorMs = 300;
  EmojiCategory initCategory = EmojiCategory::recent;
  bool skinTones = true;
  bool bottomBar = true;
  bool backspace = false;
  bool searchButton = true;
  std::string searchHint;
  // Accessible names: the tabs in category order, the backspace key, the search button, the grid.
  std::array<std::string, kEmojiCategories> categoryNames;
  std::string backspaceName;
  std::string searchName;
  std::string gridName;
};

// The recent emoji, newest first, at most kRecentEmojiLimit; the application backs it with its
// preferences.
inline constexpr std::size_t kRecentEmojiLimit = 28;
class RecentEmojiStore {
 public:
  virtual ~RecentEmojiStore() = default;
  virtual std::vector<std::string> recent() const = 0;
  virtual void add(const std::string& emoji) = 0;
};

class MemoryRecentEmoji : public RecentEmojiStore {
 public:
  std::vector<std::string> recent() const override { return list_; }
  void add(const std::string& emoji) override { list_ = withRecent(std::move(list_), emoji); }
  // `list` with `emoji` moved to the front, cut to the limit.
  static std::vector<std::string> withRecent(std::vector<std::string> list, const std::string& emoji);

 private:
  std::vector<std::string> list_;
};

}  // namespace zunt::toolkit
