/*
 * Checks sealing, streamed opening and range reads of the file container against each other and
 * against the whole-buffer calls. A repeating byte pattern is sealed by the real sealing stream
 * under a random key, then cut, altered or truncated in memory and fed back to the opening code,
 * with outcomes compared as texts: "ok" or the exact error message. Failures therefore depend on
 * which check fires first, so reordering checks in the streams can change expected results here.
 * Asynchronous steps are driven to completion one at a time, and small fake streams stand in for
 * the network.
 */
#include "files/file_stream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "crypto/errors.h"
#include "crypto/primitives.h"
#include "files/file_cipher.h"
#include "tests/support/loop.h"

namespace zunt::files {
namespace {

using testing::runUntilDone;

// The values repeat every 253 bytes, which does not divide the 65536-byte chunk, so neighbouring
// chunks start differently: byte 0 is 5, byte 65536 is 122. Swapped or shifted chunks therefore
// show up in a plain comparison.
Bytes pattern(std::size_t length) {
  Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>((i * 13 + 5) % 253);
  return out;
}

// Wraps bytes already at hand as a task, the form ContainerFetch has to return.
engine::Task<ByteSlice> ready(ByteSlice slice) { co_return slice; }

// Every piece of a stream, in order.
std::vector<Bytes> drain(ByteStream& stream) {
  // Each slice is copied and released before the next call, which lets OpeningStream write its
  // batch buffer again. An exception from next() passes through and the pieces gathered so far are
  // lost.
  std::vector<Bytes> pieces;
  while (auto piece = runUntilDone(stream.next())) pieces.push_back(piece->copy());
  return pieces;
}

Bytes joined(const std::vector<Bytes>& pieces) {
  Bytes out;
  for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The container bytes cut into pieces of `size` (views of one buffer, no copies).
ByteStreamPtr inPieces(const Bytes& bytes, std::size_t size) {
  // `size` must be above zero or the loop never advances. Each slice shares ownership of the
  // buffer, so the stream may outlive `bytes`; empty input gives a stream that ends at its first
  // call.
  auto shared = std::make_shared<const Bytes>(bytes);
  std::vector<ByteSlice> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += size) {
    pieces.emplace_back(shared, at, std::min(size, bytes.size() - at));
  }
  return streamOf(std::move(pieces));
}

// Holds one key per test, so whatever seal() produces can be opened by the other helpers. Tests
// that need a key of the wrong size pass their own.
class Container : public ::testing::Test {
 protected:
  Bytes seal(const Bytes& plain) {
    auto stream = sealStream(key, std::make_shared<BytesSource>(plain));
    return joined(drain(*stream));
  }

