/*
 * Keeps pushed pages as overlay children above a home widget and lets each pusher wait until its
 * page closes. push() stacks the page and suspends on a signal that pop() completes after taking
 * the page off. Escape and mouse button 8 on the window run the installed back handler or back(),
 * which asks the enclosing overlay host first and the top page second.
 */
#include "toolkit/navigator.h"

#include <gtkmm/window.h>

#include "toolkit/overlay_host.h"

namespace zunt::toolkit {

namespace {
constexpr const char* kNavigatorKey = "zunt-navigator";
constexpr const char* kPageBackKey = "zunt-page-back";
}

Navigator::Navigator() {
  set_name("navigator");
  g_object_set_data(G_OBJECT(gobj()), kNavigatorKey, this);
  signal_hierarchy_changed().connect(sigc::mem_fun(*this, &Navigator::onHierarchyChanged));
}

Navigator::~Navigator() {
  // These slots capture this, and the window may outlive the navigator.
  keys_.disconnect();
  buttons_.disconnect();
  // Pages still open close with their navigator; their awaiters resume.
  while (pop()) {
  }
}

void Navigator::setHome(Gtk::Widget& home) {
  if (get_child() != nullptr) remove();
  add(home);
  home.show();
}

engine::Task<void> Navigator::push(std::unique_ptr<Gtk::Widget> page) {
  Entry entry{std::move(page), {}};
  // Copied before the move, because pop() takes the entry off the stack while this coroutine still
  // waits.
  engine::Signal closed = entry.closed;
  add_overlay(*entry.page);
  entry.page->show();
  stack_.push_back(std::move(entry));
  co_await closed.wait();
}

bool Navigator::pop() {
  if (stack_.empty()) return false;
  // Off the stack first, so that handlers run by the removal see the new depth; the local entry
  // keeps the page alive meanwhile.
  Entry entry = std::move(stack_.back());
  stack_.pop_back();
  Gtk::Container::remove(*entry.page);
  entry.closed.complete();
  return true;
}

void Navigator::setPageBackHandler(Gtk::Widget& page, std::function<bool()> handler) {
  g_object_set_data_full(G_OBJECT(page.gobj()), kPageBackKey, new std::function<bool()>(std::move(handler)),
                         [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

bool Navigator::popRequest() {
  if (stack_.empty()) return false;
  auto* handler = static_cast<std::function<bool()>*>(g_object_get_data(G_OBJECT(stack_.back().page->gobj()), kPageBackKey));
  if (handler != nullptr && *handler && (*handler)()) return true;
  return pop();
}

Navigator* Navigator::of(Gtk::Widget& widget) {
  for (GtkWidget* w = widget.gobj(); w != nullptr; w = gtk_widget_get_parent(w)) {
    if (auto* nav = static_cast<Navigator*>(g_object_get_data(G_OBJECT(w), kNavigatorKey))) return nav;
  }
  return nullptr;
}

bool Navigator::back() {
  for (Gtk::Widget* w = get_parent(); w != nullptr; w = w->get_parent()) {
    if (auto* host = dynamic_cast<OverlayHost*>(w)) {
      if (host->dismissTop()) return true;
      // Only the nearest host is asked.
      break;
    }
  }
  return popRequest();
}

void Navigator::onHierarchyChanged(Gtk::Widget*) {
  // Also runs on leaving a window, so the old window's handlers go before a new one is looked for.
  keys_.disconnect();
  buttons_.disconnect();
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (window == nullptr) return;
  // One handler per window for every back request, ahead of the focused view, so that the order
  // does not depend on where the keyboard focus lies.
  const auto request = [this] { return backHandler_ ? backHandler_() : back(); };
  window->add_events(Gdk::KEY_PRESS_MASK | Gdk::BUTTON_PRESS_MASK);
  keys_ = window->signal_key_press_event().connect(
      [request](GdkEventKey* event) { return event->keyval == GDK_KEY_Escape && request(); }, false);
  buttons_ = window->signal_button_press_event().connect(
      [request](GdkEventButton* event) { return event->button == 8 && request(); }, false);
}

}  // namespace zunt::toolkit
