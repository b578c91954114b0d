// Running a task to its end from a benchmark's own thread, with the main loop turning meanwhile.
#pragma once

#include <glib.h>

#include "engine/task.h"

namespace zunt::bench {

template <typename T>
T wait(engine::Task<T> task) {
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}

}  // namespace zunt::bench
