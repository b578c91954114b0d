#include "crypto/aead.h"

#include "crypto/bounds.h"
#include "crypto/errors.h"
#include "crypto/primitives.h"
#include "crypto/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace zunt::crypto {
namespace {

// Runs fn and names the kind of failure: "format: <text>", "authentication", "ok" or "other".
template <typename Fn>
std::string outcome(Fn&& fn) {
  try {
    fn();
    return "ok";
  } catch (const FormatError& e) {
    return std::string("format: ") + e.what();
  } catch (const AuthenticationError&) {
    return "authentication";
  } catch (...) {
    return "other";
  }
}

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
  EXPECT_NE(first, second);
  EXPECT_EQ(openMessage(key, aad, first), plaintext);
  EXPECT_EQ(openMessage(key, aad, second), plaintext);
}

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
  for (std::size_t i : {std::size_t{0}, std::size_t{5}, std::size_t{12}, sealed.size() - 1}) {
    Bytes altered = sealed;
    altered[i] ^= 0x40;
    cases.push_back({"altered byte", key, aad, altered});
  }
  Bytes extended = sealed;
  extended.push_back(0);
  cases.push_back({"one byte more", key, aad, extended});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome([&] { openMessage(c.key, c.aad, c.sealed); }), "authentication");
  }
}

TEST_F(SealedMessage, TruncatedAndRandomInputsFailWithTheRightKind) {
  const Bytes sealed = sealMessage(key, aad, plaintext);
  for (std::size_t n = 0; n < sealed.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(outcome([&] { openMessage(key, aad, ByteView(sealed).first(n)); }),
              n < 28 ? "format: message chiffré trop court" : "authentication");
  }
  std::mt19937 random(8);
  for (int round = 0; round < 300; ++round) {
    Bytes junk(random() % 100);
    for (auto& b : junk) b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(outcome([&] { openMessage(key, aad, junk); }),
              junk.size() < 28 ? "format: message chiffré trop court" : "authentication");
  }
}

TEST(AesGcm, RefusedTagLeavesNoPlaintextBehind) {
  const Bytes key(32, 3);
  const Bytes nonce(12, 4);
  Bytes sealed = aesGcmSeal(key, nonce, {}, Bytes(40, 0x55));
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
  EXPECT_THROW(aesGcmSealInto(key, nonce, {}, Bytes(10), out), std::invalid_argument);
  EXPECT_THROW(aesGcmOpen(key, nonce, {}, Bytes(15)), std::invalid_argument);
  EXPECT_THROW(sealMessage(Bytes(16), {}, {}), std::invalid_argument);
}

}  // namespace
}  // namespace zunt::crypto
