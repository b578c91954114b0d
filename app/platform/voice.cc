/*
 * Records a voice message into a private temporary file and turns it into a clip held in memory.
 * start() creates the file and gives its path to the audio recorder, whose level reports gather in
 * levels_ while a stopwatch counts the time outside pauses. stop() reads the recording back,
 * deletes it and derives its type, name and waveform; cancel() and dispose() end without a clip.
 * The recorder comes from a factory that can be replaced at run time.
 */
#include "platform/voice.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zunt::platform {

namespace {

constexpr int kBars = 40;
constexpr int kTopBar = 31;
constexpr engine::Duration kLevelInterval{100};

std::vector<std::uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("fichier vocal illisible");
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The co_return is never reached, but it makes this function a coroutine, so the error travels
// through the task's promise.
engine::Task<void> UnavailableAudioRecorder::start(RecordConfig, std::string) {
  throw std::runtime_error("aucun enregistreur audio");
  co_return;
}

namespace {
// A function-local static is built on first use, so a factory can be set even during static
// initialization.
AudioRecorderFactory& recorderFactory() {
  static AudioRecorderFactory factory;
  return factory;
}
}  // namespace

void setAudioRecorderFactory(AudioRecorderFactory factory) { recorderFactory() = std::move(factory); }

std::unique_ptr<AudioRecorder> makeAudioRecorder() {
  if (recorderFactory()) return recorderFactory()();
  return std::make_unique<UnavailableAudioRecorder>();
}

double levelOf(double dbfs) {
  // Checked first because clamp would let NaN through and turn +infinity into 1.
  if (!std::isfinite(dbfs)) return 0;
  return std::clamp((dbfs + 50) / 50, 0.0, 1.0);
}

std::vector<int> waveBars(const std::vector<double>& samples) {
  const std::size_t n = samples.size();
  if (n == 0) return {};
  std::vector<double> means(kBars);
  for (std::size_t i = 0; i < kBars; ++i) {
    // Bar i averages the samples [b, e). With 400 samples, bar 1 takes 10 to 19; with 20, bars 0
    // and 1 both take sample 0, since b + 1 keeps each range at least one wide and the divisor
    // above zero.
    const std::size_t b = i * n / kBars;
    const std::size_t e = std::max(b + 1, (i + 1) * n / kBars);
    double sum = 0;
    for (std::size_t k = b; k < e && k < n; ++k) sum += samples[k];
    means[i] = sum / static_cast<double>(e - b);
  }
  const double peak = *std::max_element(means.begin(), means.end());
  std::vector<int> bars(kBars, 0);
  // A NaN peak compares false too: no bar can be scaled against it.
  if (!(peak > 0)) return bars;
  for (std::size_t i = 0; i < kBars; ++i) {
    const double v = std::round(means[i] / peak * kTopBar);  // halves away from zero
    // Casting NaN or infinity to int is undefined, hence the test before the cast.
    bars[i] = std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, double(kTopBar))) : 0;
  }
  return bars;
}

std::string voiceClipName(engine::WallTime at, AudioEncoder encoder) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return std::string("vocal-") + buf + (encoder == AudioEncoder::aacLc ? ".m4a" : ".webm");
}

VoiceRecorder::VoiceRecorder(std::unique_ptr<AudioRecorder> audio, engine::Clock& clock, PrivateTempDir& temp)
    : audio_(std::move(audio)), clock_(clock), temp_(temp) {}

engine::Duration VoiceRecorder::elapsed() const {
  return banked_ + (runningSince_ ? clock_.monotonic() - *runningSince_ : engine::Duration{0});
}

void VoiceRecorder::stopwatchStart() {
  if (!runningSince_) runningSince_ = clock_.monotonic();
}

void VoiceRecorder::stopwatchStop() {
  if (!runningSince_) return;
  banked_ += clock_.monotonic() - *runningSince_;
  // Clearing the start keeps a second stop from banking the same run twice, as when stop() follows
  // pause().
  runningSince_.reset();
}

void VoiceRecorder::deleteFile() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

engine::Task<void> VoiceRecorder::start() {
  if (!co_await audio_->hasPermission()) throw MicPermissionDenied();
  // Kept for stop(), which derives the clip's type and extension from it.
  encoder_ = co_await audio_->isEncoderSupported(AudioEncoder::aacLc) ? AudioEncoder::aacLc : AudioEncoder::opus;
  // The extension stays ".m4a" whatever the codec: the file only ever lives here.
  PrivateTempFile file = temp_.create(kVoicePrefix, "m4a");
  path_ = file.path.string();
  file.fd.reset();
  RecordConfig config;
  config.encoder = encoder_;
  try {
    co_await audio_->start(config, path_);
  } catch (...) {
    deleteFile();
    throw;
  }
  // Timing begins once the recorder has started, so the waits before it do not count.
  banked_ = engine::Duration{0};
  runningSince_.reset();
  stopwatchStart();
  try {
    // Levels reported during a pause are dropped, so the waveform leaves pauses out just as the
    // duration does.
    audio_->listen(kLevelInterval, [this](double dbfs) {
      if (!paused_) levels_.push_back(levelOf(dbfs));
    });
    listening_ = true;
  } catch (...) {
    // The recording goes on without levels.
  }
}

engine::Task<void> VoiceRecorder::pause() {
  if (paused_) co_return;
  // Comes first: if the recorder throws, the stopwatch runs on and paused_ stays false.
  co_await audio_->pause();
  stopwatchStop();
  paused_ = true;
}

engine::Task<void> VoiceRecorder::resume() {
  if (!paused_) co_return;
  co_await audio_->resume();
  stopwatchStart();
  paused_ = false;
}

engine::Task<std::optional<VoiceClip>> VoiceRecorder::stop() {
  // Stopped before the recorder is awaited, so its finishing work adds nothing to the duration.
  stopwatchStop();
  if (listening_) audio_->stopListening();
  listening_ = false;
  const auto durationMs = static_cast<std::int64_t>(elapsed().count());
  const std::optional<std::string> done = co_await audio_->stop();
  if (!done) {
    deleteFile();
    co_return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes = readAll(*done);
  } catch (...) {
    deleteFile();
    throw;
  }
  std::error_code ec;
  // The path the recorder returns need not be path_, so both are removed.
  std::filesystem::remove(*done, ec);
  deleteFile();
  // An empty recording counts as none, which keeps a clip's bytes non-empty.
  if (bytes.empty()) co_return std::nullopt;
  VoiceClip clip;
  clip.bytes = std::move(bytes);
  clip.mime = encoder_ == AudioEncoder::aacLc ? "audio/mp4" : "audio/webm";
  clip.name = voiceClipName(clock_.now(), encoder_);
  clip.durationMs = durationMs;
  clip.wave = waveBars(levels_);
  co_return clip;
}

engine::Task<void> VoiceRecorder::cancel() {
  stopwatchStop();
  if (listening_) audio_->stopListening();
  listening_ = false;
  try {
    co_await audio_->cancel();
  } catch (...) {
  }
  deleteFile();
}

engine::Task<void> VoiceRecorder::dispose() {
  // Errors are dropped here so that the recorder is still released below.
  try {
    if (co_await audio_->isRecording()) co_await cancel();
  } catch (...) {
  }
  // A file left by a start that failed half-way goes too.
  deleteFile();
  co_await audio_->dispose();
}

}  // namespace zunt::platform
