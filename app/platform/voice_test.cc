/*
 * Tests the level, waveform and name helpers with worked values, then drives VoiceRecorder through
 * whole recordings. The recorder under test writes to a folder of its own, takes its time from a
 * fake clock and talks to a fake audio recorder whose shared state the test sets and inspects.
 * Most checks come down to what the clip holds and whether a recording file is left behind.
 */
#include "platform/voice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/clock.h"
#include "platform/fake_audio_recorder.h"
#include "tests/support/loop.h"

namespace zunt::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zunt::testing::runUntilDone;

TEST(LevelOf, MapsDbfsToZeroOne) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double dbfs; double level; };
  // Inside the range the mapping is linear, (-25 + 50) / 50 = 0.5; 3 would give 1.06 and -80 would
  // give -0.6, so both are clamped.
  const Case cases[] = {{-50, 0}, {-80, 0}, {-25, 0.5}, {0, 1}, {3, 1}, {std::nan(""), 0}, {inf, 0}, {-inf, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dbfs);
    EXPECT_DOUBLE_EQ(levelOf(c.dbfs), c.level);
  }
}

TEST(WaveBars, FortyBarsScaledToTheLoudest) {
  EXPECT_TRUE(waveBars({}).empty());
  // Silence has a peak of 0, which must give flat bars and not a division by zero.
  EXPECT_EQ(waveBars(std::vector<double>(7, 0.0)), std::vector<int>(40, 0));

  // 20 samples: each spans two bars.
  std::vector<double> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back((i + 1) / 20.0);
  const auto bars = waveBars(twenty);
  ASSERT_EQ(bars.size(), 40u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(bars[2 * i], bars[2 * i + 1]) << i;
    // The loudest sample is 1.0, so bars scale straight to 31: the first is 0.05 * 31 = 1.55,
    // rounded to 2.
    EXPECT_EQ(bars[2 * i], static_cast<int>(std::round((i + 1) / 20.0 * 31))) << i;
  }
  EXPECT_EQ(bars.back(), 31);

  // Many samples averaged per bar; the loudest bar is 31 even when quiet overall.
  std::vector<double> many(400, 0.1);
  // Each bar averages ten samples, so the last one has a mean of (9 * 0.1 + 0.2) / 10 = 0.11 and
  // becomes the peak. The others come to 0.1 / 0.11 * 31 = 28.2, thus 28.
  many[399] = 0.2;
  const auto quiet = waveBars(many);
  EXPECT_EQ(*std::max_element(quiet.begin(), quiet.end()), 31);
  EXPECT_EQ(quiet.front(), static_cast<int>(std::round(0.1 / 0.11 * 31)));
}

TEST(VoiceClipName, LocalDateAndCodec) {
  std::tm local{};
  local.tm_year = 2027 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  // Lets mktime work out daylight saving, so the local time comes back unchanged from the
  // conversion.
  local.tm_isdst = -1;
  const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(voiceClipName(at, AudioEncoder::aacLc), "vocal-20270305-090507.m4a");
  EXPECT_EQ(voiceClipName(at, AudioEncoder::opus), "vocal-20270305-090507.webm");
}

