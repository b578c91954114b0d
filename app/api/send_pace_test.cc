#include "api/send_pace.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/support/loop.h"

namespace zunt::api {
namespace {

using namespace std::chrono_literals;
using engine::FakeClock;
using engine::Task;

// A scripted server: each send answers its scripted replies in turn after `took` (100 ms unless
// told); the last one repeats. A reply is a Retry-After in seconds (refused with "too_fast"; -1:
// without the header) or nothing (accepted).
struct Server {
  FakeClock& clock;
  std::vector<std::pair<int, long>> attempts;  // send id, fake milliseconds

  using Reply = std::optional<std::int64_t>;
  std::function<Task<int>()> send(int id, std::deque<Reply> replies, engine::Duration took = 100ms) {
    auto script = std::make_shared<std::deque<Reply>>(std::move(replies));
    return [this, id, script, took] { return attempt(this, id, script, took); };
  }

  static Task<int> attempt(Server* self, int id, std::shared_ptr<std::deque<Reply>> script, engine::Duration took) {
    self->attempts.emplace_back(id, std::chrono::duration_cast<std::chrono::milliseconds>(self->clock.monotonic()).count());
    co_await self->clock.sleep(took);
    Reply reply = script->front();
    if (script->size() > 1) script->pop_front();
    if (reply) {
      std::optional<std::chrono::seconds> retry;
      if (*reply >= 0) retry = std::chrono::seconds(*reply);
      throw ApiException(429, "too_fast", "slow down", retry);
    }
    co_return id;
  }
};

struct Fixture {
  FakeClock clock;
  Server server{clock};
  std::vector<Task<int>> sends;

