// The application's side of the audio-recorder plug-in: platform::AudioRecorder over the
// "app.brelwood.zunt/audio_recorder" channel, level reports coming back on ".../level".
#pragma once

#include <memory>

#include "engine/method_channel.h"
#include "platform/audio_recorder.h"

namespace zunt::audio_recorder {

inline constexpr const char* kChannelName = "app.brelwood.zunt/audio_recorder";
inline constexpr const char* kLevelChannelName = "app.brelwood.zunt/audio_recorder/level";

class ChannelAudioRecorder final : public platform::AudioRecorder {
 public:
  explicit ChannelAudioRecorder(engine::Messenger& messenger);
  ~ChannelAudioRecorder() override;

  engine::Task<bool> hasPermission() override;
  engine::Task<bool> isEncoderSupported(platform::AudioEncoder encoder) override;
  engine::Task<void> start(platform::RecordConfig config, std::string path) override;
  void listen(engine::Duration interval, std::function<void(double)> onLevel) override;
  void stopListening() override;
  engine::Task<void> pause() override;
  engine::Task<void> resume() override;
  engine::Task<std::optional<std::string>> stop() override;
  engine::Task<void> cancel() override;
  engine::Task<bool> isRecording() override;
  engine::Task<void> dispose() override;

 private:
  // The reply's value; a missing plug-in or an error reply throws std::runtime_error.
  engine::Task<engine::Value> call(std::string method, engine::ValueMap arguments = {});

  engine::Messenger& messenger_;
  engine::MethodChannel channel_;
  std::unique_ptr<engine::MethodChannel> levels_;
};

}  // namespace zunt::audio_recorder
