#include "files/file_stream.h"

#include <algorithm>
#include <string>

#include "crypto/errors.h"
#include "files/file_stream_io.h"

namespace zunt::files {
namespace {

[[noreturn]] void corrupt() { throw crypto::FormatError("fichier chiffré corrompu"); }
[[noreturn]] void incomplete() { throw crypto::FormatError("fichier chiffré incomplet"); }

// openChunks into a buffer that is not zeroed first.
ByteSlice openedSlice(ByteView key, const FilePrefix& prefix, std::uint64_t first, std::uint64_t total,
                      ByteView sealed) {
  return ByteSlice::filled(openedSize(sealed.size()), [&](std::span<std::uint8_t> out) {
    openChunksInto(key, prefix, first, total, sealed, out);
  });
}

// Never less than this many chunks leave at once, so a download is decrypted in 1 MiB batches.
constexpr std::uint64_t kMinBatchChunks = 16;

class OpeningStream final : public ByteStream {
 public:
  OpeningStream(Bytes key, std::uint64_t length, ByteStreamPtr container)
      : key_(std::move(key)), length_(length), container_(std::move(container)) {}

  engine::Task<std::optional<ByteSlice>> next() override {
    if (!container_) co_return std::nullopt;
    try {
      std::optional<ByteSlice> out = co_await step();
      co_return out;
    } catch (...) {
      container_.reset();
      throw;
    }
  }

 private:
  engine::Task<std::optional<ByteSlice>> step() {
    // No container can hold more; the size comes from a record that is damaged or hostile.
    if (length_ > kMaxPlaintextBytes) corrupt();
    const std::uint64_t total = chunkCount(length_);
    while (true) {
      std::optional<ByteSlice> piece = co_await container_->next();
      if (!piece) co_return finish(total);
      buffer_.insert(buffer_.end(), piece->data(), piece->data() + piece->size());
      // A sender that goes on past the size on record is not waited for (nor buffered) any longer.
      if (buffer_.size() > (prefix_ ? 0 : kFileHeaderBytes) + remaining(total)) incomplete();
      if (!prefix_) {
        if (buffer_.size() < kFileHeaderBytes) continue;
        prefix_ = readPrefix(buffer_);
        buffer_.erase(buffer_.begin(), buffer_.begin() + kFileHeaderBytes);
      }
      // Never the final chunk here: only the end of the container tells which bytes it has.
      const std::uint64_t m = std::min<std::uint64_t>(buffer_.size() / kSealedChunkBytes, total - opened_ - 1);
      if (m < kMinBatchChunks) continue;
      const std::size_t bytes = static_cast<std::size_t>(m * kSealedChunkBytes);
      ByteSlice plain = open(opened_, total, ByteView(buffer_).first(bytes));
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(bytes));
      opened_ += m;
      co_return plain;
    }
  }

  std::optional<ByteSlice> finish(std::uint64_t total) {
    container_.reset();
    if (!prefix_ || buffer_.size() != remaining(total)) incomplete();
    ByteSlice plain = open(opened_, total, buffer_);
    buffer_ = Bytes();
    if (plain.empty()) return std::nullopt;
    return plain;
  }

  // Sealed bytes still to come after the header and the chunks opened so far.
  std::uint64_t remaining(std::uint64_t total) const {
    return length_ + kFileTagBytes * total - kSealedChunkBytes * opened_;
  }

  ByteSlice open(std::uint64_t first, std::uint64_t total, ByteView sealed) const {
    return openedSlice(key_, *prefix_, first, total, sealed);
  }

  Bytes key_;
  std::uint64_t length_;
  ByteStreamPtr container_;  // none once ended or failed
  std::optional<FilePrefix> prefix_;
  Bytes buffer_;
  std::uint64_t opened_ = 0;
};

}  // namespace

ByteStreamPtr openStream(Bytes key, std::uint64_t length, ByteStreamPtr container) {
  return std::make_unique<OpeningStream>(std::move(key), length, std::move(container));
}

engine::Task<ByteSlice> openRange(Bytes key, FilePrefix prefix, std::uint64_t length, std::int64_t start,
                                  std::int64_t end, ContainerFetch fetch) {
  if (start < 0 || start > end || static_cast<std::uint64_t>(end) > length) {
    throw crypto::RangeError("plage " + std::to_string(start) + "-" + std::to_string(end) + " sur " +
                             std::to_string(length));
  }
  if (start == end) co_return ByteSlice();
  if (length > kMaxPlaintextBytes) corrupt();
  const auto from = static_cast<std::uint64_t>(start);
  const auto to = static_cast<std::uint64_t>(end);
  const std::uint64_t first = from / kFileChunkBytes;
  const std::uint64_t last = (to - 1) / kFileChunkBytes;
  const std::uint64_t total = chunkCount(length);
  const std::uint64_t containerSize = kFileHeaderBytes + length + kFileTagBytes * total;
  const std::uint64_t offset = kFileHeaderBytes + first * kSealedChunkBytes;
  const std::uint64_t lastOffset = kFileHeaderBytes + last * kSealedChunkBytes;
  const std::uint64_t size =
      lastOffset + std::min<std::uint64_t>(kSealedChunkBytes, containerSize - lastOffset) - offset;
  const ByteSlice sealed = co_await fetch(offset, size);
  // Fewer bytes than the covering chunks would leave the requested range partly unread.
  if (sealed.size() != size) incomplete();
  const ByteSlice plain = openedSlice(key, prefix, first, total, sealed);
  co_return plain.sub(static_cast<std::size_t>(from - first * kFileChunkBytes), static_cast<std::size_t>(to - from));
}

ByteStreamPtr sealStream(Bytes key, SendSourcePtr source) {
  return sealStreamOnWorker(std::move(key), std::move(source));
}

engine::Task<void> enableNativeAes() { co_return; }

}  // namespace zunt::files
