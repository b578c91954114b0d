/*
 * Converts pair codes and recovery secrets between bytes and grouped Base32 text, and computes the
 * digits of a safety number. Formatting and parsing push bits through a small accumulator, highest
 * first, and parsing classifies each byte with a table built at compile time. The recovery tag is
 * written into the text form and parsed back, so it becomes part of the secret's bytes. A safety
 * number hashes each party separately and then orders the halves by user id, which makes it the
 * same on both sides.
 */
#include "crypto/codes.h"

#include "crypto/bounds.h"
#include "crypto/encode_fields.h"
#include "crypto/primitives.h"

#include <array>

namespace zunt::crypto {
namespace {

// Both markers are negative, so they cannot collide with the character values 0 to 31 in the same
// table.
constexpr int kNotInAlphabet = -1;
constexpr int kSkipped = -2;

// Value of each byte of typed text: the alphabet in either case, what people type for what they
// see (O for 0, I and L for 1), separators to skip; everything else (U, punctuation, every byte of a
// non-ASCII character) is refused.
constexpr std::array<int, 256> makeValues() {
  std::array<int, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    const auto c = static_cast<unsigned char>(kAlphabet[i]);
    values[c] = static_cast<int>(i);
    // Only letters get a lower-case twin. Without this test "5" (53) would also set entry 53 + 32
    // = 85, which is "U", and that letter would be accepted.
    if (c >= 'A' && c <= 'Z') {
      values[c - 'A' + 'a'] = static_cast<int>(i);
    }
  }
  values['O'] = values['o'] = 0;
  values['I'] = values['i'] = values['L'] = values['l'] = 1;
  values[' '] = values['-'] = values['\n'] = values['\t'] = kSkipped;
  return values;
}

constexpr std::array<int, 256> kValues = makeValues();

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the UTF-8 white space (outside ASCII) that begins at text[i], or 0.
std::size_t unicodeSpaceAt(std::string_view text, std::size_t i) {
  static constexpr std::string_view kSpaces[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80", "\xEF\xBB\xBF",
  };
  for (const std::string_view space : kSpaces) {
    if (text.substr(i).starts_with(space)) {
      return space.size();
    }
  }
  return 0;
}

std::size_t unicodeSpaceBefore(std::string_view text, std::size_t end) {
  // The table holds sequences of two and three bytes only, so these are the lengths to try
  // backwards. n <= end keeps end - n from wrapping below zero.
  for (std::size_t n = 2; n <= 3 && n <= end; ++n) {
    if (unicodeSpaceAt(text, end - n) == n) {
      return n;
    }
  }
  return 0;
}

// White space at both ends as people paste it: ASCII, no-break and the other Unicode spaces.
std::string_view trimSpaces(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    if (isAsciiSpace(static_cast<unsigned char>(text[begin]))) {
      // Cutting the text at end, not at begin, leaves all offsets valid for the original text.
      ++begin;
    } else if (const std::size_t n = unicodeSpaceAt(text.substr(0, end), begin); n > 0) {
      begin += n;
    } else {
      break;
    }
  }
  while (end > begin) {
    if (isAsciiSpace(static_cast<unsigned char>(text[end - 1]))) {
      --end;
    } else if (const std::size_t n = unicodeSpaceBefore(text.substr(0, end), end); n > 0 && end - n >= begin) {
      end -= n;
    } else {
      break;
    }
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string _formatBase32(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size() * 8 / 5 + bytes.size() * 8 / 20 + 1);
  std::uint32_t accumulator = 0;
  int pending = 0;
  std::size_t written = 0;
  for (const std::uint8_t byte : bytes) {
    // At most 4 bits wait from the byte before, so 12 are live after adding 8. The mask keeps them
    // and drops those already written.
    accumulator = ((accumulator << 8) | byte) & 0xFFFF;
    pending += 8;
    while (pending >= 5) {
      pending -= 5;
      // Placed before a character rather than after it, the dash never ends the text.
      if (written > 0 && written % 4 == 0) {
        out.push_back('-');
      }
      out.push_back(kAlphabet[(accumulator >> pending) & 0x1F]);
      ++written;
    }
  }
  return out;
}

std::optional<Bytes> _parseBase32(std::string_view text, std::size_t expectedBytes) {
  Bytes out;
  out.reserve(expectedBytes);
  std::uint32_t accumulator = 0;
  int pending = 0;
  for (const char ch : text) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    const int value = kValues[static_cast<unsigned char>(ch)];
    if (value == kSkipped) {
      continue;
    }
    if (value == kNotInAlphabet) {
      return std::nullopt;
    }
    accumulator = ((accumulator << 5) | static_cast<std::uint32_t>(value)) & 0xFFFF;
    pending += 5;
    if (pending >= 8) {
      pending -= 8;
      if (out.size() == expectedBytes) {
        return std::nullopt;
      }
      out.push_back(static_cast<std::uint8_t>(accumulator >> pending));
    }
  }
  // For 10 bytes, 15 characters carry 75 bits and give only 9 bytes, while 17 carry 85 and leave 5
  // pending. Both are refused; 16 fit exactly.
  if (out.size() != expectedBytes || pending != 0) {
    return std::nullopt;
  }
  return out;
}

