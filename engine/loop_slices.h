// Work made of many small steps (starting thousands of openings, walking every held message) runs
// in slices of loop time, so that it never holds the loop past a frame however long it grows.
#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include "engine/task.h"

namespace zunt::engine {

// co_await yieldIdle(): resumes once the loop has nothing more urgent to do: input, network
// replies, redraws and everything posted at the default priority run first. A loop that is never
// idle (a busy socket, a window that keeps asking for frames) still resumes it after
// kIdleYieldPatience, so work waiting for an idle moment is delayed, never starved.
struct IdleYieldAwaiter {
  std::shared_ptr<bool> abandoned = std::make_shared<bool>(false);
  ~IdleYieldAwaiter() { *abandoned = true; }
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};
inline IdleYieldAwaiter yieldIdle() { return {}; }
inline constexpr std::chrono::milliseconds kIdleYieldPatience{20};

// Long enough that a slice does real work, short enough that a slice and a slice of the
// openings' own budget together stay well within a frame.
inline constexpr std::chrono::microseconds kStepSlice{3000};

// Runs `step` until it answers false, each slice after the loop went idle: as many steps as fit in
// `slice` (at least one), then a wait for the next idle moment. Nothing runs in the caller's own
// stretch.
Task<void> runInSlices(std::function<bool()> step, std::chrono::microseconds slice = kStepSlice);

}  // namespace zunt::engine
