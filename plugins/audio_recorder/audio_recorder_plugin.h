// The audio-recorder plug-in of the desktop runner: answers the channel of
// channel_audio_recorder.h with the GStreamer recorder, one recording at a time.
#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "plugins/audio_recorder/gst_audio_recorder.h"

namespace zunt::audio_recorder {

// The runner's registration: the sound server's source.
void registerAudioRecorderPlugin(engine::PluginRegistrar& registrar);

// Answers the channel on `messenger` with a recorder of these options (tests: a test source).
void serveAudioRecorder(engine::Messenger& messenger, GstRecorderOptions options);

}  // namespace zunt::audio_recorder
