/*
 * Serves slices already in memory as a stream in the order given, and drains a stream into one
 * contiguous buffer by awaiting each piece before asking for the next.
 */
#include "files/byte_stream.h"

#include <deque>

namespace zunt::files {
namespace {

class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::vector<ByteSlice> pieces) : pieces_(pieces.begin(), pieces.end()) {}

  engine::Task<std::optional<ByteSlice>> next() override {
    if (pieces_.empty()) co_return std::nullopt;
    ByteSlice piece = std::move(pieces_.front());
    pieces_.pop_front();
    co_return piece;
  }

 private:
  std::deque<ByteSlice> pieces_;
};

}  // namespace

ByteStreamPtr streamOf(std::vector<ByteSlice> pieces) { return std::make_unique<MemoryStream>(std::move(pieces)); }

engine::Task<Bytes> readAll(ByteStream& stream) {
  Bytes out;
  while (true) {
    std::optional<ByteSlice> piece = co_await stream.next();
    // Nullopt alone ends the loop; an empty piece appends nothing and reading goes on.
    if (!piece) break;
    out.insert(out.end(), piece->data(), piece->data() + piece->size());
  }
  co_return out;
}

}  // namespace zunt::files
