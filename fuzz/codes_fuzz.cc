// Codes people type: parsers answer a value or nothing and never throw.
#include <cstdint>
#include <string_view>

#include "crypto/codes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zunt::crypto::parsePairCode(text);
  zunt::crypto::parseRecoveryKey(text);
  zunt::crypto::_parseBase32(text, 16);
  return 0;
}
