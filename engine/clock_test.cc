/*
 * The FakeClock tests step time with advance() and check how often, in what order and at what time
 * callbacks run, also after a cancel, a destroyed owner or a wall clock jump. The SystemClock
 * tests wait a few real milliseconds while the main loop runs.
 */
#include "engine/clock.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/task.h"
#include "tests/support/loop.h"

namespace zunt::engine {
namespace {

using std::chrono::seconds;

// An owner of a periodic timer, like the realtime socket's ping.
struct Pinger {
  // The callback captures this, so a Pinger must stay at its address. The timer is declared last
  // and is therefore destroyed first, before the counter it increments.
  explicit Pinger(Clock& clock) : timer(clock.startPeriodic(seconds(25), [this] { ++pings; })) {}
  int pings = 0;
  Timer timer;
};

TEST(FakeClock, PeriodicTimerFiresOncePerPeriod) {
  FakeClock clock;
  Pinger pinger(clock);
  clock.advance(seconds(100));
  EXPECT_EQ(pinger.pings, 4);
}

TEST(FakeClock, TimerOfADestroyedOwnerNeverFires) {
  FakeClock clock;
  int fired = 0;
  {
    auto pinger = std::make_unique<Pinger>(clock);
    // Fires once, at 25 s; the next round, due at 50 s, is cancelled with its owner.
    clock.advance(seconds(30));
    fired = pinger->pings;
  }
  clock.advance(seconds(100));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(FakeClock, TimersFireInDueOrderSeeingTheirOwnTime) {
  FakeClock clock;
  const auto start = clock.now();
  std::vector<std::pair<int, long>> seen;
  auto record = [&](int id) { seen.emplace_back(id, std::chrono::duration_cast<seconds>(clock.now() - start).count()); };
  Timer b = clock.startTimer(seconds(2), [&] { record(2); });
  // Armed after b but due before it, so the expected order follows due time and not arming order.
  Timer a = clock.startTimer(seconds(1), [&] { record(1); });
  Timer c = clock.startTimer(seconds(3), [&] { record(3); });
  c.cancel();
  clock.advance(seconds(5));
  EXPECT_EQ(seen, (std::vector<std::pair<int, long>>{{1, 1}, {2, 2}}));
  EXPECT_FALSE(a.active());
}

TEST(FakeClock, CallbackMayCancelItsOwnPeriodicTimer) {
  FakeClock clock;
  int fired = 0;
  Timer t;
  // The callback refers to t, which must be declared beforehand and hold the timer by the time
  // advance() fires it.
  t = clock.startPeriodic(seconds(1), [&] {
    if (++fired == 2) t.cancel();
  });
  clock.advance(seconds(10));
  EXPECT_EQ(fired, 2);
}

TEST(FakeClock, SleepResumesWhenTheClockAdvances) {
  FakeClock clock;
  auto task = [](FakeClock* c) -> Task<int> {
    co_await c->sleep(seconds(120));
    co_return 7;
  };
  Task<int> t = task(&clock);
  t.start();
  // One second short of the 120 s sleep, so the task must still be suspended.
  clock.advance(seconds(119));
  EXPECT_FALSE(t.done());
  clock.advance(seconds(1));
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.result(), 7);
}

TEST(SystemClock, OneShotAndPeriodicRunOnTheLoop) {
  int once = 0, periodic = 0;
  Timer a = Clock::system().startTimer(std::chrono::milliseconds(5), [&] { ++once; });
  // Capturing b inside its own initializer works because the callback first runs in the loop
  // below, when b already holds the timer.
  Timer b = Clock::system().startPeriodic(std::chrono::milliseconds(2), [&] {
    if (++periodic == 3) b.cancel();
  });
  testing::runLoopUntil([&] { return once == 1 && periodic == 3; });
  EXPECT_FALSE(a.active());
  EXPECT_FALSE(b.active());
}

TEST(SystemClock, CancelledTimerDoesNotFire) {
  bool fired = false;
  {
    Timer t = Clock::system().startTimer(std::chrono::milliseconds(1), [&] { fired = true; });
  }
  bool done = false;
  // Due well after the cancelled 1 ms timer, so that one would have had its chance to fire before
  // the loop stops.
  Timer later = Clock::system().startTimer(std::chrono::milliseconds(20), [&] { done = true; });
  testing::runLoopUntil([&] { return done; });
  EXPECT_FALSE(fired);
}

TEST(FakeClock, AWallClockJumpLeavesMonotonicTimeAndTimersAlone) {
  FakeClock clock;
  const auto wall = clock.now();
  int fired = 0;
  auto timer = clock.startTimer(std::chrono::seconds(30), [&] { ++fired; });
  clock.jumpWall(std::chrono::hours(1));
  EXPECT_EQ(clock.now() - wall, std::chrono::hours(1));
  EXPECT_EQ(clock.monotonic(), Duration::zero());
  // One hour forward and 25 back leave the wall clock 24 hours behind; the 30 s advanced below are
  // then added to that.
  clock.jumpWall(-std::chrono::hours(25));
  clock.advance(std::chrono::seconds(29));
  EXPECT_EQ(fired, 0);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(clock.now() - wall, -std::chrono::hours(24) + std::chrono::seconds(30));
}

}  // namespace
}  // namespace zunt::engine
