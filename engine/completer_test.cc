/*
 * Pins down how a one-shot completion behaves for the coroutines that wait on it: when they
 * resume, which value or error they get, and what a time-out or a destroyed waiter changes. Tasks
 * are started by hand, and the loop is then turned explicitly, so each test can look at the state
 * in between.
 */
#include "engine/completer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/loop.h"

namespace zunt::engine {
namespace {

using std::chrono::seconds;

TEST(Completer, EveryWaiterGetsTheValueAfterTheCompletingStep) {
  Completer<int> c;
  // The completer is taken by value, so both tasks wait on copies and must still see what is
  // completed through c.
  auto waiter = [](Completer<int> comp, int* out) -> Task<void> { *out = co_await comp.wait(); };
  int a = 0, b = 0;
  Task<void> ta = waiter(c, &a), tb = waiter(c, &b);
  ta.start();
  tb.start();
  EXPECT_TRUE(c.complete(5));
  EXPECT_EQ(a, 0) << "waiters resume through the loop, not inside complete()";
  // The second completion is refused, and the waiters below still read 5.
  EXPECT_FALSE(c.complete(6));
  testing::runLoopUntil([&] { return ta.done() && tb.done(); });
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 5);
  // Awaiting an already completed one does not suspend.
  EXPECT_EQ(testing::runUntilDone(c.wait()), 5);
}

TEST(Completer, ErrorIsRethrownToWaiters) {
  Completer<int> c;
  c.fail(std::make_exception_ptr(std::runtime_error("refusé")));
  EXPECT_THROW(testing::runUntilDone(c.wait()), std::runtime_error);
}

TEST(Completer, WaitForTimesOutOrCompletes) {
  FakeClock clock;
  Signal never, soon;
  Task<bool> late = never.waitFor(clock, seconds(15));
  Task<bool> early = soon.waitFor(clock, seconds(15));
  late.start();
  early.start();
  clock.advance(seconds(3));
  soon.complete();
  clock.advance(seconds(1));
  ASSERT_TRUE(early.done());
  EXPECT_TRUE(early.result());
  EXPECT_FALSE(late.done());
  // 3 + 1 + 11 = 15 seconds, so the wait must expire exactly at its limit.
  clock.advance(seconds(11));
  ASSERT_TRUE(late.done());
  EXPECT_FALSE(late.result());
  // Completing after the time-out resumes nobody a second time.
  never.complete();
  testing::drainLoop();
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(Completer, DestroyedWaiterIsNotResumed) {
  Signal s;
  {
    // The block ends with the task still suspended, so complete() comes after its frame is gone.
    Task<void> t = s.wait();
    t.start();
  }
  s.complete();
  testing::drainLoop();
  SUCCEED();
}

}  // namespace
}  // namespace zunt::engine
