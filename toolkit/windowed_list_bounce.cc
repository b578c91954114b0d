// The windowed list's bounce scrolling and its two row flags (kept and filler rows), apart from the
// list's core so that they read, and change, on their own. Everything here does nothing unless
// setBounce(true) was called, except the row flags, which the rows opt into themselves.
#include <algorithm>
#include <cmath>

#include "toolkit/motion.h"
#include "toolkit/windowed_list.h"

namespace zunt::toolkit {

namespace {

// The drag steps within this long before the release give its velocity.
constexpr double kVelocityWindow = 0.1;

double seconds(engine::Duration d) { return static_cast<double>(d.count()) / 1000.0; }

// Screen pixels per second over the drag's last moments.
double releaseVelocity(const std::vector<std::pair<double, double>>& trail, double now) {
  double travel = 0, since = now;
  for (auto it = trail.rbegin(); it != trail.rend() && now - it->first <= kVelocityWindow; ++it) {
    travel += it->second;
    since = it->first;
  }
  return travel / std::max(now - since, 1.0 / 60);
}

}  // namespace

void WindowedList::setBounce(bool on) {
  if (bounce_ == on) return;
  bounce_ = on;
  if (!on) {
    touchEvents_.disconnect();
    dragging_ = false;
    touch_.reset();
    bounceStopSettling();
    jumpTo(offset_);
    return;
  }
  add_events(Gdk::TOUCH_MASK);
  if (window_) window_->set_events(window_->get_events() | Gdk::TOUCH_MASK);
  touchEvents_ = signal_touch_event().connect([this](GdkEventTouch* event) { return bounceTouch(event); }, false);
}

// While the content is held or settling it may stand past its edges; otherwise it stays inside.
double WindowedList::bounceClamp(double offset) const {
  if (bounce_ && scrolling() && (offset_ < 0 || offset_ > maxOffset())) return offset_;
  return std::clamp(offset, 0.0, maxOffset());
}

void WindowedList::bounceMoveTo(double offset) {
  if (offset == offset_ && !live_.empty()) return;
  offset_ = offset;
  update();
}

void WindowedList::beginDrag() {
  if (!bounce_) return;
  const bool wasScrolling = scrolling();
  tween_.stop();
  centreKey_.reset();
  bounceStopSettling();
  dragging_ = true;
  dragTrail_.clear();
  if (!wasScrolling) scrollStart_.emit();
}

void WindowedList::dragBy(double screenDelta) {
  if (!bounce_ || !dragging_ || screenDelta == 0) return;
  // A finger moving down brings the content down: toward the start with the origin at the top.
  const double step = origin_ == Origin::top ? -screenDelta : screenDelta;
  const double moved = bounce::dragStep(offset_, step, maxOffset(), height_);
  dragTrail_.emplace_back(seconds(clock_.monotonic()), screenDelta);
  bounceMoveTo(offset_ + moved);
  dragUpdate_.emit(moved, offset_);
}

void WindowedList::endDrag(double screenVelocity) {
  if (!bounce_ || !dragging_) return;
  dragging_ = false;
  touchpadDrag_ = false;
  bounceSettle(origin_ == Origin::top ? -screenVelocity : screenVelocity);
}

void WindowedList::bounceSettle(double velocity) {
  bounceStopSettling();
  const double max = maxOffset();
  if (!animationsEnabled()) {
    // No glide, no spring: straight back inside.
    bounceMoveTo(std::clamp(offset_, 0.0, max));
    bounceEnd();
    return;
  }
  settle_.emplace(offset_, velocity, max);
  settleStart_ = clock_.monotonic();
  if (settle_->done(0) || !get_realized()) {
    bounceMoveTo(settle_->position(1e6));
    settle_.reset();
    bounceEnd();
    return;
  }
  settleTick_ = gtk_widget_add_tick_callback(
      Gtk::Widget::gobj(),
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        auto* self = static_cast<WindowedList*>(data);
        if (!self->settle_) {
          self->settleTick_ = 0;
          return G_SOURCE_REMOVE;
        }
        const double t = seconds(self->clock_.monotonic() - self->settleStart_);
        const bool done = self->settle_->done(t);
        const double at = self->settle_->position(t);
        if (done) {
          self->settleTick_ = 0;
          self->settle_.reset();
          // Rows may have come or gone meanwhile: rest inside whatever the content is now.
          self->bounceMoveTo(std::clamp(at, 0.0, self->maxOffset()));
          self->bounceEnd();
          return G_SOURCE_REMOVE;
        }
        self->bounceMoveTo(at);
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
}

void WindowedList::bounceStopSettling() {
  settle_.reset();
  if (settleTick_ != 0) {
    gtk_widget_remove_tick_callback(Gtk::Widget::gobj(), settleTick_);
    settleTick_ = 0;
    // Stopped mid-way by something else that moves the list (a jump, a key): it ends inside.
    if (!dragging_) {
      offset_ = std::clamp(offset_, 0.0, maxOffset());
      scrollEnd_.emit();
    }
  }
}

void WindowedList::bounceEnd() { scrollEnd_.emit(); }

// Touchpad sequences drag the content; a wheel is only reported here and scrolls as without bounce
// (false: not handled), within the content.
bool WindowedList::bounceScroll(GdkEventScroll* event) {
  const auto delta = wheelDelta(event);
  GdkDevice* device = gdk_event_get_source_device(reinterpret_cast<GdkEvent*>(event));
  const GdkInputSource source = device != nullptr ? gdk_device_get_source(device) : GDK_SOURCE_MOUSE;
  const bool pad = event->direction == GDK_SCROLL_SMOOTH &&
                   (source == GDK_SOURCE_TOUCHPAD || source == GDK_SOURCE_TOUCHSCREEN || source == GDK_SOURCE_TRACKPOINT);
  if (!pad) {
    if (delta) scrollInput_.emit(ScrollSource::wheel, *delta);
    // While a drag holds the content a wheel does nothing.
    return dragging_;
  }
  const bool stop = gdk_event_is_scroll_stop_event(reinterpret_cast<GdkEvent*>(event));
  if (delta) scrollInput_.emit(ScrollSource::touchpad, *delta);
  if (!touchpadDrag_) {
    if (stop) return true;
    beginDrag();
    touchpadDrag_ = true;
  }
  // In screen pixels, a finger moving down positive: the opposite of an offset step at the top origin.
  if (delta) dragBy(origin_ == Origin::top ? -*delta : *delta);
  if (stop) endDrag(releaseVelocity(dragTrail_, seconds(clock_.monotonic())));
  return true;
}

bool WindowedList::bounceTouch(GdkEventTouch* event) {
  if (!bounce_) return false;
  switch (event->type) {
    case GDK_TOUCH_BEGIN:
      if (touch_) return false;
      touch_ = event->sequence;
      touchY_ = event->y;
      beginDrag();
      return true;
    case GDK_TOUCH_UPDATE:
      if (!touch_ || *touch_ != event->sequence) return false;
      dragBy(event->y - touchY_);
      touchY_ = event->y;
      return true;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: {
      if (!touch_ || *touch_ != event->sequence) return false;
      touch_.reset();
      endDrag(event->type == GDK_TOUCH_CANCEL ? 0 : releaseVelocity(dragTrail_, seconds(clock_.monotonic())));
      return true;
    }
    default: return false;
  }
}

// The last row, when it is a filler, reaches down to the viewport's bottom edge; true when its
// height changed.
bool WindowedList::fitFiller() {
  if (rows_.empty() || !rows_.back().filler) return false;
  const std::size_t last = rows_.size() - 1;
  const auto m = measured_.find(rows_.back().key);
  if (m == measured_.end()) return false;
  const double wanted = std::max(m->second.height, static_cast<double>(height_) - heights_.offsetOf(last));
  if (wanted == heights_.height(last)) return false;
  heights_.set(last, wanted);
  return true;
}

}  // namespace zunt::toolkit
