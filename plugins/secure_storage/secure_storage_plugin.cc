/*
 * Decodes each message on the secure-storage channel, runs it against a SecureStore and replies
 * with one encoded response. The handler only decodes and spawns answer(), which awaits perform()
 * for the store call and turns exceptions into error replies. Handler and running calls share the
 * store, so a call under way keeps it alive. Nothing here makes one call wait for another, so two
 * may overlap in the store.
 */
#include "plugins/secure_storage/secure_storage_plugin.h"

#include "plugins/secure_storage/channel_secure_store.h"
#include "plugins/secure_storage/libsecret_store.h"

namespace zunt::secure_storage {
namespace {

using engine::MethodResponse;
using engine::Value;

// Null means either a missing argument or one that is not text, so both are refused alike. The
// pointer leads into `arguments` and must not outlive it.
const std::string* textArgument(const Value& arguments, const char* name) {
  const Value* v = arguments.find(name);
  return v ? v->get<std::string>() : nullptr;
}

// The references stay valid because answer() keeps the store and the call in its own frame while
// it awaits this task. The key is checked before the method, so an unknown method without a key
// gets "bad_arguments", not notImplemented.
engine::Task<MethodResponse> perform(SecureStore& store, const std::string& method, const Value& arguments) {
  const std::string* key = textArgument(arguments, "key");
  if (!key) co_return MethodResponse::error("bad_arguments", "argument key manquant");
  if (method == "read") {
    std::optional<std::string> value = co_await store.read(*key);
    // A missing entry travels as a success with a null value, which the client turns back into
    // nullopt.
    if (!value) co_return MethodResponse::success(Value());
    co_return MethodResponse::success(Value(std::move(*value)));
  }
  if (method == "write") {
    const std::string* value = textArgument(arguments, "value");
    if (!value) co_return MethodResponse::error("bad_arguments", "argument value manquant");
    co_await store.write(*key, *value);
    co_return MethodResponse::success(Value());
  }
  if (method == "delete") {
    co_await store.remove(*key);
    co_return MethodResponse::success(Value());
  }
  co_return MethodResponse::notImplemented();
}

// One call, answered once the keyring did its part. State comes in as parameters: the frame
// outlives the handler that started it.
engine::Task<void> answer(std::shared_ptr<SecureStore> store, engine::MethodCall call, engine::Messenger::Reply reply) {
  MethodResponse response;
  try {
    response = co_await perform(*store, call.method, call.arguments);
  } catch (const SecureStoreError& e) {
    response = MethodResponse::error(e.reason() == SecureStoreError::Reason::locked ? kLockedCode : kUnavailableCode,
                                     e.what());
  } catch (const std::exception& e) {
    // Other standard exceptions become a reply too; let through, they would skip the one below.
    response = MethodResponse::error(kUnavailableCode, e.what());
  }
  reply(engine::standard_codec::encodeResponse(response));
}

}  // namespace

void serveSecureStore(engine::Messenger& messenger, std::shared_ptr<SecureStore> store) {
  messenger.setHandler(kChannelName, [store = std::move(store)](engine::Bytes message, engine::Messenger::Reply reply) {
    engine::MethodCall call;
    try {
      call = engine::standard_codec::decodeMethodCall(message);
    } catch (const engine::CodecError& e) {
      reply(engine::standard_codec::encodeResponse(MethodResponse::error("codec", e.what())));
      return;
    }
    // `store` is copied, not moved, because the handler needs its own reference for the next
    // message.
    engine::spawn(answer(store, std::move(call), std::move(reply)), "stockage sécurisé");
  });
}

void registerSecureStoragePlugin(engine::PluginRegistrar& registrar) {
  serveSecureStore(registrar.messenger(), std::make_shared<LibsecretStore>());
}

}  // namespace zunt::secure_storage
