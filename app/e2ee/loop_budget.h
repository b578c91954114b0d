// Keeps bursts of signature checks and decryptions from holding the main loop.
//
// One opening costs about a tenth of a millisecond, and the application may ask for thousands at
// once (every pending message after a key arrives). Each opening asks for a turn before its crypto
// work: turns are granted at once while the current slice of loop time lasts; once it is used up,
// callers queue in order and are resumed in later slices, each slice starting only after the loop
// went through everything else it had to do (input, network, redraws), because the next slice is
// started from an idle source of lower priority than all of those.
#pragma once

#include <glib.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>

namespace zunt::e2ee {

class LoopBudget {
 public:
  static constexpr std::chrono::microseconds kSlice{8000};

  explicit LoopBudget(std::chrono::microseconds slice = kSlice) : slice_(slice.count()) {}
  ~LoopBudget();
  LoopBudget(const LoopBudget&) = delete;
  LoopBudget& operator=(const LoopBudget&) = delete;

  class Turn {
   public:
    explicit Turn(LoopBudget& budget) : budget_(budget) {}
    ~Turn() { *abandoned_ = true; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    bool await_ready() { return budget_.grantNow(); }
    void await_suspend(std::coroutine_handle<> h) { budget_.queue_.push_back({h, abandoned_}); }
    void await_resume() const noexcept {}

   private:
    LoopBudget& budget_;
    std::shared_ptr<bool> abandoned_ = std::make_shared<bool>(false);
  };

  // co_await budget.turn() before blocking work.
  Turn turn() { return Turn(*this); }

  // Callers waiting for a later slice.
  std::size_t waiting() const { return queue_.size(); }

 private:
  struct Waiter {
    std::coroutine_handle<> handle;
    std::shared_ptr<bool> abandoned;
  };

  bool grantNow();
  void openSlice(gint64 now);
  static gboolean onIdle(gpointer self);

  gint64 slice_;
  bool sliceOpen_ = false;
  gint64 sliceStart_ = 0;
  GSource* idle_ = nullptr;
  std::deque<Waiter> queue_;
};

}  // namespace zunt::e2ee
