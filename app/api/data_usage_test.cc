/*
 * Drives DataUsage on a fake clock with an in-memory store, so that the write delay passes by
 * advancing time and writes can be counted. The cases follow a total through its life: counted,
 * merged with stored values, written late or at once, reset. A second store that fails each write
 * shows that counters survive an error and that a later change tries again.
 */
#include "api/data_usage.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "platform/memory_preferences.h"
#include "tests/support/loop.h"

namespace zunt::api {
namespace {

using namespace std::chrono_literals;
using testing::runUntilDone;

class DataUsageTest : public ::testing::Test {
 protected:
  DataUsageTest() : usage(clock) { usage.onChange = [this] { ++changes; }; }

  // A missing document parses as null instead of failing the parser.
  boost::json::value stored() const { return boost::json::parse(prefs.getString("data_usage").value_or("null")); }
  std::int64_t sinceMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(usage.since().time_since_epoch()).count();
  }

  engine::FakeClock clock;
  platform::MemoryPreferences prefs;
  DataUsage usage;
  int changes = 0;
};

TEST_F(DataUsageTest, NothingToAddChangesNothing) {
  usage.attach(prefs);
  usage.add(DataKind::media, 0, 0);
  usage.add(DataKind::media, -5);
  // With both amounts at or below zero, add returns before it touches a counter, the timer or
  // onChange, hence the three checks below.
  usage.add(DataKind::media, -5, -1);
  EXPECT_EQ(usage.sent(DataKind::media), 0);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(usage.writePending());
}

TEST_F(DataUsageTest, AdditionsAreWrittenOnceTwentySecondsAfterTheFirst) {
  usage.attach(prefs);
  usage.add(DataKind::messages, 100, 40);
  clock.advance(5s);
  usage.add(DataKind::media, 0, 7);
  usage.add(DataKind::calls, 3);
  EXPECT_EQ(changes, 3);
  // 5 s plus 14.999 s is one millisecond short of the delay measured from the first add. The later
  // adds at 5 s did not move the deadline, yet their bytes are in the document written at 20 s.
  clock.advance(15s - 1ms);
  EXPECT_EQ(prefs.writes(), 0);
  clock.advance(1ms);
  EXPECT_EQ(prefs.writes(), 1);
  clock.advance(60s);
  EXPECT_EQ(prefs.writes(), 1);
  EXPECT_EQ(stored(), boost::json::parse(R"({"sent":{"messages":100,"media":0,"calls":3},
      "received":{"messages":40,"media":7,"calls":0},"since":)" + std::to_string(sinceMs()) + "}"));
  // Comparing parsed values ignores member order, so the text itself is checked for the order of
  // the keys.
  EXPECT_EQ(prefs.getString("data_usage")->find(R"({"sent":{"messages":100,"media":0,"calls":3},"received")"), 0u);
}

TEST_F(DataUsageTest, BytesCountedBeforeAttachJoinTheStoredOnes) {
  const auto createdAt = usage.since();
  usage.add(DataKind::media, 4);
  EXPECT_FALSE(usage.writePending());  // no store yet
  runUntilDone(prefs.setString("data_usage", R"({"sent": {"media": 10}})"));
  usage.attach(prefs);
  EXPECT_EQ(usage.sent(DataKind::media), 14);
  // The stored document has no "since", so the period keeps the start it got at construction.
  EXPECT_EQ(usage.since(), createdAt);
  // Merging is not a change to store: attach starts no timer, even with 4 bytes counted earlier.
  // They wait for the next add.
  EXPECT_FALSE(usage.writePending());
  usage.add(DataKind::messages, 1);
  EXPECT_TRUE(usage.writePending());
}

TEST_F(DataUsageTest, LoadingStopsSilentlyAtTheFirstDamage) {
  struct Case {
    const char* name;
    const char* stored;
    std::int64_t sentMessages, receivedMessages, sentMedia;
    bool sinceRead;
  };
  const Case cases[] = {
      {"since at the epoch", R"({"since": 0})", 0, 0, 0, true},
      {"whole document", R"({"sent":{"messages":1,"media":2},"received":{"messages":3},"since":0})", 1, 3, 2, true},
      {"not JSON", "{sent", 0, 0, 0, false},
      {"not an object", "[1,2]", 0, 0, 0, false},
      {"received of the wrong type", R"({"sent":{"messages":5,"media":6},"received":"x","since":0})", 5, 0, 0, false},
      {"a fraction", R"({"sent":{"messages":1,"media":2.5},"since":0})", 1, 0, 0, false},
      {"a negative count", R"({"sent":{"messages":-1},"since":0})", 0, 0, 0, false},
      {"since as text", R"({"sent":{"media":2},"since":"0"})", 0, 0, 2, false},
      {"since beyond the clock", R"({"since": 9000000000000000000})", 0, 0, 0, false},
      {"null members", R"({"sent":null,"received":{"media":null},"since":0})", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own store and counters, because attach adds to what is there and totals
    // would pile up across cases.
    platform::MemoryPreferences store;
    runUntilDone(store.setString("data_usage", c.stored));
    DataUsage fresh(clock);
    const auto createdAt = fresh.since();
    fresh.attach(store);
    EXPECT_EQ(fresh.sent(DataKind::messages), c.sentMessages);
    EXPECT_EQ(fresh.received(DataKind::messages), c.receivedMessages);
    EXPECT_EQ(fresh.sent(DataKind::media), c.sentMedia);
    EXPECT_EQ(fresh.since(), c.sinceRead ? engine::WallTime() : createdAt);
  }
}

TEST_F(DataUsageTest, CountsSaturateInsteadOfWrapping) {
  runUntilDone(prefs.setString("data_usage", R"({"sent":{"calls":9223372036854775807}})"));
  usage.add(DataKind::calls, 10);
  // Here the stored maximum meets the 10 already counted, which overflows and saturates; the add
  // after it must leave the total at the maximum.
  usage.attach(prefs);
  usage.add(DataKind::calls, 10);
  EXPECT_EQ(usage.sent(DataKind::calls), std::numeric_limits<std::int64_t>::max());
}

TEST_F(DataUsageTest, ResetStoresZerosAndANewStartAtOnce) {
  usage.attach(prefs);
  usage.add(DataKind::media, 50, 60);
  clock.advance(3s);
  // Drops the notification caused by the add above, so the 1 expected below belongs to reset
  // alone.
  changes = 0;
  runUntilDone(usage.reset());
  EXPECT_EQ(prefs.writes(), 1);
  EXPECT_EQ(changes, 1);
  // The add had left a timer running; reset's write cancels it, so the zeros are not stored a
  // second time.
  EXPECT_FALSE(usage.writePending());
  EXPECT_EQ(usage.since(), clock.now());
  EXPECT_EQ(stored(), boost::json::parse(R"({"sent":{"messages":0,"media":0,"calls":0},
      "received":{"messages":0,"media":0,"calls":0},"since":)" + std::to_string(sinceMs()) + "}"));
}

TEST_F(DataUsageTest, FlushWritesOnlyWhatIsPending) {
  usage.attach(prefs);
  runUntilDone(usage.flush());
  EXPECT_EQ(prefs.writes(), 0);  // hidden with nothing counted
  usage.add(DataKind::messages, 9);
  runUntilDone(usage.flush());
  EXPECT_EQ(prefs.writes(), 1);
  EXPECT_FALSE(usage.writePending());
  // Goes past the 20 s at which the timer would have fired, had flush not cancelled it.
  clock.advance(30s);
  EXPECT_EQ(prefs.writes(), 1);
}

TEST_F(DataUsageTest, RealtimeFramesCountTheirUtf8Bytes) {
  usage.countFrameSent(R"({"type":"typing","data":{"text":"été"}})");
  usage.countFrameReceived("€");
  // The text has 39 characters, and each of the two "é" takes 2 bytes in UTF-8, which makes 41;
  // "€" alone takes 3.
  EXPECT_EQ(usage.sent(DataKind::messages), 41);
  EXPECT_EQ(usage.received(DataKind::messages), 3);
}

// A store whose writes fail: the counters go on, and the next change tries again.
class FailingPreferences final : public platform::Preferences {
 public:
  std::optional<platform::PreferenceValue> get(std::string_view) const override { return std::nullopt; }
  engine::Task<void> set(std::string, platform::PreferenceValue) override { return fail(++attempts); }
  engine::Task<void> remove(std::string) override { return fail(++attempts); }
  std::vector<std::string> keys() const override { return {}; }
  int attempts = 0;

 private:
  static engine::Task<void> fail(int) {
    throw platform::PreferencesWriteError("disque plein");
    // Not reached, but its presence makes fail a coroutine, so the exception travels in the task
    // and surfaces where _write awaits it.
    co_return;
  }
};

TEST_F(DataUsageTest, AFailedWriteIsLoggedAndRetriedAtTheNextChange) {
  FailingPreferences failing;
  usage.attach(failing);
  usage.add(DataKind::media, 1);
  {
    testing::ExpectWarnings warnings;
    clock.advance(20s);
    EXPECT_EQ(warnings.count(), 1);
  }
  EXPECT_EQ(failing.attempts, 1);
  EXPECT_EQ(usage.sent(DataKind::media), 1);
  // The failed write started no new timer, so time alone brings no further attempt; the add below
  // does.
  clock.advance(60s);
  EXPECT_EQ(failing.attempts, 1);
  usage.add(DataKind::media, 1);
  testing::ExpectWarnings warnings;
  clock.advance(20s);
  EXPECT_EQ(failing.attempts, 2);
}

}  // namespace
}  // namespace zunt::api
