// A value animated on a widget's frame clock, with the time read from an engine Clock so that tests
// move animations forward with a FakeClock.
#pragma once

#include <functional>
#include <memory>

#include "engine/clock.h"
#include "toolkit/curves.h"

namespace Gtk {
class Widget;
}

namespace zunt::toolkit {

class Tween {
 public:
  // `host` paces the frames; the tween stops for good when the host is destroyed.
  explicit Tween(Gtk::Widget& host, engine::Clock& clock = engine::Clock::system());
  ~Tween();
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  // Runs from `from` to `to` over `duration` along `curve`: `onValue` gets the eased value at every
  // frame and finally `to` itself, then `onDone` runs. When there is nothing to animate (reduce
  // motion, animations off on the desktop, a zero duration, a host that is not realised) both run
  // before start returns. Starting again abandons the animation under way (its onDone never runs).
  void start(double from, double to, engine::Duration duration, Curve curve, std::function<void(double)> onValue,
             std::function<void()> onDone = {});
  // Abandons the animation where it stands; onDone does not run.
  void stop();
  bool running() const;

  struct State;  // shared with the frame callbacks

 private:
  std::shared_ptr<State> s_;
};

}  // namespace zunt::toolkit
