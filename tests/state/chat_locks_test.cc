/*
 * Checks how AppState keeps its chat locks in step with the server and how it slows down wrong
 * codes. The server holds the verifier and the locked ids for each account; a sync, a reply or a
 * locks event brings them to the state, which mirrors the ids in the preferences. The failure
 * count and the end of a wait are stored there too, so they outlive a restart. The tests on waits
 * move a fake clock, and the state must have synced before a code can be set or checked.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "crypto/chat_lock_code.h"
#include "tests/state/state_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;
using std::chrono::seconds;

// A signed-in state that has synced once, on the fake clock. The session start itself is left
// out: its waits run on the state's clock, and only the lock's waits are under test here.
class ChatLocksTest : public StateTest {
 protected:
  // A single sync is enough to make the lock state known. The token is set before that sync, which
  // the server would otherwise not tie to the account.
  AppState& started() {
    session = server.createAccount("alice");
    state = std::make_unique<AppState>(api, prefs, services());
    api.token = session.token;
    runUntilDone(state->sync());
    return *state;
  }
  testserver::TestServer::Session session{};
};

TEST_F(ChatLocksTest, TheFirstSyncMakesTheStateKnownAndASessionEndForgetsIt) {
  auto pending = signedIn();
  // Seeded on the server before the state exists, so these values can have reached it only through
  // a sync.
  server.state().chatLocks.of(pending.account->id) = {"pbkdf2-sha256$60000$c2FsdA$aGFzaA", {7, 9}};
  AppState& s = make();
  EXPECT_FALSE(s.lockStateKnown());
  runUntilDone(s.init());
  settle();
  EXPECT_TRUE(s.lockStateKnown());
  EXPECT_EQ(s.lockedIds, (std::set<std::int64_t>{7, 9}));
  EXPECT_EQ(s.lockVerifier, "pbkdf2-sha256$60000$c2FsdA$aGFzaA");
  // The mirror holds the ids as decimal strings, in the order of the set.
  EXPECT_EQ(prefs.getStringList("locked_conversations"), (std::vector<std::string>{"7", "9"}));
  // Opened first, so that finding the locks closed after the logout means something.
  s.openLocks();
  runUntilDone(s.logout());
  settle();
  EXPECT_FALSE(s.lockStateKnown());
  EXPECT_FALSE(s.locksOpen);
  EXPECT_TRUE(s.lockedIds.empty());
  EXPECT_FALSE(s.lockVerifier);
}

TEST_F(ChatLocksTest, ANewCodeGoesToTheServerAsAVerifierOnly) {
  AppState& s = started();
  EXPECT_TRUE(s.lockStateKnown());
  EXPECT_FALSE(s.lockVerifier) << "an account without a code";
  runUntilDone(s.setLockCode("480213"));
  const std::string& stored = server.state().chatLocks.of(session.account->id).verifier;
  ASSERT_EQ(s.lockVerifier, stored);
  // A search for the prefix that may match only at position 0. It takes 20 of the 86 characters,
  // which leaves 66 for the two fields after it.
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$60000$", 0), 0u);
  EXPECT_EQ(stored.size(), 86u);
  EXPECT_EQ(server.lastRequest().body.find("480213"), std::string::npos) << "the code never leaves the device";
  EXPECT_TRUE(crypto::ChatLockCode::check("480213", stored));
}

TEST_F(ChatLocksTest, TheServerRefusesACodeInPlaceOfAVerifier) {
  AppState& s = started();
  try {
    runUntilDone(s.api.put("/api/me/chat-lock-code", json::object{{"verifier", "480213"}}));
    // Reached only if the request succeeds. A test failure is recorded, not thrown, so the handler
    // below does not swallow it.
    ADD_FAILURE() << "a bare code was stored";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.status, 400);
  }
  EXPECT_TRUE(server.state().chatLocks.of(session.account->id).verifier.empty());
}

TEST_F(ChatLocksTest, LockingAChatAnswersTheNewStateAndMirrorsIt) {
  AppState& s = started();
  auto& mine = server.state().conversations.add({session.account->id});
  auto other = server.createAccount("bob");
  auto& theirs = server.state().conversations.add({other.account->id});
  int notified = 0;
  s.addObserver([&] { ++notified; });

  runUntilDone(s.setLocked(mine.id, true));
  EXPECT_TRUE(s.isLocked(mine.id));
  EXPECT_EQ(prefs.getStringList("locked_conversations"), (std::vector<std::string>{std::to_string(mine.id)}));
  EXPECT_GT(notified, 0);

  try {
    // The chat exists, but alice is not in it; the server answers 404 and the local set must stay
    // as it was.
    runUntilDone(s.setLocked(theirs.id, true));
    ADD_FAILURE() << "a stranger locked a conversation";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.status, 404);
  }
  EXPECT_FALSE(s.isLocked(theirs.id));

  runUntilDone(s.setLocked(mine.id, false));
  EXPECT_FALSE(s.isLocked(mine.id));
  EXPECT_EQ(prefs.getStringList("locked_conversations"), std::vector<std::string>{});
}

TEST_F(ChatLocksTest, AChangeMadeOnAnotherDeviceArrivesAsTheLocksEvent) {
  session = signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  ASSERT_TRUE(runLoopUntil([&] { return s.connected; }));
  // The syncs of the start (the session's and the one after "ready"), asked before the change,
  // must not land after its event.
  const auto syncs = [&] {
    return std::count_if(server.requests().begin(), server.requests().end(),
                         [](const auto& r) { return r.path == "/api/sync"; });
  };
  ASSERT_TRUE(runLoopUntil([&] { return syncs() >= 2; }));
  // The count above tells that the server received the syncs, not that their replies were applied.
  // One more round trip gives the last of them time to land.
  runUntilDone(api.get("/api/me"));
  auto& chat = server.state().conversations.add({session.account->id});
  // A separate client with its own token for the same account: the state under test gets no reply
  // to this change and can learn of it only from the event.
  api::ApiClient otherDevice{server.origin()};
  otherDevice.token = server.state().issueToken(*session.account);
  runUntilDone(otherDevice.put("/api/conversations/" + std::to_string(chat.id) + "/lock", json::object{{"locked", true}}));
  ASSERT_TRUE(runLoopUntil([&] { return s.isLocked(chat.id); }));

  s._onEvent("locks", json::value(42));
  EXPECT_TRUE(s.isLocked(chat.id)) << "a malformed event changes nothing";
  // Unlike a malformed value, null is a valid state: no locks at all.
  s._onEvent("locks", json::value(nullptr));
  EXPECT_FALSE(s.isLocked(chat.id));
}

TEST_F(ChatLocksTest, WrongCodesCountAndImposeGrowingWaits) {
  AppState& s = started();
  runUntilDone(s.setLockCode("480213"));
  // The first four failures are counted but cost no wait.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_FALSE(runUntilDone(s.checkLockCode("000001")));
    EXPECT_EQ(prefs.getInt("lock_code_failures"), i);
    EXPECT_EQ(s.lockCodeWait().count(), 0);
  }
  // The wait after failures 5 to 10: the fifth costs 30 s, the sixth 60 s, and from the ninth on
  // it stays at one hour.
  const std::int64_t waits[] = {30, 60, 300, 900, 3600, 3600};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(5 + i);
    EXPECT_FALSE(runUntilDone(s.checkLockCode("000001")));
    EXPECT_EQ(s.lockCodeWait(), seconds(waits[i]));
    // During the wait even the right code is not looked at, and nothing is counted.
    EXPECT_FALSE(runUntilDone(s.checkLockCode("480213")));
    EXPECT_EQ(prefs.getInt("lock_code_failures"), 5 + i);
    // The rest of a wait is kept in milliseconds, not rounded to whole seconds, and reaches zero
    // exactly at its end.
    clock.advance(seconds(waits[i]) - std::chrono::milliseconds(500));
    EXPECT_EQ(s.lockCodeWait(), std::chrono::milliseconds(500));
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(s.lockCodeWait().count(), 0);
  }
  // The right code clears the count as well as the deadline, so the next mistake starts from one.
  EXPECT_TRUE(runUntilDone(s.checkLockCode("480213")));
  EXPECT_FALSE(prefs.contains("lock_code_failures"));
  EXPECT_FALSE(prefs.contains("lock_code_wait_until"));
}

TEST_F(ChatLocksTest, MovingTheWallClockNeitherEndsNorLengthensAWait) {
  AppState& s = started();
  runUntilDone(s.setLockCode("480213"));
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(runUntilDone(s.checkLockCode("000001")));
  // Only the wall clock moves. The 30 s run on elapsed time, so a jump of one hour forward does
  // not use them up, and the later jump back does not extend them.
  clock.jumpWall(std::chrono::hours(1));
  EXPECT_EQ(s.lockCodeWait(), seconds(30));
  clock.jumpWall(-std::chrono::hours(25));
  clock.advance(seconds(30));
  EXPECT_EQ(s.lockCodeWait().count(), 0);
  EXPECT_TRUE(runUntilDone(s.checkLockCode("480213")));

  // After a restart the stored deadline holds, but never beyond the wait of the stored count.
  runUntilDone(prefs.setInt("lock_code_failures", 5));
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  // The stored deadline is a day away (86,400,000 ms), but five failures allow 30 s, and the
  // smaller of the two holds.
  runUntilDone(prefs.setInt("lock_code_wait_until", now + 86'400'000));
  // The old state is disposed of and the loop drained before it is replaced, so none of its
  // pending work runs on a destroyed object.
  state->dispose();
  zunt::testing::drainLoop();
  state = std::make_unique<AppState>(api, prefs, services());
  EXPECT_EQ(state->lockCodeWait(), seconds(30));
}

TEST_F(ChatLocksTest, WithoutAVerifierNoCodeIsChecked) {
  AppState& s = started();
  // With nothing to compare against the answer is no, and it does not count as a wrong code.
  EXPECT_FALSE(runUntilDone(s.checkLockCode("480213")));
  EXPECT_FALSE(prefs.contains("lock_code_failures"));
}

}  // namespace
}  // namespace zunt::state::testing
