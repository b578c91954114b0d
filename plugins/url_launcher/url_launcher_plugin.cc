/*
 * Answers "launch" calls on the url_launcher channel by starting the desktop's default handler
 * through GIO. The channel handler decodes and checks the call and answers bad ones at once. A
 * good one goes to launch(), which keeps the reply until GIO's callback can send the outcome, so
 * the main loop must be running for it to arrive.
 */
#include "plugins/url_launcher/url_launcher_plugin.h"

#include <gio/gio.h>

#include <memory>

#include "plugins/url_launcher/channel_url_launcher.h"

namespace zunt::url_launcher {
namespace {

using engine::MethodResponse;
using engine::Value;

void respond(const engine::Messenger::Reply& reply, const MethodResponse& response) {
  reply(engine::standard_codec::encodeResponse(response));
}

// GIO finds the handler and starts it without blocking the loop; the reply waits for its verdict.
void launch(const std::string& address, engine::Messenger::Reply reply) {
  // GIO passes only a raw pointer through to the callback, so the reply moves to the heap; the
  // callback's unique_ptr takes it over and frees it after the answer.
  auto* pending = new engine::Messenger::Reply(std::move(reply));
  g_app_info_launch_default_for_uri_async(
      address.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<engine::Messenger::Reply> reply(static_cast<engine::Messenger::Reply*>(data));
        GError* error = nullptr;
        const bool opened = g_app_info_launch_default_for_uri_finish(result, &error);
        if (error) {
          g_debug("lanceur d'adresses : %s", error->message);
          g_error_free(error);
        }
        // A failed launch is still a success response, carrying false: the call was understood,
        // only no application took the address.
        respond(*reply, MethodResponse::success(Value(opened)));
      },
      pending);
}

}  // namespace

void serveUrlLauncher(engine::Messenger& messenger) {
  messenger.setHandler(kChannelName, [](engine::Bytes message, engine::Messenger::Reply reply) {
    engine::MethodCall call;
    try {
      call = engine::standard_codec::decodeMethodCall(message);
    } catch (const engine::CodecError& e) {
      respond(reply, MethodResponse::error("codec", e.what()));
      return;
    }
    if (call.method != "launch") return respond(reply, MethodResponse::notImplemented());
    const Value* url = call.arguments.find("url");
    const std::string* address = url ? url->get<std::string>() : nullptr;
    // An empty address is refused like a missing one and never reaches GIO.
    if (!address || address->empty()) return respond(reply, MethodResponse::error("bad_arguments", "argument url manquant"));
    launch(*address, std::move(reply));
  });
}

void registerUrlLauncherPlugin(engine::PluginRegistrar& registrar) { serveUrlLauncher(registrar.messenger()); }

}  // namespace zunt::url_launcher
