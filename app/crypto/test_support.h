// Helpers shared by the crypto tests: hex both ways and the published vectors.
#pragma once

#include "crypto/bytes.h"
#include "crypto/errors.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zunt::crypto::testing {

// Runs fn and names the kind of failure: "format: <text>", "authentication", "ok" or "other".
template <typename Fn>
std::string outcome(Fn&& fn) {
  try {
    fn();
    return "ok";
  } catch (const FormatError& e) {
    return std::string("format: ") + e.what();
  } catch (const AuthenticationError&) {
    return "authentication";
  } catch (...) {
    return "other";
  }
}

// Every prefix of `sealed` and `rounds` random inputs fail with the right kind: a format error
// with `tooShort` below `minSize` bytes, a failed authentication from there on.
inline void expectCleanFailures(const std::function<void(ByteView)>& open, ByteView sealed, std::size_t minSize,
                                const std::string& tooShort, unsigned seed, int rounds) {
  const auto expected = [&](std::size_t size) { return size < minSize ? "format: " + tooShort : "authentication"; };
  for (std::size_t n = 0; n < sealed.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(outcome([&] { open(sealed.first(n)); }), expected(n));
  }
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round) {
    Bytes junk(random() % (sealed.size() + 20));
    for (auto& b : junk) b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(outcome([&] { open(junk); }), expected(junk.size()));
  }
}

inline std::string hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// Hex digits, spaces between them ignored ("00 00 00 02" reads like "00000002").
inline Bytes unhex(std::string_view text) {
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
  };
  Bytes out;
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    if (high < 0) {
      high = nibble(c);
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | nibble(c)));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

inline Bytes unhex(const char* text) { return unhex(std::string_view(text)); }
inline Bytes unhex(const boost::json::value& v) { return unhex(std::string_view(v.as_string())); }

inline boost::json::value loadVectors(const std::string& file) {
  std::ifstream in(std::string(ZUNT_TESTDATA_DIR) + "/" + file);
  if (!in) {
    throw std::runtime_error("missing test vectors: " + file);
  }
  std::stringstream text;
  text << in.rdbuf();
  return boost::json::parse(text.str());
}

}  // namespace zunt::crypto::testing
