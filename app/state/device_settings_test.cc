/*
 * Checks the device settings against in-memory stores: defaults, refusal of bad values, quiet
 * hours, and the order of writes and callbacks. Most tests use a plain memory store and run each
 * task to its end. The ordering test uses a slow store on a fake clock, where writes and callbacks
 * land in one log, so their sequence can be compared step by step.
 */
#include "state/device_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/models/test_support.h"
#include "platform/memory_preferences.h"
#include "platform/screen_privacy.h"
#include "tests/support/loop.h"

namespace zunt::state {
namespace {

using platform::MemoryPreferences;
using platform::PreferenceValue;
using std::chrono_literals::operator""ms;

// A store whose writes take 10 ms of the fake clock each, logging when each one is stored.
class SlowPreferences final : public platform::Preferences {
 public:
  explicit SlowPreferences(engine::FakeClock& clock) : clock_(clock) {}

  // Reads go straight to the inner store, so during a pending write they still give the old value.
  std::optional<PreferenceValue> get(std::string_view key) const override { return inner_.get(key); }
  engine::Task<void> set(std::string key, PreferenceValue value) override {
    // Set and remove share one coroutine: a value means store, nullopt means remove.
    return slowly(this, std::move(key), std::move(value));
  }
  engine::Task<void> remove(std::string key) override { return slowly(this, std::move(key), std::nullopt); }
  std::vector<std::string> keys() const override { return inner_.keys(); }

  // Public so that a test's change callback can add its own entry between those of the writes.
  std::vector<std::string> log;

 private:
  // The sleep comes before the write and the log entry after it, so an entry proves that the value
  // is stored. Key and value are parameters by value and live as long as the task does.
  static engine::Task<void> slowly(SlowPreferences* self, std::string key, std::optional<PreferenceValue> value) {
    co_await self->clock_.sleep(10ms);
    if (value) {
      co_await self->inner_.set(key, std::move(*value));
      self->log.push_back("stored " + key);
    } else {
      co_await self->inner_.remove(key);
      self->log.push_back("removed " + key);
    }
  }

