// How conversations look on this device: the wallpaper's label, and the wallpaper page as it
// stands until the look settings are built (it shows the wallpaper in use).
#pragma once

#include <string>
#include <string_view>

#include "widgets/chat_look.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The wallpaper's label is the building blocks' (the profile shows it too).
using widgets::wallpaperLabel;

class WallpaperPage : public widgets::SettingsPage {
 public:
  explicit WallpaperPage(state::AppState& state);
};

}  // namespace zunt::screens
