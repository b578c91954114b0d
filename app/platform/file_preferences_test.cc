/*
 * Checks the JSON-file preference store against real files on disk. The fixture gives each test a
 * fresh temporary folder and a file path whose parent does not exist yet, so a test either lets
 * the store create it or first plants something there. Changes are tasks, driven to their end with
 * runUntilDone, or started or dropped where the test is about exactly that. What reached the disk
 * is then checked by opening another FilePreferences on the same path or by comparing the raw
 * bytes.
 */
#include "platform/file_preferences.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/loop.h"

namespace zunt::platform {
namespace {

namespace fs = std::filesystem;
using testing::runUntilDone;

// Binary mode keeps the comparison on exact bytes. A file that cannot be opened reads as an empty
// string, so a test that must tell the two apart has to check for existence as well.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class FilePreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib replaces the X's with a unique suffix and hands over the string, which is copied into
    // dir_ before it is freed.
    gchar* dir = g_dir_make_tmp("zunt-prefs-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
    // "config" is deliberately not created here: the permission checks need the store to make that
    // folder itself.
    file_ = dir_ / "config" / "preferences.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> filesIn(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(FilePreferencesTest, ValuesSurviveARestartWithTheirTypes) {
  {
    FilePreferences prefs(file_);
    EXPECT_FALSE(prefs.contains("locale"));
    runUntilDone(prefs.setString("locale", "de"));
    runUntilDone(prefs.setBool("app_lock", true));
    // This is 2^53 + 1, the first whole number a double cannot hold; a store that passed integers
    // through a double would give back 9007199254740992.
    runUntilDone(prefs.setInt("assistant_tip", 9007199254740993));
    runUntilDone(prefs.setDouble("text_scale", 1.25));
    runUntilDone(prefs.setStringList("locked_conversations", {"3", "17"}));
    runUntilDone(prefs.setString("gone", "x"));
    runUntilDone(prefs.remove("gone"));
  }
  // The first store is closed by now, so these values can only come from the file.
  FilePreferences prefs(file_);
  EXPECT_EQ(prefs.getString("locale"), "de");
  EXPECT_EQ(prefs.getBool("app_lock"), true);
  EXPECT_EQ(prefs.getInt("assistant_tip"), 9007199254740993);
  EXPECT_EQ(prefs.getDouble("text_scale"), 1.25);
  EXPECT_EQ(prefs.getStringList("locked_conversations"), (std::vector<std::string>{"3", "17"}));
  EXPECT_FALSE(prefs.contains("gone"));
  // A value of another type reads as absent; an integer also reads as a double.
  EXPECT_EQ(prefs.getBool("locale"), std::nullopt);
  EXPECT_EQ(prefs.getInt("text_scale"), std::nullopt);
  // Read as a double, 2^53 + 1 lies halfway between two representable values and rounds to the
  // even one, 2^53.
  EXPECT_EQ(prefs.getDouble("assistant_tip"), 9007199254740992.0);

  // The folder is created private, the file is private, and no temporary file stays behind.
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(filesIn(file_.parent_path()), std::vector<std::string>{"preferences.json"});
}

TEST_F(FilePreferencesTest, ADamagedFileIsKeptAsideAndReadAsEmpty) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text fails at a different stage: some do not parse at all, the list is valid JSON of the
  // wrong kind, and one has sound structure around bytes that are not UTF-8.
  const Case cases[] = {
      {"not JSON", "locale=fr"},
      {"cut short", R"({"locale": "fr", "app_lo)"},
      {"a list, not an object", R"(["locale", "fr"])"},
      {"invalid UTF-8 in a text", "{\"locale\": \"\xff\xfe\"}"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(file_.parent_path());
    writeFile(file_, c.text);
    {
      testing::ExpectWarnings warnings;
      FilePreferences prefs(file_);
      EXPECT_EQ(warnings.count(), 1);
      EXPECT_NE(warnings.last().find("mis de côté"), std::string::npos);
      EXPECT_TRUE(prefs.keys().empty());
      ASSERT_TRUE(prefs.damagedCopy().has_value());
      EXPECT_EQ(readFile(*prefs.damagedCopy()), c.text);
      // The damaged file was moved, not copied, so the path is free for the write that follows.
      EXPECT_FALSE(fs::exists(file_));
      runUntilDone(prefs.setString("locale", "it"));
    }
    EXPECT_EQ(FilePreferences(file_).getString("locale"), "it");
    // Removing the whole folder also removes the copy set aside, so the next case starts with
    // nothing there.
    fs::remove_all(file_.parent_path());
  }
}

TEST_F(FilePreferencesTest, ASecondDamagedFileDoesNotReplaceTheFirstCopy) {
  testing::ExpectWarnings warnings;
  fs::create_directories(file_.parent_path());
  writeFile(file_, "first");
  // The store is a temporary that closes at the end of this statement; it has moved the damaged
  // file away, which lets the next one be planted under the same name.
  const auto first = FilePreferences(file_).damagedCopy();
  writeFile(file_, "second");
  const auto second = FilePreferences(file_).damagedCopy();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(readFile(*first), "first");
  EXPECT_EQ(readFile(*second), "second");
}

TEST_F(FilePreferencesTest, ValuesOfOtherKindsAreKeptUntouched) {
  fs::create_directories(file_.parent_path());
  // Written without spaces and in a fixed key order because the end of the test compares the whole
  // text: only "fr" may turn into "en".
  writeFile(file_, R"({"future":{"a":[1,{"b":null}]},"mixed":[1,"x"],"locale":"fr"})");
  {
    FilePreferences prefs(file_);
    EXPECT_FALSE(prefs.contains("future"));
    EXPECT_FALSE(prefs.contains("mixed"));
    runUntilDone(prefs.setString("locale", "en"));
  }
  EXPECT_EQ(readFile(file_), R"({"future":{"a":[1,{"b":null}]},"mixed":[1,"x"],"locale":"en"})");
}

TEST_F(FilePreferencesTest, ChangesNobodyAwaitedAreWrittenInOrder) {
  {
    FilePreferences prefs(file_);
    // Started together, finishing in any order: the file must end with the last value.
    std::vector<engine::Task<void>> writes;
    for (int i = 0; i < 50; ++i) writes.push_back(prefs.setInt("n", i));
    for (auto& w : writes) w.start();
    testing::runLoopUntil([&] { return std::all_of(writes.begin(), writes.end(), [](auto& w) { return w.done(); }); });
    // Read through a second store while the first is still open, so this value was written by the
    // tasks and not by the closing of prefs.
    EXPECT_EQ(FilePreferences(file_).getInt("n"), 49);
    // Never awaited at all: the store writes it when it closes.
    auto dropped = prefs.setString("last", "word");
  }
  // That task was never started either, so the call to setString must itself record the change for
  // the closing store to write.
  EXPECT_EQ(FilePreferences(file_).getString("last"), "word");
}

TEST_F(FilePreferencesTest, AFailedWriteIsReportedAndKeepsTheValueInMemory) {
  // The folder cannot be created: a plain file stands where it should be.
  writeFile(dir_ / "config", "not a folder");
  testing::ExpectWarnings warnings;
  FilePreferences prefs(file_);
  EXPECT_THROW(runUntilDone(prefs.setString("locale", "fr")), PreferencesWriteError);
  EXPECT_EQ(prefs.getString("locale"), "fr");
  // prefs is destroyed after this line, so a write attempted at closing no longer meets the
  // obstacle.
  fs::remove(dir_ / "config");
}

}  // namespace
}  // namespace zunt::platform
