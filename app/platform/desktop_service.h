// The window, tray and desktop-notification service, in its least form: it keeps the language and
// the unread count it is given and holds the callbacks the root view sets. The desktop
// integration gives it a tray, notifications and a window title.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/task.h"

namespace zunt::platform {

class DesktopService {
 public:
  virtual ~DesktopService() = default;

  virtual engine::Task<void> init(std::string language) {
    language_ = std::move(language);
    co_return;
  }
  virtual void setLanguage(const std::string& language) { language_ = language; }
  virtual void setUnread(std::int64_t count, bool badge) {
    unread_ = count;
    badge_ = badge;
  }

  const std::string& language() const { return language_; }
  std::int64_t unread() const { return unread_; }
  bool badge() const { return badge_; }

  // Set by the root view.
  std::function<void(const std::string& location)> onOpenRoute;
  // The router's current path (notifications for what the user looks at are skipped).
  std::function<std::string()> currentLocation;
  // Rebuilds the views from the state.
  std::function<void()> onRefresh;
  std::function<void(const std::string& callId)> onAnswer;
  std::function<void(const std::string& callId)> onEndCall;
  std::function<void()> onHangUp;

 private:
  std::string language_ = "en";
  std::int64_t unread_ = 0;
  bool badge_ = true;
};

}  // namespace zunt::platform
