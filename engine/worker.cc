/*
 * Carries closures between threads through GLib's C callbacks. Each closure is moved to the heap,
 * travels as a raw pointer and is freed on the receiving side. postToWorker feeds a shared thread
 * pool, postToContext queues a one-shot source on a main context, and resumeLater builds on the
 * latter to resume a coroutine from the loop instead of from its caller's stack.
 */
#include "engine/worker.h"

#include <algorithm>
#include <thread>

namespace zunt::engine::detail {
namespace {

void runJob(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
  (*job)();
}

GThreadPool* pool() {
  static GThreadPool* p = [] {
    // hardware_concurrency may return 0 when the count is unknown, which gives 2 threads here; 16
    // cores give 8.
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    return g_thread_pool_new(runJob, nullptr, threads, FALSE, nullptr);
  }();
  return p;
}

}  // namespace

void postToWorker(std::function<void()> job) {
  g_thread_pool_push(pool(), new std::function<void()>(std::move(job)), nullptr);
}

void postToContext(GMainContext* ctx, std::function<void()> fn) {
  // Always through a source: g_main_context_invoke would run fn right here on a worker thread
  // whenever the main thread happens not to hold the default context.
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where a busy loop could hold back a resumption for
  // long.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  g_source_attach(source, ctx);
  // The context holds its own reference since the attach, so this drops only the local one.
  g_source_unref(source);
}

}  // namespace zunt::engine::detail

#include "engine/completer.h"

namespace zunt::engine::detail {

void resumeLater(std::coroutine_handle<> h, std::shared_ptr<bool> abandoned) {
  GMainContext* ctx = g_main_context_ref_thread_default();
  postToContext(ctx, [h, abandoned = std::move(abandoned)] {
    // The flag is read when the source fires, not when it is queued, so a coroutine given up in
    // between is not resumed.
    if (!*abandoned) h.resume();
  });
  g_main_context_unref(ctx);
}

}  // namespace zunt::engine::detail
