// Closes the locked area after two minutes without activity, never during a call. It wraps the
// whole application content and notices activity without consuming it: pointer presses, moves,
// scrolls, touchpad pans and pinches and every key event that the display sends to its toplevel
// window (seen as GDK hands them to GTK, before any view handles them), and the state's activity
// hook (typing in a chat, dropping files into one).
#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <memory>

#include "engine/clock.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

class LockedChatsIdleWatch : public Gtk::EventBox {
 public:
  static constexpr engine::Duration kIdle = std::chrono::seconds(120);

  // `onIdle` sends the user out of the locked area, or closes it (the root view's choice).
  LockedChatsIdleWatch(state::AppState& app, std::function<void()> onIdle, Gtk::Widget& content);
  ~LockedChatsIdleWatch() override;

  // (Re)starts the idle time while the locked area is open.
  void activity();
  bool timing() const { return timer_.active(); }

 private:
  struct Hook;
  static void onEvent(GdkEvent* event, gpointer);
  void seen(GdkEvent* event);
  void applyState();
  void fire();

  state::AppState& app_;
  std::function<void()> onIdle_;
  engine::Timer timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::widgets