  // "ok", or the text of what the opened stream failed with.
  std::string openOutcome(const Bytes& container, std::uint64_t length, std::size_t piece, Bytes* plain = nullptr) {
    // Creating the stream reads nothing and reports nothing, even for an impossible length; errors
    // come out of drain() inside the try. On failure `plain` keeps its old value.
    auto stream = openStream(key, length, inPieces(container, piece));
    try {
      const Bytes out = joined(drain(*stream));
      if (plain) *plain = out;
      return "ok";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  const Bytes key = crypto::randomBytes(32);
};

TEST_F(Container, SealsOneMebibyteSliceAtATimeLikeOneWholeCall) {
  // 5 MiB is 80 chunks, or five slices: the worker gets a run of four and then a run of one, so
  // the test also crosses a run boundary.
  const Bytes plain = pattern(5 * 1024 * 1024);
  auto stream = sealStream(key, std::make_shared<BytesSource>(plain));
  const std::vector<Bytes> pieces = drain(*stream);
  ASSERT_EQ(pieces.size(), 6u);  // header and five slices of 16 chunks
  EXPECT_EQ(pieces[0].size(), kFileHeaderBytes);
  for (std::size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].size(), 16 * kSealedChunkBytes);
  const FilePrefix prefix = readPrefix(pieces[0]);
  // Sealing again with the prefix taken from the emitted header must give identical bytes. A wrong
  // chunk index or a misplaced final-chunk mark in a later slice would break the equality.
  const Bytes whole = sealChunks(key, prefix, 0, chunkCount(plain.size()), plain);
  const Bytes all = joined(pieces);
  EXPECT_EQ(Bytes(all.begin() + kFileHeaderBytes, all.end()), whole);
}

TEST_F(Container, SealedSizesAndRoundTrips) {
  // The lengths sit on the edges: nothing, exactly one chunk, one byte into a second chunk, and
  // one byte past a 16-chunk slice, which needs a second slice.
  for (const std::size_t length : {std::size_t{0}, std::size_t{65536}, std::size_t{65537}, std::size_t{1048577}}) {
    SCOPED_TRACE(length);
    const Bytes plain = pattern(length);
    const Bytes sealed = seal(plain);
    EXPECT_EQ(sealed.size(), sealedSize(length));
    EXPECT_EQ(decryptFile(key, sealed).copy(), plain);
  }
}

TEST_F(Container, SealingFailuresSayWhere) {
  // The source's own error passes as it is.
  auto shrunk =
      std::make_shared<SliceSource>(100, [](std::uint64_t, std::uint64_t) { return streamOf({ByteSlice(Bytes(60))}); });
  auto fromSource = sealStream(key, shrunk);
  // The header comes out first although reading ahead has already begun; the 60 bytes delivered
  // for a 100-byte range only surface when the first run is awaited.
  EXPECT_NO_THROW(runUntilDone(fromSource->next()));
  try {
    runUntilDone(fromSource->next());
    ADD_FAILURE() << "no failure";
  } catch (const crypto::StateError& e) {
    EXPECT_STREQ(e.what(), "fichier modifié pendant l'envoi");
  }
  // A failure on the worker is reported as a sealing failure with its text.
  auto badKey = sealStream(Bytes(16), std::make_shared<BytesSource>(pattern(10)));
  // The 16-byte key is not checked when the stream is made, so the header still arrives. The
  // refusal happens in sealChunksInto on the worker, hence the prefix in the expected text.
  runUntilDone(badKey->next());
  try {
    runUntilDone(badKey->next());
    ADD_FAILURE() << "no failure";
  } catch (const crypto::StateError& e) {
    EXPECT_STREQ(e.what(), "chiffrement : AES-GCM : la clé doit faire 32 octets");
  }
}

TEST_F(Container, StreamedOpeningDoesNotDependOnPieceSizes) {
  const std::size_t length = 17 * 65536 + 5;  // 18 chunks: one batch of 17, then the final
  const Bytes plain = pattern(length);
  const Bytes sealed = seal(plain);
  // One-byte and seven-byte pieces split the header and the tags. Pieces of one sealed chunk
  // straddle chunk boundaries because the 13-byte header shifts them. The single whole piece makes
  // consume() return a batch while the rest stays pending for the next call.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, kSealedChunkBytes, sealed.size()}) {
    SCOPED_TRACE(piece);
    Bytes out;
    EXPECT_EQ(openOutcome(sealed, length, piece, &out), "ok");
    EXPECT_EQ(out, plain);
  }
}

TEST_F(Container, StreamedOpeningHandsOutBatchesAndHoldsTheFinalChunk) {
  const std::size_t length = 40 * 65536 + 1;
  const Bytes plain = pattern(length);
  auto stream = openStream(key, length, inPieces(seal(plain), kSealedChunkBytes));
  // Held to the end rather than copied: a batch still held is never written over by the next.
  std::vector<ByteSlice> held;
  while (auto piece = runUntilDone(stream->next())) held.push_back(*piece);
  // 41 chunks leave as 16, 16 and 9, the last nine being eight full chunks and a single byte.
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].size(), 16 * kFileChunkBytes);
  EXPECT_EQ(held[1].size(), 16 * kFileChunkBytes);
  EXPECT_EQ(held[2].size(), 8 * kFileChunkBytes + 1);
  std::vector<Bytes> pieces;
  for (const ByteSlice& piece : held) pieces.push_back(piece.copy());
  EXPECT_EQ(joined(pieces), plain);
}

