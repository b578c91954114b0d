// One-shot results that other tasks await: a Completer is completed once, with a value or an
// error, and every task awaiting it resumes through the loop (never inside complete(), so the
// completing code finishes its step before any waiter runs).
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "engine/clock.h"
#include "engine/task.h"
#include "engine/worker.h"

namespace zunt::engine {

namespace detail {
// Resumes h on the calling thread's main context at its next iteration, unless the waiter was
// abandoned meanwhile.
void resumeLater(std::coroutine_handle<> h, std::shared_ptr<bool> abandoned);
}  // namespace detail

template <typename T>
class Completer {
 public:
  Completer() : s_(std::make_shared<State>()) {}

  bool isCompleted() const { return s_->done; }

  // Completes once; later calls do nothing. Returns whether this call completed it.
  bool complete(T value) {
    if (s_->done) return false;
    s_->value.emplace(std::move(value));
    finish();
    return true;
  }
  bool fail(std::exception_ptr error) {
    if (s_->done) return false;
    s_->error = std::move(error);
    finish();
    return true;
  }

  // co_await completer.wait(): the value, or the error rethrown.
  Task<T> wait() const { return waitImpl(s_); }

  // True when completed within `timeout` on `clock`; false when the time ran out first. Does not
  // rethrow the error.
  Task<bool> waitFor(Clock& clock, Duration timeout) const { return waitForImpl(s_, &clock, timeout); }

 private:
  struct Waiter {
    std::coroutine_handle<> handle;
    std::shared_ptr<bool> abandoned;
  };
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<Waiter> waiters;
  };

  void finish() {
    s_->done = true;
    auto waiters = std::move(s_->waiters);
    for (auto& w : waiters) detail::resumeLater(w.handle, w.abandoned);
  }

  struct Awaiter {
    std::shared_ptr<State> s;
    std::shared_ptr<bool> abandoned = std::make_shared<bool>(false);
    ~Awaiter() { *abandoned = true; }
    bool await_ready() const noexcept { return s->done; }
    void await_suspend(std::coroutine_handle<> h) { s->waiters.push_back({h, abandoned}); }
    void await_resume() const noexcept {}
  };

  static Task<T> waitImpl(std::shared_ptr<State> s) {
    co_await Awaiter{s};
    if (s->error) std::rethrow_exception(s->error);
    co_return *s->value;
  }

  // Resumed by whichever comes first, the completion or the timer.
  struct TimedAwaiter {
    std::shared_ptr<State> s;
    Clock* clock;
    Duration timeout;
    std::shared_ptr<bool> abandoned = std::make_shared<bool>(false);
    Timer timer;
    ~TimedAwaiter() { *abandoned = true; }
    bool await_ready() const noexcept { return s->done || timeout.count() <= 0; }
    void await_suspend(std::coroutine_handle<> h) {
      s->waiters.push_back({h, abandoned});
      auto flag = abandoned;
      auto state = s;
      timer = clock->startTimer(timeout, [h, flag, state] {
        if (*flag) return;
        // Take this waiter out so a later completion does not resume it a second time.
        auto& ws = state->waiters;
        for (auto it = ws.begin(); it != ws.end(); ++it)
          if (it->abandoned == flag) {
            ws.erase(it);
            h.resume();
            return;
          }
      });
    }
    void await_resume() noexcept { timer.cancel(); }
  };

  static Task<bool> waitForImpl(std::shared_ptr<State> s, Clock* clock, Duration timeout) {
    co_await TimedAwaiter{s, clock, timeout};
    co_return s->done;
  }

  std::shared_ptr<State> s_;
};

// A completion without a value.
class Signal {
 public:
  bool isCompleted() const { return c_.isCompleted(); }
  bool complete() { return c_.complete(std::monostate{}); }
  Task<void> wait() const { return waitImpl(c_); }
  Task<bool> waitFor(Clock& clock, Duration timeout) const { return c_.waitFor(clock, timeout); }

 private:
  static Task<void> waitImpl(Completer<std::monostate> c) { co_await c.wait(); }
  Completer<std::monostate> c_;
};

// co_await yieldNow(): lets the loop run whatever is pending before the task goes on.
struct YieldAwaiter {
  std::shared_ptr<bool> abandoned = std::make_shared<bool>(false);
  ~YieldAwaiter() { *abandoned = true; }
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { detail::resumeLater(h, abandoned); }
  void await_resume() const noexcept {}
};
inline YieldAwaiter yieldNow() { return {}; }

}  // namespace zunt::engine
