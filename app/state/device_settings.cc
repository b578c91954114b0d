/*
 * Reads and writes this device's choices straight through the preferences store. Getters check
 * what they find against the allowed values and fall back to a default, while setters write what
 * they are given unchecked, so a bad value only shows up as the default on the next read. Flag
 * setters share setFlag, and each setter ends in one changed() after its writes. The quiet-hours
 * test builds on the same getters, so it follows a new setting at once.
 */
#include "state/device_settings.h"

#include <algorithm>
#include <ctime>

#include "platform/screen_privacy.h"

namespace zunt::state {

namespace {

// The allowed stored values; a name missing from these lists reads as the default, so a new choice
// must be added here before it can be read back.
constexpr std::string_view kSounds[] = {"", "crystal", "drop", "echo", "chime", "none"};
constexpr std::string_view kPictures[] = {"dunes", "silk", "nebula", "relief", "lagoon", "bokeh", "photo"};
constexpr double kTextScales[] = {0.9, 1.0, 1.15, 1.3};
constexpr std::string_view kColorPrefix = "color:";
constexpr std::size_t kQuickReactionCount = 6;

template <typename Range, typename T>
bool contains(const Range& range, const T& value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

}  // namespace

// Looks for the exact name without the "color:" prefix and returns a copy; an unknown name gives
// nullopt, which wallpaper() uses as its validity test.
std::optional<WallpaperColor> wallpaperColor(std::string_view name) {
  for (const auto& color : kWallpaperColors) {
    if (color.name == name) return color;
  }
  return std::nullopt;
}

DeviceSettings::DeviceSettings(platform::Preferences& preferences, std::function<void()> onChange,
                               engine::Clock& clock)
    : preferences_(preferences), onChange_(std::move(onChange)), clock_(clock) {}

bool DeviceSettings::flag(std::string_view key, bool fallback) const {
  return preferences_.getBool(key).value_or(fallback);
}

// 1439 is 23:59, the last minute of the day. A stored 1440 gives the fallback, not 1439. The range
// is checked before the cast, so a huge stored number cannot wrap into a valid minute.
int DeviceSettings::minuteOfDay(std::string_view key, int fallback) const {
  const auto stored = preferences_.getInt(key);
  return stored && *stored >= 0 && *stored <= 1439 ? static_cast<int>(*stored) : fallback;
}

bool DeviceSettings::notifyDirect() const { return flag("notify_direct", true); }
bool DeviceSettings::notifyGroups() const { return flag("notify_groups", true); }
bool DeviceSettings::notifyReactions() const { return flag("notify_reactions", true); }

std::string DeviceSettings::notifySound() const {
  auto sound = preferences_.getString("notify_sound");
  return sound && contains(kSounds, std::string_view(*sound)) ? *sound : std::string();
}

bool DeviceSettings::quietHours() const { return flag("quiet_hours", false); }
int DeviceSettings::quietFrom() const { return minuteOfDay("quiet_from", 22 * 60); }
int DeviceSettings::quietTo() const { return minuteOfDay("quiet_to", 7 * 60); }
bool DeviceSettings::callRelay() const { return flag("call_relay", false); }
bool DeviceSettings::callLowData() const { return flag("call_low_data", false); }
bool DeviceSettings::saveToGallery() const { return flag("gallery_save", false); }

std::int64_t DeviceSettings::galleryFrom() const {
  // With no start stored, the far future is returned, so no media counts as received after it.
  return preferences_.getInt("gallery_since").value_or(kGalleryNever);
}

// Accepts a listed picture name, or the prefix followed by a known colour: "color:plum" is cut
// after 6 characters and "plum" is looked up. Anything else reads as no wallpaper.
std::string DeviceSettings::wallpaper() const {
  auto stored = preferences_.getString("wallpaper");
  if (!stored) return {};
  const std::string_view value = *stored;
  if (contains(kPictures, value)) return *stored;
  if (value.starts_with(kColorPrefix) && wallpaperColor(value.substr(kColorPrefix.size()))) return *stored;
  return {};
}

double DeviceSettings::textScale() const {
  // Stored values are written from the same four constants, so exact comparison holds.
  const auto stored = preferences_.getDouble("text_scale");
  return stored && contains(kTextScales, *stored) ? *stored : 1.0;
}

bool DeviceSettings::reduceMotion() const { return flag("reduce_motion", false); }
bool DeviceSettings::privateKeyboard() const { return flag("private_keyboard", false); }
bool DeviceSettings::keyChangeNotes() const { return flag("key_change_notes", true); }

std::optional<std::vector<std::string>> DeviceSettings::quickReactions() const {
  auto stored = preferences_.getStringList("quick_reactions");
  // A list of any other length is refused whole, neither cut nor filled up. The entries themselves
  // are not checked.
  if (!stored || stored->size() != kQuickReactionCount) return std::nullopt;
  return stored;
}

bool DeviceSettings::iconBadge() const { return flag("icon_badge", true); }
bool DeviceSettings::hdVideos() const { return flag("hd_videos", false); }
bool DeviceSettings::enterSends() const { return flag("enter_sends", true); }
bool DeviceSettings::gifAutoplay() const { return flag("gif_autoplay", true); }

void DeviceSettings::changed() const {
  // The callback may be empty, as when the settings are built with nullptr.
  if (onChange_) onChange_();
}

// The key is taken by value because the task may run after the caller's string is gone. The
// callback comes after the write, so a listener that reads the flag gets the new value.
engine::Task<void> DeviceSettings::setFlag(std::string key, bool on) {
  co_await preferences_.setBool(std::move(key), on);
  changed();
}

engine::Task<void> DeviceSettings::setNotifyDirect(bool on) { return setFlag("notify_direct", on); }
engine::Task<void> DeviceSettings::setNotifyGroups(bool on) { return setFlag("notify_groups", on); }
engine::Task<void> DeviceSettings::setNotifyReactions(bool on) { return setFlag("notify_reactions", on); }

engine::Task<void> DeviceSettings::setNotifySound(std::string sound) {
  co_await preferences_.setString("notify_sound", std::move(sound));
  changed();
}

engine::Task<void> DeviceSettings::setQuietHours(bool on) { return setFlag("quiet_hours", on); }

// Both values go through a single callback. Between the two writes a reader can meet the new start
// with the old end.
engine::Task<void> DeviceSettings::setQuietTimes(int from, int to) {
  co_await preferences_.setInt("quiet_from", from);
  co_await preferences_.setInt("quiet_to", to);
  changed();
}

engine::Task<void> DeviceSettings::setCallRelay(bool on) { return setFlag("call_relay", on); }
engine::Task<void> DeviceSettings::setCallLowData(bool on) { return setFlag("call_low_data", on); }

// The start time is written before the flag; the other way round, saving would be on for a moment
// with an old start or none. setFlag makes the one callback, so none is made here. Switching on
// again moves the start to now.
engine::Task<void> DeviceSettings::setSaveToGallery(bool on) {
  if (on) {
    // Milliseconds, the unit of kGalleryNever, from the clock passed in, so a test can set the
    // time.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch());
    co_await preferences_.setInt("gallery_since", since.count());
  }
  co_await setFlag("gallery_save", on);
}

engine::Task<void> DeviceSettings::setWallpaper(std::string wallpaper) {
  co_await preferences_.setString("wallpaper", std::move(wallpaper));
  changed();
}

// textScale() compares exactly, so a value that is not one of the four steps is stored but reads
// as 1.0.
engine::Task<void> DeviceSettings::setTextScale(double scale) {
  co_await preferences_.setDouble("text_scale", scale);
  changed();
}

engine::Task<void> DeviceSettings::setReduceMotion(bool on) { return setFlag("reduce_motion", on); }
engine::Task<void> DeviceSettings::setKeyChangeNotes(bool on) { return setFlag("key_change_notes", on); }

engine::Task<void> DeviceSettings::setQuickReactions(std::optional<std::vector<std::string>> reactions) {
  if (reactions) {
    co_await preferences_.setStringList("quick_reactions", std::move(*reactions));
  } else {
    // Removing the key, unlike storing an empty list, leaves no trace of a choice.
    co_await preferences_.remove("quick_reactions");
  }
  changed();
}

engine::Task<void> DeviceSettings::setIconBadge(bool on) { return setFlag("icon_badge", on); }
engine::Task<void> DeviceSettings::setHdVideos(bool on) { return setFlag("hd_videos", on); }
engine::Task<void> DeviceSettings::setEnterSends(bool on) { return setFlag("enter_sends", on); }
engine::Task<void> DeviceSettings::setGifAutoplay(bool on) { return setFlag("gif_autoplay", on); }

// The start is quiet and the end is not. From 1320 (22:00) to 420 (07:00), minute 1410 passes by t
// >= from and minute 419 by t < to, while 420 and 1319 pass neither.
bool DeviceSettings::quietAtMinute(int t) const {
  const int from = quietFrom();
  const int to = quietTo();
  // Equal times mean no quiet period, not a whole day; without this test the last line would be
  // true for every minute.
  if (!quietHours() || from == to) return false;
  if (from < to) return from <= t && t < to;
  return t >= from || t < to;  // over midnight
}

// Converts to the process's local time zone and drops the seconds, so 22:30:59 is tested as minute
// 1350.
bool DeviceSettings::quietAt(engine::WallTime time) const {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  return quietAtMinute(local.tm_hour * 60 + local.tm_min);
}

// Reads the flag at the moment of the call, so a later change takes effect only when this is
// called again.
void DeviceSettings::applyScreen() const { platform::ScreenPrivacy::apply(flag("hide_content", false)); }

}  // namespace zunt::state
