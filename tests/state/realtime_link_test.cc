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
