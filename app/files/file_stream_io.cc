#include "files/file_stream_io.h"

#include <algorithm>
#include <optional>
#include <string>

#include "crypto/errors.h"
#include "engine/completer.h"
#include "engine/worker.h"
#include "files/file_cipher.h"

namespace zunt::files {
namespace {

// Reads and seals the next slice while the consumer is still sending the previous one: the worker
// never has more than one slice, and the file, the cipher and the network take turns without
// waiting for each other.
class SealingStream final : public ByteStream {
 public:
  SealingStream(Bytes key, SendSourcePtr source)
      : key_(std::make_shared<const Bytes>(std::move(key))),
        source_(std::move(source)),
        length_(source_->length()),
        total_(chunkCount(length_)) {
    sealedSize(length_);  // refuses a source the container cannot hold, before anything is read
  }

  engine::Task<std::optional<ByteSlice>> next() override {
    if (!headerSent_) {
      headerSent_ = true;
      Bytes header = newFileHeader();
      std::copy_n(header.begin() + kFileMagic.size(), kFilePrefixBytes, prefix_.begin());
      sealAhead();
      co_return ByteSlice(std::move(header));
    }
    if (!ahead_) co_return std::nullopt;
    const engine::Completer<ByteSlice> slice = ahead_->sealed;
    ByteSlice sealed = co_await slice.wait();
    sealAhead();
    co_return sealed;
  }

 private:
  struct Ahead {
    engine::Completer<ByteSlice> sealed;
    engine::Task<void> work;  // dropping it abandons the read or the worker's result
  };

  void sealAhead() {
    if (first_ >= total_) {
      ahead_.reset();
      return;
    }
    ahead_.reset();
    ahead_.emplace();
    ahead_->work = sealSlice(first_, ahead_->sealed);
    first_ += kSliceChunks;
    ahead_->work.start();
  }

  engine::Task<void> sealSlice(std::uint64_t first, engine::Completer<ByteSlice> done) {
    try {
      const std::uint64_t start = first * kFileChunkBytes;
      const std::uint64_t end = std::min<std::uint64_t>(length_, start + kSliceBytes);
      ByteSlice plain = co_await source_->read(start, end);
      // A slice of another size would shift every later chunk boundary.
      if (plain.size() != end - start) throw crypto::StateError("fichier modifié pendant l'envoi");
      ByteSlice sealed;
      try {
        sealed = co_await engine::onWorker([key = key_, prefix = prefix_, first, total = total_, plain] {
          return ByteSlice::filled(sealedSliceSize(plain.size()), [&](std::span<std::uint8_t> out) {
            sealChunksInto(*key, prefix, first, total, plain, out);
          });
        });
      } catch (const std::exception& e) {
        throw crypto::StateError(std::string("chiffrement : ") + e.what());
      }
      done.complete(std::move(sealed));
    } catch (...) {
      done.fail(std::current_exception());
    }
  }

  std::shared_ptr<const Bytes> key_;  // shared with the slice being sealed on the worker
  SendSourcePtr source_;
  std::uint64_t length_;
  std::uint64_t total_;
  FilePrefix prefix_{};
  bool headerSent_ = false;
  std::uint64_t first_ = 0;  // index of the first chunk of the next slice to start
  std::optional<Ahead> ahead_;
};

}  // namespace

ByteStreamPtr sealStreamOnWorker(Bytes key, SendSourcePtr source) {
  return std::make_unique<SealingStream>(std::move(key), std::move(source));
}

}  // namespace zunt::files
