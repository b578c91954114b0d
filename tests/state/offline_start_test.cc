#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "e2ee/e2ee_service.h"
#include "tests/e2ee/e2ee_fixture.h"
#include "tests/state/state_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// Alice's keys are in the state's local store, as an earlier run left them; Bob makes a chat key
// for a conversation with her while her client is offline.
class OfflineStartTest : public StateTest {
 protected:
  OfflineStartTest() {
    runUntilDone(alice.e2ee.activate("linux", "linux"));
    runUntilDone(bob.e2ee.activate("linux", "linux"));
    auto db = openStore();
    runUntilDone(db->writeJson("e2ee", *alice.record.stored));
    runUntilDone(secure.write("token", alice.session.token));
    identity = alice.record.stored->at("secrets");
  }

  json::value storedRecord() { return *runUntilDone(openStore()->readJson("e2ee")).value; }

  e2ee::testing::Client alice{server, "alice", clock};
  e2ee::testing::Client bob{server, "bob", clock};
  json::value identity;
};

TEST_F(OfflineStartTest, ALocalCopyWithoutNetworkRestoresAtOnceAndCatchesUpWhenTheServerIsBack) {
  std::vector<std::string> steps;
  AppState& s = make();
  s.store.loadLocal = [&]() -> engine::Task<bool> {
    s.me = api::Me::fromJson(alice.session.account->toJson());
    co_return true;
  };
  s.store.reopenPending = [&] { steps.push_back("reopen"); };
  testserver::ScriptedReply down;
  down.drop = true;
  for (const char* path : {"/api/me", "/api/ws"}) {
    down.path = path;
    server.script(down);
  }
  runUntilDone(s.init());
  EXPECT_TRUE(s.startedOffline);
  EXPECT_TRUE(s.e2eeLoaded) << "restored from the local store at once";
  EXPECT_TRUE(s.e2ee().identityKey);
  EXPECT_EQ(requestsTo(server, "GET", "/api/sync"), 0);
  clock.advance(std::chrono::seconds(1));
  zunt::testing::drainLoop();
  EXPECT_NE(s.realtime(), nullptr) << "the link is started and keeps trying";
  EXPECT_EQ(storedRecord().at("secrets"), identity);

  // Meanwhile Bob makes the conversation's first chat key, wrapped for Alice too.
  testserver::ServerConversation& c = server.state().conversations.add({alice.id(), bob.id()});
  c.e2ee = true;
  runUntilDone(bob.e2ee.newEpoch(api::Conversation::fromJson(
      runUntilDone(bob.api.get("/api/conversations/" + std::to_string(c.id))))));

  server.clearScripts();
  clock.advance(std::chrono::seconds(30));
  ASSERT_TRUE(runLoopUntil([&] { return !s.startedOffline; }));
  ASSERT_TRUE(runLoopUntil([&] { return s.e2ee().chatKeys.find(c.id) != nullptr; }));
  settle();
  ASSERT_FALSE(steps.empty()) << "the reopening the offline start skipped ran";
  // The refresh asked for the account's keys before the sync asked for changes.
  std::vector<std::string> order;
  for (const auto& r : server.requests()) {
    if (r.path == "/api/e2ee/me" || r.path == "/api/sync") order.push_back(r.path);
  }
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order.front(), "/api/e2ee/me");
  // The new chat key reaches the disk through the service's write chain, on a worker.
  json::value record;
  EXPECT_TRUE(runLoopUntil([&] {
    record = storedRecord();
    return record.at("ck").as_object().contains(std::to_string(c.id));
  })) << "with the new chat key";
  EXPECT_EQ(record.at("secrets"), identity) << "the old keys survived";
}

// A store that cannot read the "e2ee" record right now.
TEST_F(OfflineStartTest, AnUnreadableKeyRecordIsLeftAloneAndNoDeviceIsRegistered) {
  const std::filesystem::path file = dir.path() / "e2ee";
  const std::string before = storage::testing::fileText(file);
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);  // reading it fails (EISDIR): there, but unreadable
  const std::size_t devices = server.state().keys.devices.size();
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  runLoopUntil([&] { return s.e2ee().backgroundTasks() == 0; });
  EXPECT_TRUE(std::filesystem::is_directory(file)) << "left as it was";
  EXPECT_EQ(server.state().keys.devices.size(), devices) << "no new device registered";
  EXPECT_FALSE(s.e2ee().identityKey);
}

