/*
 * Counts and edits UTF-8 text for the emoji panel, and fills in the picker's settings. Selections
 * are in code points while std::string works in bytes, so the edits first normalise the selection,
 * convert its ends with byteOffsetOf, change the text and count again to place the caret. Deletion
 * goes by grapheme cluster, which ICU finds in a UTF-16 copy.
 */
#include "widgets/reaction_bar.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "api/models/app_language.h"
#include "l10n/tr.h"

namespace zunt::widgets {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts code points.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The start of the last grapheme cluster of `before` (a UTF-8 text), as a byte offset.
std::size_t lastClusterStart(std::string_view before) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(before.data(), int(before.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  int32_t start = 0;
  if (U_SUCCESS(status) && clusters) {
    clusters->setText(text);
    // The last boundary before the end of the text; an empty text has none and gives DONE.
    start = clusters->preceding(text.length());
    if (start == icu::BreakIterator::DONE) start = 0;
  } else {
    start = text.moveIndex32(text.length(), -1);
  }
  std::string kept;
  // Encoding the prefix back to UTF-8 turns the UTF-16 index into a byte length. For "a" and a
  // thumb with a skin tone (1 + 4 + 4 bytes), start is 1 and the result 1.
  icu::UnicodeString(text, 0, start).toUTF8String(kept);
  // Invalid bytes became U+FFFD (3 bytes); fall back to code points when the lengths disagree.
  if (kept.size() > before.size()) {
    // Steps back over the continuation bytes to the lead byte of the last code point.
    std::size_t b = before.size();
    while (b > 0 && isContinuation(static_cast<unsigned char>(before[b - 1]))) --b;
    return b > 0 ? b - 1 : 0;
  }
  return kept.size();
}

}  // namespace

int codePointCount(std::string_view text) { return codePointCountUpTo(text, INT32_MAX); }

int codePointCountUpTo(std::string_view text, int cap) {
  int n = 0;
  // Stops as soon as the cap is reached, so a huge text is not read to its end.
  for (std::size_t i = 0; i < text.size() && n < cap; ++i)
    if (!isContinuation(static_cast<unsigned char>(text[i]))) ++n;
  return n;
}

// In a text of 1-, 2- and 4-byte characters, index 2 gives byte 3, and index 3 or more gives the
// size, 7.
std::size_t byteOffsetOf(std::string_view text, int index) {
  if (index <= 0) return 0;
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[i]))) {
      if (n == index) return i;
      ++n;
    }
  }
  return text.size();
}

TextRange EmojiPanelEditing::selection(const TextEditValue& value) {
  const int length = codePointCount(value.text);
  if (value.selectionBase < 0 || value.selectionExtent < 0 || value.selectionBase > length ||
      value.selectionExtent > length)
    return {length, length};
  // The base may lie after the extent when the user selected backwards, so the ends are put in
  // order.
  return {std::min(value.selectionBase, value.selectionExtent), std::max(value.selectionBase, value.selectionExtent)};
}

bool EmojiPanelEditing::insertEmoji(TextEditValue& value, std::string_view emoji, std::optional<int> maxChars) {
  const TextRange sel = selection(value);
  const std::size_t from = byteOffsetOf(value.text, sel.start);
  const std::size_t to = byteOffsetOf(value.text, sel.end);
  if (maxChars) {
    // Counts the text as it would be after the edit: 10 code points with 3 selected, plus an emoji
    // of 2, make 9. The test comes before any change, so a refusal leaves the value intact.
    const int after = codePointCount(value.text) - (sel.end - sel.start) + codePointCount(emoji);
    if (after > *maxChars) return false;
  }
  value.text.replace(from, to - from, emoji);
  value.selectionBase = value.selectionExtent = sel.start + codePointCount(emoji);
  return true;
}

void EmojiPanelEditing::deleteBeforeCursor(TextEditValue& value) {
  const TextRange sel = selection(value);
  if (sel.collapsed() && sel.start == 0) return;
  const std::size_t to = byteOffsetOf(value.text, sel.end);
  std::size_t from = byteOffsetOf(value.text, sel.start);
  // Only a bare caret looks for a cluster; a selection is removed exactly as it stands.
  if (sel.collapsed()) from = lastClusterStart(std::string_view(value.text).substr(0, from));
  value.text.erase(from, to - from);
  // Counted anew because one cluster may hold several code points: deleting a toned thumb after
  // "a" moves the caret from 3 to 1.
  value.selectionBase = value.selectionExtent = codePointCount(std::string_view(value.text).substr(0, from));
}

EmojiPickerConfig emojiPickerConfig(int columns, double height, bool backspace, EmojiCategory initCategory) {
  EmojiPickerConfig config;
  config.columns = columns;
  config.height = height;
  config.language = api::appLanguage();
  config.noRecentsText = l10n::tr("no_recent_emojis");
  config.searchHint = l10n::tr("search");
  config.backspace = backspace;
  config.initCategory = initCategory;
  static constexpr const char* kTabs[] = {"emoji_recent", "emoji_cat_smileys", "emoji_cat_people", "emoji_cat_animals",
                                          "emoji_cat_food", "emoji_cat_travel", "emoji_cat_activities",
                                          "emoji_cat_objects", "emoji_cat_symbols", "emoji_cat_flags"};
  // Names are matched to categories by position, so kTabs must keep the picker's order and have at
  // least as many entries as categoryNames.
  for (std::size_t i = 0; i < config.categoryNames.size(); ++i) config.categoryNames[i] = l10n::tr(kTabs[i]);
  config.backspaceName = l10n::tr("delete");
  config.searchName = l10n::tr("search");
  config.gridName = l10n::tr("emoji_button");
  return config;
}

}  // namespace zunt::widgets
