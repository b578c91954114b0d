// Asynchronous streams of byte pieces, pulled one piece at a time.
//
// The consumer asks for the next piece only when it is ready for it, so a producer never runs
// ahead of the slowest stage (a 1 GiB upload keeps a few slices in memory, not the file).
// Destroying a stream cancels it: a piece being produced is abandoned and nothing is called back.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/task.h"
#include "files/byte_slice.h"

namespace zunt::files {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // The next piece, or nothing once the stream has ended. Pieces may be empty. Called again only
  // after the previous call completed; never called after the end or after a failure.
  virtual engine::Task<std::optional<ByteSlice>> next() = 0;
};

using ByteStreamPtr = std::unique_ptr<ByteStream>;

// A stream of pieces already in memory, in order.
ByteStreamPtr streamOf(std::vector<ByteSlice> pieces);

// Every remaining byte of the stream, in one buffer.
engine::Task<Bytes> readAll(ByteStream& stream);

}  // namespace zunt::files
