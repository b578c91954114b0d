// Closes the locked area after two minutes without activity. It watches the whole application
// without consuming anything: pointer presses, moves and scrolls, every key, and the activity
// hook the state calls when the user types in a chat or drops files into one.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "engine/clock.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

class LockedChatsIdleWatch {
 public:
  static constexpr auto kIdle = std::chrono::seconds(120);

  // `content`: the widget whose toplevel's events count as activity.
  LockedChatsIdleWatch(state::AppState& state, std::function<void()> onIdle, Gtk::Widget& content);
  ~LockedChatsIdleWatch();
  LockedChatsIdleWatch(const LockedChatsIdleWatch&) = delete;
  LockedChatsIdleWatch& operator=(const LockedChatsIdleWatch&) = delete;

  // The state notified: a closed area forgets its timer, an open one gets one if none runs.
  void stateChanged();
  // Activity: while the area is open, the two minutes start again.
  void activity();
  bool timing() const { return timer_.active(); }

 private:
  void start();
  void fire();

  state::AppState& state_;
  std::function<void()> onIdle_;
  engine::Timer timer_;
  sigc::connection events_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::widgets
