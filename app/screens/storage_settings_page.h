// The storage settings page as it stands until the settings area builds its own: what the
// storage banner leads to, saying what is kept on this device and how full the server space is.
#pragma once

#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class StorageSettingsPage : public widgets::SettingsPage {
 public:
  explicit StorageSettingsPage(state::AppState& app);
};

}  // namespace zunt::screens
