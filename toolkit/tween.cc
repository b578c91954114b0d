/*
 * Drives one animation at a time from a GTK tick callback, computing each value from elapsed clock
 * time rather than counting frames. The Tween and its callbacks share one State, which outlives
 * the Tween while a callback still holds it. Each stop, restart or natural end raises the
 * generation, so a callback from an earlier run recognises itself as stale.
 */
#include "toolkit/tween.h"

#include <gtkmm/widget.h>

#include <algorithm>

#include "toolkit/motion.h"

namespace zunt::toolkit {

struct Tween::State {
  GtkWidget* host = nullptr;  // weak: cleared by GObject when the host is finalised
  engine::Clock* clock = nullptr;
  unsigned generation = 0;
  guint tickId = 0;
  bool running = false;
  engine::Duration started{0};
  engine::Duration duration{0};
  double from = 0, to = 0;
  Curve curve = Curves::linear;
  std::function<void(double)> onValue;
  std::function<void()> onDone;
};

namespace {

// What one registered tick callback holds: the animation it belongs to, by generation.
struct TickData {
  std::shared_ptr<Tween::State> state;
  unsigned generation;
};

}  // namespace

Tween::Tween(Gtk::Widget& host, engine::Clock& clock) : s_(std::make_shared<State>()) {
  s_->host = host.gobj();
  s_->clock = &clock;
  // GObject keeps the address of this field, so it must stay put until the weak pointer is
  // removed; the heap-allocated State ensures that.
  g_object_add_weak_pointer(G_OBJECT(s_->host), reinterpret_cast<gpointer*>(&s_->host));
}

Tween::~Tween() {
  stop();
  if (s_->host != nullptr) g_object_remove_weak_pointer(G_OBJECT(s_->host), reinterpret_cast<gpointer*>(&s_->host));
}

bool Tween::running() const { return s_->running; }

void Tween::stop() {
  ++s_->generation;
  s_->running = false;
  // With the host gone, its tick callbacks went too, so there is nothing to remove.
  if (s_->tickId != 0 && s_->host != nullptr) gtk_widget_remove_tick_callback(s_->host, s_->tickId);
  s_->tickId = 0;
  s_->onValue = nullptr;
  s_->onDone = nullptr;
}

void Tween::start(double from, double to, engine::Duration duration, Curve curve,
                  std::function<void(double)> onValue, std::function<void()> onDone) {
  stop();
  const engine::Duration effective = motionDuration(duration);
  // stop() has already left the tween idle, so onDone may start another animation from here.
  if (effective.count() <= 0 || s_->host == nullptr || !gtk_widget_get_realized(s_->host)) {
    if (onValue) onValue(to);
    if (onDone) onDone();
    return;
  }
  auto& s = *s_;
  s.running = true;
  s.started = s.clock->monotonic();
  s.duration = effective;
  s.from = from;
  s.to = to;
  s.curve = curve;
  s.onValue = std::move(onValue);
  s.onDone = std::move(onDone);
  if (s.onValue) s.onValue(from);

  // GTK owns this data and frees it through the destroy notify below, however the callback comes
  // to be removed.
  auto* data = new TickData{s_, s.generation};
  s.tickId = gtk_widget_add_tick_callback(
      s.host,
      [](GtkWidget*, GdkFrameClock*, gpointer raw) -> gboolean {
        auto data = *static_cast<TickData*>(raw);  // a copy: the callbacks may stop or restart the tween
        auto& st = *data.state;
        if (st.generation != data.generation) return G_SOURCE_REMOVE;
        const double elapsed = static_cast<double>((st.clock->monotonic() - st.started).count());
        // With a duration of 300 and 75 elapsed, t is 0.25; from 10 to 20 on a linear curve that
        // gives 12.5. A late frame is clamped to 1 and ends the run.
        const double t = std::clamp(elapsed / static_cast<double>(st.duration.count()), 0.0, 1.0);
        if (t < 1.0) {
          if (st.onValue) st.onValue(st.from + (st.to - st.from) * st.curve.transform(t));
          return G_SOURCE_CONTINUE;
        }
        // The state is closed and the functions moved out before they run: running() is already
        // false, and a start() inside them neither removes this finishing callback nor destroys
        // the function being executed.
        st.running = false;
        st.tickId = 0;
        ++st.generation;
        auto onValue = std::move(st.onValue);
        auto onDone = std::move(st.onDone);
        if (onValue) onValue(st.to);
        if (onDone) onDone();
        return G_SOURCE_REMOVE;
      },
      data, [](gpointer raw) { delete static_cast<TickData*>(raw); });
}

}  // namespace zunt::toolkit
