/*
 * Serves the recorder's method channel: a message is decoded, run against one shared GStreamer
 * recorder, and answered with an encoded response. The channel handler owns the recorder through a
 * shared pointer and starts a coroutine for a decoded call, so a slow stop does not hold up the
 * loop. Exceptions from the recorder become error replies, and its level reports travel the other
 * way on a second channel.
 */
#include "plugins/audio_recorder/audio_recorder_plugin.h"

#include <memory>

#include "plugins/audio_recorder/channel_audio_recorder.h"

namespace zunt::audio_recorder {
namespace {

using engine::MethodResponse;
using engine::Value;

// The level callback captures this, so the object must stay at one address; it is created by
// make_shared and passed around by pointer.
struct Served {
  explicit Served(engine::Messenger& messenger, GstRecorderOptions options)
      : recorder(std::move(options)), levels(messenger, kLevelChannelName) {
    recorder.onLevel = [this](double db) { levels.invokeMethod("level", Value(db)); };
  }
  GstAudioRecorder recorder;
  engine::MethodChannel levels;
};

// Both parameters are taken by value so that the coroutine owns them: r and m refer into them and
// must stay valid across the awaits.
engine::Task<MethodResponse> perform(std::shared_ptr<Served> served, engine::MethodCall call) {
  GstAudioRecorder& r = served->recorder;
  const std::string& m = call.method;
  // The desktop asks no permission of its own: the sound server decides who records.
  if (m == "hasPermission") co_return MethodResponse::success(Value(true));
  if (m == "isEncoderSupported") {
    const Value* encoder = call.arguments.find("encoder");
    const auto* name = encoder ? encoder->get<std::string>() : nullptr;
    // "opus" gives true without asking GStreamer, "aacLc" depends on aacAvailable(), and a missing
    // or unknown name gives false.
    co_return MethodResponse::success(Value(name && (*name == "opus" || (*name == "aacLc" && r.aacAvailable()))));
  }
  if (m == "start") {
    const Value* path = call.arguments.find("path");
    const Value* encoder = call.arguments.find("encoder");
    const Value* bitRate = call.arguments.find("bitRate");
    if (!path || !path->get<std::string>() || !encoder || !encoder->get<std::string>())
      co_return MethodResponse::error("bad_arguments", "arguments path et encoder attendus");
    // Any name other than "aacLc" records Opus. The client's sampleRate and numChannels are not
    // read, as the pipeline fixes both.
    const bool aac = *encoder->get<std::string>() == "aacLc";
    const std::int64_t rate = bitRate && bitRate->get<std::int64_t>() ? *bitRate->get<std::int64_t>() : 64000;
    co_await r.start(*path->get<std::string>(), aac, static_cast<int>(rate));
    co_return MethodResponse::success(Value());
  }
  if (m == "pause") {
    r.pause();
    co_return MethodResponse::success(Value());
  }
  if (m == "resume") {
    r.resume();
    co_return MethodResponse::success(Value());
  }
  if (m == "stop") {
    std::optional<std::string> path = co_await r.stop();
    // A null value tells the client that there is no file.
    if (!path) co_return MethodResponse::success(Value());
    co_return MethodResponse::success(Value(std::move(*path)));
  }
  // Both only end the recording; the recorder itself stays ready for another "start".
  if (m == "cancel" || m == "dispose") {
    r.cancel();
    co_return MethodResponse::success(Value());
  }
  if (m == "isRecording") co_return MethodResponse::success(Value(r.recording()));
  co_return MethodResponse::notImplemented();
}

// Gives one reply whether perform() returns or throws, so a source that fails to open reaches the
// client as "record_failed" with GStreamer's message.
engine::Task<void> answer(std::shared_ptr<Served> served, engine::MethodCall call, engine::Messenger::Reply reply) {
  MethodResponse response;
  try {
    response = co_await perform(served, std::move(call));
  } catch (const std::exception& e) {
    response = MethodResponse::error("record_failed", e.what());
  }
  reply(engine::standard_codec::encodeResponse(response));
}

}  // namespace

void serveAudioRecorder(engine::Messenger& messenger, GstRecorderOptions options) {
  // Lives as long as the handler or a command still running holds it.
  auto served = std::make_shared<Served>(messenger, std::move(options));
  messenger.setHandler(kChannelName, [served](engine::Bytes message, engine::Messenger::Reply reply) {
    engine::MethodCall call;
    try {
      call = engine::standard_codec::decodeMethodCall(message);
    } catch (const engine::CodecError& e) {
      reply(engine::standard_codec::encodeResponse(MethodResponse::error("codec", e.what())));
      return;
    }
    engine::spawn(answer(served, std::move(call), std::move(reply)), "enregistreur audio");
  });
}

void registerAudioRecorderPlugin(engine::PluginRegistrar& registrar) { serveAudioRecorder(registrar.messenger(), {}); }

}  // namespace zunt::audio_recorder
