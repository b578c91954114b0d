// What the composer decides without a display: the controls for the text and the edit state, the
// two filters of user edits, the counter and the Enter rule. The widget (chat_view_composer.cc)
// only applies them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zunt::screens {

inline constexpr int kComposerLimit = 10000;
inline constexpr int kCounterFrom = 1000;
inline constexpr int kCounterAlarmFrom = 9500;

// The text without white space (Unicode's) at either end.
std::string trimComposerText(std::string_view text);

struct ComposerControls {
  bool attachEnabled = true;
  bool photoShown = true;
  bool micShown = true;
  bool sendShown = false;
  bool sendIsCheck = false;  // the check mark of an edit, else the send arrow
};

// The slots of the pill and the trailing slot for the trimmed text and the edit state.
ComposerControls composerControls(std::string_view trimmedText, bool editing);

// Capitalises the first letter typed into an empty field once after the screen opened or a send.
class _FirstLetterCapitalizer {
 public:
  // Judges a user edit from `oldText` to `newText`; answers the text to keep.
  std::string apply(std::string_view oldText, std::string newText);
  bool capitalizeNext = true;
};

// At most `limit` code points come from the user. Text already in the field is never cut: an
// insertion that would pass the limit is itself shortened to the room left.
class _CharLimit {
 public:
  explicit _CharLimit(int limit = kComposerLimit) : limit(limit) {}
  // A deletion that leaves `countAfter` code points (a program-set text above the limit only
  // shrinks by edits that bring it to the limit at once).
  bool allowsDeletion(int countAfter) const { return countAfter <= limit; }
  // The part of `inserted` that a field now holding `countNow` code points takes; none when
  // nothing fits. Counting stops at the room left.
  std::optional<std::string_view> admit(int countNow, std::string_view inserted) const;

  int limit;
};

// "1000 / 10000" from 1,000 code points, else none.
std::optional<std::string> counterText(int codePoints);
// The counter wears the error colours.
bool counterAlarm(int codePoints);

// Whether an Enter (or keypad Enter) key press sends, by the `enter_sends` setting and the
// modifiers; otherwise the field inserts a new line.
bool enterSends(bool enterSendsSetting, bool shift, bool control, bool meta);

}  // namespace zunt::screens
