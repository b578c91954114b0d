#include "api/send_pace.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/support/loop.h"

namespace zunt::api {
namespace {

using namespace std::chrono_literals;
using engine::FakeClock;
using engine::Task;

// A scripted server: each send answers its scripted replies in turn after 100 ms; the last one
// repeats. A reply is a Retry-After in seconds (refused with "too_fast"; -1: without the header)
// or nothing (accepted).
struct Server {
  FakeClock& clock;
  std::vector<std::pair<int, long>> attempts;  // send id, fake milliseconds

  using Reply = std::optional<int>;
  std::function<Task<int>()> send(int id, std::deque<Reply> replies) {
    auto script = std::make_shared<std::deque<Reply>>(std::move(replies));
    return [this, id, script] { return attempt(this, id, script); };
  }

  static Task<int> attempt(Server* self, int id, std::shared_ptr<std::deque<Reply>> script) {
    self->attempts.emplace_back(id, std::chrono::duration_cast<std::chrono::milliseconds>(self->clock.monotonic()).count());
    co_await self->clock.sleep(100ms);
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

  void start(SendPace& pace, int id, std::deque<Server::Reply> replies, SendPace::OnWait onWait = {}) {
    sends.push_back(pace.run<int>(server.send(id, std::move(replies)), std::move(onWait)));
    sends.back().start();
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
    int retryAfter;  // -1: no header
    long retriedAtMs;
  };
  const Case cases[] = {
      {"no Retry-After: 4 s", -1, 4100},
      {"zero: 500 ms", 0, 600},
      {"600 s: capped at 60 s", 600, 60100},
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
