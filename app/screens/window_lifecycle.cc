#include "screens/window_lifecycle.h"

#include "state/app_lifecycle.h"

namespace zunt::screens {

using state::WindowEvent;

WindowLifecycle::WindowLifecycle(Gtk::Window& window, state::AppLifecycleListener& lifecycle) {
  state::AppLifecycleListener* listener = &lifecycle;
  // Minimised and restored by the window manager: GTK hides nothing, only the window's state moves.
  connections_.push_back(window.signal_window_state_event().connect(
      [listener](GdkEventWindowState* event) {
        if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0)
          listener->windowEvent((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0 ? WindowEvent::iconified
                                                                                             : WindowEvent::deiconified);
        return false;
      },
      false));
  // Hidden to the tray and shown from it again.
  connections_.push_back(window.signal_hide().connect([listener] { listener->windowEvent(WindowEvent::hidden); }));
  connections_.push_back(window.signal_show().connect([listener] { listener->windowEvent(WindowEvent::shown); }));
  connections_.push_back(window.signal_focus_in_event().connect(
      [listener](GdkEventFocus*) {
        listener->windowEvent(WindowEvent::focused);
        return false;
      },
      false));
}

WindowLifecycle::~WindowLifecycle() {
  for (sigc::connection& connection : connections_) connection.disconnect();
}

}  // namespace zunt::screens
