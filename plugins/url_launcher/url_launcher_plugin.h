// The url_launcher plug-in of the desktop runner: answers the channel of channel_url_launcher.h by
// handing the address to GIO's default handler for its scheme or type.
#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

namespace zunt::url_launcher {

void registerUrlLauncherPlugin(engine::PluginRegistrar& registrar);

// Answers the channel on `messenger` (the runner's, or a test's).
void serveUrlLauncher(engine::Messenger& messenger);

}  // namespace zunt::url_launcher
