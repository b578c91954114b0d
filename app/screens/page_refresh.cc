/*
 * Queues one idle callback at a time; returning false there drops the connection, so schedule()
 * can queue again.
 */
#include "screens/page_refresh.h"

#include <glibmm/main.h>

namespace zunt::screens {

void IdleRefresh::schedule() {
  if (pending_.connected()) return;
  pending_ = Glib::signal_idle().connect([this] {
    run_();
    return false;
  });
}

void clearBox(Gtk::Box& box) {
  for (Gtk::Widget* child : box.get_children()) {
    box.remove(*child);
    delete child;
  }
}

}  // namespace zunt::screens
