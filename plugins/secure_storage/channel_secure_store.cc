#include "plugins/secure_storage/channel_secure_store.h"

#include <coroutine>
#include <memory>

namespace zunt::secure_storage {
namespace {

using engine::Bytes;
using Reason = SecureStoreError::Reason;

// Waits for the raw reply of one message. The reply arrives through the loop; a task destroyed
// while waiting is simply not resumed.
struct ReplyAwaiter {
  struct Shared {
    std::coroutine_handle<> waiter;
    Bytes reply;
    bool abandoned = false;
  };
  engine::Messenger& messenger;
  std::string channel;
  Bytes message;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  ~ReplyAwaiter() { shared->abandoned = true; }
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    shared->waiter = h;
    messenger.send(channel, std::move(message), [s = shared](Bytes reply) {
      if (s->abandoned) return;
      s->reply = std::move(reply);
      s->waiter.resume();
    });
  }
  Bytes await_resume() { return std::move(shared->reply); }
};

}  // namespace

engine::Task<engine::Value> ChannelSecureStore::call(std::string method, engine::ValueMap arguments) {
  // A plain send rather than a MethodChannel object: the plug-in's handler sits on the same
  // messenger under the same name, and a MethodChannel removes that handler when it is destroyed.
  Bytes message = engine::standard_codec::encodeMethodCall({method, engine::Value(std::move(arguments))});
  const Bytes reply = co_await ReplyAwaiter{messenger_, kChannelName, std::move(message)};
  if (reply.empty())
    throw SecureStoreError(Reason::unavailable, "trousseau indisponible : aucun module de stockage sécurisé");
  engine::MethodResponse response;
  try {
    response = engine::standard_codec::decodeResponse(reply);
  } catch (const engine::CodecError& e) {
    throw SecureStoreError(Reason::unavailable,
                           std::string("trousseau indisponible : réponse illisible : ") + e.what());
  }
  switch (response.kind) {
    case engine::MethodResponse::Kind::Success:
      co_return std::move(response.value);
    case engine::MethodResponse::Kind::Error:
      throw SecureStoreError(response.code == kLockedCode ? Reason::locked : Reason::unavailable, response.message);
    case engine::MethodResponse::Kind::NotImplemented:
      break;
  }
  throw SecureStoreError(Reason::unavailable, "trousseau indisponible : méthode " + method + " inconnue");
}

engine::Task<std::optional<std::string>> ChannelSecureStore::read(std::string key) {
  engine::Value value = co_await call("read", {{"key", std::move(key)}});
  if (value.isNull()) co_return std::nullopt;
  if (const auto* text = value.get<std::string>()) co_return *text;
  throw SecureStoreError(Reason::unavailable, "trousseau indisponible : valeur lue d'un type inattendu");
}

engine::Task<void> ChannelSecureStore::write(std::string key, std::string value) {
  co_await call("write", {{"key", std::move(key)}, {"value", std::move(value)}});
}

engine::Task<void> ChannelSecureStore::remove(std::string key) { co_await call("delete", {{"key", std::move(key)}}); }

}  // namespace zunt::secure_storage
