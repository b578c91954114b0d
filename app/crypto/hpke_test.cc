// HPKE against the RFC 9180 vector of this exact suite, and the system's fixed choices on top.
#include "crypto/hpke.h"

#include "crypto/encode_fields.h"
#include "crypto/errors.h"
#include "crypto/primitives.h"
#include "crypto/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace zunt::crypto {
namespace {

using testing::hex;
using testing::unhex;

using testing::expectCleanFailures;
using testing::outcome;

// Applies the same masks as deriveKeyPair, so a private key from the vector file can be compared
// with the stored form. Clamping twice changes nothing.
Bytes clamped(Bytes sk) {
  sk.front() &= 0xF8;
  sk.back() &= 0x7F;
  sk.back() |= 0x40;
  return sk;
}

Bytes cat(ByteView a, ByteView b) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Loads the first published vector before each test and reads its hex fields by name. A missing
// name makes at() throw, which fails the test.
class PublishedVector : public ::testing::Test {
 protected:
  void SetUp() override {
    const boost::json::value all = testing::loadVectors("hpke_base_x25519_sha256_aes256gcm.json");
    // Copies the object into the member, because the parsed document is gone when SetUp returns.
    v = all.at("vectors").as_array().at(0).as_object();
    // Fatal checks: with a vector of another mode or suite the test body does not run, instead of
    // failing later on confusing byte differences.
    ASSERT_EQ(v.at("mode").as_int64(), 0);
    ASSERT_EQ(v.at("kem_id").as_int64(), 0x20);
    ASSERT_EQ(v.at("kdf_id").as_int64(), 1);
    ASSERT_EQ(v.at("aead_id").as_int64(), 2);
  }
  Bytes field(const char* name) const { return unhex(v.at(name)); }
  // The first encryption is the one at sequence number 0, the only one a single-shot seal can
  // reproduce.
  const boost::json::object& encryption() const { return v.at("encryptions").as_array().at(0).as_object(); }

