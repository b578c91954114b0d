/*
 * Checks ReplacingFile on real files: the target keeps its old contents until commit(), and a
 * dropped writer leaves no trace. Since writes and commits finish on a worker, each is driven to
 * its end with runUntilDone() before the next step. Each test works in its own folder, so counting
 * the entries there reveals a forgotten temporary file.
 */
#include "platform/replacing_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/loop.h"

namespace zunt::platform {
namespace {

namespace fs = std::filesystem;
using zunt::testing::runUntilDone;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class ReplacingFileTest : public ::testing::Test {
 protected:
  ReplacingFileTest() {
    dir = fs::temp_directory_path() / ("zunt-replacing-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~ReplacingFileTest() override { fs::remove_all(dir); }

  engine::Task<void> writeText(ReplacingFile& file, std::string text) {
    // The string moves into shared ownership first, and the pointer is taken from that copy, so
    // the bytes stay valid while the worker reads them.
    auto owned = std::make_shared<std::string>(std::move(text));
    co_await file.write(owned, reinterpret_cast<const std::uint8_t*>(owned->data()), owned->size());
  }

  fs::path dir;
};

TEST_F(ReplacingFileTest, TheTargetChangesOnlyAtCommit) {
  const fs::path target = dir / "notes.txt";
  std::ofstream(target) << "old";
  {
    ReplacingFile file(target);
    EXPECT_EQ(file.temporaryPath().parent_path(), dir);
    // Two writes show that the second continues after the first.
    runUntilDone(writeText(file, "new "));
    runUntilDone(writeText(file, "bytes"));
    EXPECT_EQ(contents(target), "old");
    runUntilDone(file.commit());
  }
  EXPECT_EQ(contents(target), "new bytes");
  // One entry means that the temporary name has gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ReplacingFileTest, DroppedBeforeCommitLeavesNothingAndKeepsTheOldFile) {
  const fs::path target = dir / "video.mp4";
  std::ofstream(target) << "precious";
  {
    // The inner block destroys the writer without a commit, which must remove its temporary file.
    ReplacingFile file(target);
    runUntilDone(writeText(file, "partial"));
  }
  EXPECT_EQ(contents(target), "precious");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  { ReplacingFile file(dir / "new.bin"); }
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
}

TEST_F(ReplacingFileTest, AFolderThatCannotBeWrittenFailsClearly) {
  // The parent folder does not exist, so the constructor itself throws; no write is needed to
  // discover it.
  EXPECT_THROW(ReplacingFile(dir / "missing" / "x.txt"), std::runtime_error);
}

}  // namespace
}  // namespace zunt::platform
