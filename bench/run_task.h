// Running a task to its end from a benchmark's own thread, with the main loop turning meanwhile.
#pragma once

#include <glib.h>

#include <functional>

#include "engine/task.h"

namespace zunt::bench {

template <typename T>
T wait(engine::Task<T> task) {
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}

// Turns the main loop until `done` holds.
inline void runUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace zunt::bench
