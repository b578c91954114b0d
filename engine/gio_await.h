// Awaiting GIO-style asynchronous calls (anything that takes a GCancellable, a GAsyncReadyCallback
// and user data) from a Task.
//
//   engine::AsyncResult r = co_await engine::gioAsync([&](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
//     soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, c, cb, ud);
//   });
//   GInputStream* in = soup_session_send_finish(session, r.get(), &error);
//
// The task resumes on the main context the call was started from, inside the callback. Destroying
// the suspended task cancels the operation; GIO still calls back once, and that late callback only
// frees what the call left behind, so a destroyed task is never resumed.
#pragma once

#include <gio/gio.h>

#include <coroutine>
#include <utility>

namespace zunt::engine {

// The completed GAsyncResult, kept alive until the caller has run the matching _finish function.
class AsyncResult {
 public:
  AsyncResult() = default;
  explicit AsyncResult(GAsyncResult* result) : result_(result) {}  // takes the reference
  AsyncResult(AsyncResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  AsyncResult& operator=(AsyncResult&& other) noexcept {
    std::swap(result_, other.result_);
    return *this;
  }
  AsyncResult(const AsyncResult&) = delete;
  AsyncResult& operator=(const AsyncResult&) = delete;
  ~AsyncResult() {
    if (result_) g_object_unref(result_);
  }

  GAsyncResult* get() const noexcept { return result_; }

 private:
  GAsyncResult* result_ = nullptr;
};

template <typename Start>
class GioAwaiter {
 public:
  explicit GioAwaiter(Start start) : start_(std::move(start)) {}
  GioAwaiter(GioAwaiter&& other) noexcept : start_(std::move(other.start_)), call_(std::exchange(other.call_, nullptr)) {}
  GioAwaiter(const GioAwaiter&) = delete;
  GioAwaiter& operator=(const GioAwaiter&) = delete;
  GioAwaiter& operator=(GioAwaiter&&) = delete;

  ~GioAwaiter() {
    if (!call_) return;
    if (call_->completed) {
      // Completed and resumed: the result was moved out or is released here.
      delete call_;
      return;
    }
    // Still pending: the task is being destroyed. The callback will come (cancelled or not) and
    // free the call; it must not resume anything.
    call_->abandoned = true;
    g_cancellable_cancel(call_->cancellable);
  }

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> h) {
    call_ = new Call;
    call_->resume = h;
    call_->cancellable = g_cancellable_new();
    start_(call_->cancellable, &GioAwaiter::onReady, call_);
  }

  AsyncResult await_resume() noexcept { return AsyncResult(std::exchange(call_->result, nullptr)); }

 private:
  struct Call {
    std::coroutine_handle<> resume;
    GCancellable* cancellable = nullptr;
    GAsyncResult* result = nullptr;
    bool completed = false;
    bool abandoned = false;
    ~Call() {
      if (result) g_object_unref(result);
      g_object_unref(cancellable);
    }
  };

  static void onReady(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    if (call->abandoned) {
      delete call;
      return;
    }
    call->result = G_ASYNC_RESULT(g_object_ref(result));
    call->completed = true;
    // Nothing of `call` may be touched after this: the resumed task may end and free it.
    call->resume.resume();
  }

  Start start_;
  Call* call_ = nullptr;
};

// start(GCancellable*, GAsyncReadyCallback, gpointer) must begin exactly one asynchronous call with
// those three arguments.
template <typename Start>
GioAwaiter<Start> gioAsync(Start start) {
  return GioAwaiter<Start>(std::move(start));
}

}  // namespace zunt::engine