  boost::json::object v;
};

TEST_F(PublishedVector, DerivesBothKeyPairs) {
  const AgreementKey recipient = deriveKeyPair(field("ikmR"));
  const AgreementKey ephemeral = deriveKeyPair(field("ikmE"));
  EXPECT_EQ(hex(recipient.privateKey()), hex(clamped(field("skRm"))));
  EXPECT_EQ(hex(recipient.publicKey()), v.at("pkRm").as_string());
  EXPECT_EQ(hex(ephemeral.privateKey()), hex(clamped(field("skEm"))));
  EXPECT_EQ(hex(ephemeral.publicKey()), v.at("pkEm").as_string());
}

TEST_F(PublishedVector, SharedSecretAndKeySchedule) {
  const AgreementKey ephemeral = deriveKeyPair(field("ikmE"));
  // Takes the sender's side, ephemeral private key with recipient public key, so a mismatch can be
  // traced to one step before sealing is involved.
  const Bytes dh = ephemeral.dh(field("pkRm"));
  const Bytes shared = _kemSharedSecret(dh, field("enc"), field("pkRm"));
  EXPECT_EQ(hex(shared), v.at("shared_secret").as_string());
  const HpkeKeySchedule schedule = _keySchedule(shared, field("info"));
  EXPECT_EQ(hex(schedule.key), v.at("key").as_string());
  EXPECT_EQ(hex(schedule.baseNonce), v.at("base_nonce").as_string());
  // The nonce of a message is the base nonce XORed with its sequence number, so at number 0 the
  // two are equal.
  EXPECT_EQ(hex(schedule.baseNonce), encryption().at("nonce").as_string());
}

TEST_F(PublishedVector, SealsAndOpensTheSequenceZeroCiphertext) {
  const AgreementKey ephemeral = deriveKeyPair(field("ikmE"));
  const AgreementKey recipient = deriveKeyPair(field("ikmR"));
  const Bytes aad = unhex(encryption().at("aad"));
  const Bytes pt = unhex(encryption().at("pt"));
  // The published ciphertext already ends with its tag, so putting enc in front gives the complete
  // sealed form.
  const Bytes expected = cat(field("enc"), unhex(encryption().at("ct")));
  EXPECT_EQ(hex(_hpkeSealWith(ephemeral, recipient.publicKey(), field("info"), aad, pt)), hex(expected));
  EXPECT_EQ(_hpkeOpenWith(recipient, field("info"), aad, expected), pt);
  // The vector was sealed with associated data, so opening it with none must fail at the tag.
  EXPECT_EQ(outcome([&] { _hpkeOpenWith(recipient, field("info"), {}, expected); }), "authentication");
}

TEST(Hpke, SuiteIdentifiers) {
  EXPECT_EQ(hex(hpkeKemSuiteId()), hex(asBytes("KEM")) + "0020");
  EXPECT_EQ(hex(hpkeSuiteId()), hex(asBytes("HPKE")) + "002000010002");
}

TEST(Hpke, SealsWithFreshEphemeralKeys) {
  const AgreementKey recipient = AgreementKey::generate();
  const Bytes info = ckInfo(7, 3, 42, 1);
  const Bytes chatKey = randomBytes(32);
  const Bytes first = hpkeSeal(recipient.publicKey(), info, chatKey);
  const Bytes second = hpkeSeal(recipient.publicKey(), info, chatKey);
  // 32 bytes of enc, 32 of encrypted chat key and 16 of tag: 80 in all.
  EXPECT_EQ(first.size(), 32u + 32u + 16u);
  EXPECT_NE(first, second);
  // Compares the enc parts alone, to show that the wraps differ because of the ephemeral key.
  EXPECT_NE(hex(ByteView(first).first(32)), hex(ByteView(second).first(32)));
  EXPECT_EQ(hpkeOpen(recipient, info, first), chatKey);
  EXPECT_EQ(hpkeOpen(recipient, info, second), chatKey);
}

TEST(Hpke, EmptyPlaintextIs48BytesAndShorterIsAFormatError) {
  const AgreementKey recipient = AgreementKey::generate();
  const Bytes info = backupInfo(5);
  const Bytes sealed = hpkeSeal(recipient.publicKey(), info, {});
  ASSERT_EQ(sealed.size(), 48u);
  EXPECT_TRUE(hpkeOpen(recipient, info, sealed).empty());
  // One byte under the minimum is refused on length alone, before any key agreement.
  EXPECT_EQ(outcome([&] { hpkeOpen(recipient, info, ByteView(sealed).first(47)); }), "format: HPKE: chiffré trop court");
}

TEST(Hpke, OpensOnlyWithTheSameKeyAndInfo) {
  const AgreementKey recipient = AgreementKey::generate();
  const Bytes sealed = hpkeSeal(recipient.publicKey(), ckInfo(7, 3, 42, 1), asBytes("secret"));
  struct Case {
    const char* name;
    Bytes info;
  };
  // The info is not stored in the wrap; it only feeds the key schedule. A wrong one therefore
  // gives another key and shows up as a tag failure, not as a format error. The first row keeps
  // the four ckInfo values and changes just the label.
  const Case cases[] = {
      {"other label", encodeFields("ck-wrap", {fInt(7), fInt(3), fInt(42), fInt(1)})},
      {"other conversation", ckInfo(8, 3, 42, 1)},
      {"other epoch", ckInfo(7, 4, 42, 1)},
      {"other recipient", ckInfo(7, 3, 43, 1)},
      {"other generation", ckInfo(7, 3, 42, 2)},
      {"no info", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome([&] { hpkeOpen(recipient, c.info, sealed); }), "authentication");
  }
  EXPECT_EQ(outcome([&] { hpkeOpen(AgreementKey::generate(), ckInfo(7, 3, 42, 1), sealed); }), "authentication");
}

TEST(Hpke, SmallOrderKeysNeverYieldAWrap) {
  const AgreementKey recipient = AgreementKey::generate();
  // A recipient key of small order would give a wrap anyone can open: refused.
  EXPECT_EQ(outcome([&] { hpkeSeal(Bytes(32, 0), {}, asBytes("x")); }), "format: clé publique invalide");
  // An enc of small order cannot open: the same outcome as an altered wrap.
  Bytes sealed = hpkeSeal(recipient.publicKey(), {}, asBytes("x"));
  // Zeroes only enc and leaves ciphertext and tag alone. The agreement then throws a FormatError,
  // which _hpkeOpenWith turns into an AuthenticationError.
  std::fill(sealed.begin(), sealed.begin() + 32, std::uint8_t{0});
  EXPECT_EQ(outcome([&] { hpkeOpen(recipient, {}, sealed); }), "authentication");
}

TEST(Hpke, TruncatedAndRandomInputsFailWithTheRightKind) {
  const AgreementKey recipient = AgreementKey::generate();
  const Bytes info = bundleInfo(5, recipient.publicKey());
  // 48 is the smallest size that passes the length check, enc plus tag, and the text is the one
  // _hpkeOpenWith throws below it.
  expectCleanFailures([&](ByteView in) { hpkeOpen(recipient, info, in); },
                      hpkeSeal(recipient.publicKey(), info, asBytes(R"({"identity":"..."})")), 48,
                      "HPKE: chiffré trop court", 9, 200);
}

TEST(DeriveKeyPair, IsDeterministicAndClamped) {
  const Bytes secret = randomBytes(20);
  const AgreementKey a = deriveKeyPair(secret);
  // Derived in a separate call from the same secret, so sealing to b and opening with a at the end
  // shows that the two are interchangeable.
  const AgreementKey b = deriveKeyPair(secret);
  EXPECT_EQ(a.privateKey(), b.privateKey());
  EXPECT_EQ(a.publicKey(), b.publicKey());
  EXPECT_NE(deriveKeyPair(randomBytes(20)).publicKey(), a.publicKey());
  // The three low bits of the first byte must be clear.
  EXPECT_EQ(a.privateKey().front() & 0x07, 0);
  // Of the two top bits of the last byte, the upper must be clear and the lower set, which leaves
  // 0x40.
  EXPECT_EQ(a.privateKey().back() & 0xC0, 0x40);
  // Empty keying material is accepted and is just as repeatable.
  EXPECT_EQ(deriveKeyPair({}).publicKey(), deriveKeyPair({}).publicKey());
  // The derived pair is a working recipient.
  EXPECT_EQ(hpkeOpen(a, backupInfo(1), hpkeSeal(b.publicKey(), backupInfo(1), asBytes("s"))), toBytes(asBytes("s")));
}

}  // namespace
}  // namespace zunt::crypto
