#include "engine/loop_slices.h"

#include <glib.h>

#include <utility>

namespace zunt::engine {

void IdleYieldAwaiter::await_suspend(std::coroutine_handle<> h) {
  // Two sources race: the idle one, and a timeout that resumes anyway when the loop stays busy.
  // Whichever fires first resumes the coroutine and destroys the other.
  struct Race {
    std::coroutine_handle<> handle;
    std::shared_ptr<bool> abandoned;
    GSource* idle = nullptr;
    GSource* patience = nullptr;
    int refs = 2;
  };
  auto* race = new Race{h, abandoned};
  const auto fire = [](gpointer data) -> gboolean {
    auto* r = static_cast<Race*>(data);
    if (r->handle) {
      const std::coroutine_handle<> handle = std::exchange(r->handle, nullptr);
      // The other source goes; its destroy notify drops its reference.
      GSource* other = g_main_current_source() == r->idle ? r->patience : r->idle;
      if (other != nullptr && !g_source_is_destroyed(other)) g_source_destroy(other);
      if (!*r->abandoned) handle.resume();
    }
    return G_SOURCE_REMOVE;
  };
  const auto release = [](gpointer data) {
    auto* r = static_cast<Race*>(data);
    if (--r->refs == 0) {
      if (r->idle) g_source_unref(r->idle);
      if (r->patience) g_source_unref(r->patience);
      delete r;
    }
  };
  GMainContext* context = g_main_context_ref_thread_default();
  race->idle = g_idle_source_new();
  g_source_set_priority(race->idle, G_PRIORITY_DEFAULT_IDLE);
  g_source_set_callback(race->idle, fire, race, release);
  race->patience = g_timeout_source_new(static_cast<guint>(kIdleYieldPatience.count()));
  g_source_set_priority(race->patience, G_PRIORITY_DEFAULT);
  g_source_set_callback(race->patience, fire, race, release);
  g_source_attach(race->idle, context);
  g_source_attach(race->patience, context);
  g_main_context_unref(context);
}

Task<void> runInSlices(std::function<bool()> step, std::chrono::microseconds slice) {
  for (;;) {
    co_await yieldIdle();
    const gint64 start = g_get_monotonic_time();
    do {
      if (!step()) co_return;
    } while (g_get_monotonic_time() - start < slice.count());
  }
}

}  // namespace zunt::engine
