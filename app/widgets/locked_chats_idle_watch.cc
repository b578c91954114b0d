#include "widgets/locked_chats_idle_watch.h"

#include <vector>

#include "state/app_state.h"

namespace zunt::widgets {

namespace {

// The watches alive; while there is one, GDK hands every event to onEvent before GTK sees it.
std::vector<LockedChatsIdleWatch*>& watches() {
  static std::vector<LockedChatsIdleWatch*> all;
  return all;
}

void forwardToGtk(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

}  // namespace

// The state's activity hook while it is this watch's: a later watch may have replaced it.
struct LockedChatsIdleWatch::Hook {
  LockedChatsIdleWatch* owner;
  std::weak_ptr<bool> alive;
  void operator()() const {
    const auto held = alive.lock();
    if (held && *held) owner->activity();
  }
};

LockedChatsIdleWatch::LockedChatsIdleWatch(state::AppState& app, std::function<void()> onIdle, Gtk::Widget& content)
    : app_(app), onIdle_(std::move(onIdle)) {
  set_name("locked-chats-idle-watch");
  // An input window below the content that asks for pointer moves and scrolls: without it the
  // display sends no moves over views that do not ask for them themselves.
  set_visible_window(false);
  add_events(Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK |
             Gdk::TOUCH_MASK | Gdk::TOUCHPAD_GESTURE_MASK);
  add(content);
  std::weak_ptr<bool> weak = alive_;
  app_.addObserver([this, weak] {
    const auto held = weak.lock();
    if (held && *held) applyState();
  });
  app_.activityHook = Hook{this, alive_};
  if (watches().empty()) gdk_event_handler_set(&LockedChatsIdleWatch::onEvent, nullptr, nullptr);
  watches().push_back(this);
  applyState();
}

LockedChatsIdleWatch::~LockedChatsIdleWatch() {
  *alive_ = false;
  timer_.cancel();
  if (const Hook* hook = app_.activityHook.target<Hook>(); hook != nullptr && hook->owner == this) {
    app_.activityHook = nullptr;
  }
  std::erase(watches(), this);
  if (watches().empty()) gdk_event_handler_set(&forwardToGtk, nullptr, nullptr);
}

void LockedChatsIdleWatch::applyState() {
  if (!app_.locksOpen) {
    timer_.cancel();
    return;
  }
  if (!timer_.active()) activity();
}

void LockedChatsIdleWatch::activity() {
  if (!app_.locksOpen) return;
  timer_ = app_.clock().startTimer(kIdle, [this, weak = std::weak_ptr<bool>(alive_)] {
    const auto held = weak.lock();
    if (held && *held) fire();
  });
}

void LockedChatsIdleWatch::fire() {
  timer_ = engine::Timer();
  if (!app_.locksOpen) return;
  const state::CallPhase phase = app_.calls().phase();
  if (phase != state::CallPhase::idle && phase != state::CallPhase::ended) {
    // Never during a call: count again from now.
    activity();
    return;
  }
  if (onIdle_) onIdle_();
}

void LockedChatsIdleWatch::onEvent(GdkEvent* event, gpointer) {
  // A copy: a watch may go away while the event is handled.
  const std::vector<LockedChatsIdleWatch*> current = watches();
  for (LockedChatsIdleWatch* watch : current) watch->seen(event);
  // Seen, never consumed: GTK handles the event as if nothing watched.
  gtk_main_do_event(event);
}

void LockedChatsIdleWatch::seen(GdkEvent* event) {
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
      break;
    default:
      return;
  }
  if (event->any.window == nullptr) return;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(gobj()));
  if (!gtk_widget_is_toplevel(top) || gtk_widget_get_window(top) == nullptr) return;
  if (gdk_window_get_toplevel(event->any.window) != gtk_widget_get_window(top)) return;
  activity();
}

}  // namespace zunt::widgets
