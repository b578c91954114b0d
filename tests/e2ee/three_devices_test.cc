// One account on three devices over the loopback server: the first turns encryption on, the second
// is approved with its pair code, the third restores the keys with the recovery key, and a removed
// device loses its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>

#include "e2ee/message_seal.h"
#include "tests/e2ee/e2ee_fixture.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using zunt::api::E2EEState;
using zunt::testing::runUntilDone;

std::vector<testserver::ReceivedRequest> postsTo(const testserver::TestServer& server, const std::string& path) {
  std::vector<testserver::ReceivedRequest> posts;
  for (const auto& request : server.requests()) {
    if (request.method == "POST" && request.path == path) posts.push_back(request);
  }
  return posts;
}

bool lists(const std::vector<E2EEDevice>& devices, std::int64_t id) {
  for (const E2EEDevice& d : devices) {
    if (d.id == id) return true;
  }
  return false;
}

TEST(ThreeDevices, ApprovedAndRecoveredDevicesReadWhatWasSealedBefore) {
  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client desktop{server, "alice", clock};
  testing::Client bob{server, "bob", clock};
  const auto refresh = [](testing::Client& c) { runUntilDone(c.e2ee.refresh("linux", "linux")); };

  const std::string recoveryKey = runUntilDone(desktop.e2ee.activate("linux", "linux"));
  runUntilDone(bob.e2ee.activate("linux", "linux"));
  const std::int64_t conversationId = server.state().conversations.add({desktop.id(), bob.id()}).id;
  const Conversation conversation = Conversation::fromJson(runUntilDone(desktop.e2ee.newEpoch(
      Conversation::fromJson(runUntilDone(desktop.api.get("/api/conversations/" + std::to_string(conversationId)))))));
  const json::object content{{"text", "écrit avant les autres appareils"}};
  const Message sealed = testing::message(1, conversationId, desktop.id(),
                                          runUntilDone(desktop.e2ee.seal(conversation, content, "c-1", "text")), "c-1");

  // The laptop registers and shows its code; the desktop approves it with that code.
  testing::Client laptop{server, testing::Client::newSession(server, desktop.session.account), clock};
  refresh(laptop);
  ASSERT_EQ(laptop.e2ee.status, E2EEStatus::waitingApproval);
  const std::string shownCode = *laptop.e2ee.pairCode();
  refresh(desktop);
  ASSERT_EQ(desktop.e2ee.pendingDevices().size(), 1u);
  runUntilDone(desktop.e2ee.approve(desktop.e2ee.pendingDevices()[0], shownCode));
  refresh(laptop);
  ASSERT_EQ(laptop.e2ee.status, E2EEStatus::ready);
  OpenOutcome opened = runUntilDone(openOutcome(laptop.e2ee, sealed));
  ASSERT_EQ(opened.state, E2EEState::open) << opened.error;
  EXPECT_EQ(opened.content, content);

  // The tablet has no other device at hand: it uses the recovery key.
  testing::Client tablet{server, testing::Client::newSession(server, desktop.session.account), clock};
  refresh(tablet);
  ASSERT_TRUE(runUntilDone(tablet.e2ee.recover(recoveryKey, "linux", "linux")));
  ASSERT_EQ(tablet.e2ee.status, E2EEStatus::ready);
  opened = runUntilDone(openOutcome(tablet.e2ee, sealed));
  ASSERT_EQ(opened.state, E2EEState::open) << opened.error;
  EXPECT_EQ(opened.content, content);

  // The tablet is removed from the laptop. The account then renews its user key, which reaches the
  // devices that remain and not the removed one.
  const std::int64_t tabletId = *tablet.e2ee.deviceId;
  refresh(laptop);
  const E2EEDevice* listed = nullptr;
  for (const E2EEDevice& d : laptop.e2ee.devices) {
    if (d.id == tabletId) listed = &d;
  }
  ASSERT_NE(listed, nullptr);
  runUntilDone(laptop.e2ee.revoke(*listed));
  server.clearRequests();
  refresh(desktop);
  zunt::testing::runLoopUntil([&] { return desktop.e2ee.backgroundTasks() == 0; });
  // Without a new generation the checks on the tablet below would hold whatever happened.
  ASSERT_EQ(desktop.e2ee.userKeyGeneration, 2);
  const auto rotations = postsTo(server, "/api/e2ee/user-keys");
  ASSERT_EQ(rotations.size(), 1u);
  const json::value rotation = json::parse(rotations[0].body);
  std::vector<std::int64_t> bundled;
  for (const json::value& b : rotation.at("bundles").as_array()) bundled.push_back(b.at("device_id").as_int64());
  std::sort(bundled.begin(), bundled.end());
  EXPECT_EQ(bundled, (std::vector<std::int64_t>{*desktop.e2ee.deviceId, *laptop.e2ee.deviceId}))
      << "the new keys are sealed for the remaining devices only";
  for (testing::Client* remaining : {&desktop, &laptop}) {
    refresh(*remaining);
    EXPECT_EQ(remaining->e2ee.status, E2EEStatus::ready);
    EXPECT_TRUE(remaining->e2ee.userKeys.contains(2));
    EXPECT_FALSE(lists(remaining->e2ee.pendingDevices(), tabletId));
    EXPECT_FALSE(lists(runUntilDone(remaining->e2ee._signedDevices(*remaining->e2ee.identityKey)), tabletId));
  }
  const InsertionMap<std::int64_t, PeerKeys> seenByBob = runUntilDone(bob.e2ee.peers({desktop.id()}, true));
  ASSERT_TRUE(seenByBob.contains(desktop.id()));
  EXPECT_FALSE(seenByBob.find(desktop.id())->deviceKeys.contains(tabletId));
  EXPECT_EQ(seenByBob.find(desktop.id())->deviceKeys.size(), 2u);
  EXPECT_EQ(seenByBob.find(desktop.id())->generation, 2);
  // The tablet reads the account like the others and learns of generation 2, which a device that
  // was not removed takes from its bundle on this very refresh; it has no bundle, so no key.
  refresh(tablet);
  EXPECT_EQ(tablet.e2ee.userKeyGeneration, 2);
  EXPECT_FALSE(tablet.e2ee.userKeys.contains(2));
}

}  // namespace
}  // namespace zunt::e2ee
