/*
 * Checks the choice of font configuration through the real environment of the test process. The
 * fixture gives each test an empty temporary folder as the executable's home and both variables
 * unset, then puts the earlier values back, so a test adds only the file or variable it is about.
 */
#include "runner/font_config.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace zunt::runner {
namespace {

class FontConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = g_dir_make_tmp("fontconf-XXXXXX", nullptr);
    // Only the folder part of this path is used, so no such file has to exist.
    exe_ = dir_ + "/desktop_runner";
    saved_ = read("FONTCONFIG_FILE");
    savedSystem_ = read("ZUNT_SYSTEM_FONTS");
    g_unsetenv("FONTCONFIG_FILE");
    g_unsetenv("ZUNT_SYSTEM_FONTS");
  }
  void TearDown() override {
    restore("FONTCONFIG_FILE", saved_);
    restore("ZUNT_SYSTEM_FONTS", savedSystem_);
    // g_rmdir removes only an empty folder; where a test wrote no file, this removal simply fails.
    std::remove((dir_ + "/fonts.conf").c_str());
    g_rmdir(dir_.c_str());
  }
  void writeConf() { std::ofstream(dir_ + "/fonts.conf") << "<fontconfig/>"; }
  // Keeps unset apart from empty: nullopt means absent, and restore turns it back into an unset.
  static std::optional<std::string> read(const char* name) {
    const char* v = g_getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v)
      g_setenv(name, v->c_str(), TRUE);
    else
      g_unsetenv(name);
  }

  std::string dir_, exe_;
  std::optional<std::string> saved_, savedSystem_;
};

TEST_F(FontConfigTest, BundledFileIsUsedWhenPresent) {
  writeConf();
  applyBundledFontConfig(exe_.c_str());
  EXPECT_EQ(read("FONTCONFIG_FILE"), dir_ + "/fonts.conf");
}

TEST_F(FontConfigTest, EnvironmentStaysWhenNoFileOrNoExecutable) {
  applyBundledFontConfig(exe_.c_str());
  EXPECT_EQ(read("FONTCONFIG_FILE"), std::nullopt);
  // With the file now in place, only the null path can keep the variable unset.
  writeConf();
  applyBundledFontConfig(nullptr);
  EXPECT_EQ(read("FONTCONFIG_FILE"), std::nullopt);
}

TEST_F(FontConfigTest, UserChoiceWins) {
  writeConf();
  g_setenv("FONTCONFIG_FILE", "/etc/mine.conf", TRUE);
  applyBundledFontConfig(exe_.c_str());
  EXPECT_EQ(read("FONTCONFIG_FILE"), "/etc/mine.conf");

  g_unsetenv("FONTCONFIG_FILE");
  g_setenv("ZUNT_SYSTEM_FONTS", "", TRUE);  // set, even empty
  applyBundledFontConfig(exe_.c_str());
  EXPECT_EQ(read("FONTCONFIG_FILE"), std::nullopt);
}

}  // namespace
}  // namespace zunt::runner
