/*
 * Tests the coroutine Task through what its awaiters can observe: results, exceptions, lazy start,
 * resumption thread, and what destroying a suspended task does. Most tests build a task from a
 * lambda and hand it to runUntilDone, which gives back its result. The timer and spawn tests run
 * without that helper, so they check state right after each step. The lambdas capture nothing and
 * take pointers or ids as parameters, because parameters are copied into the coroutine frame while
 * captures stay in the closure object.
 */
#include "engine/task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/clock.h"
#include "engine/worker.h"
#include "tests/support/loop.h"

namespace zunt::engine {
namespace {

// The co_return below makes this a coroutine, so the throw at depth 0 is stored in that task and
// surfaces at the co_await one level up. From depth 3 it crosses the tasks for 2, 1 and 0 before
// it reaches the caller.
Task<int> throwsDeep(int depth) {
  if (depth == 0) throw std::runtime_error("profond");
  co_return co_await throwsDeep(depth - 1) + 1;
}

Task<int> syncValue(int v) { co_return v; }

TEST(Task, ExceptionThreeAwaitsDeepReachesTheCaller) {
  auto outer = []() -> Task<std::string> {
    try {
      co_await throwsDeep(3);
    } catch (const std::runtime_error& e) {
      co_return std::string("attrapé: ") + e.what();
    }
    co_return "rien";
  };
  EXPECT_EQ(testing::runUntilDone(outer()), "attrapé: profond");
}

TEST(Task, IsLazyUntilAwaited) {
  bool ran = false;
  auto make = [](bool* flag) -> Task<void> {
    *flag = true;
    co_return;
  };
  Task<void> t = make(&ran);
  // Calling make only creates the frame; the body has not run yet, so the flag is still false.
  EXPECT_FALSE(ran);
  testing::runUntilDone(std::move(t));
  EXPECT_TRUE(ran);
}

TEST(Task, ManySynchronousAwaitsDoNotGrowTheStack) {
  auto loop = []() -> Task<long> {
    long sum = 0;
    // Each await finishes without going back to the loop. If every one left a frame on the native
    // stack, a million of them would overflow it.
    for (int i = 0; i < 1'000'000; ++i) sum += co_await syncValue(1);
    co_return sum;
  };
  EXPECT_EQ(testing::runUntilDone(loop()), 1'000'000);
}

TEST(Task, WorkerResultResumesOnTheMainLoop) {
  const auto mainThread = std::this_thread::get_id();
  auto task = [](std::thread::id main) -> Task<bool> {
    auto workerThread = co_await onWorker([] { return std::this_thread::get_id(); });
    // The first half shows that fn ran off the main thread, the second that the code after the
    // co_await is back on it.
    co_return workerThread != main && std::this_thread::get_id() == main;
  };
  EXPECT_TRUE(testing::runUntilDone(task(mainThread)));
}

TEST(Task, WorkerExceptionReachesTheAwaiter) {
  auto task = []() -> Task<std::string> {
    try {
      co_await onWorker([]() -> int { throw std::invalid_argument("mauvais"); });
    } catch (const std::invalid_argument& e) {
      co_return e.what();
    }
    co_return "";
  };
  EXPECT_EQ(testing::runUntilDone(task()), "mauvais");
}

TEST(Task, DestroyingASuspendedTaskCancelsItsTimer) {
  FakeClock clock;
  bool resumed = false;
  {
    auto sleeper = [](FakeClock* c, bool* flag) -> Task<void> {
      co_await c->sleep(std::chrono::seconds(5));
      *flag = true;
    };
    Task<void> t = sleeper(&clock, &resumed);
    // Runs the body up to its first suspension, which registers the 5 s timer. The closing brace
    // then destroys the task while it is still suspended.
    t.start();
    EXPECT_EQ(clock.pendingTimers(), 1u);
  }
  // Goes past the 5 s deadline: a timer left behind would fire here and resume a destroyed frame.
  clock.advance(std::chrono::seconds(10));
  EXPECT_FALSE(resumed);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(Task, SpawnLogsWhatEscapesAndCarriesOn) {
  testing::ExpectWarnings expect;
  // The unreachable co_return keeps the lambda a coroutine; without it the exception would leave
  // the call itself before spawn received a task. No loop runs before the checks, so the task has
  // to end inside spawn.
  spawn([]() -> Task<void> {
    throw std::runtime_error("perdu");
    co_return;
  }(), "essai");
  EXPECT_EQ(spawnedTaskCount(), 0);
  EXPECT_EQ(expect.count(), 1);
}

}  // namespace
}  // namespace zunt::engine
