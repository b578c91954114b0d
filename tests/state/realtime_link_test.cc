#include <gtest/gtest.h>

#include "state/app_state.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"

namespace zunt::state {
namespace {

TEST(RealtimeLink, ConnectsWithTheSessionTokenAndEndsTheSessionOnRevocation) {
  testserver::TestServer server;
  server.listen();
  auto session = server.createAccount("alice");
  api::ApiClient api(server.origin());
  api.token = session.token;

  AppState state(api);
  int notifications = 0, ended = 0;
  state.addObserver([&] { ++notifications; });
  state.endSession = [&] {
    ++ended;
    state.stopRealtime();
  };
  state._startRealtime();
  ASSERT_TRUE(testing::runLoopUntil([&] { return state.connected; }));
  EXPECT_EQ(notifications, 1);

  server.realtime().closeAll(4001, "session revoked");
  ASSERT_TRUE(testing::runLoopUntil([&] { return ended == 1; }));
  testing::drainLoop();
  EXPECT_EQ(state.realtime(), nullptr);
  EXPECT_EQ(ended, 1);
}

TEST(RealtimeLink, RestartReplacesTheSocket) {
  testserver::TestServer server;
  server.listen();
  auto session = server.createAccount("bob");
  api::ApiClient api(server.origin());
  api.token = session.token;
  AppState state(api);
  state._startRealtime();
  ASSERT_TRUE(testing::runLoopUntil([&] { return state.connected; }));
  state._startRealtime();
  ASSERT_TRUE(testing::runLoopUntil([&] { return server.realtime().handshakes() == 2 && state.connected; }));
  ASSERT_TRUE(testing::runLoopUntil([&] { return server.realtime().openSockets(session.account->id) == 1; }));
}

}  // namespace
}  // namespace zunt::state
