#include <gtest/gtest.h>

#include "tests/state/state_fixture.h"

namespace zunt::state {
namespace {

using testing::StateTest;
using zunt::testing::runUntilDone;

TEST_F(StateTest, TheLinkEndsTheSessionWhenTheServerRevokesIt) {
  signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  ASSERT_TRUE(testing::runLoopUntil([&] { return s.connected; }));
  settle();
  server.realtime().closeAll(4001, "session revoked");
  ASSERT_TRUE(testing::runLoopUntil([&] { return !s.me && !s.signingOut; }));
  zunt::testing::drainLoop();
  EXPECT_EQ(s.realtime(), nullptr);
  EXPECT_EQ(platform.pushUnregisters, 1);
}

// The session end goes on through the loop; a state dropped meanwhile (as each test drops its
// own) takes its unfinished work with it instead of having it resume into freed memory later.
TEST_F(StateTest, AStateDroppedWhileItsSessionEndsResumesNothing) {
  signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  ASSERT_TRUE(testing::runLoopUntil([&] { return s.connected; }));
  settle();
  server.realtime().closeAll(4001, "session revoked");
  ASSERT_TRUE(testing::runLoopUntil([&] { return s.signingOut; }));
  state.reset();
  EXPECT_EQ(engine::spawnedTaskCount(), spawnedBefore);
  clock.advance(AppState::kWebPushWait);
  zunt::testing::drainLoop();
  EXPECT_EQ(platform.pushUnregisters, 0);
  EXPECT_TRUE(runUntilDone(secure.read("token")).has_value()) << "the ended session's steps never ran";
}

TEST_F(StateTest, RestartReplacesTheSocket) {
  auto session = signedIn("bob");
  AppState& s = make();
  s.api.token = session.token;
  s._startRealtime();
  ASSERT_TRUE(testing::runLoopUntil([&] { return s.connected; }));
  s._startRealtime();
  ASSERT_TRUE(testing::runLoopUntil([&] { return server.realtime().handshakes() == 2 && s.connected; }));
  ASSERT_TRUE(testing::runLoopUntil([&] { return server.realtime().openSockets(session.account->id) == 1; }));
}

}  // namespace
}  // namespace zunt::state
