/*
 * Encodes text byte by byte for use in a URL, with pathSegment first refusing the inputs that
 * encoding would leave unchanged or empty.
 */
#include "api/path_segment.h"

#include "api/api_exception.h"

namespace zunt::api {

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed, so the cast keeps bytes above 127 positive for the table index.
    // The byte 0x2F, a slash, splits into 2 and 15 and becomes "%2F".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string pathSegment(std::string_view text) {
  if (text.empty() || text == "." || text == "..") throw ApiException(400, "invalid_path", "invalid_path");
  return percentEncode(text);
}

}  // namespace zunt::api
