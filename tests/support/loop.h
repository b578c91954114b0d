// Driving the GLib main loop from tests.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/task.h"

namespace zunt::testing {

// Iterates the default main context until pred() holds or `timeoutMs` passed (then the test fails).
inline bool runLoopUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!pred()) {
    if (g_get_monotonic_time() > deadline) {
      ADD_FAILURE() << "condition not reached within " << timeoutMs << " ms";
      return false;
    }
    g_main_context_iteration(nullptr, FALSE);
    if (!pred()) g_usleep(200);
  }
  return true;
}

// Runs pending work of the default main context without blocking.
inline void drainLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Starts a task and runs the loop until it ends; returns its result or rethrows its exception.
template <typename T>
T runUntilDone(engine::Task<T> task, int timeoutMs = 10000) {
  task.start();
  runLoopUntil([&] { return task.done(); }, timeoutMs);
  if (!task.done()) throw std::runtime_error("task did not finish");
  return task.result();
}

// Counts GLib warnings while alive, instead of printing them.
class ExpectWarnings {
 public:
  ExpectWarnings() {
    previous_ = g_log_set_default_handler(
        [](const gchar*, GLogLevelFlags level, const gchar* message, gpointer self) {
          if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
            auto* me = static_cast<ExpectWarnings*>(self);
            ++me->count_;
            me->last_ = message ? message : "";
          }
        },
        this);
  }
  ~ExpectWarnings() { g_log_set_default_handler(previous_, nullptr); }
  int count() const { return count_; }
  const std::string& last() const { return last_; }

 private:
  GLogFunc previous_;
  int count_ = 0;
  std::string last_;
};

}  // namespace zunt::testing
