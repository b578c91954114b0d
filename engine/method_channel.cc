/*
 * Carries byte messages over named channels and builds encoded method calls on top of them. A call
 * is encoded by invokeMethod, posted to the loop by State::send and decoded for the handler, which
 * answers through a Result; the encoded answer comes back in a second post. Channels and queued
 * callbacks refer weakly to the messenger's State and check it again before each use, so work that
 * outlives the messenger is dropped. invoke() offers the same round trip to coroutines.
 */
#include "engine/method_channel.h"

#include <glib.h>

#include <atomic>
#include <map>

#include "engine/worker.h"

namespace zunt::engine {

struct Messenger::State {
  // The map has no lock, so it belongs to the context's thread. Sending and replying read just
  // `open` and `context` before they post there.
  std::map<std::string, Handler, std::less<>> handlers;
  // Taken from the thread that creates the messenger; messages and replies are both posted to it.
  GMainContext* context = g_main_context_ref_thread_default();
  // Cleared when the messenger is destroyed. A reply may be given from a worker thread.
  std::atomic<bool> open{true};

  ~State() { g_main_context_unref(context); }

  void setHandler(const std::string& channel, Handler handler) {
    // An empty handler removes the entry, and the channel then answers like one that was never
    // registered.
    if (handler)
      handlers[channel] = std::move(handler);
    else
      handlers.erase(channel);
  }

  // The state while its messenger still exists. A callback running when the messenger is
  // destroyed may hold the state a little longer; it finds it closed.
  static std::shared_ptr<State> live(const std::weak_ptr<State>& weak) {
    auto state = weak.lock();
    return state && state->open ? state : nullptr;
  }

  static void send(const std::shared_ptr<State>& state, const std::string& channel, Bytes message, Reply onReply);
};

Messenger::Messenger() : state_(std::make_shared<State>()) {}

Messenger::~Messenger() {
  // Closed before the handlers go: destroying a handler may destroy a Result it holds, and the
  // answer that Result gives must find the state closed.
  state_->open = false;
  state_->handlers.clear();
}

void Messenger::setHandler(const std::string& channel, Handler handler) { state_->setHandler(channel, std::move(handler)); }

void Messenger::send(const std::string& channel, Bytes message, Reply onReply) {
  State::send(state_, channel, std::move(message), std::move(onReply));
}

void Messenger::State::send(const std::shared_ptr<State>& state, const std::string& channel, Bytes message,
                            Reply onReply) {
  // On a closed messenger the message is dropped and onReply is not called.
  if (!state->open) return;
  std::weak_ptr<State> weak = state;
  // Replies travel back through the loop too, and are dropped when the messenger is gone.
  Reply deliver = [weak, onReply = std::move(onReply)](Bytes reply) mutable {
    if (!onReply) return;
    auto alive = live(weak);
    if (!alive) return;
    detail::postToContext(alive->context, [weak, onReply = std::move(onReply), reply = std::move(reply)]() mutable {
      // Checked a second time, because the messenger may be destroyed between the post and this
      // callback.
      if (live(weak)) onReply(std::move(reply));
    });
  };
  auto dispatch = [weak, channel, message = std::move(message), deliver = std::move(deliver)]() mutable {
    auto alive = live(weak);
    if (!alive) return;
    auto it = alive->handlers.find(channel);
    if (it == alive->handlers.end()) {
      // No handler: the sender gets empty bytes rather than silence.
      deliver({});
      return;
    }
    Handler handler = it->second;  // the handler may replace itself while running
    handler(std::move(message), std::move(deliver));
  };
  // Always through the loop, even on the owning thread: a sender never sees its message handled
  // before the send returns.
  detail::postToContext(state->context, std::move(dispatch));
}

// ---- MethodChannel -----------------------------------------------------------------------------

MethodChannel::Result::~Result() {
  // A handler that drops its Result without answering still produces a reply, so the caller is not
  // left waiting.
  if (reply_) notImplemented();
}

void MethodChannel::Result::respond(const MethodResponse& response) {
  // The first answer wins; later ones are ignored.
  if (!reply_) return;
  auto reply = std::move(reply_);
  // A moved-from callable need not test as empty, so it is cleared explicitly. This keeps the
  // destructor from answering again.
  reply_ = nullptr;
  reply(standard_codec::encodeResponse(response));
}

void MethodChannel::Result::success(Value v) { respond(MethodResponse::success(std::move(v))); }

void MethodChannel::Result::error(const std::string& code, const std::string& message, Value details) {
  respond(MethodResponse::error(code, message, std::move(details)));
}

void MethodChannel::Result::notImplemented() { respond(MethodResponse::notImplemented()); }

MethodChannel::MethodChannel(Messenger& messenger, std::string name)
    : messenger_(messenger.state_), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
  // A channel that just sends calls must not remove the handler which another channel of the same
  // name has set.
  if (!handles_) return;
  if (auto messenger = Messenger::State::live(messenger_)) messenger->setHandler(name_, nullptr);
}

