/*
 * Checks that cancelling a scope leaves nothing to resume, and that finished tasks leave it by
 * themselves. Owner offers one task for each kind of wait: a posted continuation, a signal, a
 * timer and a worker thread. Each increments a counter outside the owner after its wait, so a late
 * resumption shows up without reading freed memory in the check.
 */
#include "engine/task_scope.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/completer.h"
#include "engine/worker.h"
#include "tests/support/loop.h"

namespace zunt::engine {
namespace {

using std::chrono::seconds;

// An owner whose background work touches it after each await, as the application state does.
struct Owner {
  explicit Owner(int* touches) : touches(touches) {}
  // Cancels while the members are still intact, as the suspended tasks use them.
  ~Owner() { tasks.cancel(); }

  Task<void> afterYield() {
    co_await yieldNow();
    ++*touches;
  }
  Task<void> afterSignal(Signal signal) {
    co_await signal.wait();
    ++*touches;
  }
  Task<void> afterTimer(Clock* clock) {
    co_await Signal{}.waitFor(*clock, seconds(5));
    ++*touches;
  }
  Task<void> afterWorker() {
    co_await onWorker([] { return 1; });
    ++*touches;
  }

  int* touches;
  TaskScope tasks;
};

TEST(TaskScope, NothingResumesIntoAnOwnerThatIsGone) {
  FakeClock clock;
  Signal signal;
  int touches = 0;
  // The count is shared by the whole process, so the test compares against a baseline.
  const int before = spawnedTaskCount();
  auto owner = std::make_unique<Owner>(&touches);
  owner->tasks.spawn(owner->afterYield(), "yield");
  owner->tasks.spawn(owner->afterSignal(signal), "signal");
  owner->tasks.spawn(owner->afterTimer(&clock), "timer");
  owner->tasks.spawn(owner->afterWorker(), "worker");
  EXPECT_EQ(owner->tasks.running(), 4u);
  EXPECT_EQ(spawnedTaskCount(), before + 4);

  // The continuation of the yield is already posted to the loop, the worker may be done too.
  owner.reset();
  EXPECT_EQ(spawnedTaskCount(), before);
  // Fires the signal and passes the 5-second timer after the owner is gone; neither may find a
  // task to resume.
  signal.complete();
  clock.advance(seconds(10));
  EXPECT_EQ(clock.pendingTimers(), 0u);
  // Long enough for the worker's result to come back to the loop.
  const gint64 end = g_get_monotonic_time() + 100'000;
  while (g_get_monotonic_time() < end) {
    testing::drainLoop();
    g_usleep(1000);
  }
  EXPECT_EQ(touches, 0);
}

TEST(TaskScope, EndedTasksLeaveTheScopeAndWhatEscapesIsLogged) {
  Signal signal;
  int touches = 0;
  Owner owner(&touches);
  owner.tasks.spawn(owner.afterSignal(signal), "signal");
  owner.tasks.spawn([]() -> Task<void> { co_return; }(), "at once");
  EXPECT_EQ(owner.tasks.running(), 1u) << "a task that ends without suspending is not kept";
  signal.complete();
  ASSERT_TRUE(testing::runLoopUntil([&] { return owner.tasks.running() == 0; }));
  EXPECT_EQ(touches, 1);

  testing::ExpectWarnings warnings;
  // The signal is a parameter, not a capture: the coroutine frame keeps its own parameters, while
  // the lambda object is gone after this statement.
  owner.tasks.spawn([](Signal s) -> Task<void> {
    co_await s.wait();
    throw std::runtime_error("refusé");
  }(signal), "échoue");
  ASSERT_TRUE(testing::runLoopUntil([&] { return owner.tasks.running() == 0; }));
  EXPECT_EQ(warnings.count(), 1);
  EXPECT_NE(warnings.last().find("échoue"), std::string::npos);
}

}  // namespace
}  // namespace zunt::engine
