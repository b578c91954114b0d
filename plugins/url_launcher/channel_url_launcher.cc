#include "plugins/url_launcher/channel_url_launcher.h"

#include "engine/completer.h"

namespace zunt::url_launcher {

engine::Task<bool> ChannelUrlLauncher::launch(std::string address) {
  engine::Bytes message =
      engine::standard_codec::encodeMethodCall({"launch", engine::Value(engine::ValueMap{{"url", std::move(address)}})});
  engine::Completer<engine::Bytes> reply;
  // A plain send rather than a MethodChannel: the plug-in's handler sits on the same messenger
  // under the same name, and a MethodChannel removes that handler when it goes.
  messenger_.send(kChannelName, std::move(message), [reply](engine::Bytes bytes) mutable { reply.complete(std::move(bytes)); });
  const engine::Bytes bytes = co_await reply.wait();
  if (bytes.empty()) co_return false;
  try {
    const engine::MethodResponse response = engine::standard_codec::decodeResponse(bytes);
    if (response.kind != engine::MethodResponse::Kind::Success) co_return false;
    const bool* opened = response.value.get<bool>();
    co_return opened && *opened;
  } catch (const engine::CodecError&) {
    co_return false;
  }
}

}  // namespace zunt::url_launcher
