#include "engine/task_scope.h"

#include <coroutine>
#include <utility>
#include <vector>

namespace zunt::engine {

// The wrapper of one task of a scope: starts at once, frees its own frame when the task ends, and
// is listed in the scope for exactly as long as its frame exists (so that cancel() finds only
// frames it may destroy).
struct TaskScope::Run {
  struct promise_type {
    TaskScope* scope;

    promise_type(Task<void>&, std::string&, TaskScope* owner) : scope(owner) {
      scope->running_.insert(std::coroutine_handle<promise_type>::from_promise(*this).address());
      ++detail::spawnedTasks();
    }
    ~promise_type() {
      scope->running_.erase(std::coroutine_handle<promise_type>::from_promise(*this).address());
      --detail::spawnedTasks();
    }
    Run get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {}
  };
};

TaskScope::Run TaskScope::run(Task<void> task, std::string name, TaskScope*) {
  try {
    co_await task;
  } catch (...) {
    detail::logEscaped(name);
  }
}

void TaskScope::spawn(Task<void> task, std::string name) { run(std::move(task), std::move(name), this); }

void TaskScope::cancel() {
  // Destroying a frame destroys the task it awaits, and that task's own awaits; a destructor on the
  // way may start another task here, so take frames until none is left.
  while (!running_.empty()) std::coroutine_handle<>::from_address(*running_.begin()).destroy();
}

}  // namespace zunt::engine
