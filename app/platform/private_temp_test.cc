/*
 * Runs PrivateTempDir against a real folder tree, checking modes, names, link refusal and prefix
 * removal. The fixture gives each test its own root, named after the process and the test, and
 * removes it before and after, so leftovers or parallel runs do not interfere.
 */
#include "platform/private_temp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zunt::platform {
namespace {

namespace fs = std::filesystem;

class PrivateTempDirTest : public ::testing::Test {
 protected:
  PrivateTempDirTest() {
    root = fs::temp_directory_path() / ("zunt-private-temp-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~PrivateTempDirTest() override { fs::remove_all(root); }

  static unsigned modeOf(const fs::path& path) {
    struct stat st {};
    // lstat() reports on the entry itself, so a link would not show its target's mode.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fs::path root;
};

TEST_F(PrivateTempDirTest, FilesArePrivateUnguessableAndKeepTheirExtension) {
  PrivateTempDir dir(root);
  const PrivateTempFile a = dir.create("zunt-video-7-", "mp4");
  const PrivateTempFile b = dir.create("zunt-video-7-", "mp4");
  EXPECT_EQ(a.path.parent_path(), root / "zunt-tmp");
  EXPECT_EQ(modeOf(root / "zunt-tmp"), 0700u);
  EXPECT_EQ(modeOf(a.path), 0600u);
  EXPECT_EQ(a.path.extension(), ".mp4");
  EXPECT_TRUE(a.path.filename().string().starts_with("zunt-video-7-"));
  EXPECT_NE(a.path, b.path);
  // The extra 16 characters are the eight random bytes written as two hex digits each.
  EXPECT_EQ(a.path.filename().string().size(), std::string("zunt-video-7-.mp4").size() + 16);
  EXPECT_GE(a.fd.get(), 0);
}

TEST_F(PrivateTempDirTest, AFolderOpenToOthersIsClosedAgain) {
  // The mode is then set with chmod(), since the umask would narrow the one given at creation.
  fs::create_directory(root / "zunt-tmp");
  ::chmod((root / "zunt-tmp").c_str(), 0777);
  PrivateTempDir dir(root);
  dir.create("x-", "m4a");
  EXPECT_EQ(modeOf(root / "zunt-tmp"), 0700u);
}

TEST_F(PrivateTempDirTest, APlantedLinkIsRefusedAndItsTargetUntouched) {
  fs::create_directory(root / "elsewhere");
  ::chmod((root / "elsewhere").c_str(), 0755);
  // The link stands where the folder belongs. An implementation that followed it would create a
  // file in the target or change its 0755 to 0700, and the last two checks would show either.
  fs::create_directory_symlink(root / "elsewhere", root / "zunt-tmp");
  PrivateTempDir dir(root);
  EXPECT_THROW(dir.create("zunt-video-", "mp4"), TempDirError);
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
  EXPECT_EQ(modeOf(root / "elsewhere"), 0755u);
}

TEST_F(PrivateTempDirTest, RemoveAllTakesOnlyItsPrefix) {
  PrivateTempDir dir(root);
  const fs::path video = dir.create("zunt-video-", "mp4").path;
  const fs::path voice = dir.create("zunt-voice-", "m4a").path;
  dir.removeAll("zunt-video-");
  EXPECT_FALSE(fs::exists(video));
  EXPECT_TRUE(fs::exists(voice));
}

}  // namespace
}  // namespace zunt::platform
