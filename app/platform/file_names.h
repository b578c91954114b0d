// Names that came from outside (an attachment's name, a peer's text) turned into file names the
// desktop can take safely: no folder parts, no control characters, no hidden file, not too long.
#pragma once

#include <string>
#include <string_view>

namespace zunt::platform {

inline constexpr std::size_t kMaxFileNameBytes = 255;

// Removes directory separators and control characters (invalid UTF-8 is replaced first), then
// leading dots and blanks; an empty result becomes "fichier". A name above 255 bytes is cut on a
// character boundary, its extension (from the last dot) kept.
std::string suggestedFileName(std::string_view name);

// An extension taken from outside (".png"), cleaned the same way: separators and control
// characters removed, at most 32 bytes; "" when nothing is left but the dot.
std::string cleanExtension(std::string_view extension);

}  // namespace zunt::platform
