// Emoji input shared by the composer, the share screen and the send-media page: the picker's
// settings (emojiPickerConfig) and the editing rules of a field edited by the emoji panel
// (EmojiPanelEditing). Positions are counted in code points, as GTK's text buffers count them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zunt::widgets {

// The picker's categories, in its order; `recent` is the recent-emoji tab.
enum class EmojiCategory { recent, smileys, people, animals, food, travel, activities, objects, symbols, flags };

// A field's value as the panel edits it: UTF-8 text and a selection in code points. A negative end
// means no valid selection (a field never focused).
struct TextEditValue {
  std::string text;
  int selectionBase = -1;
  int selectionExtent = -1;
};

struct TextRange {
  int start = 0;
  int end = 0;
  bool collapsed() const { return start == end; }
  bool operator==(const TextRange&) const = default;
};

// Code points of a UTF-8 text (invalid bytes count one each).
int codePointCount(std::string_view text);
// Code points of `text`, but never counting past `cap` (for huge pastes): min(count, cap).
int codePointCountUpTo(std::string_view text, int cap);
// Byte offset of code point `index` (clamped to the text).
std::size_t byteOffsetOf(std::string_view text, int index);

struct EmojiPanelEditing {
  // The selection when both ends are valid (and inside the text), else a caret at the end.
  static TextRange selection(const TextEditValue& value);
  // Replaces the selection by `emoji` and puts the caret after it, unless the text would then hold
  // more than `maxChars` code points (answers false, nothing changes).
  static bool insertEmoji(TextEditValue& value, std::string_view emoji, std::optional<int> maxChars = std::nullopt);
  // The panel's backspace: the selection, else the grapheme cluster before the caret (a whole emoji
  // with its tone or joiners); nothing at position 0.
  static void deleteBeforeCursor(TextEditValue& value);
};

// What the picker is given. Colours are theme roles the picker resolves.
struct EmojiPickerConfig {
  int columns = 7;
  double height = 290;
  std::string language;  // names and search: the interface language
  double emojiSize = 28;
  int recentLimit = 28;
  std::string noRecentsText;
  double categoryBarHeight = 46;
  int indicatorMs = 300;
  EmojiCategory initCategory = EmojiCategory::recent;
  bool skinTones = true;
  bool bottomBar = true;
  bool backspace = false;
  bool searchButton = true;
  std::string searchHint;
};

// The picker's settings for `columns` and `height` in the interface's language.
EmojiPickerConfig emojiPickerConfig(int columns, double height, bool backspace = false,
                                    EmojiCategory initCategory = EmojiCategory::recent);

}  // namespace zunt::widgets
