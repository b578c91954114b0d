/*
 * Tests the Base32 texts, pair codes, recovery keys and safety numbers against fixed values and
 * against each other. Tables cover what people may type, round trips link the formatters to the
 * parsers, and the safety digits are computed a second time in another way. Properties of random
 * secrets and keys are checked directly, since no fixed text can be expected for them.
 */
#include "crypto/codes.h"

#include "crypto/encode_fields.h"
#include "crypto/primitives.h"
#include "crypto/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace zunt::crypto {
namespace {

using testing::hex;
using testing::unhex;

std::string parsedHex(const std::optional<Bytes>& bytes) { return bytes ? hex(*bytes) : "none"; }

TEST(Base32, FormatsInGroupsOfFour) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  // The fourth entry holds the five-bit values 0 to 15 in order, so a wrong bit order or a shifted
  // character shows at once.
  const Case cases[] = {
      {"00010203040506070809", "000G-40R4-0M30-E209"},
      {"00000000000000000000", "0000-0000-0000-0000"},
      {"ffffffffffffffffffff", "ZZZZ-ZZZZ-ZZZZ-ZZZZ"},
      {"00443214c74254b635cf", "0123-4567-89AB-CDEF"},
      {"", ""},
      {"ff", "Z"},  // leftover bits are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(_formatBase32(unhex(c.bytes)), c.text);
  }
  // 160 bits make 32 characters, and 7 dashes join the 8 groups.
  EXPECT_EQ(_formatBase32(Bytes(20, 0xFF)).size(), 39u);
}

TEST(Base32, ParsesWhatPeopleType) {
  struct Case {
    const char* name;
    const char* text;
    const char* hex;
  };
  // A carriage return counts as junk inside the text, although parsePairCode() removes it at the
  // ends. The accented letter is two bytes, neither of which has a value.
  const Case cases[] = {
      {"lower case", "0123-4567-89ab-cdef", "00443214c74254b635cf"},
      {"O for 0, I and L for 1", "O1I1-L000-0000-0000", "00421080000000000000"},
      {"the same in digits", "0111-1000-0000-0000", "00421080000000000000"},
      {"lower o, i, l", "o1i1-l000-0000-0000", "00421080000000000000"},
      {"no dashes", "000G40R40M30E209", "00010203040506070809"},
      {"spaces, tabs and line feeds", " 000G 40R4\t0M30\nE209 ", "00010203040506070809"},
      {"dashes anywhere", "-000G--40R4-0M30-E2-09-", "00010203040506070809"},
      {"U", "000U-40R4-0M30-E209", "none"},
      {"dot", "000G.40R4-0M30-E209", "none"},
      {"accented letter", "000\xC3\x89-40R4-0M30-E209", "none"},
      {"carriage return", "000G-40R4\r0M30-E209", "none"},
      {"15 characters", "000G-40R4-0M30-E20", "none"},
      {"17 characters", "000G-40R4-0M30-E2090", "none"},
      {"empty", "", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsedHex(_parseBase32(c.text, 10)), c.hex);
  }
}

TEST(PairCode, TypedAndScannedFormsParseAlike) {
  // The fifth form needs the trimming step, as the decoder itself knows neither the no-break space
  // nor the carriage return. In the last one the space after the prefix is out of reach of
  // trimming and is skipped while decoding.
  const char* const forms[] = {
      "000G-40R4-0M30-E209",
      "000G 40R4 0M30 E209",
      "000G-40R4\n0M30-E209",
      "  talvo-pair:1:000G-40R4-0M30-E209  ",
      "\xC2\xA0talvo-pair:1:000g-40r4-0m30-e209\r\n",
      "talvo-pair:1: 000G-40R4-0M30-E209",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    EXPECT_EQ(parsedHex(parsePairCode(form)), "00010203040506070809");
  }
  EXPECT_EQ(pairQr("000G-40R4-0M30-E209"), "talvo-pair:1:000G-40R4-0M30-E209");
  EXPECT_EQ(parsedHex(parsePairCode(pairQr(_formatBase32(unhex("ffeeddccbbaa99887766"))))), "ffeeddccbbaa99887766");
  // A different version or an upper-case prefix is not stripped, and the colons left in the text
  // are then refused.
  EXPECT_FALSE(parsePairCode("talvo-pair:2:000G-40R4-0M30-E209"));
  EXPECT_FALSE(parsePairCode("TALVO-PAIR:1:000G-40R4-0M30-E209"));
  // A text of 20 bytes is well formed but twice as long as a pair code.
  EXPECT_FALSE(parsePairCode(_formatBase32(Bytes(20, 1))));
}

