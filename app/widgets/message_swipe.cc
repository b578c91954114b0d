/*
 * Turns a sideways touch or pen drag into a shifted message and, on release, an action. The
 * gesture handlers decide whether a drag is a swipe and pass it on to `_start`, `_update` and
 * `_end`, in that order. `_drag` holds the distance pulled and `_shift` the offset shown; `moved`
 * has the child placed again at `_shift` and the badge redrawn. After release a tween brings
 * `_shift` back to 0.
 */
#include "widgets/message_swipe.h"

#include <algorithm>
#include <cmath>

#include "toolkit/curves.h"
#include "toolkit/motion.h"
#include "widgets/paint.h"

namespace zunt::widgets {

namespace {
// How far a finger moves before the drag counts as sideways (or, moving up and down first, as a
// scroll that the swipe leaves alone).
constexpr double kSlop = 8;
constexpr double kBadgeInset = 4;
}  // namespace

// A drag of 100 gives 64 + 36 * 0.35 = 76.6, and -100 gives -76.6. The 96 px limit is reached at
// about 155 px of drag.
double shiftFor(double x) {
  double a = std::fabs(x);
  if (a > kSwipeThreshold) a = std::min(kSwipeThreshold + (a - kSwipeThreshold) * kSwipeResistance, kSwipeMax);
  if (x == 0) return 0;
  return x < 0 ? -a : a;
}

bool SwipeToAct::acceptsSource(GdkInputSource source) {
  return source == GDK_SOURCE_TOUCHSCREEN || source == GDK_SOURCE_PEN || source == GDK_SOURCE_ERASER;
}

SwipeToAct::SwipeToAct(state::SwipeAction rightAction, state::SwipeAction leftAction, OnAction onAction,
                       Gtk::Widget& child, engine::Clock& clock)
    : rightAction_(rightAction), leftAction_(leftAction), onAction_(std::move(onAction)), _back(*this, clock) {
  set_name("swipe-to-act");
  set_visible_window(false);
  add(child);
  // Without an action on either side there is nothing to swipe.
  if (rightAction_ == state::SwipeAction::none && leftAction_ == state::SwipeAction::none) return;
  gesture_ = Gtk::GestureDrag::create(*this);
  // GTK's touch-only switch would also drop pens: every pointer is heard and its device decides.
  gesture_->set_touch_only(false);
  gesture_->set_propagation_phase(Gtk::PHASE_BUBBLE);
  gesture_->signal_drag_begin().connect([this](double, double) {
    const GdkEvent* event = gesture_->get_last_event(gesture_->get_current_sequence());
    GdkDevice* device = event != nullptr ? gdk_event_get_source_device(event) : nullptr;
    // A sequence whose device is unknown is refused like a mouse's, which leaves it to other
    // handlers.
    if (device == nullptr || !acceptsSource(gdk_device_get_source(device))) {
      gesture_->set_state(Gtk::EVENT_SEQUENCE_DENIED);
      return;
    }
    dragging_ = false;
    lastX_ = 0;
  });
  gesture_->signal_drag_update().connect([this](double dx, double dy) {
    if (!dragging_) {
      // A move of (3, 10) is a scroll, while (10, 9) goes on to count as a swipe. With both parts
      // within the slop the drag stays undecided.
      if (std::fabs(dy) > kSlop && std::fabs(dy) > std::fabs(dx)) {
        gesture_->set_state(Gtk::EVENT_SEQUENCE_DENIED);  // a scroll, not a swipe
        return;
      }
      if (std::fabs(dx) <= kSlop) return;
      dragging_ = true;
      gesture_->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
      _start();
    }
    // GTK reports the offset from the start point, but `_update` takes the step since the last
    // call. The first step includes the slop, so the message catches up with the finger.
    _update(dx - lastX_);
    lastX_ = dx;
  });
  gesture_->signal_drag_end().connect([this](double, double) {
    // False for a sequence that never became a swipe, or that the cancel handler has already
    // ended, so `_end` runs once per swipe.
    if (!dragging_) return;
    dragging_ = false;
    _end();
  });
  gesture_->signal_cancel().connect([this](GdkEventSequence*) {
    if (!dragging_) return;
    dragging_ = false;
    _end();
  });
}

void SwipeToAct::_start() {
  // The return must stop first, or its next tick would overwrite `_shift`. A message caught at 30
  // px starts the new drag from 30.
  _back.stop();
  _drag = _shift;
}

void SwipeToAct::_update(double dx) {
  double x = _drag + dx;
  // The clamped value is what gets stored: after a pull of 50 px to a side without an action, the
  // first pixel back already counts.
  if (x > 0 && rightAction_ == state::SwipeAction::none) x = 0;
  if (x < 0 && leftAction_ == state::SwipeAction::none) x = 0;
  const bool armed = std::fabs(x) >= kSwipeThreshold;
  if (armed && !_armed) toolkit::hapticTick();
  _drag = x;
  _shift = shiftFor(x);
  _armed = armed;
  moved();
}

void SwipeToAct::_end() {
  state::SwipeAction chosen = state::SwipeAction::none;
  if (_armed && _drag > 0) chosen = rightAction_;
  if (_armed && _drag < 0) chosen = leftAction_;
  _armed = false;
  _drag = 0;
  // The tween overwrites `_shift` at each tick, so the offset it scales down is kept apart.
  _releaseShift = _shift;
  _back.start(0, 1, std::chrono::milliseconds(kSwipeReturnMs), toolkit::Curves::linear, [this](double t) {
    _shift = _releaseShift * (1 - toolkit::Curves::easeOut.transform(t));
    // An exact 0 makes `shownAction` report none, whatever the curve's rounding.
    if (t >= 1) _shift = 0;
    moved();
  });
  if (chosen != state::SwipeAction::none && onAction_) onAction_(chosen);
}

state::SwipeAction SwipeToAct::shownAction() const {
  if (_shift > 0) return rightAction_;
  if (_shift < 0) return leftAction_;
  return state::SwipeAction::none;
}

void SwipeToAct::moved() {
  // The child's position is set in `on_size_allocate`, so a redraw alone would not move it.
  queue_resize_no_redraw();
  queue_draw();
}

void SwipeToAct::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  if (Gtk::Widget* child = get_child(); child != nullptr && child->get_visible()) {
    Gtk::Allocation moved = allocation;
    moved.set_x(allocation.get_x() + static_cast<int>(std::lround(_shift)));
    child->size_allocate(moved);
  }
  // Nothing is clipped: the moved message may draw outside the row.
  Gtk::Allocation clip(allocation.get_x() - static_cast<int>(kSwipeMax) - 16, allocation.get_y(),
                       allocation.get_width() + 2 * (static_cast<int>(kSwipeMax) + 16), allocation.get_height());
  set_clip(clip);
}

