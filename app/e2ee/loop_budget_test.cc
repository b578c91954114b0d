#include "e2ee/loop_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/completer.h"
#include "engine/task.h"
#include "tests/support/loop.h"

namespace zunt::e2ee {
namespace {

void busy(gint64 micros) {
  const gint64 until = g_get_monotonic_time() + micros;
  while (g_get_monotonic_time() < until) {
  }
}

engine::Task<void> work(LoopBudget* budget, int index, std::vector<int>* done) {
  co_await budget->turn();
  busy(1000);
  done->push_back(index);
}

TEST(LoopBudget, ABurstOfWorkLetsTheLoopThroughBetweenSlices) {
  LoopBudget budget;
  std::vector<int> done;
  constexpr int kTasks = 60;
  for (int i = 0; i < kTasks; ++i) engine::spawn(work(&budget, i, &done));
  // Only the first slice ran inline; the rest waits for the loop.
  EXPECT_LT(done.size(), static_cast<std::size_t>(kTasks));
  EXPECT_GT(budget.waiting(), 0u);

  // Something else the loop has to do meanwhile gets its turn long before the burst ends.
  std::size_t doneWhenOtherRan = 0;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pair = static_cast<std::pair<std::size_t*, std::vector<int>*>*>(data);
        *pair->first = pair->second->size();
        return G_SOURCE_REMOVE;
      },
      new std::pair<std::size_t*, std::vector<int>*>(&doneWhenOtherRan, &done),
      [](gpointer data) { delete static_cast<std::pair<std::size_t*, std::vector<int>*>*>(data); });

  zunt::testing::runLoopUntil([&] { return done.size() == kTasks; });
  EXPECT_LT(doneWhenOtherRan, static_cast<std::size_t>(kTasks));
  std::vector<int> inOrder(kTasks);
  for (int i = 0; i < kTasks; ++i) inOrder[i] = i;
  EXPECT_EQ(done, inOrder);
}

TEST(LoopBudget, AWaiterDestroyedBeforeItsTurnIsNotResumed) {
  LoopBudget budget(std::chrono::microseconds(0));
  std::vector<int> done;
  auto first = work(&budget, 1, &done);
  first.start();  // opens the slice, which a zero budget leaves used up
  {
    auto dropped = work(&budget, 2, &done);
    dropped.start();
    EXPECT_EQ(budget.waiting(), 1u);
  }
  auto last = work(&budget, 3, &done);
  last.start();
  zunt::testing::runLoopUntil([&] { return last.done(); });
  EXPECT_EQ(done, (std::vector<int>{1, 3}));
}

engine::Task<void> twoSteps(LoopBudget* budget, const engine::Signal* answer, std::vector<bool>* inSlice) {
  const LoopBudget::SliceId slice = co_await budget->turn();
  inSlice->push_back(budget->inSlice(slice));
  co_await answer->wait();  // as for a reply of the server
  inSlice->push_back(budget->inSlice(slice));
}

TEST(LoopBudget, ATurnLastsUntilTheLoopReachesTheEndOfItsSlice) {
  LoopBudget budget;
  engine::Signal answer;
  std::vector<bool> inSlice;
  auto task = twoSteps(&budget, &answer, &inSlice);
  task.start();
  zunt::testing::drainLoop();  // the loop had nothing else to do: the slice is over
  answer.complete();
  zunt::testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(inSlice, (std::vector<bool>{true, false}));
}

TEST(LoopBudget, WaitersMayOutliveTheBudget) {
  auto budget = std::make_unique<LoopBudget>(std::chrono::microseconds(0));
  std::vector<int> done;
  auto first = work(budget.get(), 1, &done);
  first.start();
  auto queued = work(budget.get(), 2, &done);
  queued.start();
  ASSERT_EQ(budget->waiting(), 1u);
  budget.reset();
  zunt::testing::drainLoop();
  EXPECT_EQ(done, (std::vector<int>{1}));
  // `queued` is destroyed at the end of the test, after the budget it waited in.
}

}  // namespace
}  // namespace zunt::e2ee