TEST(RecoveryKey, NewSecretsCarryTheTagGroup) {
  // The secrets are random, so the properties are checked on many of them.
  for (int i = 0; i < 50; ++i) {
    const Bytes secret = newRecoverySecret();
    ASSERT_EQ(secret.size(), 20u);
    const std::string text = _formatBase32(secret);
    EXPECT_EQ(text.size(), 39u);
    EXPECT_TRUE(text.starts_with("ZNT2-")) << text;
    EXPECT_TRUE(recoveryHasTag(secret));
    EXPECT_EQ(parseRecoveryKey(text), secret);
  }
  EXPECT_NE(newRecoverySecret(), newRecoverySecret());
  EXPECT_FALSE(recoveryHasTag(Bytes(20, 0)));
  // "2" and "3" differ only in the lowest bit of the fourth character, the 20th bit of the secret,
  // so the comparison has to reach the very end of the tag.
  EXPECT_FALSE(recoveryHasTag(*_parseBase32("ZNT3-0000-0000-0000-0000-0000-0000-0000", 20)));
  EXPECT_TRUE(recoveryHasTag(*_parseBase32("znt2-0000-0000-0000-0000-0000-0000-0000", 20)));
}

TEST(RecoveryKey, OnlyExactly32CharactersParse) {
  const std::string key = "ZNT2-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345";
  EXPECT_TRUE(parseRecoveryKey(key));
  EXPECT_TRUE(parseRecoveryKey("znt2abcdefghjkmnpqrstvwxyz012345\n"));
  // 31 characters carry 155 bits, which is 19 bytes and 3 bits over; the 33 of the next case give
  // 20 bytes with 5 bits over.
  EXPECT_FALSE(parseRecoveryKey(key.substr(0, key.size() - 1)));
  EXPECT_FALSE(parseRecoveryKey(key + "6"));
  EXPECT_FALSE(parseRecoveryKey("ZNT2-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-234U"));
}

TEST(SafetyNumber, IsSymmetricAndGrouped) {
  const Bytes alice = randomBytes(32);
  const Bytes bob = randomBytes(32);
  const std::string number = safetyNumber(12, alice, 345, bob);
  EXPECT_EQ(number, safetyNumber(345, bob, 12, alice));
  ASSERT_EQ(number.size(), 71u);
  for (std::size_t i = 0; i < number.size(); ++i) {
    SCOPED_TRACE(i);
    // Five digits and a space repeat every 6 characters, which puts the spaces at 5, 11 and so on
    // up to 65. The last index, 70, is a digit.
    EXPECT_EQ(number[i] == ' ', i % 6 == 5);
    EXPECT_TRUE(number[i] == ' ' || (number[i] >= '0' && number[i] <= '9'));
  }
  // The smaller id's half comes first; on equal ids, the peer's.
  std::string digits;
  for (const char c : number) {
    if (c != ' ') digits.push_back(c);
  }
  EXPECT_EQ(digits, _safetyHalf(12, alice) + _safetyHalf(345, bob));
  const std::string same = safetyNumber(7, alice, 7, bob);
  // Here the second key is the peer's. Five digits are compared because a space follows them in
  // the number but not in the half.
  EXPECT_EQ(same.substr(0, 5), _safetyHalf(7, bob).substr(0, 5));
  // Either key changing changes the number.
  EXPECT_NE(safetyNumber(12, randomBytes(32), 345, bob), number);
  EXPECT_NE(safetyNumber(12, alice, 345, randomBytes(32)), number);
}

TEST(SafetyNumber, HalvesAreSixPaddedGroupsOfTheHash) {
  // The fixed key makes the hashes, and with them the padded groups met below, the same on each
  // run.
  const Bytes key(32, 0x5A);
  bool sawPadding = false;
  for (std::int64_t user = 1; user <= 300; ++user) {
    const Bytes h = sha256(encodeFields("safety", {fInt(user), key}));
    std::string expected;
    for (int i = 0; i < 6; ++i) {
      std::uint64_t v = 0;
      for (int k = 0; k < 5; ++k) v = v << 8 | h[5 * i + k];
      const std::string group = std::to_string(v % 100000);
      // About one group in ten is below 10000 and needs a leading zero. The flag proves at the end
      // that such groups did occur, since otherwise the padding would go untested.
      sawPadding = sawPadding || group.size() < 5;
      expected += std::string(5 - group.size(), '0') + group;
    }
    ASSERT_EQ(_safetyHalf(user, key), expected) << user;
  }
  EXPECT_TRUE(sawPadding);
}

TEST(Codes, ParsersNeverThrowOnJunk) {
  std::mt19937 random(10);
  using namespace std::string_literals;
  // The s suffix keeps the whole literal. Built from a plain pointer, the string would end at the
  // zero byte and lose it and the 0xFF after it.
  const std::string pool = "0123456789ABCDEFGHJKMNPQRSTVWXYZabcxyz-_ .\n\t\r:OILU\xC3\xA9\xC2\xA0\x00\xFF"s;
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 50, ' ');
    for (char& c : text) c = pool[random() % pool.size()];
    // Every third round carries the real prefix, so that junk also reaches the decoder behind it.
    if (round % 3 == 0) text = "talvo-pair:1:" + text;
    EXPECT_NO_THROW({
      (void)parsePairCode(text);
      (void)parseRecoveryKey(text);
      (void)_parseBase32(text, random() % 25);
    });
  }
}

}  // namespace
}  // namespace zunt::crypto
