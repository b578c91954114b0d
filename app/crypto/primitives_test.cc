// The primitives against the published vectors in tests/data/crypto/primitives.json.
#include "crypto/primitives.h"

#include "crypto/aead.h"
#include "crypto/errors.h"
#include "crypto/keys.h"
#include "crypto/test_support.h"

#include <gtest/gtest.h>

namespace zunt::crypto {
namespace {

using testing::hex;
using testing::unhex;

// Parsed on the first call and kept for the whole process, so the returned reference stays valid
// across tests.
const boost::json::object& vectors() {
  static const boost::json::value v = testing::loadVectors("primitives.json");
  return v.as_object();
}

std::string source(const boost::json::value& v) { return std::string(v.at("source").as_string()); }

TEST(Vectors, Sha256) {
  for (const auto& v : vectors().at("sha256").as_array()) {
    SCOPED_TRACE(source(v));
    EXPECT_EQ(hex(sha256(unhex(v.at("message")))), v.at("digest").as_string());
  }
}

TEST(Vectors, HmacSha256) {
  for (const auto& v : vectors().at("hmac_sha256").as_array()) {
    SCOPED_TRACE(source(v));
    EXPECT_EQ(hex(_mac(unhex(v.at("key")), unhex(v.at("data")))), v.at("mac").as_string());
  }
}

TEST(Vectors, HkdfSha256ExtractAndExpand) {
  for (const auto& v : vectors().at("hkdf_sha256").as_array()) {
    SCOPED_TRACE(source(v));
    // The computed prk is passed on to expand, so the two steps are tested as a chain; a wrong
    // extract shows up in both checks.
    const Bytes prk = hkdfExtract(unhex(v.at("salt")), unhex(v.at("ikm")));
    EXPECT_EQ(hex(prk), v.at("prk").as_string());
    const auto length = static_cast<std::size_t>(v.at("length").as_int64());
    EXPECT_EQ(hex(hkdfExpand(prk, unhex(v.at("info")), length)), v.at("okm").as_string());
  }
  // 255 * 32 = 8160 bytes is the last length allowed. One byte more would need a 256th block,
  // which the one-byte counter cannot number.
  EXPECT_EQ(hkdfExpand(Bytes(32, 1), {}, 255 * 32).size(), 255u * 32);
  EXPECT_THROW(hkdfExpand(Bytes(32, 1), {}, 255 * 32 + 1), std::invalid_argument);
}

TEST(Vectors, Pbkdf2HmacSha256) {
  for (const auto& v : vectors().at("pbkdf2_sha256").as_array()) {
    SCOPED_TRACE(source(v));
    const auto iterations = static_cast<std::uint32_t>(v.at("iterations").as_int64());
    const auto length = static_cast<std::size_t>(v.at("length").as_int64());
    EXPECT_EQ(hex(pbkdf2Sha256(asBytes(v.at("password").as_string()), asBytes(v.at("salt").as_string()),
                               iterations, length)),
              v.at("dk").as_string());
  }
  EXPECT_THROW(pbkdf2Sha256(asBytes("x"), asBytes("y"), 0), std::invalid_argument);
  // 0x80000000 is one above INT_MAX, the first count refused at the upper end.
  EXPECT_THROW(pbkdf2Sha256(asBytes("x"), asBytes("y"), 0x80000000u), std::invalid_argument);
  // Empty password and salt are valid input; the omitted length falls back to 32.
  EXPECT_EQ(pbkdf2Sha256({}, {}, 1).size(), 32u);
}

TEST(Vectors, Aes256Gcm) {
  for (const auto& v : vectors().at("aes256gcm").as_array()) {
    SCOPED_TRACE(source(v));
    const Bytes key = unhex(v.at("key"));
    const Bytes nonce = unhex(v.at("nonce"));
    const Bytes aad = unhex(v.at("aad"));
    const Bytes plaintext = unhex(v.at("plaintext"));
    // The expected output is the ciphertext with the tag right behind it, and the same string is
    // then opened again, so both directions must agree on that layout.
    const std::string sealed = std::string(v.at("ciphertext").as_string()) + std::string(v.at("tag").as_string());
    EXPECT_EQ(hex(aesGcmSeal(key, nonce, aad, plaintext)), sealed);
    EXPECT_EQ(aesGcmOpen(key, nonce, aad, unhex(sealed)), plaintext);
  }
}

TEST(Vectors, X25519) {
  for (const auto& v : vectors().at("x25519").as_array()) {
    SCOPED_TRACE(source(v));
    // One scalar multiplication per vector: the scalar serves as private key and u as the peer's
    // public key.
    EXPECT_EQ(hex(AgreementKey::fromPrivate(unhex(v.at("scalar"))).dh(unhex(v.at("u")))), v.at("out").as_string());
  }
  // Checks each public key derived from its private half, then the secret from both sides, which
  // must be the same value.
  const auto& v = vectors().at("x25519_dh");
  const AgreementKey alice = AgreementKey::fromPrivate(unhex(v.at("alice_private")));
  const AgreementKey bob = AgreementKey::fromPrivate(unhex(v.at("bob_private")));
  EXPECT_EQ(hex(alice.publicKey()), v.at("alice_public").as_string());
  EXPECT_EQ(hex(bob.publicKey()), v.at("bob_public").as_string());
  EXPECT_EQ(hex(alice.dh(bob.publicKey())), v.at("shared").as_string());
  EXPECT_EQ(hex(bob.dh(alice.publicKey())), v.at("shared").as_string());
  // The private bytes are kept exactly as given, unclamped.
  EXPECT_EQ(hex(alice.privateKey()), v.at("alice_private").as_string());
}

TEST(Vectors, Ed25519) {
  for (const auto& v : vectors().at("ed25519").as_array()) {
    SCOPED_TRACE(source(v));
    // Ed25519 signing is deterministic, so the signature made from this seed can be compared byte
    // for byte with the published one.
    const SigningKey key = SigningKey::fromSeed(unhex(v.at("seed")));
    const Bytes message = unhex(v.at("message"));
    const Bytes signature = unhex(v.at("signature"));
    EXPECT_EQ(hex(key.seed()), v.at("seed").as_string());
    EXPECT_EQ(hex(key.publicKey()), v.at("public").as_string());
    EXPECT_EQ(hex(key.sign(message)), v.at("signature").as_string());
    EXPECT_TRUE(verifySignature(key.publicKey(), message, signature));

    Bytes flipped = signature;
    // Byte 10 lies in the first 32 bytes of the signature, the encoded point R, so the
    // verification equation no longer holds.
    flipped[10] ^= 0x01;
    EXPECT_FALSE(verifySignature(key.publicKey(), message, flipped));
    Bytes otherMessage = message;
    // An added zero byte makes a different message even when the original is empty, which flipping
    // a byte could not do.
    otherMessage.push_back(0);
    EXPECT_FALSE(verifySignature(key.publicKey(), otherMessage, signature));
  }
}

TEST(Signatures, WrongLengthsAndJunkAnswerFalse) {
  const SigningKey key = SigningKey::generate();
  const Bytes message = {1, 2, 3};
  const Bytes signature = key.sign(message);
  const Bytes pub(key.publicKey().begin(), key.publicKey().end());
  // The four length cases are one byte off on either side: 31 and 33 for the key, 63 and 65 for
  // the signature. They are refused before OpenSSL is called.
  EXPECT_FALSE(verifySignature(ByteView(pub).first(31), message, signature));
  EXPECT_FALSE(verifySignature(pub, message, ByteView(signature).first(63)));
  EXPECT_FALSE(verifySignature(Bytes(33, 1), message, signature));
  EXPECT_FALSE(verifySignature(pub, message, Bytes(65, 1)));
  // Not a point on the curve, and a signature whose scalar is out of range.
  EXPECT_FALSE(verifySignature(Bytes(32, 0xFF), message, signature));
  EXPECT_FALSE(verifySignature(pub, message, Bytes(64, 0xFF)));
  // The untouched triple still passes, which shows that the refusals above came from the altered
  // argument and not from a bad key or signature.
  EXPECT_TRUE(verifySignature(pub, message, signature));
}

TEST(Keys, RefuseWrongSizesAndSmallOrderPeers) {
  // One byte short here and one byte too long on the next line, so both factories are held to
  // exactly 32.
  EXPECT_THROW(SigningKey::fromSeed(Bytes(31)), std::invalid_argument);
  EXPECT_THROW(AgreementKey::fromPrivate(Bytes(33)), std::invalid_argument);
  const AgreementKey key = AgreementKey::generate();
  EXPECT_THROW(key.dh(Bytes(31)), std::invalid_argument);
  // u = 0 and u = 1 are of small order: X25519 gives the all-zero secret.
  EXPECT_THROW(key.dh(Bytes(32, 0)), FormatError);
  Bytes one(32, 0);
  // X25519 reads u as little-endian, so setting the first byte gives u = 1.
  one[0] = 1;
  EXPECT_THROW(key.dh(one), FormatError);
}

TEST(Keys, CopiesShareTheSameKey) {
  const SigningKey original = SigningKey::generate();
  SigningKey copy = original;
  EXPECT_EQ(copy.publicKey(), original.publicKey());
  EXPECT_TRUE(verifySignature(original.publicKey(), Bytes{5}, copy.sign(Bytes{5})));
  // The move hands the key object over and leaves copy without one, so copy must not sign after
  // this line.
  const SigningKey moved = std::move(copy);
  EXPECT_TRUE(verifySignature(original.publicKey(), Bytes{6}, moved.sign(Bytes{6})));

  const AgreementKey a = AgreementKey::generate();
  const AgreementKey b = AgreementKey::generate();
  const AgreementKey aCopy = a;
  // Each side combines its own private key with the other's public key, so equal results show that
  // the copy works with the same private key as a.
  EXPECT_EQ(aCopy.dh(b.publicKey()), b.dh(a.publicKey()));
}

TEST(SameTag, ComparesLengthAndEveryByte) {
  const Bytes tag = randomBytes(32);
  Bytes other = tag;
  EXPECT_FALSE(sameTag(std::nullopt, tag));
  EXPECT_TRUE(sameTag(tag, other));
  EXPECT_FALSE(sameTag(ByteView(tag).first(31), tag));
  EXPECT_FALSE(sameTag(tag, ByteView(tag).first(31)));
  // Changes the top bit of the last byte, so a comparison that stopped short of the end would miss
  // it.
  other[31] ^= 0x80;
  EXPECT_FALSE(sameTag(tag, other));
  EXPECT_TRUE(sameTag(Bytes{}, Bytes{}));
}

TEST(RandomBytes, GivesTheCountAskedAndFreshBytes) {
  // Zero bytes is a valid request: the fill loop does not run.
  EXPECT_TRUE(randomBytes(0).empty());
  EXPECT_EQ(randomBytes(1000).size(), 1000u);
  // Two independent 32-byte draws match with probability 2^-256, so this does not fail by chance.
  EXPECT_NE(randomBytes(32), randomBytes(32));
}

}  // namespace
}  // namespace zunt::crypto
