/*
 * Pins the encoding and the values derived from it to hand-built bytes. Some tests compare whole
 * hex strings; the table test instead takes each builder's output apart with decode and compares
 * label and fields. The derived-key tests rebuild the hashed, salted or MACed input and run it
 * through the same primitives, so they check the construction and not the primitives themselves.
 */
#include "crypto/encode_fields.h"

#include "crypto/derived_keys.h"
#include "crypto/primitives.h"
#include "crypto/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunt::crypto {
namespace {

using testing::hex;
using testing::unhex;

// Hex of the text's bytes, so readable labels can be joined with hex length words in the expected
// strings.
std::string ascii(std::string_view text) { return hex(asBytes(text)); }

// Reads an encoding back into its label and fields; fails the test on bad framing.
struct Decoded {
  std::string label;
  std::vector<std::string> fields;  // hex
};

// The caller must give the label size, because the encoding has no separator between the label and
// the first length word.
Decoded decode(ByteView bytes, std::size_t labelSize) {
  Decoded out;
  EXPECT_GE(bytes.size(), kLabelPrefix.size() + labelSize);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + kLabelPrefix.size()), kLabelPrefix);
  bytes = bytes.subspan(kLabelPrefix.size());
  out.label.assign(bytes.begin(), bytes.begin() + labelSize);
  bytes = bytes.subspan(labelSize);
  while (!bytes.empty()) {
    // A remainder of one to three bytes cannot hold a length word. Stopping here also keeps the
    // four reads below in range.
    if (bytes.size() < 4) {
      ADD_FAILURE() << "truncated length word";
      break;
    }
    // Each byte is widened before the shift, so a high bit in the first byte cannot overflow an
    // int.
    const std::size_t n = std::size_t{bytes[0]} << 24 | std::size_t{bytes[1]} << 16 | std::size_t{bytes[2]} << 8 | bytes[3];
    // Subtracting 4 cannot wrap, since at least four bytes remain; adding 4 to n instead would
    // rely on n being small.
    if (bytes.size() - 4 < n) {
      ADD_FAILURE() << "truncated field";
      break;
    }
    out.fields.push_back(hex(bytes.subspan(4, n)));
    bytes = bytes.subspan(4 + n);
  }
  return out;
}

TEST(EncodeFields, MatchesTheWireLayoutByteForByte) {
  const Bytes backup = encodeFields("backup", {fInt(42)});
  // 9 bytes of prefix, 6 of label, 4 of length and 2 digits make 21.
  EXPECT_EQ(backup.size(), 21u);
  EXPECT_EQ(hex(backup), ascii("talvo/v1/backup") + "00000002" + "3432");

  const Bytes ck = ckInfo(7, 3, 42, 1);
  // Prefix and label take 11 bytes; the fields take 5 + 5 + 6 + 5 = 21, since 42 has two digits.
  EXPECT_EQ(ck.size(), 32u);
  EXPECT_EQ(hex(ck), ascii("talvo/v1/ck") + "0000000137" + "0000000133" + "000000023432" + "0000000131");

  // An empty field still costs a zero length word, while an empty field list adds nothing after
  // the label.
  EXPECT_EQ(hex(encodeFields("call", {fStr("")})), ascii("talvo/v1/call") + "00000000");
  EXPECT_EQ(hex(encodeFields("passkey-prf", {})), ascii("talvo/v1/passkey-prf"));
}

TEST(EncodeFields, IntegersAndTexts) {
  EXPECT_EQ(hex(fInt(0)), "30");
  EXPECT_EQ(hex(fInt(1234567890123)), ascii("1234567890123"));
  EXPECT_EQ(hex(fInt(-5)), ascii("-5"));
  EXPECT_EQ(hex(fInt(INT64_MAX)), ascii("9223372036854775807"));
  // "é" is two bytes in UTF-8: the length word counts bytes.
  EXPECT_EQ(hex(encodeFields("x", {fStr("\xC3\xA9t\xC3\xA9")})), ascii("talvo/v1/x") + "00000005" + "c3a974c3a9");
}

TEST(EncodeFields, LabelsThatBeginWithAnotherNeverCollide) {
  const Bytes pub(32, 0x11);
  EXPECT_NE(encodeFields("pair", {fInt(1), pub, pub}), encodeFields("pair-device", {fInt(1), pub, pub}));
  const Bytes aad = messageAad(1, 2, 3, 4, "", "text", 1);
  EXPECT_NE(encodeFields("msg", {aad}), encodeFields("msg-sig", {aad}));
  // The byte after the shorter label is the first of a length word (0 under 16 MiB), never "-".
  const Bytes shorter = encodeFields("msg", {aad});
  // Index 9 + 3 = 12 is the first byte after "msg", where the "msg-sig" encoding has its hyphen.
  EXPECT_EQ(shorter[kLabelPrefix.size() + 3], 0);
}

