/*
 * Checks the one-shot calls, the keyed objects and the sealed message form against each other and
 * against stored vectors. Most failure tests alter one input and expect a given kind of error,
 * which outcome() turns into text, so a wrong size and a refused tag cannot be confused. Output
 * buffers are often filled with 0xEE beforehand, so that zeros found afterwards prove a wipe and
 * not an untouched buffer.
 */
#include "crypto/aead.h"

#include "crypto/bounds.h"
#include "crypto/errors.h"
#include "crypto/primitives.h"
#include "crypto/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace zunt::crypto {
namespace {

using testing::expectCleanFailures;
using testing::outcome;

// GoogleTest builds a new fixture for each test, so each one runs under its own random key.
class SealedMessage : public ::testing::Test {
 protected:
  const Bytes key = randomBytes(32);
  const Bytes aad = toBytes(asBytes("talvo/v1/msg..."));
  const Bytes plaintext = toBytes(asBytes(R"({"text":"Bonjour"})"));
};

TEST_F(SealedMessage, RoundTripsWithAFreshNonceEachTime) {
  const Bytes first = sealMessage(key, aad, plaintext);
  const Bytes second = sealMessage(key, aad, plaintext);
  EXPECT_EQ(first.size(), kNonceBytes + plaintext.size() + kTagBytes);
  // Key, associated data and plaintext are the same, so only the nonce can make the two results
  // differ.
  EXPECT_NE(first, second);
  EXPECT_EQ(openMessage(key, aad, first), plaintext);
  EXPECT_EQ(openMessage(key, aad, second), plaintext);
}

// 12 bytes of nonce and 16 of tag with nothing between them. One byte less must fail as a format
// error, before any decryption.
TEST_F(SealedMessage, EmptyPlaintextIsExactly28Bytes) {
  const Bytes sealed = sealMessage(key, aad, {});
  ASSERT_EQ(sealed.size(), 28u);
  EXPECT_TRUE(openMessage(key, aad, sealed).empty());
  EXPECT_EQ(outcome([&] { openMessage(key, aad, ByteView(sealed).first(27)); }),
            "format: message chiffré trop court");
}

TEST_F(SealedMessage, AnythingElseThanWhatWasSealedFailsAuthentication) {
  const Bytes sealed = sealMessage(key, aad, plaintext);
  Bytes otherKey = key;
  otherKey[0] ^= 1;
  Bytes otherAad = aad;
  otherAad.back() ^= 1;
  struct Case {
    const char* name;
    Bytes key, aad, sealed;
  };
  std::vector<Case> cases = {
      {"other key", otherKey, aad, sealed},
      {"other associated data", key, otherAad, sealed},
      {"no associated data", key, {}, sealed},
  };
  // Offsets 0 and 5 fall in the nonce, 12 is the first byte of ciphertext and the last is in the
  // tag, so each part of the layout is altered at least once.
  for (std::size_t i : {std::size_t{0}, std::size_t{5}, std::size_t{12}, sealed.size() - 1}) {
    Bytes altered = sealed;
    altered[i] ^= 0x40;
    cases.push_back({"altered byte", key, aad, altered});
  }
  // The tag is read from the end, so an extra byte shifts it by one and its old first byte counts
  // as ciphertext. The length is still valid, hence an authentication failure and not a format
  // error.
  Bytes extended = sealed;
  extended.push_back(0);
  cases.push_back({"one byte more", key, aad, extended});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome([&] { openMessage(c.key, c.aad, c.sealed); }), "authentication");
  }
}

TEST_F(SealedMessage, TruncatedAndRandomInputsFailWithTheRightKind) {
  expectCleanFailures([&](ByteView in) { openMessage(key, aad, in); }, sealMessage(key, aad, plaintext), 28,
                      "message chiffré trop court", 8, 300);
}

TEST(AesGcm, RefusedTagLeavesNoPlaintextBehind) {
  const Bytes key(32, 3);
  const Bytes nonce(12, 4);
  Bytes sealed = aesGcmSeal(key, nonce, {}, Bytes(40, 0x55));
  // Only the tag is altered. The ciphertext still decrypts to the true 0x55 bytes in out before
  // the refusal, so the zeros expected below can only come from the wipe.
  sealed.back() ^= 1;
  Bytes out(40, 0xEE);
  EXPECT_THROW(aesGcmOpenInto(key, nonce, {}, sealed, out), AuthenticationError);
  EXPECT_EQ(out, Bytes(40, 0));
}

