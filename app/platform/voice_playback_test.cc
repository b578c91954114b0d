/*
 * Checks the playback files and the hand-over between players against a fake player and a real
 * temporary folder. Tasks are run to their end on the test loop, and the results are read from the
 * fake's recorded source and calls, from fileOf() and from the disk.
 */
#include "platform/voice_playback.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/private_temp.h"
#include "plugins/audio_player/fake_audio_player.h"
#include "tests/support/loop.h"

namespace zunt::platform {
namespace {

using audio_player::FakeAudioPlayer;
using testing::runUntilDone;

class VoicePlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib replaces the X's to make a unique folder and returns a string that the caller must
    // free.
    char* made = g_dir_make_tmp("zunt-voice-XXXXXX", nullptr);
    root_ = made;
    g_free(made);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static VoicePlayback::SharedBytes bytes(std::size_t n) {
    // The content does not matter to these tests: reuse is decided by the attachment's id and the
    // length.
    return std::make_shared<const std::vector<std::uint8_t>>(n, std::uint8_t{7});
  }

  std::filesystem::path root_;
};

TEST(VoicePlaybackNames, ExtensionsByType) {
  const std::pair<const char*, const char*> cases[] = {
      {"audio/webm", "webm"}, {"audio/ogg", "ogg"}, {"audio/mpeg", "mp3"}, {"audio/aac", "m4a"}, {"audio/mp4", "m4a"}};
  // The last two types are not named in extensionFor() and fall through to "m4a".
  for (const auto& [mime, extension] : cases) EXPECT_EQ(VoicePlayback::extensionFor(mime), extension) << mime;
}

TEST_F(VoicePlaybackTest, WritesAPrivateFileReusesOnlyItsOwnAndRemovesThem) {
  PrivateTempDir folder(root_);
  VoicePlayback playback(folder);
  FakeAudioPlayer player;
  // An id long enough that a random name never holds it by chance.
  constexpr std::int64_t kId = 4815162342;
  runUntilDone(playback.load(player, bytes(100), "audio/aac", kId));
  const std::filesystem::path first = playback.fileOf(kId);
  EXPECT_EQ(player.source, first.string());
  EXPECT_EQ(first.parent_path(), folder.path());
  EXPECT_TRUE(first.filename().string().starts_with("zunt-play-"));
  EXPECT_EQ(first.extension(), ".m4a");
  EXPECT_EQ(first.filename().string().find(std::to_string(kId)), std::string::npos)
      << "the name tells nothing of the message";
  struct stat info {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 100);

  // A rebuilt view of the same message: the same file, unchanged.
  FakeAudioPlayer again;
  // Another player with the same id and length takes the reuse path, so its source is the first
  // file.
  runUntilDone(playback.load(again, bytes(100), "audio/aac", kId));
  EXPECT_EQ(again.source, first.string());

  // A file of another length is written anew and the old one goes.
  runUntilDone(playback.load(again, bytes(50), "audio/aac", kId));
  EXPECT_NE(playback.fileOf(kId), first);
  EXPECT_FALSE(std::filesystem::exists(first));

  // A file removed behind its back (the session ended) is written again.
  const auto second = playback.fileOf(kId);
  std::filesystem::remove(second);
  // Id and length still match the entry, but the check on disk fails, so load() writes a new file.
  runUntilDone(playback.load(again, bytes(50), "audio/aac", kId));
  EXPECT_TRUE(std::filesystem::exists(playback.fileOf(kId)));

  playback.removeFiles();
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(VoicePlaybackTest, OnePlayerAtATimeAndTheSharedRate) {
  PrivateTempDir folder(root_);
  VoicePlayback playback(folder);
  FakeAudioPlayer a, b;
  playback.takeOver(&a);
  // Taking over from itself must not pause the player.
  playback.takeOver(&a);
  EXPECT_TRUE(a.calls.empty());
  playback.takeOver(&b);
  // The pause is a spawned task, so the loop has to run before it shows in the calls.
  testing::drainLoop();
  EXPECT_EQ(a.calls, std::vector<std::string>{"pause"});
  // a is no longer current, so its release must leave b in place.
  playback.release(&a);
  EXPECT_EQ(playback.current(), &b);
  playback.release(&b);
  EXPECT_EQ(playback.current(), nullptr);

  EXPECT_EQ(playback.rate(), 1.0);
  EXPECT_EQ(playback.nextRate(), 1.5);
  EXPECT_EQ(playback.nextRate(), 2.0);
  // The third step wraps round to the starting speed.
  EXPECT_EQ(playback.nextRate(), 1.0);
}

}  // namespace
}  // namespace zunt::platform
