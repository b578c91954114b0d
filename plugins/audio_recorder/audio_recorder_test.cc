// The recording pipeline in short real-time runs on a live test signal (no microphone), read back
// with GStreamer; then the plug-in and its client over one messenger under the voice recorder.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "plugins/audio_recorder/audio_recorder_plugin.h"
#include "plugins/audio_recorder/channel_audio_recorder.h"
#include "plugins/audio_recorder/gst_audio_recorder.h"
#include "platform/voice.h"
#include "tests/support/sound_server.h"
#include "tests/support/loop.h"

namespace zunt::audio_recorder {
namespace {

namespace fs = std::filesystem;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

// is-live makes the source produce sound at the pace of real time, so the recorded length can be
// compared with the time the loop ran.
constexpr const char* kLiveSignal = "audiotestsrc is-live=true wave=sine volume=0.5";

// Runs the loop for `ms` of real time.
void runFor(int ms) {
  // The monotonic clock counts microseconds: 1000 ms becomes 1000000. Widening to gint64 before
  // multiplying keeps long runs from overflowing an int.
  const gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
  runLoopUntil([&] { return g_get_monotonic_time() >= until; }, ms + 5000);
}

// The duration GStreamer reads back, in seconds; a file that does not decode gives -1.
double decodedSeconds(const std::string& path) {
  GError* error = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(5 * GST_SECOND, &error);
  if (discoverer == nullptr) return -1;
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
  g_free(uri);
  double seconds = -1;
  // This length may come from the container's header alone, which is why the file is also decoded
  // below.
  if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK)
    seconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
  if (info) g_object_unref(info);
  g_clear_error(&error);
  g_object_unref(discoverer);
  // And every sample decodes to the end.
  GstElement* decode = gst_parse_launch(("filesrc name=src ! decodebin ! audioconvert ! fakesink"), nullptr);
  GstElement* src = gst_bin_get_by_name(GST_BIN(decode), "src");
  // Set as a property, not written into the description, so that spaces or special characters in
  // the path are not parsed as pipeline syntax.
  g_object_set(src, "location", path.c_str(), nullptr);
  gst_object_unref(src);
  gst_element_set_state(decode, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(decode);
  // Blocks this thread instead of running the loop. Other messages are discarded meanwhile, and
  // after 10 s without an end or an error the result is null, which counts as not decoded.
  GstMessage* end =
      gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool decoded = end != nullptr && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  if (end) gst_message_unref(end);
  gst_object_unref(bus);
  // GStreamer requires an element to be back in the NULL state before its last reference goes.
  gst_element_set_state(decode, GST_STATE_NULL);
  gst_object_unref(decode);
  return decoded ? seconds : -1;
}

class AudioRecorderTest : public ::testing::Test {
 protected:
  // The process id and the test name keep parallel runs apart, and the directory is emptied first
  // in case an earlier process had the same id.
  AudioRecorderTest()
      : root(fs::temp_directory_path() / ("zunt-audio-test-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(root);
    fs::create_directories(root);
    gst_init(nullptr, nullptr);
  }
  ~AudioRecorderTest() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(AudioRecorderTest, PausedTimeStaysOutOfBothCodecs) {
  for (const bool aac : {true, false}) {
    SCOPED_TRACE(aac ? "AAC in MP4" : "Opus in WebM");
    // Setting aacAvailable bypasses the registry; start() takes the codec from its own argument.
    GstAudioRecorder recorder({.source = kLiveSignal, .aacAvailable = aac});
    int levels = 0;
    recorder.onLevel = [&](double db) {
      ++levels;
      // Levels are relative to full scale, so 0 dB is the ceiling.
      EXPECT_LE(db, 0.0);
    };
    const std::string path = (root / (aac ? "a.m4a" : "a.webm")).string();
    runUntilDone(recorder.start(path, aac, 64000));
    runFor(1000);
    recorder.pause();
    runFor(1000);
    recorder.resume();
    runFor(500);
    const auto done = runUntilDone(recorder.stop());
    ASSERT_EQ(done, path);
    // 1000 ms and 500 ms of recording at one report per 100 ms make about 15. Had the pause
    // counted too, there would be about 25.
    EXPECT_GE(levels, 13);
    EXPECT_LE(levels, 16);
    // The same sum in seconds: 1.0 + 0.5, where a file holding the pause would last about 2.5.
    EXPECT_NEAR(decodedSeconds(path), 1.5, 0.15);
  }
}

// Once through the real sound-server source, against a private daemon's silent null source.
TEST_F(AudioRecorderTest, ThroughTheSoundServersSource) {
  zunt::testing::SoundServer server;
  // A machine without the daemon skips the test instead of failing it.
  if (!server.ready()) GTEST_SKIP() << "no sound server daemon";
  GstAudioRecorder recorder({.source = "pulsesrc server=" + server.address() + " device=silence", .aacAvailable = true});
  int levels = 0;
  // The value is ignored because the source is silent; what counts is that silence still arrives
  // as buffers and yields reports.
  recorder.onLevel = [&](double) { ++levels; };
  const std::string path = (root / "pulse.m4a").string();
  runUntilDone(recorder.start(path, true, 64000));
  runFor(1000);
  recorder.pause();
  runFor(1000);
  recorder.resume();
  runFor(500);
  ASSERT_EQ(runUntilDone(recorder.stop()), path);
  EXPECT_GE(levels, 13);
  EXPECT_LE(levels, 16);
  EXPECT_NEAR(decodedSeconds(path), 1.5, 0.15);
}

TEST_F(AudioRecorderTest, NothingRecordedGivesNoFileAndABadSourceFailsTheStart) {
  // A live source that never delivers a sample.
  GstAudioRecorder silent({.source = "appsrc is-live=true format=time caps=audio/x-raw,format=S16LE,rate=44100,"
                                     "channels=1,layout=interleaved",
                           .aacAvailable = true});
  const std::string path = (root / "none.m4a").string();
  // The start succeeds because a live source need not deliver anything for the pipeline to play.
  runUntilDone(silent.start(path, true, 64000));
  runFor(300);
  // With the buffer count still at zero, stop() gives no path and removes the file the sink had
  // created.
  EXPECT_EQ(runUntilDone(silent.stop()), std::nullopt);
  EXPECT_FALSE(fs::exists(path));

  GstAudioRecorder broken({.source = "pulsesrc server=unix:/nonexistent/zunt-test-socket", .aacAvailable = true});
  EXPECT_THROW(runUntilDone(broken.start((root / "b.m4a").string(), true, 64000)), std::runtime_error);
  // The failed start has torn its pipeline down again, so the recorder is idle and not half
  // started.
  EXPECT_FALSE(broken.recording());
}

TEST_F(AudioRecorderTest, VoiceRecorderThroughThePlugInsChannel) {
  engine::Messenger messenger;
  // aacAvailable is left unset here, so the codec offered depends on the encoders GStreamer finds
  // on the machine.
  serveAudioRecorder(messenger, {.source = kLiveSignal});
  platform::PrivateTempDir temp(root);
  const auto fileMode = [](const std::string& p) {
    struct stat st {};
    // Only the permission bits are kept. A missing file gives 0, which cannot pass for 0600.
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
  };
  {
    platform::VoiceRecorder voice(std::make_unique<ChannelAudioRecorder>(messenger), engine::Clock::system(), temp);
    runUntilDone(voice.start());
    EXPECT_EQ(fs::path(voice.path()).parent_path(), root / "zunt-tmp");
    runFor(700);
    // Checked while recording is under way: the owner alone may read or write the file.
    EXPECT_EQ(fileMode(voice.path()), 0600u);
    const auto clip = runUntilDone(voice.stop());
    ASSERT_TRUE(clip);
    // The loop ran for 700 ms, which leaves 50 ms for starting up.
    EXPECT_GE(clip->durationMs, 650);
    EXPECT_EQ(clip->wave.size(), 40u);
    EXPECT_FALSE(clip->bytes.empty());
    // The clip now carries the bytes, so the file must be gone.
    EXPECT_FALSE(fs::exists(voice.path()));
    runUntilDone(voice.dispose());
  }
  // The plug-in's "cancel" and "dispose" leave the file in place, so this checks that the voice
  // recorder deletes it on both ways out.
  for (const bool viaDispose : {false, true}) {
    platform::VoiceRecorder voice(std::make_unique<ChannelAudioRecorder>(messenger), engine::Clock::system(), temp);
    runUntilDone(voice.start());
    runFor(200);
    if (viaDispose)
      runUntilDone(voice.dispose());
    else
      runUntilDone(voice.cancel());
    EXPECT_FALSE(fs::exists(voice.path())) << viaDispose;
  }
}

}  // namespace
}  // namespace zunt::audio_recorder