  engine::FakeClock& clock_;
  MemoryPreferences inner_;
};

TEST(DeviceSettings, DefaultsWhenNothingIsStored) {
  MemoryPreferences prefs;
  // A null callback is accepted; the getters never use it.
  const DeviceSettings s(prefs, nullptr);
  EXPECT_TRUE(s.notifyDirect());
  EXPECT_TRUE(s.notifyGroups());
  EXPECT_TRUE(s.notifyReactions());
  EXPECT_EQ(s.notifySound(), "");
  EXPECT_FALSE(s.quietHours());
  // 22 × 60 = 1320 and 7 × 60 = 420, the default night from 22:00 to 07:00.
  EXPECT_EQ(s.quietFrom(), 1320);
  EXPECT_EQ(s.quietTo(), 420);
  EXPECT_FALSE(s.callRelay());
  EXPECT_FALSE(s.callLowData());
  EXPECT_FALSE(s.saveToGallery());
  EXPECT_EQ(s.galleryFrom(), 4102444800000);  // 1 January 2100: nothing received counts as new
  EXPECT_EQ(s.wallpaper(), "");
  EXPECT_EQ(s.textScale(), 1.0);
  EXPECT_FALSE(s.reduceMotion());
  EXPECT_FALSE(s.privateKeyboard());
  EXPECT_TRUE(s.keyChangeNotes());
  EXPECT_EQ(s.quickReactions(), std::nullopt);
  EXPECT_TRUE(s.iconBadge());
  EXPECT_FALSE(s.hdVideos());
  EXPECT_TRUE(s.enterSends());
  EXPECT_TRUE(s.gifAutoplay());
  // With "hide_content" absent the flag reads false, and that is what must reach ScreenPrivacy,
  // whose request is shared by the whole process.
  s.applyScreen();
  EXPECT_FALSE(platform::ScreenPrivacy::requested());
}

// Each case puts one raw value in a fresh store and reads it back through one getter. The results
// are turned into text, so that numbers, names, flags and lists fit in the same table.
TEST(DeviceSettings, StoredValuesOutsideTheirRangeReadAsTheDefault) {
  using Read = std::function<std::string(const DeviceSettings&)>;
  const Read quietFrom = [](const DeviceSettings& s) { return std::to_string(s.quietFrom()); };
  const Read quietTo = [](const DeviceSettings& s) { return std::to_string(s.quietTo()); };
  // The expected texts are made with std::to_string as well, so both sides round alike: 1.15 is
  // "1.150000" on each.
  const Read textScale = [](const DeviceSettings& s) { return std::to_string(s.textScale()); };
  const Read sound = [](const DeviceSettings& s) { return s.notifySound(); };
  const Read wallpaper = [](const DeviceSettings& s) { return s.wallpaper(); };
  // Tells a refused list ("none") from an accepted one by its size, without comparing the entries.
  const Read reactions = [](const DeviceSettings& s) {
    auto r = s.quickReactions();
    return r ? std::to_string(r->size()) + " reactions" : std::string("none");
  };
  // Used with the text "false" stored under a flag: the wrong type gives the default, "on", and
  // the text is not parsed.
  const Read direct = [](const DeviceSettings& s) { return s.notifyDirect() ? "on" : "off"; };
  struct Case {
    const char* name;
    const char* key;
    PreferenceValue stored;
    Read read;
    std::string expected;
  };
  // One below the required count and exactly on it, to show that five entries are refused and six
  // are kept.
  const std::vector<std::string> five = {"👍", "❤️", "😂", "😮", "😢"};
  const std::vector<std::string> six = {"👍", "❤️", "😂", "😮", "😢", "🙏"};
  const Case cases[] = {
      {"quiet_from one past the day", "quiet_from", std::int64_t{1440}, quietFrom, "1320"},
      {"quiet_from negative", "quiet_from", std::int64_t{-1}, quietFrom, "1320"},
      {"quiet_from last minute of the day", "quiet_from", std::int64_t{1439}, quietFrom, "1439"},
      {"quiet_to as text", "quiet_to", std::string("60"), quietTo, "420"},
      {"text_scale between the steps", "text_scale", 1.2, textScale, std::to_string(1.0)},
      {"text_scale a step", "text_scale", 1.15, textScale, std::to_string(1.15)},
      {"notify_sound unknown", "notify_sound", std::string("bell"), sound, ""},
      {"notify_sound known", "notify_sound", std::string("chime"), sound, "chime"},
      {"wallpaper colour not offered", "wallpaper", std::string("color:red"), wallpaper, ""},
      {"wallpaper colour offered", "wallpaper", std::string("color:plum"), wallpaper, "color:plum"},
      {"wallpaper picture", "wallpaper", std::string("nebula"), wallpaper, "nebula"},
      {"wallpaper unknown picture", "wallpaper", std::string("beach"), wallpaper, ""},
      {"quick_reactions with five", "quick_reactions", five, reactions, "none"},
      {"quick_reactions with six", "quick_reactions", six, reactions, "6 reactions"},
      {"a flag stored as text", "notify_direct", std::string("false"), direct, "on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPreferences prefs;
    // Written to the store directly, since the setters could not produce a wrong type such as text
    // under "quiet_to".
    testing::runUntilDone(prefs.set(c.key, c.stored));
    EXPECT_EQ(c.read(DeviceSettings(prefs, nullptr)), c.expected);
  }
}

// Covers both shapes of the range, over midnight and within one day, with minutes on or next to
// their edges. 23 × 60 + 30 = 1410 is past the start at 1320, and 6 × 60 + 59 = 419 is the last
// quiet minute before 420.
TEST(DeviceSettings, QuietHours) {
  struct Case {
    const char* name;
    bool on;
    int from, to, at;
    bool quiet;
  };
  const Case cases[] = {
      {"over midnight, late evening", true, 22 * 60, 7 * 60, 23 * 60 + 30, true},
      {"over midnight, early morning", true, 22 * 60, 7 * 60, 6 * 60 + 59, true},
      {"over midnight, the end is not quiet", true, 22 * 60, 7 * 60, 7 * 60, false},
      {"over midnight, just before the start", true, 22 * 60, 7 * 60, 21 * 60 + 59, false},
      {"same day, the start", true, 13 * 60, 14 * 60, 13 * 60, true},
      {"same day, the end", true, 13 * 60, 14 * 60, 14 * 60, false},
      {"from equal to, switched on", true, 9 * 60, 9 * 60, 9 * 60, false},
      {"switched off", false, 22 * 60, 7 * 60, 23 * 60 + 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPreferences prefs;
    DeviceSettings s(prefs, nullptr);
    // Both setters are used, so the cases also show that what they store is what quietAtMinute
    // reads.
    testing::runUntilDone(s.setQuietHours(c.on));
    testing::runUntilDone(s.setQuietTimes(c.from, c.to));
    EXPECT_EQ(s.quietAtMinute(c.at), c.quiet);
  }
}

TEST(DeviceSettings, QuietAtReadsTheLocalTime) {
  // quietAt uses the process's time zone, so it is fixed here; otherwise the result would depend
  // on the machine.
  const api::testing::ScopedTimeZone paris("Europe/Paris");
  MemoryPreferences prefs;
  DeviceSettings s(prefs, nullptr);
  testing::runUntilDone(s.setQuietHours(true));
  // 21:30 UTC on 16 December 2026 is 22:30 in Paris.
  const auto evening = engine::WallTime(std::chrono::seconds(1797456600));
  // Only the switch was set, so the default times apply: 22:30 is minute 1350, past the start at
  // 1320.
  EXPECT_TRUE(s.quietAt(evening));
  // An hour earlier is 21:30, minute 1290: before the start and after the end at 420.
  EXPECT_FALSE(s.quietAt(evening - std::chrono::hours(1)));
}

// Every setter awaits its write before the one callback.
TEST(DeviceSettings, SettersCallBackOnceAfterTheirWrites) {
  engine::FakeClock clock;
  SlowPreferences prefs(clock);
  // The settings share the fake clock with the store, so the stored start time can be worked out
  // exactly.
  DeviceSettings s(prefs, [&] { prefs.log.push_back("changed"); }, clock);

  auto on = s.setSaveToGallery(true);
  // Runs the task up to the sleep of its first write; nothing is stored yet, so the log must still
  // be empty.
  on.start();
  EXPECT_TRUE(prefs.log.empty());
  // The clock moves one write at a time: the second sleep begins only once the first write is
  // done. After this step the start time is stored but neither the flag nor the callback has
  // followed.
  clock.advance(10ms);
  EXPECT_EQ(prefs.log, (std::vector<std::string>{"stored gallery_since"}));
  clock.advance(10ms);
  EXPECT_EQ(prefs.log, (std::vector<std::string>{"stored gallery_since", "stored gallery_save", "changed"}));
  ASSERT_TRUE(on.done());
  // The start was taken before either write, and two writes of 10 ms have passed since, hence now
  // minus 20 ms.
  const std::int64_t since = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 (clock.now() - 20ms).time_since_epoch()).count();
  EXPECT_EQ(s.galleryFrom(), since);
  EXPECT_TRUE(s.saveToGallery());

  prefs.log.clear();
  auto off = s.setSaveToGallery(false);
  off.start();
  clock.advance(10ms);
  // Switching off makes a single write, so one step of the clock is enough to reach the callback.
  EXPECT_EQ(prefs.log, (std::vector<std::string>{"stored gallery_save", "changed"}));
  EXPECT_EQ(s.galleryFrom(), since);  // switching off keeps the start

  prefs.log.clear();
  auto times = s.setQuietTimes(60, 120);
  times.start();
  clock.advance(10ms);
  clock.advance(10ms);
  // Two writes but one "changed", and only after the second, so a listener never hears of half a
  // range.
  EXPECT_EQ(prefs.log, (std::vector<std::string>{"stored quiet_from", "stored quiet_to", "changed"}));
  EXPECT_EQ(s.quietFrom(), 60);
  EXPECT_EQ(s.quietTo(), 120);

  prefs.log.clear();
  auto none = s.setQuickReactions(std::nullopt);
  none.start();
  clock.advance(10ms);
  // Removing the choice counts as a change too and calls back like a write.
  EXPECT_EQ(prefs.log, (std::vector<std::string>{"removed quick_reactions", "changed"}));
}

// Each value set here differs from its default, so a read can only pass if the write arrived. The
// quiet-hours and gallery setters have their checks in the tests above.
TEST(DeviceSettings, EverySetterIsReadBackAtOnce) {
  MemoryPreferences prefs;
  int changes = 0;
  DeviceSettings s(prefs, [&] { ++changes; });
  testing::runUntilDone(s.setNotifyDirect(false));
  testing::runUntilDone(s.setNotifyGroups(false));
  testing::runUntilDone(s.setNotifyReactions(false));
  testing::runUntilDone(s.setNotifySound("drop"));
  testing::runUntilDone(s.setCallRelay(true));
  testing::runUntilDone(s.setCallLowData(true));
  testing::runUntilDone(s.setWallpaper("color:night"));
  testing::runUntilDone(s.setTextScale(1.3));
  testing::runUntilDone(s.setReduceMotion(true));
  testing::runUntilDone(s.setKeyChangeNotes(false));
  // Six entries because any other count would read back as none; single letters do, since the
  // contents are not checked.
  testing::runUntilDone(s.setQuickReactions(std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  testing::runUntilDone(s.setIconBadge(false));
  testing::runUntilDone(s.setHdVideos(true));
  testing::runUntilDone(s.setEnterSends(false));
  testing::runUntilDone(s.setGifAutoplay(false));
  // One callback for each of the 15 setter calls above, none missing and none doubled.
  EXPECT_EQ(changes, 15);
  EXPECT_FALSE(s.notifyDirect());
  EXPECT_FALSE(s.notifyGroups());
  EXPECT_FALSE(s.notifyReactions());
  EXPECT_EQ(s.notifySound(), "drop");
  EXPECT_TRUE(s.callRelay());
  EXPECT_TRUE(s.callLowData());
  EXPECT_EQ(s.wallpaper(), "color:night");
  EXPECT_EQ(s.textScale(), 1.3);
  EXPECT_TRUE(s.reduceMotion());
  EXPECT_FALSE(s.keyChangeNotes());
  EXPECT_EQ(s.quickReactions()->size(), 6u);
  EXPECT_FALSE(s.iconBadge());
  EXPECT_TRUE(s.hdVideos());
  EXPECT_FALSE(s.enterSends());
  EXPECT_FALSE(s.gifAutoplay());
}

// The settings object is built before the value is stored, which shows that applyScreen reads the
// store at each call. Going back to false proves that a request can be withdrawn, and leaves the
// shared request off.
TEST(DeviceSettings, ApplyScreenAsksWhatIsStored) {
  MemoryPreferences prefs;
  const DeviceSettings s(prefs, nullptr);
  // Written through the store because DeviceSettings has no setter for this key.
  testing::runUntilDone(prefs.setBool("hide_content", true));
  s.applyScreen();
  EXPECT_TRUE(platform::ScreenPrivacy::requested());
  testing::runUntilDone(prefs.setBool("hide_content", false));
  s.applyScreen();
  EXPECT_FALSE(platform::ScreenPrivacy::requested());
}

TEST(WallpaperColors, DarkAndLightByName) {
  // ASSERT stops the test here if the name is unknown, as the next lines dereference the result.
  ASSERT_TRUE(wallpaperColor("plum"));
  EXPECT_EQ(wallpaperColor("plum")->dark, 0x2A1A2Eu);
  EXPECT_EQ(wallpaperColor("plum")->light, 0xEBDDEEu);
  EXPECT_EQ(wallpaperColor("red"), std::nullopt);
}

}  // namespace
}  // namespace zunt::state