class VoiceRecorderTest : public ::testing::Test {
 protected:
  // The folder is named by process and test so that parallel runs do not share it. The comma
  // expression empties and creates it before temp is built on it, which the constructor's body
  // would do too late; root must therefore stay declared before temp.
  VoiceRecorderTest()
      : root(fs::temp_directory_path() / ("zunt-voice-test-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        temp((fs::remove_all(root), fs::create_directories(root), root)) {}
  ~VoiceRecorderTest() override { fs::remove_all(root); }

  std::unique_ptr<VoiceRecorder> make() {
    // The recorder owns its fake, while the state behind it is shared, so the test can still steer
    // and read it.
    return std::make_unique<VoiceRecorder>(std::make_unique<FakeAudioRecorder>(fake), clock, temp);
  }
  std::size_t filesLeft() {
    std::size_t n = 0;
    // The comparison adds 0 or 1, so other files in the folder are not counted.
    for (const auto& e : fs::directory_iterator(root / "zunt-tmp")) n += e.path().filename().string().starts_with("zunt-voice-");
    return n;
  }

  fs::path root;
  PrivateTempDir temp;
  engine::FakeClock clock;
  std::shared_ptr<FakeAudioRecorderState> fake = std::make_shared<FakeAudioRecorderState>();
};

TEST_F(VoiceRecorderTest, RecordsPrivatelyCountsNoPausesAndLeavesNoFile) {
  auto rec = make();
  runUntilDone(rec->start());
  ASSERT_EQ(fake->config->encoder, AudioEncoder::aacLc);
  EXPECT_EQ(fake->config->bitRate, 64000);
  EXPECT_EQ(fake->config->sampleRate, 44100);
  EXPECT_EQ(fake->config->numChannels, 1);
  const fs::path file = fake->path;
  EXPECT_EQ(file.parent_path(), root / "zunt-tmp");
  EXPECT_TRUE(file.filename().string().starts_with("zunt-voice-"));
  EXPECT_EQ(file.extension(), ".m4a");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Becomes level 0.5, the first of the two samples that reach the waveform.
  fake->report(-25);
  clock.advance(10s);
  runUntilDone(rec->pause());
  fake->report(0);  // paused: not sampled
  clock.advance(30s);
  runUntilDone(rec->pause());  // no effect
  runUntilDone(rec->resume());
  fake->report(0);
  clock.advance(5s);
  // 10 s before the pause and 5 s after it; the 30 s in between are left out.
  EXPECT_EQ(rec->elapsed(), 15s);
  const auto clip = runUntilDone(rec->stop());
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->durationMs, 15000);
  EXPECT_EQ(clip->mime, "audio/mp4");
  EXPECT_TRUE(clip->name.ends_with(".m4a"));
  EXPECT_EQ(std::string(clip->bytes.begin(), clip->bytes.end()), "voice");
  ASSERT_EQ(clip->wave.size(), 40u);
  // Two samples spread over 40 bars fill 20 each: 0.5 / 1.0 * 31 = 15.5 rounds up to 16.
  EXPECT_EQ(clip->wave.front(), 16);  // 0.5 of the loudest
  EXPECT_EQ(clip->wave.back(), 31);
  EXPECT_FALSE(fs::exists(file));
  runUntilDone(rec->dispose());
  EXPECT_TRUE(fake->disposed);
  EXPECT_EQ(filesLeft(), 0u);
}

TEST_F(VoiceRecorderTest, OpusWithoutAacStillInAnM4aFile) {
  fake->aac = false;
  auto rec = make();
  runUntilDone(rec->start());
  EXPECT_EQ(fake->config->encoder, AudioEncoder::opus);
  EXPECT_EQ(fs::path(fake->path).extension(), ".m4a");
  const auto clip = runUntilDone(rec->stop());
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->mime, "audio/webm");
  EXPECT_TRUE(clip->name.ends_with(".webm"));
  // No level was reported, so there is no waveform, though the clip itself is valid.
  EXPECT_TRUE(clip->wave.empty());
}

TEST_F(VoiceRecorderTest, NothingRecordedGivesNoClip) {
  // The recorder then delivers an empty file, which stop() must treat as no clip and still delete.
  fake->recordedBytes.clear();
  auto rec = make();
  runUntilDone(rec->start());
  EXPECT_FALSE(runUntilDone(rec->stop()));
  EXPECT_EQ(filesLeft(), 0u);
}

TEST_F(VoiceRecorderTest, CancelAndDisposeWhileRecordingDeleteTheFile) {
  auto rec = make();
  runUntilDone(rec->start());
  runUntilDone(rec->cancel());
  EXPECT_EQ(filesLeft(), 0u);

  auto other = make();
  runUntilDone(other->start());
  EXPECT_EQ(filesLeft(), 1u);
  runUntilDone(other->dispose());
  // One cancel from each recorder: dispose() goes through cancel() while a recording runs.
  EXPECT_EQ(fake->cancels, 2);
  EXPECT_EQ(filesLeft(), 0u);
}

TEST_F(VoiceRecorderTest, StartFailures) {
  fake->permission = false;
  auto denied = make();
  EXPECT_THROW(runUntilDone(denied->start()), MicPermissionDenied);
  // Permission is checked before the recorder is started.
  EXPECT_EQ(fake->starts, 0);

  fake->permission = true;
  fake->startError = "pas de source";
  auto failing = make();
  try {
    runUntilDone(failing->start());
    ADD_FAILURE() << "start succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "pas de source");
  }
  // dispose() must also work after a failed start, when nothing is recording.
  runUntilDone(failing->dispose());
  EXPECT_EQ(filesLeft(), 0u);
}

}  // namespace
}  // namespace zunt::platform
