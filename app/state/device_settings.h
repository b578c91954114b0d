// The choices that belong to this device rather than to the account: notification kinds, quiet
// hours, sounds, calls, saving media, wallpaper, text size, motion, keyboard, key-change notes,
// quick reactions, the tray badge, HD videos, the Enter key and GIFs.
//
// The application state creates it on first use and keeps it for the run, with its own notify as
// the change callback. Nothing is cached: every getter reads the preferences store, so a value a
// setter wrote is seen at once everywhere. A stored value of the wrong type or outside its allowed
// values reads as the default; nothing is clamped. These choices never go to the server.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clock.h"
#include "engine/task.h"
#include "platform/preferences.h"

namespace zunt::state {

// A wallpaper colour ("color:" + name): the colour in the dark theme and in the light theme.
struct WallpaperColor {
  std::string_view name;
  std::uint32_t dark;   // 0xRRGGBB
  std::uint32_t light;  // 0xRRGGBB

  friend bool operator==(const WallpaperColor&, const WallpaperColor&) = default;
};

inline constexpr std::array<WallpaperColor, 5> kWallpaperColors{{
    {"slate", 0x1B2430, 0xDDE4EC},
    {"forest", 0x14261E, 0xD8E8DE},
    {"plum", 0x2A1A2E, 0xEBDDEE},
    {"sand", 0x2B241A, 0xF1E7D6},
    {"night", 0x0B0D12, 0xF7F8FA},
}};

std::optional<WallpaperColor> wallpaperColor(std::string_view name);

class DeviceSettings {
 public:
  // 1 January 2100, UTC: before saving to the gallery is switched on, nothing received is new.
  static constexpr std::int64_t kGalleryNever = 4102444800000;

  DeviceSettings(platform::Preferences& preferences, std::function<void()> onChange,
                 engine::Clock& clock = engine::Clock::system());

  bool notifyDirect() const;
  bool notifyGroups() const;
  bool notifyReactions() const;
  // Empty (the standard sound), "crystal", "drop", "echo", "chime" or "none".
  std::string notifySound() const;
  bool quietHours() const;
  // Minutes after midnight, 0 to 1439.
  int quietFrom() const;
  int quietTo() const;
  bool callRelay() const;
  bool callLowData() const;
  bool saveToGallery() const;
  // Milliseconds since 1970 (UTC) from which received media are saved.
  std::int64_t galleryFrom() const;
  // Empty (none), a picture name, "photo", or "color:" + a name of kWallpaperColors.
  std::string wallpaper() const;
  // 0.9, 1.0, 1.15 or 1.3.
  double textScale() const;
  bool reduceMotion() const;
  bool privateKeyboard() const;
  bool keyChangeNotes() const;
  // The six chosen quick reactions, or none (the state then offers the ones used most).
  std::optional<std::vector<std::string>> quickReactions() const;
  bool iconBadge() const;
  bool hdVideos() const;
  bool enterSends() const;
  bool gifAutoplay() const;

  // Each setter completes once its write is stored, then calls the change callback once.
  engine::Task<void> setNotifyDirect(bool on);
  engine::Task<void> setNotifyGroups(bool on);
  engine::Task<void> setNotifyReactions(bool on);
  engine::Task<void> setNotifySound(std::string sound);
  engine::Task<void> setQuietHours(bool on);
  // Writes "quiet_from" then "quiet_to"; one callback for both.
  engine::Task<void> setQuietTimes(int from, int to);
  engine::Task<void> setCallRelay(bool on);
  engine::Task<void> setCallLowData(bool on);
  // Switching on first stores the current time as "gallery_since", so only media received from
  // now on are saved; switching off keeps it.
  engine::Task<void> setSaveToGallery(bool on);
  engine::Task<void> setWallpaper(std::string wallpaper);
  engine::Task<void> setTextScale(double scale);
  engine::Task<void> setReduceMotion(bool on);
  engine::Task<void> setKeyChangeNotes(bool on);
  // None removes the stored choice.
  engine::Task<void> setQuickReactions(std::optional<std::vector<std::string>> reactions);
  engine::Task<void> setIconBadge(bool on);
  engine::Task<void> setHdVideos(bool on);
  engine::Task<void> setEnterSends(bool on);
  engine::Task<void> setGifAutoplay(bool on);

  // Whether a local time falls in quiet hours.
  bool quietAt(engine::WallTime time) const;
  // The same for a minute of the day (hour × 60 + minute).
  bool quietAtMinute(int minuteOfDay) const;

  // Applies "hide_content" to the window (no effect on the desktop).
  void applyScreen() const;

 private:
  bool flag(std::string_view key, bool fallback) const;
  int minuteOfDay(std::string_view key, int fallback) const;
  engine::Task<void> setFlag(std::string key, bool on);
  void changed() const;

  platform::Preferences& preferences_;
  std::function<void()> onChange_;
  engine::Clock& clock_;
};

}  // namespace zunt::state
