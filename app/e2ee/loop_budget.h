// Keeps bursts of signature checks and decryptions from holding the main loop.
//
// One opening costs about a tenth of a millisecond, and the application may ask for thousands at
// once (every pending message after a key arrives). Each opening asks for a turn before any work
// of its own: turns are granted at once while the current slice of loop time lasts; once it is
// used up, callers queue in order and are resumed in later slices, each slice starting only after
// the loop went through everything else it had to do (input, network, redraws), because the next
// slice is started from an idle source of lower priority than all of those.
//
// A slice opened by a caller's own stretch (the first turn asked outside the budget's slices) gets
// half a slice: the caller goes on starting more work after the budget stopped granting, and
// queueing each of those costs the stretch a little more. The loop is then held at most about one
// slice in all, starts included.
#pragma once

#include <glib.h>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>

namespace zunt::e2ee {

class LoopBudget {
 public:
  static constexpr std::chrono::microseconds kSlice{8000};
  using SliceId = std::uint64_t;

  explicit LoopBudget(std::chrono::microseconds slice = kSlice) : slice_(slice.count()) {}
  ~LoopBudget();
  LoopBudget(const LoopBudget&) = delete;
  LoopBudget& operator=(const LoopBudget&) = delete;

  class Turn;

 private:
  struct Waiter {
    std::coroutine_handle<> handle;
    Turn* turn;  // null once the waiting task went away
  };

 public:
  // co_await budget.turn() before blocking work; it gives the slice the turn was granted in.
  class Turn {
   public:
    explicit Turn(LoopBudget& budget) : budget_(budget) {}
    ~Turn() {
      if (waiter_ != nullptr) waiter_->turn = nullptr;  // destroyed while queued: skipped
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    bool await_ready() { return budget_.grantNow(); }
    void await_suspend(std::coroutine_handle<> h) { waiter_ = &budget_.queue_.emplace_back(Waiter{h, this}); }
    SliceId await_resume() const noexcept { return budget_.sliceId_; }

   private:
    friend class LoopBudget;
    LoopBudget& budget_;
    Waiter* waiter_ = nullptr;  // its place in the queue (a deque keeps places as it grows)
  };

  Turn turn() { return Turn(*this); }

  // Whether the slice a turn was granted in still lasts. Work done right after the grant belongs
  // to it; after waiting for something else (the network), a task asks for a new turn unless
  // the same slice still lasts.
  bool inSlice(SliceId slice) const { return sliceOpen_ && sliceId_ == slice; }

  // Callers waiting for a later slice.
  std::size_t waiting() const { return queue_.size(); }

 private:
  bool grantNow();
  void openSlice(gint64 now, gint64 length);
  static gboolean onIdle(gpointer self);

  gint64 slice_;
  bool sliceOpen_ = false;
  gint64 sliceStart_ = 0;
  gint64 sliceLength_ = 0;
  SliceId sliceId_ = 0;
  GSource* idle_ = nullptr;
  std::deque<Waiter> queue_;
};

}  // namespace zunt::e2ee
