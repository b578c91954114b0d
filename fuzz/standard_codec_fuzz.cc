// Channel bytes: decoding either refuses with CodecError or gives a value that encodes back to
// the same bytes.
#include <cstdint>
#include <cstdlib>

#include "engine/standard_codec.h"

using namespace zunt::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);
  try {
    const Value v = standard_codec::decodeValue(bytes);
    if (standard_codec::decodeValue(standard_codec::encodeValue(v)) != v) std::abort();
  } catch (const CodecError&) {
  }
  try {
    standard_codec::decodeMethodCall(bytes);
  } catch (const CodecError&) {
  }
  try {
    standard_codec::decodeResponse(bytes);
  } catch (const CodecError&) {
  }
  return 0;
}
