// Swipe to act: a message dragged sideways with a finger or a pen runs a quick action (by default
// reply to the right, forward to the left). The message follows the finger up to 64 px, then
// resists up to 96 px; a badge with the action's icon grows in on the uncovered side and fills
// with the primary colour once the drag is armed. Letting go runs the armed action while the
// message glides back in 180 ms. Mouse drags do not move the message.
#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>

#include <functional>
#include <optional>

#include "engine/clock.h"
#include "state/swipe_action.h"
#include "toolkit/tween.h"

namespace zunt::widgets {

inline constexpr double kSwipeThreshold = 64;
inline constexpr double kSwipeResistance = 0.35;
inline constexpr double kSwipeMax = 96;
inline constexpr double kSwipeBadgeRadius = 16;
inline constexpr double kSwipeIconSize = 18;
inline constexpr int kSwipeReturnMs = 180;

// The offset shown for a drag of `x` pixels: x up to the threshold, then a third of the speed, at
// most 96 px, with the sign of x.
double shiftFor(double x);

class SwipeToAct : public Gtk::EventBox {
 public:
  using OnAction = std::function<void(state::SwipeAction)>;
  SwipeToAct(state::SwipeAction rightAction, state::SwipeAction leftAction, OnAction onAction, Gtk::Widget& child,
             engine::Clock& clock = engine::Clock::system());

  // Drags of these pointers move the message: touch screens and pens (their tip and eraser).
  static bool acceptsSource(GdkInputSource source);

  // The gesture's steps, from the drag recognizer (and from tests, which have no touch device).
  void _start();
  void _update(double dx);
  void _end();

  double shift() const { return _shift; }
  bool armed() const { return _armed; }
  // The action the badge shows now (none when the message rests).
  state::SwipeAction shownAction() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void moved();
  state::SwipeAction rightAction_, leftAction_;
  OnAction onAction_;
  double _drag = 0, _shift = 0, _releaseShift = 0;
  bool _armed = false;
  toolkit::Tween _back;
  Glib::RefPtr<Gtk::GestureDrag> gesture_;
  double lastX_ = 0;
  bool dragging_ = false;
};

}  // namespace zunt::widgets