bool SwipeToAct::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const state::SwipeAction action = shownAction();
  if (action != state::SwipeAction::none) {
    const double progress = std::clamp(std::fabs(_shift) / kSwipeThreshold, 0.0, 1.0);
    // At a shift of 32 the badge has half opacity and a scale of 0.6 + 0.3 * 0.5 = 0.75; arming
    // takes it from 0.9 to 1.
    const double scale = _armed ? 1.0 : 0.6 + 0.3 * progress;
    const double h = get_allocated_height();
    const double cx = _shift > 0 ? kBadgeInset + kSwipeBadgeRadius
                                 : get_allocated_width() - kBadgeInset - kSwipeBadgeRadius;
    const double cy = h / 2;
    std::uint32_t fill = 0, ink = 0;
    if (_armed) {
      fill = roleColor(*this, "primary", 0xFF415F91);
      ink = roleColor(*this, "on_primary", 0xFFFFFFFF);
    } else {
      fill = roleColor(*this, "surface_container_highest", roleColor(*this, "surface", 0xFFF9F9FF));
      ink = roleColor(*this, "on_surface_variant", roleColor(*this, "on_surface", 0xFF1A1C20));
    }
    cr->save();
    // Disc and icon are faded as one picture; faded one by one, the disc would show through the
    // icon.
    cr->push_group();
    cr->translate(cx, cy);
    cr->scale(scale, scale);
    setArgb(cr, fill);
    cr->arc(0, 0, kSwipeBadgeRadius, 0, 2 * M_PI);
    cr->fill();
    setArgb(cr, ink);
    drawIcon(*this, cr, action.icon(), kSwipeIconSize, 0, 0);
    cr->pop_group_to_source();
    cr->paint_with_alpha(progress);
    cr->restore();
  }
  if (Gtk::Widget* child = get_child()) propagate_draw(*child, cr);
  return true;
}

}  // namespace zunt::widgets