TEST_F(Container, StreamedOpeningRefusesDamagedContainers) {
  const std::size_t length = 100000;
  // 100000 bytes make two chunks, so the container is 13 + 100000 + 2 * 16 = 100045 bytes. That is
  // less than a batch, so a refused chunk is reported only at the end of the container.
  const Bytes sealed = seal(pattern(length));
  Bytes badMagic = sealed;
  badMagic[0] = 'X';
  Bytes flipped = sealed;
  // Offset 20 is past the 13-byte header, in the first chunk's ciphertext: its tag fails, not the
  // header check.
  flipped[20] ^= 1;
  Bytes finalTag = sealed;
  finalTag.back() ^= 1;
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t length;
    const char* outcome;
  };
  // Size errors win over damage within the same batch, so the altered and shortened container says
  // "incomplet". A record one chunk too large expects 165597 bytes and gets 100045. The impossible
  // size is refused before a piece is read.
  const Case cases[] = {
      {"one byte missing", Bytes(sealed.begin(), sealed.end() - 1), length, "fichier chiffré incomplet"},
      {"one surplus byte",
       [&] {
         Bytes b = sealed;
         b.push_back(0);
         return b;
       }(),
       length, "fichier chiffré incomplet"},
      {"header cut short", Bytes(sealed.begin(), sealed.begin() + 12), length, "fichier chiffré incomplet"},
      {"nothing at all", Bytes(), length, "fichier chiffré incomplet"},
      {"size on record too small", sealed, length - 1, "fichier chiffré incomplet"},
      {"wrong magic", badMagic, length, "fichier chiffré corrompu"},
      {"altered byte", flipped, length, "fichier chiffré corrompu"},
      {"altered final tag", finalTag, length, "fichier chiffré corrompu"},
      {"altered and cut short", Bytes(flipped.begin(), flipped.end() - 1), length, "fichier chiffré incomplet"},
      {"size on record one chunk more", sealed, length + 65536, "fichier chiffré incomplet"},
      {"impossible size on record", sealed, kMaxPlaintextBytes + 1, "fichier chiffré corrompu"},
  };
  // Pieces of seven bytes make the header complete in the second piece, with one byte left over
  // for the first chunk.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openOutcome(c.bytes, c.length, 7), c.outcome);
  }
}

// Bytes without end, as from a server that does not stop.
class EndlessStream final : public ByteStream {
 public:
  engine::Task<std::optional<ByteSlice>> next() override { co_return ByteSlice(Bytes(65536)); }
};

TEST_F(Container, ASenderThatDoesNotStopIsNotWaitedFor) {
  // A 10-byte plaintext implies 13 + 10 + 16 = 39 container bytes, so the very first 65536-byte
  // piece already exceeds it.
  auto stream = openStream(key, 10, std::make_unique<EndlessStream>());
  try {
    runUntilDone(stream->next(), 2000);
    ADD_FAILURE() << "no failure";
  } catch (const crypto::FormatError& e) {
    EXPECT_STREQ(e.what(), "fichier chiffré incomplet");
  }
}

// Tells whether the consumer dropped it.
class WatchedStream final : public ByteStream {
 public:
  // The flag is written from the destructor, so it must outlive the stream; tests declare it
  // before the stream for that reason.
  WatchedStream(ByteStreamPtr inner, bool* dropped) : inner_(std::move(inner)), dropped_(dropped) {}
  ~WatchedStream() override { *dropped_ = true; }
  engine::Task<std::optional<ByteSlice>> next() override { return inner_->next(); }

 private:
  ByteStreamPtr inner_;
  bool* dropped_;
};

TEST_F(Container, PlaintextBeforeADamagedChunkStillArrives) {
  const std::size_t length = 40 * 65536;
  const Bytes plain = pattern(length);
  Bytes sealed = seal(plain);
  // Chunk 20 belongs to the second batch, chunks 16 to 31. The first batch leaves intact, and the
  // error appears once chunk 31 has been taken in.
  sealed[kFileHeaderBytes + 20 * kSealedChunkBytes + 3] ^= 1;  // inside chunk 20
  bool dropped = false;
  auto stream = openStream(key, length, std::make_unique<WatchedStream>(inPieces(sealed, 100000), &dropped));
  const auto first = runUntilDone(stream->next());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->copy(), Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(first->size())));
  try {
    // Not one byte of the batch that holds the damaged chunk leaves.
    EXPECT_FALSE(runUntilDone(stream->next()).has_value());
    ADD_FAILURE() << "no failure";
  } catch (const crypto::FormatError& e) {
    EXPECT_STREQ(e.what(), "fichier chiffré corrompu");
  }
  // The opened stream is still alive here: next() lets go of the container itself when it fails.
  EXPECT_TRUE(dropped);
}

TEST_F(Container, DroppingTheOpenedStreamDropsTheContainer) {
  bool dropped = false;
  auto stream =
      openStream(key, 40 * 65536, std::make_unique<WatchedStream>(inPieces(seal(pattern(40 * 65536)), 4096), &dropped));
  // One batch is out and most of the container is still unread, so the stream has to be holding
  // it; destroying the stream is then what releases it.
  ASSERT_TRUE(runUntilDone(stream->next()).has_value());
  EXPECT_FALSE(dropped);
  stream.reset();
  EXPECT_TRUE(dropped);
}

