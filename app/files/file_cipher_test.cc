/*
 * Pins the container format byte for byte and checks that damaged or misplaced input is refused. A
 * fixed key and prefix make sealing repeatable, so container() gives the same bytes on each run,
 * which the tests compare with known values or alter before opening. decryptOutcome turns the
 * expected exception into a string, so a whole table of damaged containers shares one comparison.
 * The last tests call the run and chunk functions directly, with positions that do or do not match
 * how the chunks were sealed.
 */
#include "files/file_cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/errors.h"
#include "crypto/primitives.h"
#include "crypto/test_support.h"

namespace zunt::files {
namespace {

using crypto::testing::hex;

const Bytes kKey = [] {
  Bytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}();
constexpr FilePrefix kPrefix = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6};

Bytes pattern(std::size_t length) {
  Bytes out(length);
  // The period of 251 does not divide 65536, so successive chunks differ and a misplaced one
  // shows: byte 0 is 3, while byte 65536 is 458755 % 251 = 178.
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
  return out;
}

// A whole container under the fixed key and prefix.
Bytes container(ByteView plaintext) {
  // The header is built by hand because newFileHeader draws a random prefix, which would change
  // the output on every run.
  Bytes out(kFileMagic.begin(), kFileMagic.end());
  out.insert(out.end(), kPrefix.begin(), kPrefix.end());
  const Bytes body = sealChunks(kKey, kPrefix, 0, chunkCount(plaintext.size()), plaintext);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Catches FormatError alone, so another exception type escapes and fails the test instead of
// passing for a refusal.
std::string decryptOutcome(ByteView key, ByteView bytes) {
  try {
    decryptFile(key, bytes);
    return "ok";
  } catch (const crypto::FormatError& e) {
    return e.what();
  }
}

// Expected values from an independent implementation of the layout (Python's AESGCM).
TEST(FileCipher, MatchesAnIndependentImplementation) {
  EXPECT_EQ(hex(container({})), "5a554e544631a0a1a2a3a4a5a64d34eaed9250e09e52907c89588102a2");
  EXPECT_EQ(hex(container(crypto::asBytes("Bonjour"))),
            "5a554e544631a0a1a2a3a4a5a6350e2774d7739240af4d775dd6fe9b16bd5ce1afb3152a");
  // Three chunks, the last of 3 bytes: 13 + 131075 + 3 * 16 = 131136.
  const Bytes three = container(pattern(2 * 65536 + 3));
  EXPECT_EQ(three.size(), 131136u);
  // Compared by digest, as the full hex would run to 262272 characters.
  EXPECT_EQ(hex(crypto::sha256(three)), "d79dfa6a916ddced1230f8c9aa700416a3cc74fe117106eb7dbe217228bb8c49");
  EXPECT_EQ(decryptFile(kKey, three).copy(), pattern(2 * 65536 + 3));
}

TEST(FileCipher, NonceCarriesPrefixBigEndianIndexAndFinalFlag) {
  EXPECT_EQ(hex(_nonce(kPrefix, 0, true)), "a0a1a2a3a4a5a60000000001");
  // Index 256 tells the byte orders apart: big-endian gives 00000100, little-endian would give
  // 00010000.
  EXPECT_EQ(hex(_nonce(kPrefix, 256, false)), "a0a1a2a3a4a5a60000010000");
  EXPECT_EQ(hex(_nonce(kPrefix, 0x01020304, false)), "a0a1a2a3a4a5a60102030400");
}

TEST(FileCipher, SizesFollowTheChunking) {
  struct Case {
    const char* name;
    std::size_t length;
    std::uint64_t chunks;
    std::uint64_t containerSize;
  };
  // The lengths sit on both sides of the 65536 boundary, where an off-by-one in the division would
  // add or lose a tag.
  const Case cases[] = {
      {"empty: one tag-only chunk", 0, 1, 29},
      {"one byte", 1, 1, 30},
      {"exactly one chunk", 65536, 1, 65565},
      {"one byte into a second chunk", 65537, 2, 13 + 65552 + 17},
      {"exactly two chunks", 131072, 2, 13 + 2 * 65552},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chunkCount(c.length), c.chunks);
    EXPECT_EQ(sealedSize(c.length), c.containerSize);
    const Bytes plain = pattern(c.length);
    const Bytes sealed = container(plain);
    EXPECT_EQ(sealed.size(), c.containerSize);
    EXPECT_EQ(decryptFile(kKey, sealed).copy(), plain);
  }
  // sealedSize is arithmetic alone, so the limit can be tested without allocating a buffer that
  // large.
  EXPECT_THROW(sealedSize(kMaxPlaintextBytes + 1), crypto::RangeError);
}

TEST(FileCipher, FreshHeaderHasMagicAndRandomPrefix) {
  const Bytes a = newFileHeader();
  const Bytes b = newFileHeader();
  ASSERT_EQ(a.size(), kFileHeaderBytes);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 6), "ZUNTF1");
  // With 7 random bytes each, two prefixes match by chance once in 2^56.
  EXPECT_NE(a, b);
  const FilePrefix prefix = readPrefix(a);
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), a.begin() + 6));
}