void MethodChannel::setMethodCallHandler(Handler handler) {
  auto messenger = Messenger::State::live(messenger_);
  if (!messenger) return;
  handles_ = static_cast<bool>(handler);
  if (!handler) {
    messenger->setHandler(name_, nullptr);
    return;
  }
  // The lambda captures the handler but not this channel, so a message being handled does not
  // depend on the channel object.
  messenger->setHandler(name_, [handler = std::move(handler)](Bytes message, Messenger::Reply reply) {
    // Made before decoding, so a malformed message is answered with a "codec" error. Afterwards
    // the handler owns it and may answer later.
    auto result = std::make_unique<Result>(std::move(reply));
    MethodCall call;
    try {
      call = standard_codec::decodeMethodCall(message);
    } catch (const CodecError& e) {
      result->error("codec", e.what());
      return;
    }
    handler(call, std::move(result));
  });
}

namespace {
// Turns an undecodable reply into an error response, so that CodecError does not escape into the
// loop's callback.
MethodResponse decodeOrError(const Bytes& reply) {
  try {
    return standard_codec::decodeResponse(reply);
  } catch (const CodecError& e) {
    return MethodResponse::error("codec", e.what());
  }
}
}  // namespace

void MethodChannel::invokeMethod(const std::string& method, Value arguments, ResponseCallback onResponse) {
  Messenger::Reply reply;
  // Without onResponse the reply stays empty, and send() then posts nothing back.
  if (onResponse) reply = [onResponse = std::move(onResponse)](Bytes bytes) { onResponse(decodeOrError(bytes)); };
  auto messenger = Messenger::State::live(messenger_);
  if (!messenger) return;
  Messenger::State::send(messenger, name_, standard_codec::encodeMethodCall({method, std::move(arguments)}),
                         std::move(reply));
}

namespace {
// The state needed on reply sits in Shared, which the callback co-owns, because the awaiter dies
// with its coroutine's frame.
struct ResponseAwaiter {
  struct Shared {
    std::coroutine_handle<> waiter;
    MethodResponse response;
    bool abandoned = false;
  };
  MethodChannel& channel;
  std::string method;
  Value arguments;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  // If the task is destroyed while waiting, a late response sees the flag and leaves the freed
  // coroutine alone.
  ~ResponseAwaiter() { shared->abandoned = true; }
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    shared->waiter = h;
    channel.invokeMethod(method, std::move(arguments), [s = shared](MethodResponse r) {
      if (s->abandoned) return;
      // Stored before resuming, since await_resume reads it at once.
      s->response = std::move(r);
      s->waiter.resume();
    });
  }
  MethodResponse await_resume() { return std::move(shared->response); }
};
}  // namespace

// Method and arguments are taken by value so that they live in the task's frame. The channel is
// held by reference and must exist until the call has been sent.
Task<MethodResponse> MethodChannel::invoke(std::string method, Value arguments) {
  co_return co_await ResponseAwaiter{*this, std::move(method), std::move(arguments)};
}

}  // namespace zunt::engine
