// An audio recorder for tests: no device; the test decides permission, codec, failures and the
// levels reported, and stop() writes `recordedBytes` into the file.
#pragma once

#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/audio_recorder.h"

namespace zunt::platform {

// Shared by the test and the recorder: the test sets the answers beforehand and can still read
// what happened after the recorder is destroyed.
struct FakeAudioRecorderState {
  bool permission = true;
  // False refuses aacLc alone; opus stays supported.
  bool aac = true;
  std::string startError;  // not empty: start() throws it
  std::string recordedBytes = "voice";
  bool recording = false;
  bool paused = false;
  bool disposed = false;
  std::string path;
  // Empty until a start succeeds.
  std::optional<RecordConfig> config;
  std::function<void(double)> onLevel;
  // Counts attempts, including those that end in startError.
  int starts = 0;
  int cancels = 0;

  // A level report, as the recorder would send one.
  void report(double dbfs) {
    // Without a listener the level is dropped.
    if (onLevel) onLevel(dbfs);
  }
};

class FakeAudioRecorder final : public AudioRecorder {
 public:
  explicit FakeAudioRecorder(std::shared_ptr<FakeAudioRecorderState> state) : s_(std::move(state)) {}

  engine::Task<bool> hasPermission() override { co_return s_->permission; }
  engine::Task<bool> isEncoderSupported(AudioEncoder encoder) override {
    co_return encoder == AudioEncoder::opus || s_->aac;
  }
  engine::Task<void> start(RecordConfig config, std::string path) override {
    // Counted before the error is thrown. A failed start leaves config, path and recording as they
    // were.
    ++s_->starts;
    if (!s_->startError.empty()) throw std::runtime_error(s_->startError);
    s_->config = config;
    s_->path = path;
    s_->recording = true;
    co_return;
  }
  // The interval is ignored: levels arrive when the test calls report(), not by time.
  void listen(engine::Duration, std::function<void(double)> onLevel) override { s_->onLevel = std::move(onLevel); }
  void stopListening() override { s_->onLevel = nullptr; }
  engine::Task<void> pause() override {
    s_->paused = true;
    co_return;
  }
  engine::Task<void> resume() override {
    s_->paused = false;
    co_return;
  }
  engine::Task<std::optional<std::string>> stop() override {
    s_->recording = false;
    // With no bytes to record, the file is not touched and no path is returned.
    if (s_->recordedBytes.empty()) co_return std::nullopt;
    // The temporary stream closes at the end of this statement, so the content is handed to the
    // file before its path is returned.
    std::ofstream(s_->path, std::ios::binary | std::ios::trunc) << s_->recordedBytes;
    co_return s_->path;
  }
  // Leaves the file and the remembered path alone; the test sees the cancel through the counter.
  engine::Task<void> cancel() override {
    ++s_->cancels;
    s_->recording = false;
    co_return;
  }
  engine::Task<bool> isRecording() override { co_return s_->recording; }
  engine::Task<void> dispose() override {
    s_->disposed = true;
    co_return;
  }

 private:
  // Shared ownership, so the state lives as long as either side holds it.
  std::shared_ptr<FakeAudioRecorderState> s_;
};

}  // namespace zunt::platform