TEST(FileCipher, AlteredContainersFailToOpen) {
  const Bytes plain = pattern(3 * 65536 + 100);  // chunks of 65552, 65552, 65552, 116
  const Bytes good = container(plain);
  const std::size_t chunk1 = kFileHeaderBytes + kSealedChunkBytes;
  const std::size_t chunk2 = chunk1 + kSealedChunkBytes;
  // Each edit works on its own copy, so damage from one case does not reach the next.
  const auto edit = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  Bytes otherKey = kKey;
  otherKey[31] ^= 0x80;
  struct Case {
    const char* name;
    Bytes bytes;
    Bytes key;
  };
  // The total is derived from the size, which is what catches cuts at a chunk boundary: without
  // the last chunk, 3 remain, so index 2 is opened as final though it was sealed as non-final, and
  // its tag fails. The changed magic, the bare header and the 12-byte input are refused before a
  // chunk is opened.
  const Case cases[] = {
      {"cut after a non-final chunk", Bytes(good.begin(), good.begin() + chunk2), kKey},
      {"last chunk dropped", Bytes(good.begin(), good.end() - 116), kKey},
      {"last chunk cut short", Bytes(good.begin(), good.end() - 1), kKey},
      {"two chunks swapped",
       edit([&](Bytes& b) { std::swap_ranges(b.begin() + chunk1, b.begin() + chunk2, b.begin() + chunk2); }), kKey},
      {"one trailing byte", edit([](Bytes& b) { b.push_back(0); }), kKey},
      {"a whole chunk appended",
       edit([&](Bytes& b) { b.insert(b.end(), good.begin() + chunk1, good.begin() + chunk2); }), kKey},
      {"ciphertext byte changed", edit([&](Bytes& b) { b[chunk1 + 10] ^= 1; }), kKey},
      {"tag byte changed", edit([&](Bytes& b) { b.back() ^= 1; }), kKey},
      {"prefix byte changed", edit([](Bytes& b) { b[8] ^= 1; }), kKey},
      {"magic changed", edit([](Bytes& b) { b[5] = '2'; }), kKey},
      {"wrong key", good, otherKey},
      {"header only", Bytes(good.begin(), good.begin() + 13), kKey},
      {"shorter than the header", Bytes(good.begin(), good.begin() + 12), kKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decryptOutcome(c.key, c.bytes), "fichier chiffré corrompu");
  }
}

TEST(FileCipher, EmptyContainerIsExactly29Bytes) {
  const Bytes empty = container({});
  ASSERT_EQ(empty.size(), 29u);
  EXPECT_TRUE(decryptFile(kKey, empty).empty());
  // 28 bytes leave a body of 15, one short of a tag.
  EXPECT_EQ(decryptOutcome(kKey, ByteView(empty).first(28)), "fichier chiffré corrompu");
}

// 258 chunks: index 256 differs from index 0 only above the lowest byte, so a counter that wrapped
// at a byte boundary would let the two chunks trade places unnoticed.
TEST(FileCipher, ChunkIndexCrossesTheByteBoundary) {
  const Bytes plain = pattern(257 * 65536 + 5);
  const Bytes good = container(plain);
  ASSERT_EQ(decryptFile(kKey, good).copy(), plain);
  Bytes swapped = good;
  const auto chunk = [&](std::size_t i) {
    return swapped.begin() + static_cast<std::ptrdiff_t>(kFileHeaderBytes + i * kSealedChunkBytes);
  };
  // Both chunks are full and non-final, so sizes and flags still fit after the swap; just the
  // index in the nonce, 00000000 against 00000100, gives it away.
  std::swap_ranges(chunk(0), chunk(1), chunk(256));
  EXPECT_EQ(decryptOutcome(kKey, swapped), "fichier chiffré corrompu");
}

TEST(FileCipher, RunsOfChunksOpenOnTheirOwn) {
  const Bytes plain = pattern(3 * 65536 + 100);
  const Bytes whole = container(plain);
  // openChunks takes the prefix and position as arguments, so the header is stripped and offsets
  // count from chunk 0.
  const Bytes body(whole.begin() + kFileHeaderBytes, whole.end());
  // Chunks 1 and 2 of 4: neither is final.
  const ByteView run = ByteView(body).subspan(kSealedChunkBytes, 2 * kSealedChunkBytes);
  EXPECT_EQ(openChunks(kKey, kPrefix, 1, 4, run), Bytes(plain.begin() + 65536, plain.begin() + 3 * 65536));
  // The same run claimed as chunks 2 and 3 (the last one final) does not open.
  EXPECT_THROW(openChunks(kKey, kPrefix, 2, 4, run), crypto::FormatError);
  // A sealed chunk shorter than its tag.
  EXPECT_THROW(decryptChunk(kKey, kPrefix, 0, ByteView(body).first(15), false), crypto::FormatError);
}

TEST(FileCipher, SealingPastTheAnnouncedEndIsRefused) {
  // Two pieces announced as the single chunk of a file: the second would reuse index 1 past the end.
  EXPECT_THROW(sealChunks(kKey, kPrefix, 0, 1, pattern(65537)), std::invalid_argument);
  // A file of 3 chunks ends at index 2, so starting at 3 leaves no room even for one byte.
  EXPECT_THROW(sealChunks(kKey, kPrefix, 3, 3, pattern(1)), std::invalid_argument);
}

}  // namespace
}  // namespace zunt::files
