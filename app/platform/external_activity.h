// Activities that take the user outside the window for a moment (a file picker, a save dialog).
// The window hides while one runs; that must not count as leaving the application, or the app
// lock would close over a dialog the user is still in.
#pragma once

#include <functional>

#include "engine/clock.h"
#include "engine/task.h"

namespace zunt::platform {

class ExternalActivity {
 public:
  static constexpr engine::Duration kAfterglow = std::chrono::seconds(2);

  explicit ExternalActivity(engine::Clock& clock = engine::Clock::system()) : clock_(clock) {}

  // The process-wide one that pickers and dialogs go through.
  static ExternalActivity& instance();

  // Runs the activity, counting it as running until it ends (also when it fails).
  template <typename T>
  engine::Task<T> run(std::function<engine::Task<T>()> action) {
    Running running(*this);
    co_return co_await action();
  }

  // True while an activity runs or less than 2 s after the last one ended.
  bool active() const;

 private:
  struct Running {
    explicit Running(ExternalActivity& owner) : owner_(owner) { ++owner_.running_; }
    ~Running() {
      --owner_.running_;
      owner_.endedAt_ = owner_.clock_.monotonic();
      owner_.ended_ = true;
    }
    ExternalActivity& owner_;
  };

  engine::Clock& clock_;
  int running_ = 0;
  bool ended_ = false;
  engine::Duration endedAt_{0};
};

template <>
inline engine::Task<void> ExternalActivity::run(std::function<engine::Task<void>()> action) {
  Running running(*this);
  co_await action();
}

}  // namespace zunt::platform
