// Verification marks shared by the devices of one account through the server's sealed copy, and the
// check of a contact's keys, over the loopback server.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "tests/e2ee/e2ee_fixture.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using testing::TestAccount;
using zunt::testing::runUntilDone;

// Runs two devices of one account, phone and laptop, against a loopback server and follows
// verification marks of a contact, bob, as they pass through the blob the server holds. A mark is
// set on one device, written by a sync, and read by the other on its next sync or refresh. The
// fixture approves the laptop first, since both devices need the account's keys. Some tests let
// the sync run in the background and wait with settle; others call syncVerified directly to count
// its requests.
class MarksSyncTest : public ::testing::Test {
 protected:
  // The order matters: the laptop's refresh registers it, the phone's refresh makes it appear as
  // pending, and approval needs the code the laptop shows. Its second refresh collects the keys.
  // Both devices then look bob up, so his identity is known to each, and the log is cleared so
  // that request counts start at zero.
  MarksSyncTest() {
    runUntilDone(phone.e2ee.activate("linux", "linux"));
    runUntilDone(laptop.e2ee.refresh("linux", "linux"));
    runUntilDone(phone.e2ee.refresh("linux", "linux"));
    runUntilDone(phone.e2ee.approve(phone.e2ee.pendingDevices().at(0), *laptop.e2ee.pairCode()));
    runUntilDone(laptop.e2ee.refresh("linux", "linux"));
    testing::publish(server, bob.published());
    for (testing::Client* c : {&phone, &laptop}) runUntilDone(c->e2ee.peers({bob.userId}, true));
    server.clearRequests();
  }

  // Marking and refreshing may leave a sync running after they return; waits until neither device
  // has a background task.
  void settle() {
    zunt::testing::runLoopUntil(
        [this] { return phone.e2ee.backgroundTasks() == 0 && laptop.e2ee.backgroundTasks() == 0; });
  }
  // A reference into the server's state, so a test can read the stored copy or replace it.
  testserver::VerifiedBlob& blob() { return server.state().keys.accounts[phone.id()].verified; }

  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client phone{server, "alice", clock};
  testing::Client laptop{server, testing::Client::newSession(server, phone.session.account), clock};
  TestAccount bob{900, 9000};
};

TEST_F(MarksSyncTest, AMarkReachesTheOtherDevicesOfTheAccount) {
  runUntilDone(phone.e2ee.markVerified(bob.userId, true));
  settle();
  EXPECT_EQ(blob().version, 1);
  EXPECT_EQ(phone.e2ee.marksVersion, 1);
  EXPECT_FALSE(phone.e2ee.marksDirty);
  // The server holds whole KiB of ciphertext, nothing in the clear.
  const Bytes sealed = *crypto::base64Decode(*blob().blob);
  // Leaving 28 bytes aside, the size must be a multiple of 1024: 1052 or 2076 bytes would pass,
  // 1100 would not.
  EXPECT_EQ((sealed.size() - 28) % 1024, 0u);

  // The laptop learns of the new version with its next refresh.
  runUntilDone(laptop.e2ee.refresh("linux", "linux"));
  settle();
  EXPECT_TRUE(laptop.e2ee.isVerified(bob.userId));
  EXPECT_EQ(laptop.e2ee.marksVersion, 1);

  // A withdrawal on the laptop wins on the phone.
  clock.advance(std::chrono::milliseconds(10));
  // The devices share one fake clock; without the step above, the withdrawal would happen at the
  // same instant as the mark.
  runUntilDone(laptop.e2ee.markVerified(bob.userId, false));
  settle();
  EXPECT_EQ(blob().version, 2);
  runUntilDone(phone.e2ee.refresh("linux", "linux"));
  settle();
  EXPECT_FALSE(phone.e2ee.isVerified(bob.userId));
  // A withdrawal stays in the list as a mark with on false rather than being erased.
  EXPECT_FALSE(phone.e2ee.marks.find(bob.userId)->on);
}

TEST_F(MarksSyncTest, ConflictsOnEveryWriteEndTheRunAfterFourReads) {
  phone.e2ee._mark(bob.userId, _e64(bob.identity.publicKey()), true);
  // Answers the next four writes with a conflict, which is as many as one run attempts.
  server.script({.method = "PUT",
                 .path = "/api/e2ee/verified",
                 .status = 409,
                 .body = R"({"error": "verified_conflict", "message": "verified_conflict"})",
                 .times = 4});
  runUntilDone(phone.e2ee.syncVerified());
  // A conflict makes the run read again before it writes again, so four refused writes come with
  // four reads.
  EXPECT_EQ(testing::requestsTo(server, "GET", "/api/e2ee/verified"), 4);
  EXPECT_EQ(testing::requestsTo(server, "PUT", "/api/e2ee/verified"), 4);
  // The run gives up without an exception, and the dirty flag is what makes a later run write the
  // mark.
  EXPECT_TRUE(phone.e2ee.marksDirty);
  EXPECT_FALSE(blob().blob);

  // The next run writes.
  runUntilDone(phone.e2ee.syncVerified());
  EXPECT_FALSE(phone.e2ee.marksDirty);
  EXPECT_EQ(blob().version, 1);
}

