#include "widgets/locked_chats_idle_watch.h"

#include "state/app_state.h"

namespace zunt::widgets {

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
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), app_(app), onIdle_(std::move(onIdle)) {
  set_name("locked-chats-idle-watch");
  pack_start(content, Gtk::PACK_EXPAND_WIDGET);
  std::weak_ptr<bool> weak = alive_;
  app_.addObserver([this, weak] {
    const auto held = weak.lock();
    if (held && *held) applyState();
  });
  app_.activityHook = Hook{this, alive_};
  applyState();
}

LockedChatsIdleWatch::~LockedChatsIdleWatch() {
  *alive_ = false;
  timer_.cancel();
  if (const Hook* hook = app_.activityHook.target<Hook>(); hook != nullptr && hook->owner == this) {
    app_.activityHook = nullptr;
  }
  watchToplevel(nullptr);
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

void LockedChatsIdleWatch::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::Box::on_hierarchy_changed(previousToplevel);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(gobj()));
  watchToplevel(gtk_widget_is_toplevel(top) ? top : nullptr);
}

void LockedChatsIdleWatch::watchToplevel(GtkWidget* toplevel) {
  if (toplevel == toplevel_) return;
  if (toplevel_ != nullptr) {
    g_signal_handler_disconnect(toplevel_, handler_);
    g_object_remove_weak_pointer(G_OBJECT(toplevel_), reinterpret_cast<gpointer*>(&toplevel_));
    handler_ = 0;
  }
  toplevel_ = toplevel;
  if (toplevel_ != nullptr) {
    g_object_add_weak_pointer(G_OBJECT(toplevel_), reinterpret_cast<gpointer*>(&toplevel_));
    handler_ = g_signal_connect(toplevel_, "captured-event", G_CALLBACK(&LockedChatsIdleWatch::onCapturedEvent), this);
  }
}

gboolean LockedChatsIdleWatch::onCapturedEvent(GtkWidget*, GdkEvent* event, gpointer self) {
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
      static_cast<LockedChatsIdleWatch*>(self)->activity();
      break;
    default:
      break;
  }
  // Seen, never consumed: the views under it handle the event as if nothing watched.
  return FALSE;
}

}  // namespace zunt::widgets
