/*
 * Converts bytes to and from base64 in the standard and the URL-safe alphabet. One encoder and one
 * decoder serve both, given the alphabet or its reverse table. Decoding first settles the padding,
 * then turns characters into bits, and returns nullopt for malformed text instead of throwing.
 */
#include "crypto/base64.h"

#include <array>

namespace zunt::crypto {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Builds the reverse table, with -1 for characters outside the alphabet. "=" is one of those, so a
// misplaced one is refused without a separate test.
constexpr std::array<int, 256> valuesOf(std::string_view alphabet) {
  std::array<int, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  }
  return values;
}

constexpr std::array<int, 256> kStandardValues = valuesOf(kStandard);
constexpr std::array<int, 256> kUrlSafeValues = valuesOf(kUrlSafe);

std::string encode(ByteView bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(alphabet[(v >> 18) & 0x3F]);
    out.push_back(alphabet[(v >> 12) & 0x3F]);
    out.push_back(alphabet[(v >> 6) & 0x3F]);
    out.push_back(alphabet[v & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left over gives 2 characters and "==", two give 3 characters and "=". The missing low
  // bits are zero.
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) {
      v |= std::uint32_t{bytes[i + 1]} << 8;
    }
    out.push_back(alphabet[(v >> 18) & 0x3F]);
    out.push_back(alphabet[(v >> 12) & 0x3F]);
    if (rest == 2) {
      out.push_back(alphabet[(v >> 6) & 0x3F]);
    }
    if (pad) {
      out.append(3 - rest, '=');
    }
  }
  return out;
}

// Text without its padding: quads of alphabet characters, then 2 or 3 characters or nothing.
// Bits beyond the last whole byte are ignored, as most encoders and decoders do.
std::optional<Bytes> decodeUnpadded(std::string_view text, const std::array<int, 256>& values) {
  // A single leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) {
    return std::nullopt;
  }
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int pending = 0;
  for (const char ch : text) {
    const int value = values[static_cast<unsigned char>(ch)];
    if (value < 0) {
      return std::nullopt;
    }
    // At most 12 bits are pending here, so 16 are enough. For "TWE", 19 and 22 give 1238, and 1238
    // >> 4 is 77, "M"; the 4 bits left join the next 6 to give "a".
    accumulator = ((accumulator << 6) | static_cast<std::uint32_t>(value)) & 0xFFFF;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(accumulator >> pending));
    }
  }
  return out;
}

// Padded text: a multiple of 4 long, at most two "=" and only at the end.
std::optional<Bytes> decodePadded(std::string_view text, const std::array<int, 256>& values) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  // A third "=" stays in the text and fails the table lookup.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  return decodeUnpadded(text.substr(0, text.size() - padding), values);
}

}  // namespace

std::string base64Encode(ByteView bytes) { return encode(bytes, kStandard, true); }

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 == 0) {
    return decodePadded(text, kStandardValues);
  }
  return decodeUnpadded(text, kStandardValues);
}

std::string base64UrlEncode(ByteView bytes) { return encode(bytes, kUrlSafe, false); }

// Padding is optional: "TWE" becomes "TWE=". A lone "A" becomes "A===", which keeps one "=" after
// stripping and is refused.
std::optional<Bytes> base64UrlDecode(std::string_view text) {
  std::string padded(text);
  while (padded.size() % 4 != 0) {
    padded.push_back('=');
  }
  return decodePadded(padded, kUrlSafeValues);
}

}  // namespace zunt::crypto
