#include "engine/task.h"

#include <glib.h>

#include <exception>
#include <typeinfo>

namespace zunt::engine {
namespace {

int gRunning = 0;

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
  ++gRunning;
  try {
    co_await task;
  } catch (const std::exception& e) {
    g_warning("%s: échec: %s (%s)", name.c_str(), e.what(), typeid(e).name());
  } catch (...) {
    g_warning("%s: échec inconnu", name.c_str());
  }
  --gRunning;
}

}  // namespace

void spawn(Task<void> task, std::string name) { runDetached(std::move(task), std::move(name)); }

int spawnedTaskCount() { return gRunning; }

}  // namespace zunt::engine
