// The push and share entry points in their least form. They exist for mobile platforms: on this
// desktop nothing registers with a push service, nothing announces calls or openings by push and
// nothing shares content into the client, so their operations complete at once without effect.
// The root view still sets their callbacks and asks them what is pending, so that the same flow
// holds wherever they are filled. Each has one shared instance, as the root view expects.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "engine/task.h"

namespace zunt::platform {

class PushService {
 public:
  static PushService& shared() {
    static PushService service;
    return service;
  }
  engine::Task<void> init() { co_return; }
  // Asks a mobile system for permission to ring in full screen.
  void requestFullScreenCalls() {}
  // The call a notification action left to answer, and the location one left to open; cleared by
  // taking them.
  std::optional<std::string> takePendingAnswer() { return std::exchange(pendingAnswer, std::nullopt); }
  std::optional<std::string> takePendingOpen() { return std::exchange(pendingOpen, std::nullopt); }

  // Set by the root view; nothing calls them on the desktop.
  std::function<void(const std::string& location)> onOpenRoute;
  std::function<void()> onSyncRequested;
  std::function<void()> onCallPush;
  std::function<void(const std::string& callId)> onAnswer;
  // What a notification action left (nothing fills them on the desktop).
  std::optional<std::string> pendingAnswer;
  std::optional<std::string> pendingOpen;
};

class ApplePushService {
 public:
  static ApplePushService& shared() {
    static ApplePushService service;
    return service;
  }
  // The location the client was launched for; none here.
  engine::Task<std::optional<std::string>> takeLaunchRoute() { co_return std::nullopt; }
  void setBadge(std::int64_t) {}
  std::function<void(const std::string& location)> onOpenRoute;
};

class WebPushService {
 public:
  static WebPushService& shared() {
    static WebPushService service;
    return service;
  }
  void refresh() {}
};

// Whether to ask for full-screen ringing: a desktop can always ring in full screen.
inline engine::Task<bool> shouldAskFullScreen() { co_return false; }

}  // namespace zunt::platform
