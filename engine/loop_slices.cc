#include "engine/loop_slices.h"

#include <glib.h>

namespace zunt::engine {

namespace {

struct Resume {
  std::coroutine_handle<> handle;
  std::shared_ptr<bool> abandoned;
};

}  // namespace

void IdleYieldAwaiter::await_suspend(std::coroutine_handle<> h) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        const auto* resume = static_cast<const Resume*>(data);
        if (!*resume->abandoned) resume->handle.resume();
        return G_SOURCE_REMOVE;
      },
      new Resume{h, abandoned}, [](gpointer data) { delete static_cast<Resume*>(data); });
  GMainContext* context = g_main_context_ref_thread_default();
  g_source_attach(source, context);
  g_main_context_unref(context);
  g_source_unref(source);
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
