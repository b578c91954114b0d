// Lazy coroutine tasks resumed on the GLib main loop.
//
// A Task<T> does nothing until it is awaited (or started by spawn / runUntilDone). Exceptions thrown
// inside travel to whoever awaits it. Awaiting a task runs it inline until it really suspends, so
// long chains of tasks that finish synchronously never grow the stack.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace zunt::engine {

namespace detail {

enum class RunState { Idle, InlineRunning, Detached, Done };

struct PromiseBase {
  std::coroutine_handle<> continuation;
  RunState state = RunState::Idle;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      PromiseBase& p = self.promise();
      const bool inlineRun = p.state == RunState::InlineRunning;
      p.state = RunState::Done;
      // Finished while its awaiter was still running it inline: hand control back to that
      // awaiter, which continues without nesting.
      if (inlineRun || !p.continuation) return std::noop_coroutine();
      return p.continuation;
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise;

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const noexcept { return static_cast<bool>(h_); }
  bool done() const noexcept { return h_ && h_.promise().state == detail::RunState::Done; }

  // Runs the task until its first real suspension without anyone awaiting it. The owner keeps the
  // task and reads result() once done().
  void start() {
    auto& p = h_.promise();
    if (p.state != detail::RunState::Idle) return;
    p.state = detail::RunState::Detached;
    h_.resume();
  }

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> caller) noexcept {
    auto& p = h_.promise();
    p.continuation = caller;
    p.state = detail::RunState::InlineRunning;
    h_.resume();
    if (p.state == detail::RunState::Done) return false;
    p.state = detail::RunState::Detached;
    return true;
  }
  decltype(auto) await_resume() { return result(); }

  // The value, or the exception the task ended with. Only valid once done().
  decltype(auto) result() {
    auto& p = h_.promise();
    if (p.error) std::rethrow_exception(p.error);
    if constexpr (!std::is_void_v<T>) return std::move(*p.value);
  }

 private:
  void reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

namespace detail {

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() { return Task<T>(std::coroutine_handle<Promise>::from_promise(*this)); }
  template <typename U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() { return Task<void>(std::coroutine_handle<Promise>::from_promise(*this)); }
  void return_void() noexcept {}
};

}  // namespace detail

// Runs a task to its end with nobody awaiting it. What escapes it is logged under `name`; it never
// ends the process. A task that touches its owner after an await goes to the owner's TaskScope
// instead (engine/task_scope.h), so that it ends with the owner.
void spawn(Task<void> task, std::string name = "task");

// Number of spawned tasks still running (for tests and shutdown diagnostics).
int spawnedTaskCount();

}  // namespace zunt::engine
