/*
 * Decides from plain strings, counts and flags what the composer shows and accepts, with no widget
 * involved. The trimmed text and the edit state choose the controls, so input of white space alone
 * counts as blank. User edits are judged by the capitaliser and the limit, and the counter is
 * worded from a count of code points. Only the capitaliser changes state between calls: a flag its
 * caller must set again to rearm it.
 */
#include "screens/chat_view_composer_model.h"

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "widgets/reaction_bar.h"

namespace zunt::screens {

std::string trimComposerText(std::string_view text) {
  // GLib's UTF-8 walkers need valid input, so malformed bytes get a plain ASCII trim instead.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
  }
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !g_unichar_isspace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

ComposerControls composerControls(std::string_view trimmedText, bool editing) {
  ComposerControls c;
  const bool blank = trimmedText.empty();
  c.attachEnabled = !editing;
  c.photoShown = blank && !editing;
  c.micShown = blank && !editing;
  c.sendShown = !blank || editing;
  c.sendIsCheck = editing;
  return c;
}

std::string _FirstLetterCapitalizer::apply(std::string_view oldText, std::string newText) {
  // Leaves before the flag is spent, so an edit with an empty result keeps it armed.
  if (newText.empty()) return newText;
  const bool armed = capitalizeNext && oldText.empty();
  capitalizeNext = false;
  if (!armed) return newText;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(newText.data(), int(newText.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !clusters) return newText;
  clusters->setText(text);
  // The end is a UTF-16 offset past one whole grapheme, so a base letter and its combining accent
  // are uppercased together.
  int32_t end = clusters->next();
  if (end == icu::BreakIterator::DONE) end = text.length();
  icu::UnicodeString head(text, 0, end);
  head.toUpper(icu::Locale::getRoot());
  std::string out;
  head.toUTF8String(out);
  icu::UnicodeString(text, end).toUTF8String(out);
  return out;
}

std::optional<std::string_view> _CharLimit::admit(int countNow, std::string_view inserted) const {
  const int room = limit - countNow;
  // A field at 12000 has room -2000: an empty insertion still passes, any other is refused.
  if (room <= 0) return inserted.empty() ? std::optional<std::string_view>(inserted) : std::nullopt;
  const std::size_t cut = widgets::byteOffsetOf(inserted, room);
  return inserted.substr(0, cut);
}

std::optional<std::string> counterText(int codePoints) {
  if (codePoints < kCounterFrom) return std::nullopt;
  return std::to_string(codePoints) + " / " + std::to_string(kComposerLimit);
}

bool counterAlarm(int codePoints) { return codePoints >= kCounterAlarmFrom; }

bool enterSends(bool enterSendsSetting, bool shift, bool control, bool meta) {
  if (enterSendsSetting) return !shift;
  return control || meta;
}

}  // namespace zunt::screens
