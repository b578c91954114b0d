#include "widgets/locked_chats_idle_watch.h"

#include "state/app_state.h"

namespace zunt::widgets {

LockedChatsIdleWatch::LockedChatsIdleWatch(state::AppState& state, std::function<void()> onIdle,
                                           Gtk::Widget& content)
    : state_(state), onIdle_(std::move(onIdle)) {
  std::weak_ptr<bool> alive = alive_;
  state_.activityHook = [this, alive] {
    if (alive.lock()) activity();
  };
  auto watch = [this, &content] {
    Gtk::Widget* top = content.get_toplevel();
    if (!top || !top->get_is_toplevel()) return;
    top->add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::SCROLL_MASK | Gdk::KEY_PRESS_MASK);
    // Before the widgets' own handlers, never marking the event handled.
    events_ = top->signal_event().connect(
        [this](GdkEvent* event) {
          switch (event->type) {
            case GDK_BUTTON_PRESS:
            case GDK_MOTION_NOTIFY:
            case GDK_SCROLL:
            case GDK_KEY_PRESS:
            case GDK_KEY_RELEASE:
            case GDK_TOUCHPAD_SWIPE:
            case GDK_TOUCHPAD_PINCH:
              activity();
              break;
            default:
              break;
          }
          return false;
        },
        false);
  };
  if (content.get_realized()) {
    watch();
  } else {
    content.signal_realize().connect(watch);
  }
  stateChanged();
}

LockedChatsIdleWatch::~LockedChatsIdleWatch() {
  alive_.reset();
  timer_.cancel();
  events_.disconnect();
  // The hook is cleared only if it is still this watcher's (it is the only one that installs it).
  state_.activityHook = nullptr;
}

void LockedChatsIdleWatch::stateChanged() {
  if (!state_.locksOpen) {
    timer_.cancel();
  } else if (!timer_.active()) {
    start();
  }
}

void LockedChatsIdleWatch::activity() {
  if (state_.locksOpen) start();
}

void LockedChatsIdleWatch::start() {
  timer_ = state_.clock().startTimer(kIdle, [this] { fire(); });
}

void LockedChatsIdleWatch::fire() {
  timer_.cancel();
  if (!state_.locksOpen) return;
  const auto phase = state_.calls().phase();
  if (phase != state::CallPhase::idle && phase != state::CallPhase::ended) {
    start();  // never during a call
    return;
  }
  if (onIdle_) onIdle_();
}

}  // namespace zunt::widgets
