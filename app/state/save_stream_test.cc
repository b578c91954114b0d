/*
 * Runs saveStream and the video copies of MediaServices against a real folder under the system's
 * temporary path. A scripted dialog plays the user, a failing stream plays a broken source, and
 * runUntilDone drives each coroutine to its end. Counting the folder's entries afterwards reveals
 * a leftover temporary file as well as a missing target.
 */
#include "state/save_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "state/media_services.h"
#include "tests/support/loop.h"

namespace zunt::state {
namespace {

namespace fs = std::filesystem;
using zunt::testing::runUntilDone;

// Answers a fixed path, or cancels; remembers the suggested name.
struct ScriptedDialog : platform::SaveDialog {
  // Empty until a test sets it, so a test that leaves it alone gets a cancelled dialog.
  std::optional<std::string> answer;
  std::string suggested;
  engine::Task<bool> save(std::string, std::vector<std::uint8_t>) override { co_return false; }
  engine::Task<std::optional<std::string>> choosePath(std::string name) override {
    suggested = name;
    co_return answer;
  }
};

// Three pieces, then a failure.
class FailingStream : public files::ByteStream {
 public:
  // Calls 1 to 3 give 1000 bytes each and call 4 throws, so the failure comes after 3000 bytes
  // were handed over, in the middle of a save.
  engine::Task<std::optional<files::ByteSlice>> next() override {
    if (++count_ > 3) throw std::runtime_error("réseau coupé");
    co_return files::ByteSlice(files::Bytes(1000, 7));
  }

 private:
  int count_ = 0;
};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class SaveStreamTest : public ::testing::Test {
 protected:
  SaveStreamTest() {
    // The process id and the test name keep parallel runs apart; remove_all clears what an earlier
    // process with the same id may have left.
    dir = fs::temp_directory_path() / ("zunt-save-stream-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~SaveStreamTest() override { fs::remove_all(dir); }

  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }

  fs::path dir;
  ScriptedDialog dialog;
  platform::ExternalActivity activity;
};

TEST_F(SaveStreamTest, WritesTheWholeStreamUnderTheChosenName) {
  dialog.answer = (dir / "film.mp4").string();
  bool opened = false;
  const bool saved = runUntilDone(saveStream(dialog, activity, "../../.film.mp4", "video/mp4", [&] {
    opened = true;
    return files::streamOf({files::ByteSlice(files::Bytes{'a', 'b'}), files::ByteSlice(files::Bytes{'c'})});
  }));
  EXPECT_TRUE(saved);
  EXPECT_TRUE(opened);
  // The folders and the leading dot of "../../.film.mp4" are gone before the dialog sees the name.
  EXPECT_EQ(dialog.suggested, "film.mp4");
  EXPECT_EQ(contents(dir / "film.mp4"), "abc");
  // One entry means that the temporary file became the target and did not stay beside it.
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(activity.active());
}

TEST_F(SaveStreamTest, ACancelledDialogNeverOpensTheStream) {
  bool opened = false;
  EXPECT_FALSE(runUntilDone(saveStream(dialog, activity, "x.pdf", "application/pdf", [&] {
    opened = true;
    return files::streamOf({});
  })));
  EXPECT_FALSE(opened);
}

// Two cases: a new name must leave the folder empty, and an existing file must keep its old
// content with nothing added next to it.
TEST_F(SaveStreamTest, AFailingStreamLeavesNoFileAndTheOldOneUnchanged) {
  dialog.answer = (dir / "new.bin").string();
  EXPECT_THROW(runUntilDone(saveStream(dialog, activity, "new.bin", "", [] { return std::make_unique<FailingStream>(); })),
               std::runtime_error);
  EXPECT_EQ(entries(), 0u);

  std::ofstream(dir / "old.bin") << "keep me";
  dialog.answer = (dir / "old.bin").string();
  EXPECT_THROW(runUntilDone(saveStream(dialog, activity, "old.bin", "", [] { return std::make_unique<FailingStream>(); })),
               std::runtime_error);
  EXPECT_EQ(contents(dir / "old.bin"), "keep me");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SaveStreamTest, APlayableCopyGoesToThePrivateFolder) {
  // The private folder is made from the fixture's own, so the destructor removes it too.
  platform::PrivateTempDir temp(dir);
  MediaServices media(&temp);
  const std::string path = runUntilDone(media.createVideoSource(
      files::streamOf({files::ByteSlice(files::Bytes{1, 2, 3})}), "video/webm", 42));
  EXPECT_EQ(fs::path(path).parent_path(), temp.path());
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("zunt-video-42-"));
  EXPECT_EQ(fs::path(path).extension(), ".webm");
  EXPECT_EQ(fs::file_size(path), 3u);
  fs::remove(path);

  const fs::path folder = temp.path();
  // Compared with the count after the failure: the partial copy of video 43 must be gone.
  const auto before = std::distance(fs::directory_iterator(folder), {});
  EXPECT_THROW(runUntilDone(media.createVideoSource(std::make_unique<FailingStream>(), "video/mp4", 43)),
               std::runtime_error);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), before);
  EXPECT_EQ(videoExtension("video/quicktime"), "mov");
  EXPECT_EQ(videoExtension("video/x-matroska"), "mkv");
  // A type without its own extension falls back to mp4.
  EXPECT_EQ(videoExtension("video/avi"), "mp4");
}

}  // namespace
}  // namespace zunt::state
