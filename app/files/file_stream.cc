#include "files/file_stream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "crypto/aead.h"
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

// Plaintext leaves this many chunks (1 MiB) at a time; only the file's last batch is shorter.
constexpr std::uint64_t kBatchChunks = 16;

// Decrypts each arriving piece straight from the network's buffer, chunk by chunk, into a batch
// buffer of its own: pieces are neither copied nor gathered. A chunk's plaintext is only unauthenticated
// bytes until its tag has been checked, and the batch leaves only when all its chunks passed.
class OpeningStream final : public ByteStream {
 public:
  OpeningStream(Bytes key, std::uint64_t length, ByteStreamPtr container)
      : key_(std::move(key)),
        length_(length),
        total_(chunkCount(length)),
        expected_(length > kMaxPlaintextBytes ? 0 : kFileHeaderBytes + length + kFileTagBytes * total_),
        container_(std::move(container)) {}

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
    while (true) {
      if (pending_.empty()) {
        std::optional<ByteSlice> piece = co_await container_->next();
        if (!piece) co_return finish();
        // A sender that goes on past the size on record is not waited for any longer.
        if (piece->size() > expected_ - received_) incomplete();
        received_ += piece->size();
        pending_ = std::move(*piece);
      }
      if (std::optional<ByteSlice> batch = consume()) co_return batch;
    }
  }

  // Feeds the pending piece to the chunks it belongs to. Returns a batch as soon as one is full,
  // keeping the rest of the piece for the next call.
  std::optional<ByteSlice> consume() {
    ByteView in = pending_;
    if (!prefix_) {
      const std::size_t n = std::min(in.size(), kFileHeaderBytes - header_.size());
      header_.insert(header_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
      in = in.subspan(n);
      if (header_.size() < kFileHeaderBytes) {
        pending_ = ByteSlice();
        return std::nullopt;
      }
      prefix_ = readPrefix(header_);
    }
    while (!in.empty()) {
      if (!chunkBegun_) beginChunk();
      const std::size_t size = chunkPlainBytes(chunk_);
      if (chunkFed_ < size) {
        const std::size_t n = std::min(in.size(), size - chunkFed_);
        // Past a refused chunk the batch is lost anyway; only the byte count matters now.
        if (!damaged_) decryptor_->update(in.first(n));
        chunkFed_ += n;
        in = in.subspan(n);
        continue;
      }
      const std::size_t n = std::min(in.size(), kFileTagBytes - tagFill_);
      std::copy_n(in.begin(), n, tag_.begin() + static_cast<std::ptrdiff_t>(tagFill_));
      tagFill_ += n;
      in = in.subspan(n);
      // The final chunk is checked only once the container has ended: bytes past it or missing
      // before it say "incomplet" first, whatever its tag says.
      if (tagFill_ < kFileTagBytes || chunk_ + 1 == total_) continue;
      checkTag();
      batchBytes_ += size;
      ++batchChunks_;
      ++chunk_;
      chunkBegun_ = false;
      if (batchChunks_ == kBatchChunks) {
        // A refused chunk is reported where its batch would have left, as a damaged batch is
        // when it is opened whole: a container that is also cut short says "incomplet" instead.
        if (damaged_) corrupt();
        pending_ = pending_.sub(pending_.size() - in.size(), in.size());
        return releaseBatch();
      }
    }
    pending_ = ByteSlice();
    return std::nullopt;
  }

  std::optional<ByteSlice> finish() {
    container_.reset();
    if (!prefix_ || received_ != expected_) incomplete();
    // Every byte is in, so the final chunk has all its ciphertext and its tag.
    checkTag();
    if (damaged_) corrupt();
    batchBytes_ += chunkPlainBytes(chunk_);
    ByteSlice plain = releaseBatch();
    batch_.reset();
    decryptor_.reset();
    if (plain.empty()) return std::nullopt;
    return plain;
  }

  void beginChunk() {
    if (batchChunks_ == 0) {
      // The previous batch's buffer is written again once its reader has let go of it.
      const std::size_t need = static_cast<std::size_t>(
          std::min<std::uint64_t>(kBatchChunks * kFileChunkBytes, length_ - chunk_ * kFileChunkBytes));
      if (!batch_ || batch_.use_count() != 1 || batchCapacity_ < need) {
        batch_ = std::make_shared_for_overwrite<std::uint8_t[]>(need);
        batchCapacity_ = need;
      } else {
        // The reader may have let go on another thread: see its last reads before writing.
        std::atomic_thread_fence(std::memory_order_acquire);
      }
    }
    const FileNonce nonce = _nonce(*prefix_, static_cast<std::uint32_t>(chunk_), chunk_ + 1 == total_);
    const std::span<std::uint8_t> out(batch_.get() + batchBytes_, chunkPlainBytes(chunk_));
    if (decryptor_) {
      decryptor_->restart(nonce, {}, out);
    } else {
      decryptor_.emplace(key_, nonce, ByteView(), out);
    }
    chunkBegun_ = true;
    chunkFed_ = 0;
    tagFill_ = 0;
  }

  void checkTag() {
    if (damaged_) return;
    try {
      decryptor_->finish(tag_);
    } catch (const crypto::AuthenticationError&) {
      damaged_ = true;
    }
  }

  ByteSlice releaseBatch() {
    ByteSlice out = ByteSlice::adopt(batch_, batchBytes_);
    batchBytes_ = 0;
    batchChunks_ = 0;
    return out;
  }

  std::size_t chunkPlainBytes(std::uint64_t index) const {
    return static_cast<std::size_t>(index + 1 < total_ ? kFileChunkBytes : length_ - index * kFileChunkBytes);
  }

  Bytes key_;
  std::uint64_t length_;
  std::uint64_t total_;     // chunks
  std::uint64_t expected_;  // container bytes
  ByteStreamPtr container_;  // none once ended or failed
  std::uint64_t received_ = 0;
  ByteSlice pending_;  // the rest of the piece being fed
  Bytes header_;
  std::optional<FilePrefix> prefix_;
  std::optional<crypto::AesGcmDecryptor> decryptor_;
  std::uint64_t chunk_ = 0;  // index of the chunk being fed
  bool chunkBegun_ = false;
  std::size_t chunkFed_ = 0;  // its ciphertext bytes fed so far
  std::array<std::uint8_t, kFileTagBytes> tag_{};
  std::size_t tagFill_ = 0;
  bool damaged_ = false;  // a chunk of the current batch was refused
  std::shared_ptr<std::uint8_t[]> batch_;
  std::size_t batchCapacity_ = 0;
  std::size_t batchBytes_ = 0;  // plaintext of the batch's checked chunks
  std::uint64_t batchChunks_ = 0;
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