  void start(SendPace& pace, int id, std::deque<Server::Reply> replies, SendPace::OnWait onWait = {},
             engine::Duration took = 100ms) {
    sends.push_back(pace.run<int>(server.send(id, std::move(replies), took), std::move(onWait)));
    sends.back().start();
  }
  // When each attempt of send `id` started, in fake milliseconds.
  std::vector<long> attemptsOf(int id) const {
    std::vector<long> times;
    for (auto [who, t] : server.attempts)
      if (who == id) times.push_back(t);
    return times;
  }
};

// The send ended with exactly this ApiException.
void expectFailure(Task<int>& send, int status, const std::string& error, const std::string& message) {
  ASSERT_TRUE(send.done());
  try {
    send.result();
    ADD_FAILURE() << "expected " << error;
  } catch (const ApiException& e) {
    EXPECT_EQ(e.status, status);
    EXPECT_EQ(e.error, error);
    EXPECT_EQ(e.message, message);
  }
}

TEST(SendPace, RefusedSendsRetryInTheOrderTheyStarted) {
  Fixture f;
  SendPace pace(f.clock);
  f.start(pace, 1, {2, std::nullopt});
  f.start(pace, 2, {2, std::nullopt});
  f.clock.advance(1s);
  EXPECT_TRUE(pace.draining());
  f.start(pace, 3, {std::nullopt});  // joins the queue behind 1 and 2
  f.clock.advance(10s);
  const std::vector<std::pair<int, long>> expected{{1, 0}, {2, 0}, {1, 2100}, {2, 2200}, {3, 2300}};
  EXPECT_EQ(f.server.attempts, expected);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(f.sends[i].done());
    EXPECT_EQ(f.sends[i].result(), i + 1);
  }
  EXPECT_FALSE(pace.draining());
}

TEST(SendPace, WaitFollowsRetryAfterWithinBounds) {
  struct Case {
    const char* name;
    std::int64_t retryAfter;  // -1: no header
    long retriedAtMs;
  };
  const Case cases[] = {
      {"no Retry-After: 4 s", -1, 4100},
      {"zero: 500 ms", 0, 600},
      {"600 s: capped at 60 s", 600, 60100},
      {"too large for milliseconds: capped at 60 s", 9223372036854775807, 60100},
      {"just past the cap counted in milliseconds", 9223372036854776, 60100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    SendPace pace(f.clock);
    f.start(pace, 1, {c.retryAfter, std::nullopt});
    f.clock.advance(70s);
    ASSERT_EQ(f.server.attempts.size(), 2u);
    EXPECT_EQ(f.server.attempts[1].second, c.retriedAtMs);
    EXPECT_EQ(f.sends[0].result(), 1);
  }
}

TEST(SendPace, PatienceRunsOutWithTheLastRefusal) {
  Fixture f;
  SendPace pace(f.clock, 30s);
  f.start(pace, 1, {10});
  f.clock.advance(60s);
  std::vector<long> times;
  for (auto [id, t] : f.server.attempts) times.push_back(t);
  EXPECT_EQ(times, (std::vector<long>{0, 10100, 20200, 30300}));
  expectFailure(f.sends[0], 429, "too_fast", "slow down");
}

TEST(SendPace, PatienceBelowTheShortestWaitIsAllThatIsWaited) {
  Fixture f;
  SendPace pace(f.clock, 300ms);
  f.start(pace, 1, {0});
  f.clock.advance(2s);
  EXPECT_EQ(f.attemptsOf(1), (std::vector<long>{0, 400})) << "waits its 300 ms of patience, not 500 ms";
  expectFailure(f.sends[0], 429, "too_fast", "slow down");
}

TEST(SendPace, NoPatienceFailsAtOnceWithTheBareRefusal) {
  Fixture f;
  SendPace pace(f.clock, 0s);
  f.start(pace, 1, {5});
  f.clock.advance(1s);
  expectFailure(f.sends[0], 429, "too_fast", "");
  EXPECT_EQ(f.server.attempts.size(), 1u);
}

TEST(SendPace, ClearFailsQueuedSendsAsUnauthorized) {
  Fixture f;
  SendPace pace(f.clock);
  std::vector<bool> waits;
  f.start(pace, 1, {30}, [&](bool w) { waits.push_back(w); });
  f.clock.advance(1s);
  pace.clear();
  f.clock.advance(1s);
  expectFailure(f.sends[0], 401, "unauthorized", "");
  EXPECT_EQ(waits, (std::vector<bool>{true, false}));
  // Once the loop has stopped, sends go out at once again.
  f.clock.advance(40s);
  f.start(pace, 2, {std::nullopt});
  f.clock.advance(1s);
  EXPECT_EQ(f.server.attempts.back().first, 2);
  EXPECT_EQ(f.sends[1].result(), 2);
}

// A queued send is retried only after the first attempts started before it have ended, waiting
// at most 15 s for them.
TEST(SendPace, OrderingGateWaitsForEarlierFirstAttempts) {
  struct Case {
    const char* name;
    engine::Duration earlierTakes;
    long retriedAtMs;
  };
  const Case cases[] = {
      {"earlier send ends at 5 s: retried right after it", 5s, 5000},
      {"earlier send hangs: retried 15 s after the gate opened", 60s, 600 + 15000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    SendPace pace(f.clock);
    f.start(pace, 1, {std::nullopt}, {}, c.earlierTakes);
    f.start(pace, 2, {0, std::nullopt});  // refused at 100 ms, waits 500 ms, then meets the gate
    f.clock.advance(70s);
    EXPECT_EQ(f.attemptsOf(2), (std::vector<long>{0, c.retriedAtMs}));
    EXPECT_EQ(f.sends[0].result(), 1);
    EXPECT_EQ(f.sends[1].result(), 2);
  }
}

TEST(SendPace, OrderingGateLimitHoldsPerPassNotInTotal) {
  Fixture f;
  SendPace pace(f.clock);
  f.start(pace, 1, {std::nullopt}, {}, 10s);  // a first attempt of 10 s
  f.start(pace, 2, {0});                      // refused: the gate waits for 1
  f.start(pace, 3, {std::nullopt}, {}, 20s);  // a later first attempt, of 20 s
  f.clock.advance(5s);
  // The queue is emptied and a new send joins it while the gate still waits for 1; once 1 has
  // ended, the new head waits for 3 in a second pass of 10 s.
  pace.clear();
  f.start(pace, 4, {std::nullopt});
  f.clock.advance(30s);
  EXPECT_EQ(f.attemptsOf(4), std::vector<long>{20000});
  expectFailure(f.sends[1], 401, "unauthorized", "");
  EXPECT_EQ(f.sends[3].result(), 4);
}

TEST(SendPace, OtherErrorsPassThroughWithoutWaiting) {
  Fixture f;
  SendPace pace(f.clock);
  bool waited = false;
  auto fails = [](FakeClock* clock) -> Task<int> {
    co_await clock->sleep(100ms);
    throw ApiException(500, "error", "HTTP 500");
  };
  Task<int> t = pace.run<int>([&] { return fails(&f.clock); }, [&](bool) { waited = true; });
  t.start();
  f.clock.advance(1s);
  ASSERT_TRUE(t.done());
  EXPECT_THROW(t.result(), ApiException);
  EXPECT_FALSE(waited);
  EXPECT_FALSE(pace.draining());
}

}  // namespace
}  // namespace zunt::api
