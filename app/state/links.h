// Web addresses in message texts: where they are (UTF-16 positions) and what to open for one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/message_search.h"

namespace zunt::state {

// Ranges of the "http://", "https://" and "www." addresses of the text, without the trailing
// punctuation that ends a sentence around them.
std::vector<TextRange> findLinks(std::u16string_view text);
std::vector<TextRange> findLinks(std::string_view text);

// The address to open for a found link: "https://" before a "www." text, else the scheme lowered
// and the rest as written; none without a scheme or for a text that is no address.
std::optional<std::string> linkUri(std::string_view text);

}  // namespace zunt::state
