/*
 * Runs the channel client and the plug-in against each other over an in-process messenger, with
 * real GStreamer pipelines playing generated WAV files. Most tests use a fakesink that keeps real
 * time, so playback takes its true length without a sound server; one test plays through pulsesink
 * into a private server. Calls are awaited with runUntilDone, while events are gathered by
 * callbacks and waited for with runLoopUntil, as they arrive only while the loop runs.
 */
#include <glib/gstdio.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugins/audio_player/audio_player_plugin.h"
#include "plugins/audio_player/channel_audio_player.h"
#include "tests/support/loop.h"
#include "tests/support/sound_server.h"

namespace zunt::audio_player {
namespace {

using testing::runLoopUntil;
using testing::runUntilDone;

// A WAV file of `seconds` of a sine, written by GStreamer itself.
std::string writeTone(const std::filesystem::path& dir, const char* name, double seconds) {
  const std::string path = (dir / name).string();
  // Each buffer holds 4800 samples at 48000 Hz, or 0.1 s, so 1.0 s takes 10 buffers and 0.5 s
  // takes 5.
  const int buffers = static_cast<int>(seconds * 10);
  const std::string description = "audiotestsrc num-buffers=" + std::to_string(buffers) +
                                  " samplesperbuffer=4800 ! audio/x-raw,rate=48000,channels=1 ! wavenc ! filesink location=\"" +
                                  path + "\"";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Waits for the end of the stream, so that wavenc has completed the header before the file is
  // read; gives up after 10 s.
  GstMessage* done = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (done) gst_message_unref(done);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return path;
}

// Filled through references held by the player's callbacks, so it has to be declared before the
// player and outlive it.
struct Recorded {
  std::vector<PlayerState> states;
  std::vector<std::int64_t> positions;
  // Stays at -1 until a length is reported, which no real length can equal.
  std::int64_t duration = -1;
  int completions = 0;
  int starts = 0;
};

class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    char* made = g_dir_make_tmp("zunt-player-XXXXXX", nullptr);
    dir_ = made;
    g_free(made);
    serveAudioPlayer(messenger_, {.sink = "fakesink sync=true"});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<AudioPlayer> player(Recorded& seen) {
    auto p = players_.create();
    p->stateChanged = ([&seen](PlayerState s) { seen.states.push_back(s); });
    p->positionChanged = ([&seen](std::int64_t ms) { seen.positions.push_back(ms); });
    p->durationChanged = ([&seen](std::int64_t ms) { seen.duration = ms; });
    p->completed = ([&seen] { ++seen.completions; });
    p->started = ([&seen] { ++seen.starts; });
    return p;
  }

  std::filesystem::path dir_;
  // Declared before players_, which refers to it, so that it is destroyed after it.
  engine::Messenger messenger_;
  ChannelAudioPlayers players_{messenger_};
};

TEST_F(AudioPlayerTest, PlaysFromASeekMadeBeforeTheSourceWasReadyToTheEndAndRewinds) {
  const std::string file = writeTone(dir_, "tone.wav", 1.0);
  Recorded seen;
  auto p = player(seen);
  // No source is loaded yet, so the plug-in keeps the 600 and applies it after preroll.
  runUntilDone(p->seek(600));
  runUntilDone(p->setSource(file, "audio/wav"));
  EXPECT_NEAR(static_cast<double>(seen.duration), 1000, 30);
  // Applied by a seek to the current position, so the remaining 400 ms play in about 200 ms.
  runUntilDone(p->setRate(2.0));
  runUntilDone(p->resume());
  ASSERT_TRUE(runLoopUntil([&] { return seen.completions == 1; }, 5000));
  EXPECT_EQ(seen.starts, 1) << "the first buffer of the resume, once";
  EXPECT_EQ(seen.states.back(), PlayerState::completed);
  // The rewind reports 0 last and the early seek reported 600 first, which is why the loop below
  // leaves out both ends. Its bound of 500 leaves some slack under 600.
  EXPECT_EQ(seen.positions.back(), 0);
  // It started where the seek asked, not at the start: no position report below the seek.
  for (std::size_t i = 1; i + 1 < seen.positions.size(); ++i) EXPECT_GE(seen.positions[i], 500) << i;
  // The source stays loaded: playing again needs no new source.
  runUntilDone(p->resume());
  ASSERT_TRUE(runLoopUntil([&] { return seen.completions == 2; }, 5000));
}

TEST_F(AudioPlayerTest, PauseKeepsThePositionAndAFileThatDoesNotPlayIsAnError) {
  const std::string file = writeTone(dir_, "long.wav", 3.0);
  Recorded seen;
  auto p = player(seen);
  runUntilDone(p->setSource(file, "audio/wav"));
  runUntilDone(p->resume());
  // The 3 s file leaves ample time to pause between 400 ms and the end.
  ASSERT_TRUE(runLoopUntil([&] { return !seen.positions.empty() && seen.positions.back() >= 400; }, 5000));
  runUntilDone(p->pause());
  // The plug-in sends the position before "paused", so once that state is seen the last position
  // is the one of the pause.
  runLoopUntil([&] { return seen.states.back() == PlayerState::paused; });
  const std::int64_t at = seen.positions.back();
  EXPECT_GE(at, 400);
  EXPECT_LT(at, 3000);

  const std::string junk = (dir_ / "junk.m4a").string();
  g_file_set_contents(junk.c_str(), "not a sound at all", -1, nullptr);
  Recorded other;
  auto q = player(other);
  // The file exists and its path is valid, so the failure comes from GStreamer when it tries to
  // read the content.
  EXPECT_THROW(runUntilDone(q->setSource(junk, "audio/mp4")), PlayerError);
  // Refused by the range check on the rate, whatever the state of the source.
  EXPECT_THROW(runUntilDone(q->setRate(-1)), PlayerError);
}

TEST_F(AudioPlayerTest, WithoutThePluginEveryCallFailsClearly) {
  // Nothing answers the channel on this messenger, and the call must then fail instead of waiting
  // forever.
  engine::Messenger bare;
  ChannelAudioPlayers players(bare);
  auto p = players.create();
  EXPECT_THROW(runUntilDone(p->resume()), PlayerError);
}

// Once through the real sink, into a private sound server of this test.
TEST(AudioPlayerPulse, PlaysThroughPulseSinkToTheEnd) {
  gst_init(nullptr, nullptr);
  testing::SoundServer sound;
  if (!sound.ready()) GTEST_SKIP() << "no sound server here";
  char* made = g_dir_make_tmp("zunt-player-XXXXXX", nullptr);
  const std::filesystem::path dir = made;
  g_free(made);
  const std::string file = writeTone(dir, "tone.wav", 0.5);
  engine::Messenger messenger;
  // Names the private server's address, so the sink does not pick the session's default one.
  serveAudioPlayer(messenger, {.sink = "pulsesink server=\"" + sound.address() + "\""});
  ChannelAudioPlayers players(messenger);
  auto p = players.create();
  int completions = 0;
  p->completed = [&] { ++completions; };
  runUntilDone(p->setSource(file, "audio/wav"));
  runUntilDone(p->resume());
  EXPECT_TRUE(runLoopUntil([&] { return completions == 1; }, 10000));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zunt::audio_player
