/*
 * Turns a digit code into a salted PBKDF2 verifier string and later checks a code against such a
 * string. verifier() and check() share _derive() and the Base64 helpers, so the written and the
 * read format stay in step. check() derives only once the scheme, count, salt and hash have all
 * been parsed. Neither of them looks at the form of the code, so callers that want digits only
 * must ask valid() first.
 */
#include "crypto/chat_lock_code.h"

#include "crypto/base64.h"
#include "crypto/bounds.h"
#include "crypto/primitives.h"

#include <array>
#include <charconv>
#include <stdexcept>

namespace zunt::crypto {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The count as plain decimal digits within bounds, or nothing.
std::optional<std::uint32_t> parseIterations(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  for (const char c : text) {
    if (!isDigit(c)) {
      return std::nullopt;
    }
  }
  // Read into 64 bits so that 10000001 is seen exactly and refused by the bound; a number too
  // large even for that sets error instead. Leading zeros are accepted: "01" gives 1.
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < kLockCodeMinIterations ||
      value > kLockCodeMaxIterations) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool ChatLockCode::valid(std::string_view code) {
  if (code.size() < kLockCodeMinDigits || code.size() > kLockCodeMaxDigits) {
    return false;
  }
  for (const char c : code) {
    if (!isDigit(c)) {
      return false;
    }
  }
  return true;
}

bool ChatLockCode::tooSimple(std::string_view code) {
  if (code.size() <= 1) {
    return true;
  }
  const auto digit = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(code[i])) - '0'; };
  // The first two digits fix the step that all later pairs must keep: 0 for a repeat, 1 or -1 for
  // a run. "8901" starts with step 1 but then drops by 9, so it is no run.
  const int step = digit(1) - digit(0);
  if (step >= -1 && step <= 1) {
    bool run = true;
    for (std::size_t i = 2; i < code.size() && run; ++i) {
      run = digit(i) - digit(i - 1) == step;
    }
    if (run) {
      return true;
    }
  }
  // Only whole repetitions count. "123123" matches with k = 3, "12312" has a length that neither 2
  // nor 3 divides, and the group of four in "12341234" is never tried.
  for (std::size_t k = 1; k <= 3; ++k) {
    if (code.size() % k != 0 || code.size() <= k) {
      continue;
    }
    bool repeated = true;
    for (std::size_t i = k; i < code.size() && repeated; ++i) {
      repeated = code[i] == code[i % k];
    }
    if (repeated) {
      return true;
    }
  }
  return false;
}

std::string ChatLockCode::verifier(std::string_view code) {
  const Bytes salt = randomBytes(kLockCodeSaltBytes);
  const Bytes hash = _derive(code, salt, kLockCodeIterations);
  std::string out(kScheme);
  out += '$';
  out += std::to_string(kLockCodeIterations);
  out += '$';
  out += _b64(salt);
  out += '$';
  out += _b64(hash);
  return out;
}

bool ChatLockCode::check(std::string_view code, std::string_view verifier) {
  std::array<std::string_view, 4> fields;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dollar = verifier.find('$', start);
    const std::string_view field = verifier.substr(start, dollar == std::string_view::npos ? dollar : dollar - start);
    // Refusing a fifth field before it is stored keeps the index inside the array. A trailing "$"
    // also ends here, as it opens an empty fifth field.
    if (count == fields.size()) {
      return false;
    }
    fields[count++] = field;
    if (dollar == std::string_view::npos) {
      break;
    }
    start = dollar + 1;
  }
  if (count != fields.size() || fields[0] != kScheme) {
    return false;
  }
  const std::optional<std::uint32_t> iterations = parseIterations(fields[1]);
  if (!iterations) {
    return false;
  }
  // Decoding does not look at the length of the hash; a short or empty one goes on to the
  // comparison with the 32 derived bytes.
  const std::optional<Bytes> hash = _unb64(fields[3]);
  const std::optional<Bytes> salt = _unb64(fields[2]);
  if (!hash || !salt) {
    return false;
  }
  return sameTag(_derive(code, *salt, *iterations), *hash);
}

Bytes ChatLockCode::_derive(std::string_view code, ByteView salt, std::uint32_t iterations) {
  // parseIterations() has already applied the same bounds for check(), so this throw concerns
  // direct callers only.
  if (iterations < kLockCodeMinIterations || iterations > kLockCodeMaxIterations) {
    throw std::invalid_argument("code secret : nombre d'itérations hors limites");
  }
  return pbkdf2Sha256(asBytes(code), salt, iterations, kHashBytes);
}

std::string ChatLockCode::_b64(ByteView bytes) { return base64UrlEncode(bytes); }

std::optional<Bytes> ChatLockCode::_unb64(std::string_view text) { return base64UrlDecode(text); }

}  // namespace zunt::crypto
