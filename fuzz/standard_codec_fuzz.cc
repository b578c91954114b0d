// Channel bytes: decoding either refuses with CodecError or gives a value that encodes back to
// the same bytes.
#include <cstdint>
#include <cstdlib>

#include "engine/standard_codec.h"

using namespace zunt::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);
  try {
    // Compared as bytes: a NaN double never equals itself, yet must survive the round trip.
    const Bytes once = standard_codec::encodeValue(standard_codec::decodeValue(bytes));
    if (standard_codec::encodeValue(standard_codec::decodeValue(once)) != once) std::abort();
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