TEST(AesGcm, WrongSizesAreCallerErrors) {
  const Bytes key(32, 3);
  const Bytes nonce(12, 4);
  Bytes out(10);
  EXPECT_THROW(aesGcmSeal(Bytes(31), nonce, {}, {}), std::invalid_argument);
  EXPECT_THROW(aesGcmSeal(key, Bytes(16), {}, {}), std::invalid_argument);
  // 10 bytes of plaintext need 26 of output, and out has 10.
  EXPECT_THROW(aesGcmSealInto(key, nonce, {}, Bytes(10), out), std::invalid_argument);
  EXPECT_THROW(aesGcmOpen(key, nonce, {}, Bytes(15)), std::invalid_argument);
  // sealMessage has no key check of its own; the error comes up from aesGcmSealInto.
  EXPECT_THROW(sealMessage(Bytes(16), {}, {}), std::invalid_argument);
}

// Opens `sealed` (ciphertext ‖ tag) with the decryptor fed `piece` bytes at a time, into `out`
// (resized to the plaintext's length). "ok", "authentication" or "other".
std::string openInPieces(AesGcmDecryptor& d, ByteView sealed, std::size_t piece) {
  const ByteView ciphertext = sealed.first(sealed.size() - kTagBytes);
  for (std::size_t at = 0; at < ciphertext.size(); at += piece) {
    d.update(ciphertext.subspan(at, std::min(piece, ciphertext.size() - at)));
  }
  return outcome([&] { d.finish(sealed.last(kTagBytes)); });
}

TEST(AesGcmDecryptor, PublishedVectorsInAnyPieceSizes) {
  using testing::unhex;
  const boost::json::value vectors = testing::loadVectors("primitives.json");
  for (const auto& v : vectors.at("aes256gcm").as_array()) {
    const Bytes key = unhex(v.at("key"));
    const Bytes nonce = unhex(v.at("nonce"));
    const Bytes aad = unhex(v.at("aad"));
    const Bytes plaintext = unhex(v.at("plaintext"));
    Bytes sealed = unhex(v.at("ciphertext"));
    const Bytes tag = unhex(v.at("tag"));
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    // The sizes fall below, on and just above the 16-byte AES block, so pieces also end inside a
    // block. sealed.size() covers the whole ciphertext in one call and, as it includes the tag, is
    // never 0 even for an empty plaintext.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{17}, sealed.size()}) {
      SCOPED_TRACE(std::string(v.at("source").as_string()) + ", pieces of " + std::to_string(piece));
      Bytes out(plaintext.size(), 0xEE);
      AesGcmDecryptor d(key, nonce, aad, out);
      EXPECT_EQ(openInPieces(d, sealed, piece), "ok");
      EXPECT_EQ(out, plaintext);
    }
  }
}

// A file's chunks: one key, many messages with other nonces, lengths and associated data.
TEST(AesGcmKeyedContexts, ManyMessagesUnderOneKeyLikeOneShotCalls) {
  const Bytes key = randomBytes(32);
  const Bytes plaintext = randomBytes(3 * 65536 + 5);
  AesGcmSealer sealer(key);
  Bytes out(plaintext.size());
  // This first message is never fed; the first restart() in the loop drops it, which also tests
  // leaving a message unfinished.
  AesGcmDecryptor d(key, Bytes(12, 0), {}, out);
  for (std::uint8_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(int{i});
    const Bytes nonce(12, i);
    const Bytes aad(i, i);
    // The lengths are 196613, 98306, 65537 and 49153 bytes, so the later messages are shorter than
    // those before them and leftover state would show.
    const ByteView message = ByteView(plaintext).first(plaintext.size() / (i + 1u));
    Bytes sealed(message.size() + kTagBytes);
    sealer.sealInto(nonce, aad, message, sealed);
    // With key and nonce fixed GCM is deterministic, so the keyed sealer must match the one-shot
    // call byte for byte.
    EXPECT_EQ(sealed, aesGcmSeal(key, nonce, aad, message));
    Bytes opened(message.size());
    d.restart(nonce, aad, opened);
    // Pieces of 1, 1001, 2001 and 3001 bytes.
    EXPECT_EQ(openInPieces(d, sealed, 1000 * i + 1), "ok");
    EXPECT_EQ(opened, toBytes(message));
  }
}

