// Accent- and case-insensitive search in message texts, with matches mapped back to the text.
//
// One folding for every search of the program (`foldForSearch`): lower case by the root locale's
// mapping, a few Latin letters spelt out ("Æ" -> "ae", "ß" -> "ss"), combining accents dropped,
// line breaks and no-break spaces as blanks. Positions are UTF-16 code units of the message text.
// The folded form of each message text is kept by message id beside the text it came from, so a
// text is folded once until it changes; the session end empties it (`clearFoldedTexts`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/models/message.h"

namespace zunt::state {

// A folded text and, for each of its code units, the position of the source unit it came from.
struct Folded {
  std::u16string text;
  std::vector<std::int32_t> sources;
};

Folded _fold(std::u16string_view text);
std::u16string foldForSearch(std::u16string_view text);
// The folded text as UTF-8, for filters that compare UTF-8 texts.
std::string foldForSearch(std::string_view text);

using TextRange = std::pair<std::int32_t, std::int32_t>;

struct MessageHit {
  api::Message message;
  std::int32_t start = 0;
  std::int32_t end = 0;

  struct Excerpt {
    std::string before, match, after;
  };
  // Up to 24 units before the match (from a word's start), the match, up to 200 after, ellipses
  // where the text goes on, white space runs as one blank.
  Excerpt excerpt() const;
};

// The messages of one conversation, with whether it is the service's system conversation.
struct SearchList {
  std::span<const api::Message> messages;
  bool systemConversation = false;
};

// The messages whose text holds the query, newest first, at most `limit`. Skipped: pending,
// deleted and expired messages, the service's own messages, empty texts. A folded query shorter
// than two units finds nothing.
std::vector<MessageHit> searchMessages(std::span<const SearchList> lists, std::string_view query,
                                       std::size_t limit = 100, api::Time now = api::timeNow());

// Every match of the query in the text, without overlaps, in UTF-16 positions.
std::vector<TextRange> matchRanges(std::string_view text, std::string_view query);

// Forgets every folded text (the session's end).
void clearFoldedTexts();
std::size_t foldedTextCount();

// UTF-8 to UTF-16 and back, invalid sequences replaced.
std::u16string utf16(std::string_view text);
std::string utf8(std::u16string_view text);

}  // namespace zunt::state
