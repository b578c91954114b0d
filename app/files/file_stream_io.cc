#include "files/file_stream_io.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "crypto/errors.h"
#include "engine/completer.h"
#include "engine/worker.h"
#include "files/file_cipher.h"

namespace zunt::files {
namespace {

// Slices travel to the worker and back this many at a time. Each trip costs a few thread switches
// and turns of the loop; one trip per 1 MiB slice took about a tenth of the sealing time on one
// core, one per 4 MiB leaves little of that.
constexpr std::size_t kRunSlices = 4;

// Reads and seals the next run of slices while the consumer is still sending the previous one:
// the worker never has more than one run, and the file, the cipher and the network take turns
// without waiting for each other.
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
    if (ready_.empty()) {
      if (!ahead_) co_return std::nullopt;
      const engine::Completer<std::vector<ByteSlice>> run = ahead_->sealed;
      std::vector<ByteSlice> sealed = co_await run.wait();
      ready_.assign(std::make_move_iterator(sealed.begin()), std::make_move_iterator(sealed.end()));
      sealAhead();
    }
    ByteSlice slice = std::move(ready_.front());
    ready_.pop_front();
    co_return slice;
  }

 private:
  struct Ahead {
    engine::Completer<std::vector<ByteSlice>> sealed;
    engine::Task<void> work;  // dropping it abandons the read or the worker's result
  };

  void sealAhead() {
    ahead_.reset();
    if (first_ >= total_) return;
    ahead_.emplace();
    ahead_->work = sealRun(first_, ahead_->sealed);
    first_ += kRunSlices * kSliceChunks;
    ahead_->work.start();
  }

  // The slices of the run that starts at chunk `first`, sealed one buffer each.
  engine::Task<void> sealRun(std::uint64_t first, engine::Completer<std::vector<ByteSlice>> done) {
    try {
      std::vector<ByteSlice> plain;
      for (std::uint64_t chunk = first; chunk < total_ && plain.size() < kRunSlices; chunk += kSliceChunks) {
        const std::uint64_t start = chunk * kFileChunkBytes;
        const std::uint64_t end = std::min<std::uint64_t>(length_, start + kSliceBytes);
        ByteSlice slice = co_await source_->read(start, end);
        // A slice of another size would shift every later chunk boundary.
        if (slice.size() != end - start) throw crypto::StateError("fichier modifié pendant l'envoi");
        plain.push_back(std::move(slice));
      }
      std::vector<ByteSlice> sealed;
      try {
        sealed = co_await engine::onWorker([key = key_, prefix = prefix_, first, total = total_, plain] {
          std::vector<ByteSlice> out;
          std::uint64_t chunk = first;
          for (const ByteSlice& slice : plain) {
            out.push_back(ByteSlice::filled(sealedSliceSize(slice.size()), [&](std::span<std::uint8_t> buffer) {
              sealChunksInto(*key, prefix, chunk, total, slice, buffer);
            }));
            chunk += kSliceChunks;
          }
          return out;
        });
      } catch (const std::exception& e) {
        throw crypto::StateError(std::string("chiffrement : ") + e.what());
      }
      done.complete(std::move(sealed));
    } catch (...) {
      done.fail(std::current_exception());
    }
  }

  std::shared_ptr<const Bytes> key_;  // shared with the run being sealed on the worker
  SendSourcePtr source_;
  std::uint64_t length_;
  std::uint64_t total_;
  FilePrefix prefix_{};
  bool headerSent_ = false;
  std::uint64_t first_ = 0;       // index of the first chunk of the next run to start
  std::deque<ByteSlice> ready_;   // sealed slices of the last run, not yet handed out
  std::optional<Ahead> ahead_;
};

}  // namespace

ByteStreamPtr sealStreamOnWorker(Bytes key, SendSourcePtr source) {
  return std::make_unique<SealingStream>(std::move(key), std::move(source));
}

}  // namespace zunt::files