TEST_F(MarksSyncTest, AFailedWriteKeepsTheMarksToWriteAndIsOnlyLogged) {
  runUntilDone(phone.e2ee.restore());
  phone.e2ee._mark(bob.userId, _e64(bob.identity.publicKey()), true);
  server.script({.method = "PUT", .path = "/api/e2ee/verified", .status = 500, .body = "{}", .times = 1});
  runUntilDone(phone.e2ee.syncVerified());
  // Unlike a conflict, a 500 is not retried within the run.
  EXPECT_EQ(testing::requestsTo(server, "GET", "/api/e2ee/verified"), 1);
  EXPECT_TRUE(phone.e2ee.marksDirty);
  // The flag is in the stored record too, so the pending write is still known after a restart.
  EXPECT_EQ(phone.record.stored->at("marks_dirty"), true);
}

TEST_F(MarksSyncTest, ABlobThatDoesNotOpenIsWrittenOver) {
  blob() = testserver::VerifiedBlob{5, _e64(Bytes(60, 1))};
  phone.e2ee._mark(bob.userId, _e64(bob.identity.publicKey()), true);
  runUntilDone(phone.e2ee.syncVerified());
  // The unreadable copy held version 5, so the replacement becomes version 6 instead of starting
  // again at 1.
  EXPECT_EQ(blob().version, 6);
  runUntilDone(laptop.e2ee.syncVerified());
  EXPECT_TRUE(laptop.e2ee.isVerified(bob.userId));
}

TEST_F(MarksSyncTest, AMarkOfAnOldKeyShowsTheContactAsChanged) {
  // The mark names a key that is not bob's, while the laptop already knows his real one from the
  // fixture.
  laptop.e2ee.marks.set(bob.userId, VerifiedMark{_e64(Bytes(32, 1)), true, 1});
  // Setting a mark directly in the list does not go through _mark, so the flag is raised by hand.
  laptop.e2ee.marksDirty = true;
  runUntilDone(laptop.e2ee.syncVerified());
  EXPECT_TRUE(laptop.e2ee.changed.contains(bob.userId));
  EXPECT_FALSE(laptop.e2ee.isVerified(bob.userId));
}

TEST_F(MarksSyncTest, ThePeerCheckTellsWhatTheVerificationPageShows) {
  const PeerCheck seen = runUntilDone(phone.e2ee.checkPeer(bob.userId));
  EXPECT_EQ(seen.result, PeerCheckResult::ok);
  ASSERT_TRUE(seen.safetyNumber);
  EXPECT_EQ(*seen.safetyNumber, crypto::safetyNumber(bob.userId, bob.identity.publicKey(), phone.id(),
                                                     phone.e2ee.identityKey->publicKey()));

  // The fixture did not look carol up: the first check meets her identity for the first time, the
  // second finds the same one again.
  TestAccount carol(901, 9010);
  json::object published = carol.published();
  testing::publish(server, published);
  EXPECT_EQ(runUntilDone(phone.e2ee.checkPeer(carol.userId)).result, PeerCheckResult::firstSeen);
  EXPECT_EQ(runUntilDone(phone.e2ee.checkPeer(carol.userId)).result, PeerCheckResult::ok);

  // Her only device's signature fails.
  published["devices"].as_array()[0].as_object()["signature"] = _e64(Bytes(64, 3));
  testing::publish(server, published);
  const PeerCheck broken = runUntilDone(phone.e2ee.checkPeer(carol.userId));
  EXPECT_EQ(broken.result, PeerCheckResult::invalid);
  // The safety number comes from the two user ids and identity keys, so a bad device signature
  // does not take it away.
  EXPECT_TRUE(broken.safetyNumber);

  carol.identity = crypto::SigningKey::generate();
  testing::publish(server, carol.published());
  EXPECT_EQ(runUntilDone(phone.e2ee.checkPeer(carol.userId)).result, PeerCheckResult::changed);

  const PeerCheck none = runUntilDone(phone.e2ee.checkPeer(4242));
  EXPECT_EQ(none.result, PeerCheckResult::noKeys);
  EXPECT_FALSE(none.safetyNumber);
}

}  // namespace
}  // namespace zunt::e2ee
