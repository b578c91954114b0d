// Voice messages in a real window on a seeded store, with scripted players: one playing at a
// time, resuming where it paused, the length a player reports, the shared speed and its label,
// seeking before the first play, a failed fetch and the next tap, the waveform's bars.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "api/models/app_language.h"
#include "platform/voice_playback.h"
#include "plugins/audio_player/fake_audio_player.h"
#include "tests/state/store_fixture.h"
#include "tests/widgets/message_widgets_fixture.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "toolkit/message_bar.h"
#include "toolkit/overlay_host.h"
#include "toolkit/screen_theme.h"
#include "widgets/brand.h"
#include "widgets/theme.h"
#include "widgets/voice_message_view.h"

namespace zunt::widgets {
namespace {

using audio_player::FakeAudioPlayer;
using audio_player::PlayerState;
using zunt::testing::runLoopUntil;
namespace json = boost::json;

// Returns the calls that do not start with the prefix, in their order. The tests use it to drop
// the "rate" calls, so that they can compare the sequence of source, seek and resume on its own.
std::vector<std::string> without(const std::vector<std::string>& calls, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (!c.starts_with(prefix)) out.push_back(c);
  return out;
}

// Installs scripted players, so a test plays the part of the audio system: it reads the calls a
// view made and fires the player's callbacks itself. The playback object is shared by the whole
// process, so its speed is brought back to 1 before each test.
class VoiceTest : public testing::MessageWidgetsTest {
 protected:
  void SetUp() override {
    MessageWidgetsTest::SetUp();
    // Has to come before any view is played, so that the players made are the scripted ones.
    audio_player::setAudioPlayers(&players_);
    applyTheme(screen_, buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
    while (platform::VoicePlayback::instance().rate() != 1.0) platform::VoicePlayback::instance().nextRate();
  }
  void TearDown() override {
    layers_.close();
    audio_player::setAudioPlayers(nullptr);
    // Deletes the audio files the test had written, since the shared playback object would
    // otherwise carry them into the next test.
    platform::VoicePlayback::instance().removeFiles();
  }

  // Makes a voice attachment and, if seeded, puts its bytes in the store as an already finished
  // fetch, so playing needs no server. Unseeded, the fetch is really tried and fails.
  api::AttachmentRef voice(std::int64_t id, std::int64_t durationMs, bool seeded = true) {
    api::AttachmentRef a;
    a.id = id;
    a.mime = "audio/aac";
    a.size = 64;
    a.durationMs = durationMs;
    if (seeded) {
      AppStateBytes memo;
      memo.result.complete(std::make_shared<const files::Bytes>(64, std::uint8_t{1}));
      // Stored by attachment id, so a later call with the same id replaces what was there.
      state->_attachmentFutures[id] = memo;
    }
    return a;
  }
  using AppStateBytes = state::AppState::BytesMemo;

  void show(Gtk::Widget& page) {
    layers_.show(page, 400, 400);
    zunt::testing::settle(*layers_.window);
  }
  void settle() { zunt::testing::settle(*layers_.window); }
  // Players are numbered in the order they were made. at() throws if a test asks for one that does
  // not exist yet.
  FakeAudioPlayer& playerOf(std::size_t i) { return *players_.made.at(i); }

  audio_player::FakeAudioPlayers players_;
  toolkit::ScreenTheme screen_;
  zunt::testing::RootLayers layers_;
};

TEST_F(VoiceTest, OneAtATimeResumingWhereItPausedAndTheLengthThePlayerReports) {
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL, 8);
  int played = 0;
  VoiceMessageView first(*state, voice(101, 10'000), 0xFF000000, nullptr, true, [&] { ++played; });
  // A duration of 0 means the length is not known, so the view starts at "0:00" until a player
  // reports one.
  VoiceMessageView second(*state, voice(102, 0), 0xFF000000, nullptr, false, {});
  page.pack_start(first, Gtk::PACK_SHRINK);
  page.pack_start(second, Gtk::PACK_SHRINK);
  show(page);
  EXPECT_EQ(second.timeText(), "0:00");
  EXPECT_FALSE(first.speedChip().get_visible());

  // The view loads the bytes, writes them to a file and only then starts the player, hence the
  // wait for playing() instead of a check right after the click.
  first.playButton().clicked();
  ASSERT_TRUE(runLoopUntil([&] { return first.playing(); }));
  EXPECT_EQ(played, 1) << "someone else's message counts as played once it started";
  FakeAudioPlayer& a = playerOf(0);
  // No seek here, as the message starts from its beginning.
  EXPECT_EQ(without(a.calls, "rate"), (std::vector<std::string>{"setSource audio/aac", "resume"}));
  const auto file = platform::VoicePlayback::instance().fileOf(101);
  EXPECT_EQ(file.extension(), ".m4a");
  EXPECT_EQ(a.source, file.string());
  // The fake player does not advance by itself. The position is in milliseconds, so 3000 shows as
  // "0:03".
  a.positionChanged(3000);
  EXPECT_EQ(first.timeText(), "0:03");
  EXPECT_TRUE(first.speedChip().get_visible());

  second.playButton().clicked();
  ASSERT_TRUE(runLoopUntil([&] { return second.playing(); }));
  // Starting one message pauses the other through the shared playback object, and the paused one
  // keeps its position of 3 s.
  EXPECT_FALSE(first.playing());
  EXPECT_EQ(a.calls.back(), "pause");
  EXPECT_EQ(first.timeText(), "0:03");

  // The second message knew no length: the player's, once it played to its end.
  FakeAudioPlayer& b = playerOf(1);
  // The player reports 12,000 ms before it ends, which is where the "0:12" comes from.
  b.durationChanged(12'000);
  b.positionChanged(12'000);
  b.completed();
  b.stateChanged(PlayerState::completed);
  EXPECT_EQ(second.timeText(), "0:12");

  // Back to the first: it resumes at 3 s.
  a.calls.clear();
  first.playButton().clicked();
  ASSERT_TRUE(runLoopUntil([&] { return first.playing(); }));
  // The source is not set again, because the first view kept its player. The seek comes before the
  // resume, so nothing is heard from the wrong place.
  EXPECT_EQ(without(a.calls, "rate"), (std::vector<std::string>{"seek 3000", "resume"}));
  // The callback runs for each start, a resumed one included.
  EXPECT_EQ(played, 2);

  // A view built again for the same message plays the file written before.
  VoiceMessageView again(*state, voice(101, 10'000), 0xFF000000, nullptr, false, {});
  page.pack_start(again, Gtk::PACK_SHRINK);
  again.playButton().clicked();
  ASSERT_TRUE(runLoopUntil([&] { return again.playing(); }));
  // The new view has a player of its own, the last one made, but its source is the same path as
  // before.
  EXPECT_EQ(players_.made.back()->source, file.string());

  settle();
  EXPECT_EQ(zunt::testing::accessibilityFindings(*layers_.window), std::vector<std::string>{});
  zunt::testing::saveScreenshot(*layers_.window, "voice-playing-light");
}

TEST_F(VoiceTest, TheSharedSpeedAndItsLabel) {
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL, 8);
  VoiceMessageView first(*state, voice(111, 8000), 0xFF000000, nullptr, false, {});
  VoiceMessageView second(*state, voice(112, 8000), 0xFF000000, nullptr, false, {});
  page.pack_start(first, Gtk::PACK_SHRINK);
  page.pack_start(second, Gtk::PACK_SHRINK);
  show(page);
  first.playButton().clicked();
  ASSERT_TRUE(runLoopUntil([&] { return first.playing(); }));
  EXPECT_EQ(first.speedLabel().get_text(), "1\u00D7");
  first.speedChip().clicked();
  EXPECT_EQ(first.speedLabel().get_text(), "1,5\u00D7");
  first.speedChip().clicked();
  // The new speed may reach the player only after the click returns, so pending work runs before
  // the calls are read.
  zunt::testing::drainLoop();
  EXPECT_EQ(playerOf(0).calls.back(), "rate 2.0") << "a playing message changes speed at once";
  // Its own chip was never touched and it has not played yet, so the label follows the shared
  // speed.
  EXPECT_EQ(second.speedLabel().get_text(), "2\u00D7");
  second.playButton().clicked();
  ASSERT_TRUE(runLoopUntil([&] { return second.playing(); }));
  // The rate comes after the resume here, so it is the last call.
  EXPECT_EQ(playerOf(1).calls.back(), "rate 2.0");

  const struct {
    double rate;
    const char* language;
    const char* label;
  } cases[] = {{1, "fr", "1\u00D7"}, {1.5, "fr", "1,5\u00D7"}, {1.5, "en", "1.5\u00D7"}, {1.5, "de", "1,5\u00D7"}, {2, "en", "2\u00D7"}};
  // The language decides the decimal sign: a comma for French and German, a point for English.
  // Whole speeds are written without decimals.
  for (const auto& c : cases) EXPECT_EQ(voiceRateLabel(c.rate, c.language), c.label) << c.rate << c.language;
}

TEST_F(VoiceTest, ASeekBeforeTheFirstPlayAndAFailedFetch) {
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL, 8);
  VoiceMessageView view(*state, voice(121, 10'000), 0xFF000000, nullptr, false, {});
  VoiceMessageView failing(*state, voice(122, 4000, false), 0xFF000000, nullptr, false, {});
  page.pack_start(view, Gtk::PACK_SHRINK);
  page.pack_start(failing, Gtk::PACK_SHRINK);
  show(page);
  Gtk::DrawingArea& wave = view.wave();
  // Half the width of a 10 s message is 5 s, which the time shows at once and the first play turns
  // into "seek 5000".
  zunt::testing::clickAt(wave, wave.get_allocated_width() / 2, 14);
  settle();
  EXPECT_EQ(view.timeText(), "0:05");
  view.playButton().clicked();
  ASSERT_TRUE(runLoopUntil([&] { return view.playing(); }));
  EXPECT_EQ(without(playerOf(0).calls, "rate"), (std::vector<std::string>{"setSource audio/aac", "seek 5000", "resume"}));

  // Nothing to fetch this one from: the error for 4 s, and the next tap asks again.
  failing.playButton().clicked();
  // Both conditions are needed: the bar tells that the error was shown, and the end of loading
  // that the button can be used again.
  ASSERT_TRUE(runLoopUntil([&] { return !failing.loading() && layers_.host->messageBars().current() != nullptr; }));
  EXPECT_FALSE(failing.playing());
  // The player exists, but it was given no source and no order to play.
  EXPECT_TRUE(playerOf(1).calls.empty());
  // Called only for its effect: it puts finished bytes for attachment 122 in the store, so the
  // next tap succeeds.
  voice(122, 4000);
  failing.playButton().clicked();
  ASSERT_TRUE(runLoopUntil([&] { return failing.playing(); }));
}

TEST(VoiceWave, Bars) {
  VoiceWavePainter none;
  const auto bars = none.bars(200, 28);
  ASSERT_EQ(bars.size(), 40u);
  // Without a waveform each bar is drawn at level 6. Levels 0 to 31 map to lengths from 3 to 26,
  // so level 6 gives 6 * 23 / 31 + 3, about 7.45.
  for (const auto& bar : bars) EXPECT_DOUBLE_EQ(bar.length, 6 * 23.0 / 31 + 3);
  // 40 bars in 200 pixels get 5 each, and x is the middle of the first one.
  EXPECT_DOUBLE_EQ(bars[0].x, 2.5);
  EXPECT_DOUBLE_EQ(none.strokeWidth(200), 2.75);

  VoiceWavePainter some{{0, 31, 10, 20}, 0.5, 1, 2};
  const auto four = some.bars(40, 28);
  EXPECT_DOUBLE_EQ(four[0].length, 3);
  EXPECT_DOUBLE_EQ(four[1].length, 26);
  // A bar counts as played once the progress has reached its middle. With four bars the middles
  // lie at 0.125, 0.375, 0.625 and 0.875, so 0.5 covers the first two.
  EXPECT_TRUE(four[0].played);
  EXPECT_TRUE(four[1].played) << "progress 0.5 reaches bar 1's middle at 0.375";
  EXPECT_FALSE(four[2].played);
  // The stroke grows with the room for a bar but stays between 1.5 and 3.5: 10 pixels for each bar
  // reach the upper limit, 1 pixel the lower one.
  EXPECT_DOUBLE_EQ(some.strokeWidth(40), 3.5);
  EXPECT_DOUBLE_EQ(some.strokeWidth(4), 1.5);
}

}  // namespace
}  // namespace zunt::widgets
