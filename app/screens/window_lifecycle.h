// The real window drives the application's lifecycle: hidden or iconified is a departure, shown
// again or de-iconified a return, focus a refresh. The entry point wires the client's window; a
// window left behind by a window manager (minimised, restored) reaches the state the same way.
#pragma once

#include <gtkmm/window.h>

#include <vector>

namespace zunt::state {
class AppLifecycleListener;
}

namespace zunt::screens {

class WindowLifecycle {
 public:
  WindowLifecycle(Gtk::Window& window, state::AppLifecycleListener& lifecycle);
  ~WindowLifecycle();
  WindowLifecycle(const WindowLifecycle&) = delete;
  WindowLifecycle& operator=(const WindowLifecycle&) = delete;

 private:
  std::vector<sigc::connection> connections_;
};

}  // namespace zunt::screens
