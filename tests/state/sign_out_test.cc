// Signing out: bounded by nothing the server does, and a local copy that is really erased (or,
// when it cannot be, erased at the next start before anything is written).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "storage/local_db.h"
#include "storage/test_support.h"
#include "tests/state/state_fixture.h"

namespace zunt::state::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(StateTest, SigningOutNeverWaitsForTheServer) {
  auto session = signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  testserver::ScriptedReply silent;
  silent.method = "POST";
  silent.path = "/api/auth/logout";
  silent.delay = std::chrono::hours(1);
  server.script(silent);

  runUntilDone(s.logout());
  // Signed out here while the server has not answered.
  EXPECT_FALSE(s.me);
  EXPECT_FALSE(s.api.token);
  EXPECT_FALSE(secure.entries().contains("token"));
  ASSERT_TRUE(runLoopUntil([&] { return requestsTo(server, "POST", "/api/auth/logout") == 1; }));
  EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer " + session.token);
  // The request is given up after its bound; nothing of it is left running.
  clock.advance(AppState::kLogoutWait);
  settle();
}

// The wipe at sign-out fails (an unlink refused, a folder that cannot be listed): the user is told,
// the store is not used again in this run and the next start finishes the wipe before it opens it.
TEST_F(StateTest, AWipeThatFailsAtSignOutIsFinishedAtTheNextStart) {
  struct Case {
    const char* name;
    bool failListing;
  };
  for (const Case c : {Case{"unlink refused", false}, Case{"folder not listed", true}}) {
    SCOPED_TRACE(c.name);
    disposeState();
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    runUntilDone(prefs.remove(AppState::kWipePending));
    signedIn(std::string("alice") + (c.failListing ? "2" : "1"));
    storage::testing::FaultyBlobStore* faulty = nullptr;
    AppStateServices withFaults = services();
    withFaults.openLocalStore = [&]() -> engine::Task<std::shared_ptr<storage::LocalDb>> {
      auto store = std::make_unique<storage::testing::FaultyBlobStore>(storage::openBlobStore(dir.path()));
      faulty = store.get();
      co_return co_await storage::LocalDb::openOn(std::move(store), prefs, secure, true, clock);
    };
    state = std::make_unique<AppState>(api, prefs, std::move(withFaults));
    AppState& s = *state;
    runUntilDone(s.init());
    settle();
    ASSERT_TRUE(s.me);
    ASSERT_TRUE(faulty);
    runUntilDone(s.localDb()->writeJson("conv/7", json::object{{"id", 7}}));
    if (c.failListing) {
      faulty->failListing = true;
    } else {
      faulty->failRemoving = {"conv/7"};
    }

    runUntilDone(s.logout());
    settle();
    EXPECT_FALSE(s.me);
    EXPECT_FALSE(secure.entries().contains("token"));
    EXPECT_TRUE(s.localCopyNotErased);
    EXPECT_EQ(s.localDb(), nullptr);
    EXPECT_EQ(prefs.getBool(AppState::kWipePending), true);
    EXPECT_TRUE(filesIn(dir.path()).contains("conv~7"));

    // The next start, signed in as another account: the old records go before the store opens.
    disposeState();
    auto next = signedIn(std::string("bob") + (c.failListing ? "2" : "1"));
    AppState& again = make();
    runUntilDone(again.init());
    settle();
    ASSERT_TRUE(again.me);
    EXPECT_EQ(again.me->id, next.account->id);
    ASSERT_NE(again.localDb(), nullptr);
    EXPECT_FALSE(filesIn(dir.path()).contains("conv~7"));
    EXPECT_FALSE(prefs.contains(AppState::kWipePending));
    EXPECT_FALSE(again.localCopyNotErased);
  }
}

TEST_F(StateTest, ASignedOutStartFinishesAnUnfinishedWipe) {
  {
    auto db = openStore();
    runUntilDone(db->writeJson("conv/3", json::object{{"id", 3}}));
  }
  runUntilDone(prefs.setBool(AppState::kWipePending, true));
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  EXPECT_FALSE(filesIn(dir.path()).contains("conv~3"));
  EXPECT_FALSE(prefs.contains(AppState::kWipePending));
}

}  // namespace
}  // namespace zunt::state::testing
