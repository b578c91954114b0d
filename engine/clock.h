// Time and timers of the event loop.
//
// Everything that waits goes through a Clock so that tests can use FakeClock and advance time
// instantly: a 25 s ping or a 120 s relock is tested in microseconds, never by sleeping.
#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

namespace zunt::engine {

using Duration = std::chrono::milliseconds;
using WallTime = std::chrono::system_clock::time_point;

namespace detail {
struct TimerEntry;
}

// A running one-shot or periodic timer. Destroying or cancelling it guarantees the callback will
// not run again, even when that happens from inside the callback itself.
class Timer {
 public:
  Timer() = default;
  explicit Timer(std::shared_ptr<detail::TimerEntry> entry) : entry_(std::move(entry)) {}
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel();
  // True while the timer can still fire.
  bool active() const;

 private:
  std::shared_ptr<detail::TimerEntry> entry_;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time, for timestamps.
  virtual WallTime now() const = 0;
  // Monotonic time since an arbitrary origin, for measuring intervals.
  virtual Duration monotonic() const = 0;
  // Time since the machine started, suspended time included, never going back: how long the user
  // was away, whatever the wall clock did meanwhile.
  virtual Duration sinceBoot() const = 0;

  virtual Timer startTimer(Duration delay, std::function<void()> fire) = 0;
  virtual Timer startPeriodic(Duration period, std::function<void()> fire) = 0;

  // co_await clock.sleep(d): resumes the awaiting task after d. Destroying the suspended task
  // cancels the timer.
  class SleepAwaiter {
   public:
    SleepAwaiter(Clock& clock, Duration d) : clock_(clock), delay_(d) {}
    bool await_ready() const noexcept { return delay_.count() <= 0; }
    void await_suspend(std::coroutine_handle<> h) {
      timer_ = clock_.startTimer(delay_, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}

   private:
    Clock& clock_;
    Duration delay_;
    Timer timer_;
  };
  SleepAwaiter sleep(Duration d) { return SleepAwaiter(*this, d); }

  // The clock of the GLib main loop of the calling thread.
  static Clock& system();
};

// Timers on GLib's main context (the thread-default one when set, else the global default).
class SystemClock final : public Clock {
 public:
  WallTime now() const override;
  Duration monotonic() const override;
  Duration sinceBoot() const override;
  Timer startTimer(Duration delay, std::function<void()> fire) override;
  Timer startPeriodic(Duration period, std::function<void()> fire) override;
};

// A clock that only moves when told. Timers fire in due order inside advance(), each seeing now()
// equal to its due time; work pending on the thread's main context runs before and after each.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime start = WallTime(std::chrono::seconds(1'766'000'000)));
  ~FakeClock() override;

  WallTime now() const override { return start_ + elapsed_ + wallShift_; }
  Duration monotonic() const override { return elapsed_; }
  Duration sinceBoot() const override { return elapsed_ + suspended_; }
  Timer startTimer(Duration delay, std::function<void()> fire) override;
  Timer startPeriodic(Duration period, std::function<void()> fire) override;

  void advance(Duration d);
  // Sets the wall clock forward (or back, for a negative `d`) as a user or a time service would:
  // monotonic time and the timers armed on it are left alone.
  void jumpWall(Duration d) { wallShift_ += d; }
  // The machine sleeps for `d`: the wall clock and the time since boot move on, monotonic time
  // and its timers do not.
  void suspend(Duration d) {
    wallShift_ += d;
    suspended_ += d;
  }
  // Timers still armed.
  std::size_t pendingTimers() const;

 private:
  struct Queue;
  Timer arm(Duration delay, Duration period, std::function<void()> fire);

  WallTime start_;
  Duration elapsed_{0};
  Duration wallShift_{0};
  Duration suspended_{0};
  std::shared_ptr<Queue> queue_;
};

}  // namespace zunt::engine