TEST(EncodeFields, EachInputCarriesItsLabelAndFieldsInOrder) {
  const Bytes a(32, 0xAA);
  const Bytes b(32, 0xBB);
  const Bytes cred = {1, 2, 3};
  const std::string A = hex(a), B = hex(b);
  const auto d = [](std::string_view s) { return ascii(s); };
  struct Case {
    const char* label;
    Bytes encoding;
    std::vector<std::string> fields;
  };
  // The second "msg" row has an empty client id and still expects seven fields: an absent value
  // keeps its place, so later fields do not shift. Fields are compared as hex, hence d() around
  // the plain text.
  const Case cases[] = {
      {"msg", messageAad(10, 2, 30, 40, "c-1", "text", 3), {d("10"), d("2"), d("30"), d("40"), d("c-1"), d("text"), d("3")}},
      {"msg", messageAad(10, 2, 30, 40, "", "text", 3), {d("10"), d("2"), d("30"), d("40"), "", d("text"), d("3")}},
      {"msg-migrated", migratedAad(10, 2, 99, 0, 31, 41, "file"), {d("10"), d("2"), d("99"), d("0"), d("31"), d("41"), d("file")}},
      {"msg-sig", messageSigInput(a, cred), {A, "010203"}},
      {"ck-wrap", wrapSigInput(7, 3, 42, 1, cred), {d("7"), d("3"), d("42"), d("1"), "010203"}},
      {"call", callSigInput("call-1", "offer", "v=0"), {d("call-1"), d("offer"), d("v=0")}},
      {"group-call", groupCallSigInput("g", 5, 6, "answer", ""), {d("g"), d("5"), d("6"), d("answer"), ""}},
      {"device", deviceSigInput(5, a, b), {d("5"), A, B}},
      {"user-key", userKeySigInput(5, 2, a), {d("5"), d("2"), A}},
      {"bundle", bundleInfo(5, a), {d("5"), A}},
      {"backup", backupInfo(5), {d("5")}},
      {"recovery", recoverySigInput(5, a), {d("5"), A}},
      {"passkey", passkeySigInput(5, cred, a), {d("5"), "010203", A}},
      {"passkey-backup", passkeyBackupInfo(5, cred), {d("5"), "010203"}},
      {"verified", verifiedAad(5, a), {d("5"), A}},
      {"2fa-recovery", totpRecoveryInfo(5, "ch-9"), {d("5"), d("ch-9")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded decoded = decode(c.encoding, std::string_view(c.label).size());
    EXPECT_EQ(decoded.label, c.label);
    EXPECT_EQ(decoded.fields, c.fields);
  }
}

// Rebuilds each input by hand from prefix, label, length words and values. The two pairing tags
// are the exception: their expected input comes from encodeFields, whose layout is pinned above.
TEST(DerivedKeys, FollowTheirConstructions) {
  const Bytes seed(32, 0x07);
  const Bytes pub(32, 0x22);
  const Bytes secret(20, 0x33);
  const auto prefixed = [](std::string_view label) { return toBytes(asBytes(std::string("talvo/v1/") + std::string(label))); };
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Writes only the two low bytes of the length, which is enough up to 65535; the fields here have
  // at most 32 bytes.
  const auto len = [](std::uint32_t n) { return Bytes{0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}; };

  EXPECT_EQ(passkeyPrfSalt(), sha256(asBytes("talvo/v1/passkey-prf")));
  EXPECT_EQ(verifiedKey(seed), sha256(cat({prefixed("verified-key"), len(32), seed})));

  // Both tags below are checked under this one key, which shows that recovery and passkey secrets
  // go through the same first hash.
  const Bytes authKey = sha256(cat({prefixed("identity-auth"), len(20), secret}));
  EXPECT_EQ(recoveryTag(secret, 42, pub),
            _mac(authKey, cat({prefixed("recovery-identity"), len(2), fInt(42), len(32), pub})));
  EXPECT_EQ(passkeyTag(secret, 42, Bytes{9}, pub),
            _mac(authKey, cat({prefixed("passkey-identity"), len(2), fInt(42), len(1), Bytes{9}, len(32), pub})));

  const Bytes code = unhex("00010203040506070809");
  // The seed merely fills the place of the second public key; any 32 bytes would do.
  const Bytes key = pairKey(code, 42, pub, seed);
  EXPECT_EQ(key, pbkdf2Sha256(code, cat({prefixed("pair"), len(2), fInt(42), len(32), pub, len(32), seed}), 10000));
  EXPECT_EQ(pairDeviceTag(key, 42, pub, seed), _mac(key, encodeFields("pair-device", {fInt(42), pub, seed})));
  EXPECT_EQ(pairIdentityTag(key, 42, pub, seed), _mac(key, encodeFields("pair-identity", {fInt(42), pub, seed})));
  // Key and fields are identical here, so only the label can make the tags differ.
  EXPECT_NE(pairDeviceTag(key, 42, pub, seed), pairIdentityTag(key, 42, pub, seed));
}

TEST(DerivedKeys, LegacyHashReadsAttachmentsInOrderWithDefaults) {
  const std::vector<LegacyAttachment> attachments = {
      {.id = 17, .key = {0xAB}, .thumbnailId = 0, .thumbnailKey = {}},
      {.id = 18, .key = {}, .thumbnailId = 19, .thumbnailKey = {0xCD, 0xEF}},
  };
  // The first attachment reads as id "17", key ab, thumbnail id "0" and an empty thumbnail key.
  // The zero is written as a one-byte digit, whereas an absent key is a bare zero length.
  const Bytes expected = unhex(ascii("talvo/v1/legacy") + "00000002" + ascii("hi") +
                               "00000002" + ascii("17") + "00000001ab" + "00000001" + ascii("0") + "00000000" +
                               "00000002" + ascii("18") + "00000000" + "00000002" + ascii("19") + "00000002cdef");
  EXPECT_EQ(legacyHash("hi", attachments), sha256(expected));
  // Without attachments the text is still framed, so empty content hashes a label followed by four
  // zero bytes.
  EXPECT_EQ(legacyHash("", {}), sha256(unhex(ascii("talvo/v1/legacy") + "00000000")));
}

}  // namespace
}  // namespace zunt::crypto
