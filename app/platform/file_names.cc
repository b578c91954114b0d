/*
 * Cleans names and extensions from outside in a fixed order: unsafe characters go first, lengths
 * are measured afterwards. The order matters, because cutUtf8 finds a character boundary only in
 * valid UTF-8, which withoutUnsafe provides.
 */
#include "platform/file_names.h"

#include <glib.h>

namespace zunt::platform {
namespace {

constexpr std::size_t kMaxExtensionBytes = 32;

// Valid UTF-8 without separators and control characters (C0, DEL and C1).
std::string withoutUnsafe(std::string_view name) {
  gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
  std::string out;
  for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // Compares decoded characters, not bytes: the bytes C2 85 are the control U+0085 and go, while
    // C3 85 is a letter and stays although it contains 0x85.
    if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7f && c <= 0x9f)) continue;
    out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  g_free(valid);
  return out;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary.
std::string cutUtf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  // text[end] is the first byte left out. If it continues a character, the cut moves back to that
  // character's start.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace

std::string suggestedFileName(std::string_view name) {
  std::string clean = withoutUnsafe(name);
  // Runs after the separators are gone, so "../../.bashrc" has become ".....bashrc" and loses its
  // five dots at once.
  const std::size_t start = clean.find_first_not_of(". ");
  clean = start == std::string::npos ? std::string() : clean.substr(start);
  if (clean.empty()) return "fichier";
  if (clean.size() <= kMaxFileNameBytes) return clean;
  const std::size_t dot = clean.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : clean.substr(dot);
  // An overlong extension is treated as part of the stem and cut with it.
  if (extension.size() > kMaxExtensionBytes) extension.clear();
  const std::string_view stem = std::string_view(clean).substr(0, clean.size() - extension.size());
  return cutUtf8(stem, kMaxFileNameBytes - extension.size()) + extension;
}

std::string cleanExtension(std::string_view extension) {
  std::string clean = withoutUnsafe(extension);
  clean = cutUtf8(clean, kMaxExtensionBytes);
  return clean == "." ? std::string() : clean;
}

}  // namespace zunt::platform
