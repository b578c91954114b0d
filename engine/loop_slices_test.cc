#include "engine/loop_slices.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>

#include "engine/task_scope.h"
#include "engine/worker.h"
#include "tests/support/loop.h"

namespace zunt::engine {
namespace {

// Steps of 1 ms each: a slice of 3 ms takes three or four of them, then the loop has its turn.
TEST(LoopSlices, StepsRunInSlicesWithTheLoopsOtherWorkBetween) {
  int steps = 0;
  std::vector<int> stepsWhenOtherWorkRan;
  Task<void> run = runInSlices([&] {
    g_usleep(1000);
    ++steps;
    if (steps % 2 == 0) {
      // Work the loop was given meanwhile (a network reply, a redraw) runs before the next slice.
      detail::postToContext(g_main_context_default(), [&] { stepsWhenOtherWorkRan.push_back(steps); });
    }
    return steps < 20;
  });
  run.start();
  EXPECT_EQ(steps, 0) << "nothing in the caller's stretch";
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return run.done(); }));
  EXPECT_EQ(steps, 20);
  zunt::testing::drainLoop();
  ASSERT_GE(stepsWhenOtherWorkRan.size(), 5u);
  for (std::size_t i = 1; i < stepsWhenOtherWorkRan.size(); ++i) {
    EXPECT_LE(stepsWhenOtherWorkRan[i] - stepsWhenOtherWorkRan[i - 1], 6) << "one slice holds a few steps only";
  }
}

TEST(LoopSlices, ARunDestroyedWhileWaitingNeverResumes) {
  int steps = 0;
  {
    TaskScope scope;
    scope.spawn(runInSlices([&] {
      ++steps;
      return true;
    }));
  }
  zunt::testing::drainLoop();
  EXPECT_EQ(steps, 0);
}

}  // namespace
}  // namespace zunt::engine
