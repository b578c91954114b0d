// Named method channels between the desktop runner and the application code.
//
// Both sides live in one process, but what crosses a channel is encoded with the standard codec
// and copied, so each side owns what it allocates. Messages and replies are delivered on the main
// loop, never inline: a caller always sees its reply after it returned from the call.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <string>

#include "engine/standard_codec.h"
#include "engine/task.h"

namespace zunt::engine {

class Messenger {
 public:
  using Reply = std::function<void(Bytes)>;
  using Handler = std::function<void(Bytes message, Reply reply)>;

  Messenger();
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // Installs (or with nullptr removes) the handler of a channel.
  void setHandler(const std::string& channel, Handler handler);
  // Sends a message; onReply (when given) receives the reply bytes, empty when nobody handles
  // the channel.
  void send(const std::string& channel, Bytes message, Reply onReply = nullptr);

 private:
  friend class MethodChannel;
  struct State;
  std::shared_ptr<State> state_;
};

class MethodChannel {
 public:
  // The pending reply of one call. Dropping it unanswered answers not-implemented.
  class Result {
   public:
    explicit Result(Messenger::Reply reply) : reply_(std::move(reply)) {}
    ~Result();
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    void success(Value v = {});
    void error(const std::string& code, const std::string& message = {}, Value details = {});
    void notImplemented();
    void respond(const MethodResponse& response);

   private:
    Messenger::Reply reply_;
  };
  using Handler = std::function<void(const MethodCall& call, std::unique_ptr<Result> result)>;
  using ResponseCallback = std::function<void(MethodResponse)>;

  // The channel observes the messenger without owning it. The messenger may go first (it dies
  // with the engine view, while the runner releases its channels later): from then on the
  // channel sends nothing, no reply reaches it, and destroying it touches nothing of the
  // messenger.
  MethodChannel(Messenger& messenger, std::string name);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }

  void setMethodCallHandler(Handler handler);
  // Invokes a method on the other side. onResponse may be empty when the reply is not awaited.
  void invokeMethod(const std::string& method, Value arguments = {}, ResponseCallback onResponse = nullptr);
  // co_await channel.invoke("read"): the reply, or an error response with code "codec" when the
  // reply could not be decoded.
  Task<MethodResponse> invoke(std::string method, Value arguments = {});

 private:
  std::weak_ptr<Messenger::State> messenger_;
  std::string name_;
  // Only the side that answers a channel removes the handler when it goes: a caller's channel of
  // the same name must not unregister the other side.
  bool handles_ = false;
};

}  // namespace zunt::engine
