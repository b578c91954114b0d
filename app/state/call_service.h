// What the application state asks of the call service: the current call and its phase, the
// catch-up after a (re)connection, the hang-up, and dropping every call at sign-out. The calls
// area fills it with the real service; until then the state runs with IdleCallService, which
// never has a call.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"

namespace zunt::e2ee {
class E2EECallSigner;
}
namespace zunt::api {
class ApiClient;
}

namespace zunt::state {

// `idle` and `ended` mean that no call is in progress; every other phase that one is.
enum class CallPhase { idle, ringing, calling, connecting, active, ended };

struct Call {
  std::string id;
  bool group = false;
  std::int64_t conversationId = 0;
  std::int64_t callerId = 0;
};

class CallService {
 public:
  virtual ~CallService() = default;

  virtual std::optional<Call> call() const = 0;
  virtual CallPhase phase() const = 0;
  virtual std::optional<std::string> outcome() const = 0;
  virtual bool minimised() const = 0;
  virtual bool pictureInPicture() const = 0;
  virtual bool speakerOn() const = 0;
  virtual bool videoShown() const = 0;

  // Catches up with the server's call state after a (re)connection or a call push.
  virtual void onRealtimeReady() = 0;
  // A realtime event named "call_..." or "group_call...", its data read as an object.
  virtual void onEvent(const std::string& type, const boost::json::object& data) {}
  virtual void onAppResumed() = 0;
  virtual void hangup() = 0;
  // Answers the call a notification's action named.
  virtual void answerFromNotification(const std::string& callId) {}
  // Drops any running call without an outcome.
  virtual void reset() = 0;
  virtual void dispose() = 0;
  virtual void setPictureInPicture(bool on) = 0;
  virtual void speakerFromSystem(const std::string& callId, bool on) = 0;
  // Calls the other member of a one-to-one conversation; throws when the call cannot start.
  virtual engine::Task<void> startCall(std::int64_t conversationId, std::int64_t peerUserId, bool video) = 0;

  // Change listeners, removed by the id addListener gave.
  int addListener(std::function<void()> listener) {
    listeners_[++lastListener_] = std::move(listener);
    return lastListener_;
  }
  void removeListener(int id) { listeners_.erase(id); }

 protected:
  void notifyListeners() {
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener();
  }

 private:
  std::map<int, std::function<void()>> listeners_;
  int lastListener_ = 0;
};

// What the state hands the call service it builds, in the order the service takes it.
struct CallServiceDeps {
  api::ApiClient& api;
  // Asked before an incoming call rings; always yes on the desktop.
  std::function<engine::Task<bool>()> mayRing;
  std::function<bool()> realtimeUp;
  std::function<std::int64_t()> myId;
  // Media of a call: low data, relay only.
  std::function<bool()> lowData;
  std::function<bool()> relayOnly;
  // Writes a map on the realtime link when there is one.
  std::function<void(const std::string& json)> send;
  e2ee::E2EECallSigner& signer;
  bool quiet = false;
};

using CallServiceFactory = std::function<std::unique_ptr<CallService>(CallServiceDeps)>;

// No call ever rings or runs: the call service until the calls area builds its own.
class IdleCallService : public CallService {
 public:
  std::optional<Call> call() const override { return std::nullopt; }
  CallPhase phase() const override { return CallPhase::idle; }
  std::optional<std::string> outcome() const override { return std::nullopt; }
  bool minimised() const override { return false; }
  bool pictureInPicture() const override { return false; }
  bool speakerOn() const override { return false; }
  bool videoShown() const override { return false; }
  void onRealtimeReady() override {}
  void onAppResumed() override {}
  void hangup() override {}
  void reset() override {}
  void dispose() override {}
  void setPictureInPicture(bool) override {}
  void speakerFromSystem(const std::string&, bool) override {}
  // There are no calls yet: an ApiException "call_unavailable" ("Appel indisponible").
  engine::Task<void> startCall(std::int64_t conversationId, std::int64_t peerUserId, bool video) override;
};

// Starts a call in a group conversation; until the calls area, fails as IdleCallService does.
engine::Task<void> callGroup(std::int64_t conversationId, bool video = false);

}  // namespace zunt::state