std::optional<Bytes> parsePairCode(std::string_view text) {
  // Trimming comes first, since a leading space would hide the prefix, and a no-break space or
  // carriage return left at an end would be refused as a character.
  std::string_view code = trimSpaces(text);
  if (code.starts_with(kPairQrPrefix)) {
    code.remove_prefix(kPairQrPrefix.size());
  }
  return _parseBase32(code, kPairCodeBytes);
}

std::string pairQr(std::string_view pairCodeText) {
  std::string out(kPairQrPrefix);
  out += pairCodeText;
  return out;
}

Bytes newRecoverySecret() {
  std::string text = _formatBase32(randomBytes(kRecoverySecretBytes));
  // The tag replaces the first four characters, which are 20 bits, and leaves the dash after them
  // in place.
  text.replace(0, kRecoveryTagGroup.size(), kRecoveryTagGroup);
  // Cannot fail: the text was formatted from 20 bytes and only alphabet characters replaced.
  return _parseBase32(text, kRecoverySecretBytes).value();
}

// A missing tag is no reason for refusal here; callers that care ask recoveryHasTag().
std::optional<Bytes> parseRecoveryKey(std::string_view text) { return _parseBase32(text, kRecoverySecretBytes); }

// The tag ends in the middle of the third byte, so it is compared as text rather than as bytes.
bool recoveryHasTag(ByteView secret) { return _formatBase32(secret).starts_with(kRecoveryTagGroup); }

std::string _safetyHalf(std::int64_t userId, ByteView identityPub) {
  const Bytes h = sha256(encodeFields("safety", {fInt(userId), identityPub}));
  std::string digits;
  digits.reserve(30);
  // Six groups of five bytes use the first 30 bytes of the hash; the last two play no part.
  for (std::size_t i = 0; i < 6; ++i) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      v = (v << 8) | h[5 * i + k];
    }
    std::uint32_t group = static_cast<std::uint32_t>(v % 100000);
    char five[5];
    // Filling from the last digit keeps leading zeros: 42 becomes "00042". Every group must be
    // five wide, or the grouping in safetyNumber() would shift.
    for (int k = 4; k >= 0; --k) {
      five[k] = static_cast<char>('0' + group % 10);
      group /= 10;
    }
    // The length is given because five has no terminating zero.
    digits.append(five, 5);
  }
  return digits;
}

std::string safetyNumber(std::int64_t myUserId, ByteView myIdentityPub, std::int64_t peerUserId,
                         ByteView peerIdentityPub) {
  const std::string mine = _safetyHalf(myUserId, myIdentityPub);
  const std::string peers = _safetyHalf(peerUserId, peerIdentityPub);
  const std::string digits = myUserId < peerUserId ? mine + peers : peers + mine;
  std::string out;
  out.reserve(71);
  for (std::size_t i = 0; i < digits.size(); i += 5) {
    if (i > 0) {
      out.push_back(' ');
    }
    out.append(digits, i, 5);
  }
  return out;
}

}  // namespace zunt::crypto
