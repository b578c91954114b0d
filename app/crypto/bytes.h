// Byte strings as the crypto layer passes them around.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zunt::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text as they are (UTF-8 in, UTF-8 out), without a copy.
inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline Bytes toBytes(ByteView view) { return Bytes(view.begin(), view.end()); }

}  // namespace zunt::crypto
