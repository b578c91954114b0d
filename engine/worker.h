// Blocking work off the main loop.
//
// co_await onWorker(fn) runs fn on a shared pool of threads and resumes the awaiting task on the
// main context it was awaited from, with fn's result or its exception. fn must own everything it
// touches: if the awaiting task is destroyed meanwhile, fn still runs to its end but its result is
// dropped and nothing is resumed.
#pragma once

#include <glib.h>

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace zunt::engine {

namespace detail {
// Runs job on the pool; then runs done on ctx (the main context).
void postToWorker(std::function<void()> job);
void postToContext(GMainContext* ctx, std::function<void()> fn);
}  // namespace detail

template <typename F>
class WorkerAwaiter {
 public:
  using R = std::invoke_result_t<F&>;

  explicit WorkerAwaiter(F fn) : fn_(std::move(fn)) {}
  WorkerAwaiter(WorkerAwaiter&&) = default;
  ~WorkerAwaiter() {
    if (shared_) shared_->abandoned = true;
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    shared_ = std::make_shared<Shared>();
    shared_->resume = h;
    GMainContext* ctx = g_main_context_ref_thread_default();
    detail::postToWorker([shared = shared_, fn = std::move(fn_), ctx]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          shared->value.emplace(true);
        } else {
          shared->value.emplace(fn());
        }
      } catch (...) {
        shared->error = std::current_exception();
      }
      detail::postToContext(ctx, [shared] {
        if (!shared->abandoned) shared->resume.resume();
      });
      g_main_context_unref(ctx);
    });
  }
  R await_resume() {
    if (shared_->error) std::rethrow_exception(shared_->error);
    if constexpr (!std::is_void_v<R>) return std::move(*shared_->value);
  }

 private:
  using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
  struct Shared {
    std::coroutine_handle<> resume;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool abandoned = false;  // only touched on the main context
  };
  F fn_;
  std::shared_ptr<Shared> shared_;
};

template <typename F>
WorkerAwaiter<std::decay_t<F>> onWorker(F&& fn) {
  return WorkerAwaiter<std::decay_t<F>>(std::forward<F>(fn));
}

}  // namespace zunt::engine
