/*
 * Feeds hostile and overlong names to the two cleaning functions and compares the exact results.
 * The table covers suggestedFileName, with the length limit checked for each row; the second test
 * covers cleanExtension, which keeps leading dots.
 */
#include "platform/file_names.h"

#include <gtest/gtest.h>

namespace zunt::platform {
namespace {

TEST(SuggestedFileName, CleansNamesFromOutside) {
  const std::string longStem(300, 'a');
  // 127 two-byte letters and a dot: a cut in the middle of a letter must not happen.
  std::string accented;
  // 150 letters of two bytes are 300 bytes, so the name is over the limit even before its
  // extension.
  for (int i = 0; i < 150; ++i) accented += "é";
  struct Case {
    const char* label;
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"folders climbed", "../../.bashrc", "bashrc"},
      {"a plain name", "rapport final.pdf", "rapport final.pdf"},
      {"backslashes", "..\\..\\x.txt", "x.txt"},
      {"control characters", std::string("a\x01\nb\tc\x7f.txt"), "abc.txt"},
      {"a C1 control", "a\xc2\x85z.txt", "az.txt"},
      {"all dots", "....", "fichier"},
      {"dots and blanks first", " . .x", "x"},
      {"empty", "", "fichier"},
      {"invalid UTF-8 kept readable", "a\xff.txt", "a\xef\xbf\xbd.txt"},
      {"300 bytes, extension kept", longStem + ".pdf", std::string(251, 'a') + ".pdf"},
      {"cut on a character boundary", accented + ".txt", [&] {
         // ".txt" leaves 251 bytes for the stem. That would split the 126th letter, so 125 letters
         // remain and the result is 254 bytes long.
         std::string s;
         for (int i = 0; i < 125; ++i) s += "é";
         return s + ".txt";
       }()},
      {"no extension", std::string(300, 'b'), std::string(255, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string got = suggestedFileName(c.name);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(got.size(), 255u);
  }
}

TEST(CleanExtension, DropsWhatCouldLeaveTheFolder) {
  EXPECT_EQ(cleanExtension(".PNG"), ".PNG");
  // Both slashes go and the three dots stay, since a leading dot is normal in an extension.
  EXPECT_EQ(cleanExtension("./../x"), "...x");
  EXPECT_EQ(cleanExtension(".a\nb"), ".ab");
  EXPECT_EQ(cleanExtension("./"), "");
  // 101 bytes are cut to 32: the dot and 31 letters.
  EXPECT_EQ(cleanExtension("." + std::string(100, 'x')).size(), 32u);
}

}  // namespace
}  // namespace zunt::platform
