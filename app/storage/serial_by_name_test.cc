/*
 * Checks the turns of SerialByName with small coroutines that log when they get and give up a
 * turn. Flags held by each test decide when a holder lets go, and the loop then carries the turn
 * to the next waiter.
 */
#include "storage/serial_by_name.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/task.h"
#include "tests/support/loop.h"

namespace zunt::storage {
namespace {

using zunt::testing::runLoopUntil;

// Holds the turn of `name` until `release` is set, noting when it got and gave it.
engine::Task<void> step(SerialByName& serial, std::string name, std::string label, const bool& release,
                        std::vector<std::string>& log) {
  // Kept in the coroutine frame, so the turn is given back only when the step ends, after its "-"
  // entry.
  SerialByName::Turn turn = co_await serial.turn(name);
  log.push_back(label + "+");
  while (!release) co_await engine::Clock::system().sleep(engine::Duration(1));
  log.push_back(label + "-");
}

TEST(SerialByName, OneNameAtATimeInOrderOthersFreely) {
  SerialByName serial;
  std::vector<std::string> log;
  bool releaseA = false, releaseB = false, releaseC = false;
  auto a = step(serial, "conv/1", "a", releaseA, log);
  auto b = step(serial, "conv/1", "b", releaseB, log);
  auto c = step(serial, "conv/2", "c", releaseC, log);
  a.start();
  b.start();
  c.start();
  // Free names are granted without suspending, so a and c have logged before the loop runs, while
  // b is queued behind a.
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "c+"}));

  releaseB = true;  // b is done waiting for its condition, but not for its turn
  releaseA = true;
  releaseC = true;
  runLoopUntil([&] { return a.done() && b.done() && c.done(); });
  const auto at = [&](const char* label) { return std::find(log.begin(), log.end(), label) - log.begin(); };
  // Only this order is fixed; c may finish at any point.
  EXPECT_LT(at("a-"), at("b+"));
  EXPECT_TRUE(serial.busyNames().empty());
}

TEST(SerialByName, AWaiterThatGoesAwayPassesItsTurnOn) {
  SerialByName serial;
  std::vector<std::string> log;
  bool releaseA = false, always = true;
  auto a = step(serial, "meta", "a", releaseA, log);
  auto b = std::make_unique<engine::Task<void>>(step(serial, "meta", "b", always, log));
  auto c = step(serial, "meta", "c", always, log);
  a.start();
  b->start();
  c.start();
  // Destroying the task marks its queue entry dead, so a's release skips it and wakes c.
  b.reset();  // destroyed while waiting
  releaseA = true;
  runLoopUntil([&] { return a.done() && c.done(); });
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "c+", "c-"}));
}

}  // namespace
}  // namespace zunt::storage
