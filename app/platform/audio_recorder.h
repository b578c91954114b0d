// What a voice recording asks of the platform's audio recorder. The desktop answers it with the
// audio-recorder plug-in over its channel (plugins/audio_recorder/); tests use FakeAudioRecorder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/clock.h"
#include "engine/task.h"

namespace zunt::platform {

enum class AudioEncoder { aacLc, opus };

struct RecordConfig {
  AudioEncoder encoder = AudioEncoder::aacLc;
  int bitRate = 64000;
  int sampleRate = 44100;
  int numChannels = 1;
  bool autoGain = false;
  bool echoCancel = false;
  bool noiseSuppress = false;
};

class AudioRecorder {
 public:
  virtual ~AudioRecorder() = default;

  // Whether the microphone may be used.
  virtual engine::Task<bool> hasPermission() = 0;
  virtual engine::Task<bool> isEncoderSupported(AudioEncoder encoder) = 0;
  // Starts recording into `path` (an existing empty file may be overwritten). Throws the recorder's
  // error when the source cannot be opened.
  virtual engine::Task<void> start(RecordConfig config, std::string path) = 0;
  // Level reports in dBFS every `interval`, on the main loop, until stopListening(), stop or cancel.
  virtual void listen(engine::Duration interval, std::function<void(double dbfs)> onLevel) = 0;
  virtual void stopListening() = 0;
  virtual engine::Task<void> pause() = 0;
  virtual engine::Task<void> resume() = 0;
  // Ends the recording once its file is complete: the file's path, or none when nothing reached it.
  virtual engine::Task<std::optional<std::string>> stop() = 0;
  virtual engine::Task<void> cancel() = 0;
  virtual engine::Task<bool> isRecording() = 0;
  virtual engine::Task<void> dispose() = 0;
};

// The recorder each voice recording gets: the one the application set up (the plug-in's client),
// else an UnavailableAudioRecorder.
using AudioRecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;
void setAudioRecorderFactory(AudioRecorderFactory factory);
std::unique_ptr<AudioRecorder> makeAudioRecorder();

// Where no recorder exists: the permission is there, the start fails with the reason.
class UnavailableAudioRecorder final : public AudioRecorder {
 public:
  engine::Task<bool> hasPermission() override { co_return true; }
  engine::Task<bool> isEncoderSupported(AudioEncoder) override { co_return false; }
  engine::Task<void> start(RecordConfig, std::string) override;
  void listen(engine::Duration, std::function<void(double)>) override {}
  void stopListening() override {}
  engine::Task<void> pause() override { co_return; }
  engine::Task<void> resume() override { co_return; }
  engine::Task<std::optional<std::string>> stop() override { co_return std::nullopt; }
  engine::Task<void> cancel() override { co_return; }
  engine::Task<bool> isRecording() override { co_return false; }
  engine::Task<void> dispose() override { co_return; }
};

}  // namespace zunt::platform
