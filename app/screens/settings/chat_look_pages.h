// How conversations look on this device: the wallpaper's label, and the wallpaper page as it
// stands until the look settings are built (it shows the wallpaper in use).
#pragma once

#include <string>
#include <string_view>

#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// "wp_default" for no wallpaper, "wp_photo" for the user's photo, "wp_" + the colour's name for
// "color:<name>", "wp_" + the value otherwise; translated.
std::string wallpaperLabel(std::string_view value);

class WallpaperPage : public widgets::SettingsPage {
 public:
  explicit WallpaperPage(state::AppState& state);
};

}  // namespace zunt::screens
