/*
 * Tests the lock code rules, the verifier format and the refusal of malformed verifiers. Fixed
 * hashes for a known salt and code tie the derivation to outside results, while the verifiers made
 * on the spot show that writing and checking agree. Malformed cases are built from a verifier that
 * is first shown to pass, and seeded random text looks for exceptions.
 */
#include "crypto/chat_lock_code.h"

#include "crypto/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace zunt::crypto {
namespace {

using testing::hex;

TEST(ChatLockCode, ValidIsFourToTwelveAsciiDigits) {
  struct Case {
    const char* code;
    bool valid;
  };
  // The two non-ASCII entries are four characters each but 8 and 12 bytes long. Both lengths lie
  // within 4 to 12, so it is the digit test that has to refuse them.
  const Case cases[] = {
      {"1234", true},
      {"123456789012", true},
      {"123", false},
      {"1234567890123", false},
      {"12a4", false},
      {" 1234", false},
      {"1234 ", false},
      {"1234\n", false},
      {"", false},
      {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4", false},  // Arabic-Indic digits
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94", false},  // full-width digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ChatLockCode::valid(c.code), c.valid);
  }
}

TEST(ChatLockCode, TooSimpleCatchesRepeatsAndRunsByOne) {
  struct Case {
    const char* code;
    bool tooSimple;
  };
  // "8901", "9012" and "1098" would be runs only if counting wrapped between 9 and 0. The last two
  // entries are too short to have a second digit and must be answered before one is read.
  const Case cases[] = {
      {"1111", true},        {"000000", true},  {"1234", true},    {"4321", true},
      {"0123456789", true},  {"1212", true},    {"123123", true},  {"909090", true},
      {"8901", false},       {"9012", false},   {"2468", false},   {"12341234", false},
      {"1098", false},       {"1357", false},   {"482916", false}, {"12312", false},
      {"1", true},           {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ChatLockCode::tooSimple(c.code), c.tooSimple);
  }
}

TEST(ChatLockCode, VerifierChecksItsOwnCodeOnly) {
  const std::string verifier = ChatLockCode::verifier("482916");
  // 13 characters of scheme, 5 of count, 22 of salt, 43 of hash and three "$" make 86.
  EXPECT_EQ(verifier.size(), 86u);
  EXPECT_TRUE(verifier.starts_with("pbkdf2-sha256$60000$")) << verifier;
  EXPECT_EQ(verifier.find('='), std::string::npos);
  EXPECT_TRUE(ChatLockCode::check("482916", verifier));
  EXPECT_FALSE(ChatLockCode::check("482917", verifier));
  EXPECT_FALSE(ChatLockCode::check("48291", verifier));

  // The fresh salt makes a second verifier for the same code differ, yet both must accept it.
  const std::string again = ChatLockCode::verifier("482916");
  EXPECT_NE(again, verifier);
  EXPECT_TRUE(ChatLockCode::check("482916", again));
}

// Salt 00..0f, code "482916"; the hashes were computed independently.
constexpr const char* kSalt = "AAECAwQFBgcICQoLDA0ODw";
constexpr const char* kHashAt1 = "V_VZ0ewZprFkymqMXvD8T3cQ2HDd9yQQKf-Bgi_hCTo";
// The hash for the largest accepted count. Each use costs a derivation of seconds, so a single
// test takes it.
constexpr const char* kHashAtMax = "nfN00s-AaY4EQy7ROC7D5znQlt9uGmlklChy3ULMjow";

// Lets a case spoil one field while the others keep values that are known to pass.
std::string verifierOf(const std::string& count, const std::string& salt, const std::string& hash) {
  return "pbkdf2-sha256$" + count + "$" + salt + "$" + hash;
}

TEST(ChatLockCode, MalformedVerifiersAnswerFalse) {
  const std::string good = verifierOf("1", kSalt, kHashAt1);
  // If this verifier failed, every refusal below would hold for the wrong reason, so the test
  // stops here.
  ASSERT_TRUE(ChatLockCode::check("482916", good));
  struct Case {
    const char* name;
    std::string verifier;
  };
  // Several entries are near misses: the altered salt ends in "+", which belongs to the standard
  // alphabet only, "AAECA" leaves a single character after a group of four, and the shortened hash
  // still decodes, but to the first 31 bytes of the right one.
  const Case cases[] = {
      {"three fields", "pbkdf2-sha256$1$" + std::string(kSalt)},
      {"five fields", good + "$x"},
      {"trailing dollar", good + "$"},
      {"other scheme", "pbkdf2-sha512$1$" + std::string(kSalt) + "$" + kHashAt1},
      {"upper-case scheme", "PBKDF2-SHA256$1$" + std::string(kSalt) + "$" + kHashAt1},
      {"count 0", verifierOf("0", kSalt, kHashAt1)},
      {"count above the bound", verifierOf("10000001", kSalt, kHashAt1)},
      {"count beyond 64 bits", verifierOf("99999999999999999999999", kSalt, kHashAt1)},
      {"negative count", verifierOf("-1", kSalt, kHashAt1)},
      {"signed count", verifierOf("+1", kSalt, kHashAt1)},
      {"count with spaces", verifierOf(" 1", kSalt, kHashAt1)},
      {"empty count", verifierOf("", kSalt, kHashAt1)},
      {"salt not base64url", verifierOf("1", "AAECAwQFBgcICQoLDA0OD+", kHashAt1)},
      {"salt of impossible length", verifierOf("1", "AAECA", kHashAt1)},
      {"hash not base64url", verifierOf("1", kSalt, "V_VZ0ewZprFkymqMXvD8T3cQ2HDd9yQQKf-Bgi_hCT!")},
      {"hash cut short", verifierOf("1", kSalt, "V_VZ0ewZprFkymqMXvD8T3cQ2HDd9yQQKf-Bgi_hCQ")},
      {"empty hash", verifierOf("1", kSalt, "")},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ChatLockCode::check("482916", c.verifier));
  }
}

TEST(ChatLockCode, AcceptsOtherCountsWithinTheBounds) {
  EXPECT_TRUE(ChatLockCode::check("482916", verifierOf("1", kSalt, kHashAt1)));
  EXPECT_TRUE(ChatLockCode::check("482916", verifierOf("01", kSalt, kHashAt1)));
  // Padding brings the 22 characters of salt to 24 and the 43 of hash to 44; check() takes them
  // although verifier() never writes "=".
  EXPECT_TRUE(ChatLockCode::check("482916", verifierOf("1", std::string(kSalt) + "==", std::string(kHashAt1) + "=")));
  // The upper bound itself still derives (about 3 s): the bound refuses nothing it should accept.
  EXPECT_TRUE(ChatLockCode::check("482916", verifierOf("10000000", kSalt, kHashAtMax)));
}

TEST(ChatLockCode, DeriveRefusesCountsOutsideTheBoundsBeforeAnyWork) {
  EXPECT_THROW(ChatLockCode::_derive("1234", Bytes(16), 0), std::invalid_argument);
  EXPECT_THROW(ChatLockCode::_derive("1234", Bytes(16), 10'000'001), std::invalid_argument);
  EXPECT_EQ(ChatLockCode::_derive("1234", Bytes(16), 1).size(), 32u);
}

TEST(ChatLockCode, Base64UrlWithAndWithoutPadding) {
  const Bytes salt = *ChatLockCode::_unb64(kSalt);
  EXPECT_EQ(hex(salt), "000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(ChatLockCode::_unb64(std::string(kSalt) + "=="), salt);
  EXPECT_EQ(ChatLockCode::_b64(salt), kSalt);
  const Bytes hash = *ChatLockCode::_unb64(kHashAt1);
  EXPECT_EQ(hash.size(), 32u);
  EXPECT_EQ(ChatLockCode::_unb64(std::string(kHashAt1) + "="), hash);
  EXPECT_EQ(ChatLockCode::_b64(hash), kHashAt1);
  // 0xFB 0xFF gives the six-bit values 62, 63 and 60, the last filled up with two zero bits. "+/8"
  // below spells the same values in the standard alphabet and must be refused.
  EXPECT_EQ(ChatLockCode::_b64(Bytes{0xFB, 0xFF}), "-_8");
  EXPECT_FALSE(ChatLockCode::_unb64("+/8"));
  EXPECT_FALSE(ChatLockCode::_unb64("A"));
  EXPECT_FALSE(ChatLockCode::_unb64("AA=A"));
  // Empty text is a valid encoding of no bytes, so the result is present and empty rather than
  // missing.
  EXPECT_EQ(ChatLockCode::_unb64(""), Bytes{});
}

TEST(ChatLockCode, CheckNeverThrowsOnJunk) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(11);
  const std::string pool = "pbkdf2-sha256$0123456789AZaz_-+/=";
  for (int round = 0; round < 500; ++round) {
    std::string text(random() % 60, ' ');
    for (char& c : text) c = pool[random() % pool.size()];
    // Purely random text rarely gets past the scheme, so every second round starts with a correct
    // one and a count of 0, 1 or 2. That leads further into the parser and keeps any derivation
    // short.
    if (round % 2 == 0) text = "pbkdf2-sha256$" + std::to_string(random() % 3) + "$" + text;
    EXPECT_NO_THROW((void)ChatLockCode::check("1234", text)) << text;
  }
}

}  // namespace
}  // namespace zunt::crypto