class RangeRead : public Container {
 protected:
  void SetUp() override {
    plain = pattern(length);
    sealed = seal(plain);
    prefix = readPrefix(sealed);
  }

  // Logs each request as asked, then serves it from `sealed` as it is at that moment, less
  // `shortBy` bytes. Tests can thus alter either member between calls. Clipping at the container's
  // end turns an oversized request into a short answer, which openRange refuses.
  ContainerFetch fetch() {
    return [this](std::uint64_t offset, std::uint64_t size) {
      fetches.emplace_back(offset, size);
      const std::size_t end = std::min<std::size_t>(sealed.size(), offset + size - shortBy);
      return ready(ByteSlice(Bytes(sealed.begin() + static_cast<std::ptrdiff_t>(offset),
                                   sealed.begin() + static_cast<std::ptrdiff_t>(end))));
    };
  }

  std::string outcome(std::int64_t start, std::int64_t end, Bytes* out = nullptr) {
    try {
      const ByteSlice got = runUntilDone(openRange(key, prefix, length, start, end, fetch()));
      if (out) *out = got.copy();
      return "ok";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  // Three full chunks and one of 100 bytes: 196708 bytes of plaintext, 196785 sealed.
  const std::uint64_t length = 3 * 65536 + 100;
  Bytes plain;
  Bytes sealed;
  FilePrefix prefix{};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> fetches;
  std::size_t shortBy = 0;
};

TEST_F(RangeRead, FetchesOnlyTheCoveringChunks) {
  using Fetch = std::pair<std::uint64_t, std::uint64_t>;
  struct Case {
    const char* name;
    std::int64_t start;
    std::int64_t end;
    std::vector<Fetch> fetches;
  };
  const std::int64_t l = static_cast<std::int64_t>(length);
  // Expected fetches are (offset, size), with 13 header bytes and 65552 per sealed chunk. For
  // 70000 to 80000 both ends fall in chunk 1, so the offset is 13 + 65552. The end is exclusive:
  // 65535 to 65536 needs chunk 0 alone. The final chunk is 100 + 16 = 116 bytes.
  const Case cases[] = {
      {"everything", 0, l, {{13, sealed.size() - 13}}},
      {"inside one chunk", 70000, 80000, {{13 + 65552, 65552}}},
      {"across a chunk boundary", 65535, 65537, {{13, 2 * 65552}}},
      {"inside the short final chunk", l - 50, l, {{13 + 3 * 65552, 116}}},
      {"the last byte of a chunk", 65535, 65536, {{13, 65552}}},
      {"empty", 500, 500, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is emptied for each case, so the comparison also proves a single fetch per range,
    // and none for the empty one.
    fetches.clear();
    Bytes out;
    ASSERT_EQ(outcome(c.start, c.end, &out), "ok");
    EXPECT_EQ(out, Bytes(plain.begin() + c.start, plain.begin() + c.end));
    EXPECT_EQ(fetches, c.fetches);
  }
}

TEST_F(RangeRead, RefusesRangesOutsideBeforeFetching) {
  struct Case {
    std::int64_t start;
    std::int64_t end;
    const char* outcome;
  };
  // The end may equal the length, which makes 196709 the first one refused.
  const Case cases[] = {
      {0, 196709, "plage 0-196709 sur 196708"},
      {-1, 10, "plage -1-10 sur 196708"},
      {20, 10, "plage 20-10 sur 196708"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.start, c.end), c.outcome);
  }
  EXPECT_TRUE(fetches.empty());
}

TEST_F(RangeRead, ShortOrDamagedFetchesFail) {
  shortBy = 1;
  EXPECT_EQ(outcome(70000, 80000), "fichier chiffré incomplet");
  shortBy = 0;
  // The altered byte lies in chunk 1. The last read covers only chunk 0 and still succeeds, since
  // chunks are authenticated separately.
  sealed[13 + 65552 + 9] ^= 1;
  EXPECT_EQ(outcome(70000, 80000), "fichier chiffré corrompu");
  EXPECT_EQ(outcome(0, 100), "ok");
}

TEST(NativeAes, NothingToEnableHere) { EXPECT_NO_THROW(runUntilDone(enableNativeAes())); }

}  // namespace
}  // namespace zunt::files
