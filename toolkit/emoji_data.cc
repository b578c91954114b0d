/*
 * Answers the picker's lookups over the compiled-in emoji table and updates recent lists. Both
 * lookups return pointers into emojiTable(), not copies, and keep its order. Search folds the
 * query and compares it with names that are already folded.
 */
#include "toolkit/emoji_data.h"

#include <glib.h>

#include <algorithm>
#include <sstream>

namespace zunt::toolkit {

namespace {

std::string fold(std::string_view text) {
  gchar* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
  std::string out(folded ? folded : "");
  g_free(folded);
  return out;
}

}  // namespace

std::span<const EmojiEntry* const> emojiOfCategory(EmojiCategory category) {
  // Built on the first call and kept until the program ends, so the returned span stays valid.
  static const std::array<std::vector<const EmojiEntry*>, kEmojiCategories> byCategory = [] {
    std::array<std::vector<const EmojiEntry*>, kEmojiCategories> out;
    for (const EmojiEntry& e : emojiTable()) out[static_cast<std::size_t>(e.category)].push_back(&e);
    return out;
  }();
  return byCategory[static_cast<std::size_t>(category)];
}

std::vector<const EmojiEntry*> searchEmoji(std::string_view query, std::string_view language) {
  // Index 0 doubles as the fallback for an unknown language.
  std::size_t lang = 0;
  for (std::size_t i = 0; i < kEmojiLanguages.size(); ++i)
    if (kEmojiLanguages[i] == language) lang = i;
  std::vector<std::string> words;
  std::istringstream in(fold(query));
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<const EmojiEntry*> out;
  // all_of over no words is true, so a blank query would otherwise match the whole table.
  if (words.empty()) return out;
  // The table's names are folded at build time.
  for (const EmojiEntry& e : emojiTable()) {
    const std::string_view names = e.names[lang];
    const bool all = std::all_of(words.begin(), words.end(),
                                 [&](const std::string& w) { return names.find(w) != std::string_view::npos; });
    if (all) out.push_back(&e);
  }
  return out;
}

std::vector<std::string> MemoryRecentEmoji::withRecent(std::vector<std::string> list, const std::string& emoji) {
  // Removing first avoids duplicates, and re-adding an entry of a full list pushes no other out.
  list.erase(std::remove(list.begin(), list.end(), emoji), list.end());
  list.insert(list.begin(), emoji);
  if (list.size() > kRecentEmojiLimit) list.resize(kRecentEmojiLimit);
  return list;
}

}  // namespace zunt::toolkit
