#include "engine/method_channel.h"

#include <glib.h>

#include <map>

#include "engine/worker.h"

namespace zunt::engine {

struct Messenger::State {
  std::map<std::string, Handler, std::less<>> handlers;
  GMainContext* context = nullptr;
};

Messenger::Messenger() : state_(std::make_shared<State>()) { state_->context = g_main_context_ref_thread_default(); }

Messenger::~Messenger() {
  state_->handlers.clear();
  g_main_context_unref(state_->context);
}

void Messenger::setHandler(const std::string& channel, Handler handler) {
  if (handler)
    state_->handlers[channel] = std::move(handler);
  else
    state_->handlers.erase(channel);
}

void Messenger::send(const std::string& channel, Bytes message, Reply onReply) {
  std::weak_ptr<State> weak = state_;
  GMainContext* ctx = state_->context;
  // Replies travel back through the loop too, and are dropped when the messenger is gone.
  Reply deliver = [weak, onReply = std::move(onReply)](Bytes reply) mutable {
    if (!onReply) return;
    auto state = weak.lock();
    if (!state) return;
    detail::postToContext(state->context, [weak, onReply = std::move(onReply), reply = std::move(reply)]() mutable {
      if (weak.lock()) onReply(std::move(reply));
    });
  };
  auto dispatch = [weak, channel, message = std::move(message), deliver = std::move(deliver)]() mutable {
    auto state = weak.lock();
    if (!state) return;
    auto it = state->handlers.find(channel);
    if (it == state->handlers.end()) {
      deliver({});
      return;
    }
    Handler handler = it->second;  // the handler may replace itself while running
    handler(std::move(message), std::move(deliver));
  };
  // Always through the loop, even on the owning thread: a sender never sees its message handled
  // before the send returns.
  detail::postToContext(ctx, std::move(dispatch));
}

// ---- MethodChannel -----------------------------------------------------------------------------

MethodChannel::Result::~Result() {
  if (reply_) notImplemented();
}

void MethodChannel::Result::respond(const MethodResponse& response) {
  if (!reply_) return;
  auto reply = std::move(reply_);
  reply_ = nullptr;
  reply(standard_codec::encodeResponse(response));
}

void MethodChannel::Result::success(Value v) { respond(MethodResponse::success(std::move(v))); }

void MethodChannel::Result::error(const std::string& code, const std::string& message, Value details) {
  respond(MethodResponse::error(code, message, std::move(details)));
}

void MethodChannel::Result::notImplemented() { respond(MethodResponse::notImplemented()); }

MethodChannel::MethodChannel(Messenger& messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
  if (handles_) messenger_.setHandler(name_, nullptr);
}

void MethodChannel::setMethodCallHandler(Handler handler) {
  handles_ = static_cast<bool>(handler);
  if (!handler) {
    messenger_.setHandler(name_, nullptr);
    return;
  }
  messenger_.setHandler(name_, [handler = std::move(handler)](Bytes message, Messenger::Reply reply) {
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
  if (onResponse) reply = [onResponse = std::move(onResponse)](Bytes bytes) { onResponse(decodeOrError(bytes)); };
  messenger_.send(name_, standard_codec::encodeMethodCall({method, std::move(arguments)}), std::move(reply));
}

namespace {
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

  ~ResponseAwaiter() { shared->abandoned = true; }
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    shared->waiter = h;
    channel.invokeMethod(method, std::move(arguments), [s = shared](MethodResponse r) {
      if (s->abandoned) return;
      s->response = std::move(r);
      s->waiter.resume();
    });
  }
  MethodResponse await_resume() { return std::move(shared->response); }
};
}  // namespace

Task<MethodResponse> MethodChannel::invoke(std::string method, Value arguments) {
  co_return co_await ResponseAwaiter{*this, std::move(method), std::move(arguments)};
}

}  // namespace zunt::engine
