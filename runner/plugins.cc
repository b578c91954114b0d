#include "runner/plugins.h"

#include "plugins/audio_player/audio_player_plugin.h"
#include "plugins/audio_recorder/audio_recorder_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"

namespace zunt::runner {

const std::vector<DesktopPlugin>& desktopPlugins() {
  // Each plug-in joins this table, at its place in the order, when its native part exists.
  static const std::vector<DesktopPlugin> plugins{
      {"audio_player", &zunt::audio_player::registerAudioPlayerPlugin},
      {"secure_storage", &zunt::secure_storage::registerSecureStoragePlugin},
      {"url_launcher", &zunt::url_launcher::registerUrlLauncherPlugin},
      {"audio_recorder", &zunt::audio_recorder::registerAudioRecorderPlugin},
  };
  return plugins;
}

}  // namespace zunt::runner
