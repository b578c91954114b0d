// Emoji input shared by the composer, the share screen and the send-media page: the picker's
// settings (emojiPickerConfig) and the editing rules of a field edited by the emoji panel
// (EmojiPanelEditing). Positions are counted in code points, as GTK's text buffers count them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/emoji_data.h"

namespace zunt::widgets {

using toolkit::EmojiCategory;
using toolkit::EmojiPickerConfig;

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

// The picker's settings for `columns` and `height` in the interface's language.
EmojiPickerConfig emojiPickerConfig(int columns, double height, bool backspace = false,
                                    EmojiCategory initCategory = EmojiCategory::recent);

}  // namespace zunt::widgets
