/*
 * Derives an avatar's initials and colour from a name, and its badge size from the radius. Names
 * become UTF-16 text and go through one trimming step first, so blanks around a name change
 * neither initials nor colour. The colour path runs from hash to palette index to palette entry
 * and keeps no state, so equal names get equal colours.
 */
#include "widgets/avatar_look.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zunt::widgets {

namespace {

bool isBlank(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

// Indices count UTF-16 units, and moveIndex32 steps over a surrogate pair as one character. Text
// of blanks alone comes back empty.
icu::UnicodeString trimmed(const icu::UnicodeString& text) {
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && isBlank(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    const int32_t previous = text.moveIndex32(end, -1);
    if (!isBlank(text.char32At(previous))) break;
    end = previous;
  }
  return icu::UnicodeString(text, start, end - start);
}

// The first grapheme cluster of `word`.
icu::UnicodeString firstCluster(const icu::UnicodeString& word) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator the first code point stands in, which may lose a combining mark that
  // follows it.
  if (U_FAILURE(status) || !clusters) return icu::UnicodeString(word, 0, word.moveIndex32(0, 1));
  clusters->setText(word);
  const int32_t end = clusters->following(0);
  return icu::UnicodeString(word, 0, end == icu::BreakIterator::DONE ? word.length() : end);
}

}  // namespace

std::string trimName(std::string_view name) {
  std::string out;
  trimmed(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))))
      .toUTF8String(out);
  return out;
}

// Takes the first cluster of at most two words: "ada lovelace king" gives "AL". A blank name gives
// "?".
std::string avatarInitials(std::string_view name) {
  const icu::UnicodeString text =
      trimmed(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))));
  std::vector<icu::UnicodeString> words;
  int32_t i = 0;
  while (i < text.length() && words.size() < 2) {
    while (i < text.length() && isBlank(text.char32At(i))) i = text.moveIndex32(i, 1);
    const int32_t start = i;
    while (i < text.length() && !isBlank(text.char32At(i))) i = text.moveIndex32(i, 1);
    if (i > start) words.emplace_back(text, start, i - start);
  }
  if (words.empty()) return "?";
  icu::UnicodeString initials = firstCluster(words[0]);
  if (words.size() > 1) initials += firstCluster(words[1]);
  // The root locale keeps the result independent of the user's language. Upper case can be longer,
  // as "ß" becomes "SS".
  initials.toUpper(icu::Locale::getRoot());
  std::string out;
  initials.toUTF8String(out);
  return out;
}

std::uint32_t avatarNameHash(std::string_view name) {
  const icu::UnicodeString text =
      trimmed(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))));
  std::uint32_t h = 0;
  for (int32_t i = 0; i < text.length(); ++i) {
    h += text.charAt(i);
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  // Keeps 30 bits, then turns 0 into 1, so the result is never zero; an empty name hashes to 1.
  h &= 0x3FFFFFFF;
  return h == 0 ? 1 : h;
}

int avatarPaletteIndex(std::string_view name) { return static_cast<int>(avatarNameHash(name) % kAvatarPalette.size()); }

std::uint32_t avatarColor(std::string_view name) { return kAvatarPalette[static_cast<std::size_t>(avatarPaletteIndex(name))]; }

// Radius 20 gives 16, while 10 is raised from 8 to 14 and 40 is cut from 32 to 26.
double avatarBadgeDiameter(double radius) { return std::clamp(radius * 0.8, 14.0, 26.0); }

}  // namespace zunt::widgets
