// The table of desktop plug-ins, in registration order: audio player, emoji picker, file
// selector, secure storage, WebRTC, audio recorder, URL launcher.
#pragma once

#include <vector>

#include "engine/plugin_registry.h"

namespace zunt::runner {

struct DesktopPlugin {
  const char* name;
  void (*registerWith)(zunt::engine::PluginRegistrar& registrar);
};

const std::vector<DesktopPlugin>& desktopPlugins();

}  // namespace zunt::runner
