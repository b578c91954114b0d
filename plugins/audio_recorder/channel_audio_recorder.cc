/*
 * Implements the application's recorder interface by turning its methods into calls on the
 * plug-in's channel and reading the replies back into plain types. The commands share call(),
 * which returns the reply's value or throws. Level reports need a second channel, which exists
 * only between listen() and stopListening(), stop(), cancel() or dispose().
 */
#include "plugins/audio_recorder/channel_audio_recorder.h"

#include <stdexcept>

namespace zunt::audio_recorder {

ChannelAudioRecorder::ChannelAudioRecorder(engine::Messenger& messenger)
    : messenger_(messenger), channel_(messenger, kChannelName) {}

ChannelAudioRecorder::~ChannelAudioRecorder() = default;

engine::Task<engine::Value> ChannelAudioRecorder::call(std::string method, engine::ValueMap arguments) {
  engine::MethodResponse response = co_await channel_.invoke(method, engine::Value(std::move(arguments)));
  switch (response.kind) {
    case engine::MethodResponse::Kind::Success: co_return std::move(response.value);
    case engine::MethodResponse::Kind::Error: throw std::runtime_error(response.message);
    // Leaves the switch for the throw below, which stands for a plug-in that does not answer the
    // method.
    case engine::MethodResponse::Kind::NotImplemented: break;
  }
  throw std::runtime_error("aucun enregistreur audio");
}

engine::Task<bool> ChannelAudioRecorder::hasPermission() {
  const engine::Value v = co_await call("hasPermission");
  // A reply of another type counts as false; the type is tested before the pointer is
  // dereferenced.
  co_return v.is<bool>() && *v.get<bool>();
}

engine::Task<bool> ChannelAudioRecorder::isEncoderSupported(platform::AudioEncoder encoder) {
  const engine::Value v =
      co_await call("isEncoderSupported", {{"encoder", encoder == platform::AudioEncoder::aacLc ? "aacLc" : "opus"}});
  co_return v.is<bool>() && *v.get<bool>();
}

engine::Task<void> ChannelAudioRecorder::start(platform::RecordConfig config, std::string path) {
  co_await call("start", {{"path", std::move(path)},
                          {"encoder", config.encoder == platform::AudioEncoder::aacLc ? "aacLc" : "opus"},
                          {"bitRate", config.bitRate},
                          {"sampleRate", config.sampleRate},
                          {"numChannels", config.numChannels}});
}

// The interval is ignored: the recorder's pipeline sets the pace, one report per 100 ms.
void ChannelAudioRecorder::listen(engine::Duration, std::function<void(double)> onLevel) {
  levels_ = std::make_unique<engine::MethodChannel>(messenger_, kLevelChannelName);
  // Set only after the assignment above, which destroys an earlier level channel; in the other
  // order, the old channel's end could take the new handler with it.
  levels_->setMethodCallHandler(
      [onLevel = std::move(onLevel)](const engine::MethodCall& c, std::unique_ptr<engine::MethodChannel::Result> r) {
        // A report that is not a double is skipped but still acknowledged.
        if (const auto* db = c.arguments.get<double>()) onLevel(*db);
        r->success();
      });
}

void ChannelAudioRecorder::stopListening() { levels_.reset(); }

engine::Task<void> ChannelAudioRecorder::pause() { co_await call("pause"); }
engine::Task<void> ChannelAudioRecorder::resume() { co_await call("resume"); }

engine::Task<std::optional<std::string>> ChannelAudioRecorder::stop() {
  // Dropped before the call, so no level reaches the caller while the plug-in is still finishing
  // the file.
  levels_.reset();
  const engine::Value v = co_await call("stop");
  // The plug-in sends a null value when nothing was recorded, which becomes an empty optional.
  if (const auto* path = v.get<std::string>()) co_return *path;
  co_return std::nullopt;
}

engine::Task<void> ChannelAudioRecorder::cancel() {
  levels_.reset();
  co_await call("cancel");
}

engine::Task<bool> ChannelAudioRecorder::isRecording() {
  const engine::Value v = co_await call("isRecording");
  co_return v.is<bool>() && *v.get<bool>();
}

engine::Task<void> ChannelAudioRecorder::dispose() {
  levels_.reset();
  co_await call("dispose");
}

}  // namespace zunt::audio_recorder
