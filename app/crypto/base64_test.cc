/*
 * Pins both Base64 variants to known texts and checks that malformed text yields an empty
 * optional. The vectors run through both encoders and both decoders, while the other tests compare
 * decoder results as hex or "none", so that a failure prints readable bytes.
 */
#include "crypto/base64.h"

#include "crypto/test_support.h"

#include <gtest/gtest.h>

namespace zunt::crypto {
namespace {

using testing::hex;

std::string decoded(const std::optional<Bytes>& bytes) { return bytes ? hex(*bytes) : "none"; }

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Encode(asBytes(c.text)), c.encoded);
    EXPECT_EQ(base64Decode(c.encoded), toBytes(asBytes(c.text)));
    // Without its padding the standard text is also the expected URL-safe text, because none of
    // these vectors contains "+" or "/".
    std::string unpadded = c.encoded;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(base64Decode(unpadded), toBytes(asBytes(c.text)));
    EXPECT_EQ(base64UrlEncode(asBytes(c.text)), unpadded);
    EXPECT_EQ(base64UrlDecode(unpadded), toBytes(asBytes(c.text)));
  }
}

TEST(Base64, AlphabetsStayApart) {
  // These 24 bits split into the six-bit values 62, 63, 62, 63, the only two on which the
  // alphabets differ.
  const Bytes bytes = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64Encode(bytes), "+/+/");
  EXPECT_EQ(base64UrlEncode(bytes), "-_-_");
  EXPECT_EQ(decoded(base64Decode("-_-_")), "none");
  EXPECT_EQ(decoded(base64UrlDecode("+/+/")), "none");
}

TEST(Base64, MalformedTextGivesNoResult) {
  const char* const standard[] = {"Zg=", "Z", "Zm9vY", "Zg===", "=Zg=", "Z=g=", "Zm9v\n", " Zm9v", "Zm9v====", "===="};
  for (const char* text : standard) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decoded(base64Decode(text)), "none");
  }
  // "Zg=" is refused above but left out here, since this decoder fills it up to "Zg==" and accepts
  // it.
  const char* const urlSafe[] = {"Z", "Zm9vY", "Zg===", "Z=g", "Zm9v!"};
  for (const char* text : urlSafe) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decoded(base64UrlDecode(text)), "none");
  }
}

}  // namespace
}  // namespace zunt::crypto
