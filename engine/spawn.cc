/*
 * Starts tasks nobody awaits by wrapping each in a coroutine that owns it, counts it while it runs
 * and logs an exception that escapes it. A task that ends without suspending has already left the
 * count when spawn returns.
 */
#include "engine/task.h"
#include "engine/task_scope.h"

#include <glib.h>

#include <exception>
#include <typeinfo>

namespace zunt::engine {
namespace {

// A fire-and-forget coroutine: starts at once and frees its own frame when it ends.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {}
  };
};

Detached runDetached(Task<void> task, std::string name) {
  ++detail::spawnedTasks();
  try {
    co_await task;
  } catch (...) {
    detail::logEscaped(name);
  }
  --detail::spawnedTasks();
}

}  // namespace

void spawn(Task<void> task, std::string name) { runDetached(std::move(task), std::move(name)); }

int spawnedTaskCount() { return detail::spawnedTasks(); }

int& detail::spawnedTasks() {
  static int count = 0;
  return count;
}

void detail::logEscaped(const std::string& name) {
  try {
    // Rethrows the exception being handled to learn its type, so call this only from within a
    // catch block: elsewhere a bare throw terminates the process.
    throw;
  } catch (const std::exception& e) {
    g_warning("%s: échec: %s (%s)", name.c_str(), e.what(), typeid(e).name());
  } catch (...) {
    g_warning("%s: échec inconnu", name.c_str());
  }
}

}  // namespace zunt::engine
