/*
 * Finds web addresses in text and turns a link's text into a full URI. The search matches a broad
 * pattern, cuts closing punctuation from the end of each match and drops what is then too short to
 * be a link. Ranges count UTF-16 units, for the byte string overload too, so they must not be used
 * as byte offsets.
 */
#include "state/links.h"

#include <glib.h>
#include <unicode/regex.h>

#include <memory>

namespace zunt::state {

namespace {

const icu::RegexPattern* linkPattern() {
  // Compiled once, on first use. If that fails the pointer stays null and findLinks reports no
  // links.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString(u"(?:https?://|www\\.)[^\\s<>\"']+"), UREGEX_CASE_INSENSITIVE, parse, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
  }();
  return pattern.get();
}

bool closesSentence(char16_t c) {
  return std::u16string_view(u".,;:!?)]}»'\"").find(c) != std::u16string_view::npos;
}

bool startsWithWww(std::u16string_view text) {
  return text.size() >= 4 && (text[0] | 0x20) == u'w' && (text[1] | 0x20) == u'w' && (text[2] | 0x20) == u'w' &&
         text[3] == u'.';
}

}  // namespace

std::vector<TextRange> findLinks(std::u16string_view text) {
  const icu::RegexPattern* pattern = linkPattern();
  if (!pattern || text.empty()) return {};
  // The false flag says the text has no terminating zero. ICU reads the caller's buffer without
  // copying it, so `text` must stay alive during the search.
  const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(source, status));
  if (U_FAILURE(status)) return {};
  std::vector<TextRange> links;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    int32_t end = matcher->end(status);
    while (end > start && closesSentence(text[static_cast<std::size_t>(end - 1)])) --end;
    const std::u16string_view link = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    if (link.size() > (startsWithWww(link) ? 4u : 8u)) links.emplace_back(start, end);
  }
  return links;
}

std::vector<TextRange> findLinks(std::string_view text) { return findLinks(utf16(text)); }

std::optional<std::string> linkUri(std::string_view text) {
  std::string address;
  if (startsWithWww(utf16(text.substr(0, 4)))) {
    address = "https://" + std::string(text);
  } else {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    address = std::string(text);
    for (std::size_t i = 0; i < colon; ++i) address[i] = static_cast<char>(g_ascii_tolower(address[i]));
  }
  if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr)) return std::nullopt;
  return address;
}

}  // namespace zunt::state
