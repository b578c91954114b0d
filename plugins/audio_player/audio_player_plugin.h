// The audio_player plug-in of the desktop runner: answers the channels of
// channel_audio_player.h with one GStreamer playbin per player. The playbin plays audio only,
// through `scaletempo` as its audio filter (a faster rate keeps the pitch) into the sink; GStreamer
// delivers its bus messages on the main loop, and the position is polled there every 200 ms while
// a player plays.
#pragma once

#include <string>

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

namespace zunt::audio_player {

struct AudioPlayerOptions {
  // A gst-launch description of the sink, made anew for each player: "pulsesink" in the client,
  // "fakesink sync=true" in tests (it keeps real time without a sound server).
  std::string sink = "pulsesink";
};

void registerAudioPlayerPlugin(engine::PluginRegistrar& registrar);

// Answers the channel on `messenger` (the runner's, or a test's).
void serveAudioPlayer(engine::Messenger& messenger, AudioPlayerOptions options = {});

}  // namespace zunt::audio_player