// A keyring that refuses the local store's key while locked and answers everything else (the
// session token among them), as a desktop keyring whose collection holding that entry is locked.
struct LockingKeyring final : secure_storage::SecureStore {
  explicit LockingKeyring(secure_storage::SecureStore& inner) : inner(inner) {}
  engine::Task<std::optional<std::string>> read(std::string key) override {
    refuse(key);
    co_return co_await inner.read(std::move(key));
  }
  engine::Task<void> write(std::string key, std::string value) override {
    refuse(key);
    co_await inner.write(std::move(key), std::move(value));
  }
  engine::Task<void> remove(std::string key) override {
    refuse(key);
    co_await inner.remove(std::move(key));
  }
  void refuse(const std::string& key) const {
    if (locked && key == "local_db_key") {
      throw secure_storage::SecureStoreError(secure_storage::SecureStoreError::Reason::locked, "trousseau verrouillé");
    }
  }
  secure_storage::SecureStore& inner;
  bool locked = true;
};

TEST_F(OfflineStartTest, AKeyringThatRefusesTheStoresKeyRegistersNoDeviceAndDropsNoKey) {
  LockingKeyring keyring(secure);
  const json::value before = storedRecord();
  const std::int64_t device = *alice.e2ee.deviceId;
  const auto approved = [&] {
    const auto found = server.state().keys.devices.find(device);
    return found != server.state().keys.devices.end() && found->second.signature && !found->second.revokedAt;
  };
  ASSERT_TRUE(approved());
  const auto withKeyring = [&] {
    AppStateServices with{keyring};
    with.clock = &clock;
    with.platform = &platform;
    with.activity = &activity;
    with.systemLocales = [this] { return systemLocales; };
    with.localStoreDirectory = dir.path();
    state = std::make_unique<AppState>(api, prefs, with);
    return std::ref(*state);
  };

  server.clearRequests();
  AppState& s = withKeyring();
  runUntilDone(s.init());
  settle();
  runLoopUntil([&] { return s.e2ee().backgroundTasks() == 0; });
  ASSERT_TRUE(s.me) << "signed in from the server all the same";
  EXPECT_EQ(s.localDb(), nullptr);
  EXPECT_TRUE(s.localStoreUnreadable()) << "the shell says so, with a retry";
  EXPECT_EQ(requestsTo(server, "POST", "/api/e2ee/devices"), 0) << "no device registered";
  EXPECT_EQ(requestsTo(server, "GET", "/api/e2ee/me"), 0) << "nor anything asked with keys taken for none";
  EXPECT_EQ(s.e2ee().status, e2ee::E2EEStatus::unknown);
  EXPECT_FALSE(s.needsE2EESetup());
  // A retry while the keyring still refuses changes nothing.
  EXPECT_FALSE(runUntilDone(s.retryLocalStore()));
  settle();
  EXPECT_TRUE(s.localStoreUnreadable());
  EXPECT_EQ(storedRecord(), before) << "nothing written";
  EXPECT_TRUE(approved());

  // The keyring works again: the retry restores the stored keys, and the device stays as it was.
  keyring.locked = false;
  EXPECT_TRUE(runUntilDone(s.retryLocalStore()));
  EXPECT_FALSE(s.localStoreUnreadable());
  ASSERT_TRUE(runLoopUntil([&] { return s.e2ee().status == e2ee::E2EEStatus::ready; }));
  settle();
  runLoopUntil([&] { return s.e2ee().backgroundTasks() == 0; });
  EXPECT_EQ(requestsTo(server, "POST", "/api/e2ee/devices"), 0);
  EXPECT_EQ(s.e2ee().deviceId, device);
  EXPECT_TRUE(approved());
  EXPECT_EQ(storedRecord().at("secrets"), identity);

  // And the next start with the keyring working is an ordinary one.
  disposeState();
  AppState& again = withKeyring();
  runUntilDone(again.init());
  ASSERT_TRUE(runLoopUntil([&] { return again.e2ee().status == e2ee::E2EEStatus::ready; }));
  settle();
  runLoopUntil([&] { return again.e2ee().backgroundTasks() == 0; });
  EXPECT_EQ(requestsTo(server, "POST", "/api/e2ee/devices"), 0);
  EXPECT_TRUE(approved());
  EXPECT_EQ(storedRecord().at("secrets"), identity);
}

}  // namespace
}  // namespace zunt::state::testing