TEST(AesGcmDecryptor, RefusedMessagesLeaveNoPlaintextBehind) {
  const Bytes key = randomBytes(32);
  const Bytes nonce(12, 9);
  const Bytes aad = toBytes(asBytes("chunk"));
  const Bytes plaintext = randomBytes(1000);
  const Bytes sealed = aesGcmSeal(key, nonce, aad, plaintext);
  const auto altered = [&](std::size_t i) {
    Bytes b = sealed;
    b[i] ^= 0x01;
    return b;
  };
  Bytes otherAad = aad;
  otherAad[0] ^= 1;
  struct Case {
    const char* name;
    Bytes nonce, aad, sealed;
  };
  // Every case keeps valid sizes, so finish() gets as far as the tag comparison. Bytes 0 to 999
  // are ciphertext and 1000 to 1015 the tag.
  const Case cases[] = {
      {"altered first byte", nonce, aad, altered(0)},
      {"altered last ciphertext byte", nonce, aad, altered(999)},
      {"altered tag", nonce, aad, altered(sealed.size() - 1)},
      {"other associated data", nonce, otherAad, sealed},
      {"no associated data", nonce, {}, sealed},
      {"other nonce", Bytes(12, 8), aad, sealed},
  };
  for (const Case& c : cases) {
    // Pieces of 64 leave a last one of 40 bytes; 1000 is the whole ciphertext at once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{64}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Bytes out(plaintext.size(), 0xEE);
      AesGcmDecryptor d(key, c.nonce, c.aad, out);
      EXPECT_EQ(openInPieces(d, c.sealed, piece), "authentication");
      EXPECT_EQ(out, Bytes(plaintext.size(), 0));
    }
  }
}

TEST(AesGcmKeyedContexts, MisuseIsACallerError) {
  const Bytes key = randomBytes(32);
  const Bytes nonce(12, 1);
  const Bytes sealed = aesGcmSeal(key, nonce, {}, Bytes(40, 0x55));
  Bytes out(40, 0xEE);
  EXPECT_THROW(AesGcmSealer(Bytes(31)), std::invalid_argument);
  AesGcmSealer sealer(key);
  // 24 + 16 fills out exactly, so the 11-byte nonce is the only thing wrong.
  EXPECT_THROW(sealer.sealInto(Bytes(11), {}, Bytes(24), out), std::invalid_argument);
  EXPECT_THROW(sealer.sealInto(nonce, {}, Bytes(40), out), std::invalid_argument);  // no room for the tag

  EXPECT_THROW(AesGcmDecryptor(Bytes(16), nonce, {}, out), std::invalid_argument);
  EXPECT_THROW(AesGcmDecryptor(key, Bytes(8), {}, out), std::invalid_argument);
  AesGcmDecryptor d(key, nonce, {}, out);
  EXPECT_THROW(d.restart(Bytes(13), {}, out), std::invalid_argument);
  d.restart(nonce, {}, out);
  // The refused piece must not count as fed: the 39 bytes that follow still start at the beginning
  // of out.
  EXPECT_THROW(d.update(Bytes(41)), std::invalid_argument);  // past the end of out
  d.update(ByteView(sealed).first(39));
  // A tag before the whole ciphertext: refused, and what was decrypted is gone.
  EXPECT_THROW(d.finish(ByteView(sealed).last(16)), std::invalid_argument);
  EXPECT_EQ(out, Bytes(40, 0));
  // One byte would still fit after the 39, so it is the closed state that refuses it, not the
  // length.
  EXPECT_THROW(d.update(Bytes(1)), std::invalid_argument);  // the message is over
  EXPECT_THROW(d.finish(ByteView(sealed).last(16)), std::invalid_argument);
  d.restart(nonce, {}, out);
  // All 40 bytes are fed this time, which leaves the 15-byte tag as the only reason to refuse.
  d.update(ByteView(sealed).first(40));
  EXPECT_THROW(d.finish(ByteView(sealed).last(15)), std::invalid_argument);
}

}  // namespace
}  // namespace zunt::crypto
