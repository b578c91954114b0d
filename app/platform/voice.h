// Voice messages of the composer: one VoiceRecorder per recording, over the platform's audio
// recorder; stop() turns the recording into a VoiceClip that the screen hands to AppState::sendVoice.
//
// The recording goes to the private temporary folder under a name nobody can guess (the shared
// temporary folder would let anyone plant the file first); it is deleted after stop, cancel and a
// dispose while recording, and the start-up clean-up removes one that a crash left.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/task.h"
#include "platform/audio_recorder.h"
#include "platform/private_temp.h"

namespace zunt::platform {

// Name prefix of the recordings in the private temporary folder.
inline constexpr std::string_view kVoicePrefix = "zunt-voice-";

// The microphone may not be used.
class MicPermissionDenied : public std::runtime_error {
 public:
  MicPermissionDenied() : std::runtime_error("microphone permission denied") {}
};

struct VoiceClip {
  std::vector<std::uint8_t> bytes;  // never empty
  std::string mime;                 // "audio/mp4" or "audio/webm"
  std::string name;                 // "vocal-YYYYMMDD-HHMMSS.m4a" or ".webm"
  std::int64_t durationMs = 0;
  std::vector<int> wave;  // 40 bars 0..31, or none
};

// A level in dBFS to 0..1: -50 dBFS and below give 0, 0 dBFS and above 1; NaN and infinities 0.
double levelOf(double dbfs);
// 40 bars 0..31 of the level samples, the loudest 31; none without samples, 40 zeros for silence.
std::vector<int> waveBars(const std::vector<double>& samples);
// "vocal-" + local date and time + ".m4a" (AAC-LC) or ".webm" (Opus).
std::string voiceClipName(engine::WallTime at, AudioEncoder encoder);

class VoiceRecorder {
 public:
  VoiceRecorder(std::unique_ptr<AudioRecorder> audio, engine::Clock& clock, PrivateTempDir& temp);
  VoiceRecorder(const VoiceRecorder&) = delete;
  VoiceRecorder& operator=(const VoiceRecorder&) = delete;

  // Throws MicPermissionDenied, TempDirError or the recorder's error.
  engine::Task<void> start();
  // No effect when already in that state.
  engine::Task<void> pause();
  engine::Task<void> resume();
  // The clip, or none when nothing was recorded. The file is gone afterwards.
  engine::Task<std::optional<VoiceClip>> stop();
  // Ends the recording and deletes its file; failures are ignored.
  engine::Task<void> cancel();
  // Cancels a recording still running, then releases the platform recorder.
  engine::Task<void> dispose();

  // Recorded time, pauses left out.
  engine::Duration elapsed() const;
  bool paused() const { return paused_; }
  AudioEncoder encoder() const { return encoder_; }
  const std::string& path() const { return path_; }
  const std::vector<double>& levels() const { return levels_; }

 private:
  void stopwatchStart();
  void stopwatchStop();
  void deleteFile();

  std::unique_ptr<AudioRecorder> audio_;
  engine::Clock& clock_;
  PrivateTempDir& temp_;
  AudioEncoder encoder_ = AudioEncoder::aacLc;
  std::string path_;
  std::vector<double> levels_;
  bool listening_ = false;
  bool paused_ = false;
  // Stopwatch: time banked by finished runs, and the start of the current run.
  engine::Duration banked_{0};
  std::optional<engine::Duration> runningSince_;
};

}  // namespace zunt::platform
