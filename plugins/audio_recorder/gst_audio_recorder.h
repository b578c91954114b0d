// The desktop's audio recorder on GStreamer: the source (the sound server's by default) → 44.1 kHz
// mono → level reports every 100 ms → AAC-LC at 64 kbit/s in MP4, or without an AAC encoder Opus at
// 64 kbit/s (48 kHz) in WebM, into a file. Pause is the pipeline's PAUSED state, so the file holds
// no paused time; stop sends end-of-stream and waits for it on the bus without blocking the loop,
// so the file is complete. Everything it reports reaches the main loop.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/completer.h"
#include "engine/task.h"

namespace zunt::audio_recorder {

struct GstRecorderOptions {
  // The source, as a pipeline description of its own (tests: "audiotestsrc is-live=true").
  std::string source = "pulsesrc";
  // Whether an AAC encoder is there; none: asks GStreamer's registry.
  std::optional<bool> aacAvailable;
};

class GstAudioRecorder {
 public:
  explicit GstAudioRecorder(GstRecorderOptions options = {});
  ~GstAudioRecorder();
  GstAudioRecorder(const GstAudioRecorder&) = delete;
  GstAudioRecorder& operator=(const GstAudioRecorder&) = delete;

  bool aacAvailable() const;
  // Starts recording into `path` (AAC-LC in MP4 when `aac`, else Opus in WebM). Throws
  // std::runtime_error with GStreamer's message when the source cannot be opened.
  engine::Task<void> start(std::string path, bool aac, int bitRate);
  void pause();
  void resume();
  // The file once complete, or none when no sample reached it (the file is then deleted).
  engine::Task<std::optional<std::string>> stop();
  // Ends the recording at once; the file is left to the caller.
  void cancel();
  bool recording() const { return pipeline_ != nullptr; }
  bool paused() const { return paused_; }
  // Level reports in dBFS, on the main loop.
  std::function<void(double)> onLevel;

 private:
  struct Shared;
  void teardown();

  GstRecorderOptions options_;
  GstElement* pipeline_ = nullptr;
  guint busWatch_ = 0;
  bool paused_ = false;
  std::string path_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zunt::audio_recorder
