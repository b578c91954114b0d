/*
 * Checks how one client looks up, caches, pins and judges the keys that other users publish. Most
 * tests place a TestAccount's record on the loopback server, fetch it through peers, then read the
 * returned entry and the service's own state, such as peerCache, pinned, changed and keyChanges.
 * Republished records are fetched with fresh set, because an ordinary lookup may answer from
 * memory. The last test adds a second service that seals a message as the sender, and opens it
 * under different versions of the sender's device record.
 */
#include <gtest/gtest.h>

#include "e2ee/message_seal.h"
#include "tests/e2ee/e2ee_fixture.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using testing::TestAccount;
using zunt::testing::runUntilDone;

class PeerTest : public ::testing::Test {
 protected:
  // The client only restores its state and does not activate encryption; looking up peers needs no
  // account keys of its own.
  PeerTest() { runUntilDone(me.e2ee.restore()); }

  InsertionMap<std::int64_t, PeerKeys> peers(std::vector<std::int64_t> ids, bool fresh = false) {
    return runUntilDone(me.e2ee.peers(std::move(ids), fresh));
  }

  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client me{server, "moi", clock};
};

TEST_F(PeerTest, ManyUsersAreAskedForAHundredAtATime) {
  std::vector<std::int64_t> ids;
  // Ids 1000 to 1249 make 250 distinct users, hence lookups of 100, 100 and 50.
  for (std::int64_t id = 1000; id < 1250; ++id) ids.push_back(id);
  ids.push_back(1000);  // asked twice, fetched once
  TestAccount known(1249, 1);
  testing::publish(server, known.published());

  const auto found = peers(ids, true);
  const auto lookups = testing::userLookups(server);
  ASSERT_EQ(lookups.size(), 3u);
  EXPECT_EQ(lookups[0].size(), 100u);
  EXPECT_EQ(lookups[1].size(), 100u);
  EXPECT_EQ(lookups[2].size(), 50u);
  EXPECT_EQ(lookups[0].front(), "1000");
  EXPECT_EQ(lookups[2].back(), "1249");
  // Users without published keys are left out of the result rather than given an empty entry.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found.contains(1249));
}

TEST_F(PeerTest, KeysFetchedWithinTenMinutesComeFromMemory) {
  const TestAccount peer(301, 1);
  testing::publish(server, peer.published());
  peers({301});
  clock.advance(std::chrono::minutes(9) + std::chrono::seconds(59));
  peers({301});
  EXPECT_EQ(testing::userLookups(server).size(), 1u);
  // A fresh lookup goes to the server even though the entry is still valid, and restarts its ten
  // minutes.
  peers({301}, true);
  EXPECT_EQ(testing::userLookups(server).size(), 2u);
  // The limit is exclusive: at 9 min 59 s the entry was still used, at exactly ten minutes it is
  // fetched again.
  clock.advance(std::chrono::minutes(10));
  peers({301});
  EXPECT_EQ(testing::userLookups(server).size(), 3u);

  // Gone from the server: gone from the directory.
  server.state().keys.accounts.erase(301);
  EXPECT_TRUE(peers({301}, true).empty());
  // A lookup that finds nothing also drops the cached entry, so a later ordinary lookup can't
  // bring the old keys back.
  EXPECT_FALSE(me.e2ee.peerCache.contains(301));
}

TEST_F(PeerTest, ANewIdentityIsPinnedAndRecorded) {
  TestAccount peer(302, 1);
  testing::publish(server, peer.published());
  auto found = peers({302});
  EXPECT_TRUE(found.find(302)->firstSeen);
  EXPECT_TRUE(me.e2ee.changed.empty());
  EXPECT_FALSE(me.e2ee.keyChanges.contains(302));

  int notified = 0;
  // Installed after the first sight, so the count covers only the identity change.
  me.e2ee.onChanged = [&notified] { ++notified; };
  peer.identity = crypto::SigningKey::generate();
  testing::publish(server, peer.published());
  found = peers({302}, true);
  EXPECT_FALSE(found.find(302)->firstSeen);
  EXPECT_TRUE(me.e2ee.changed.contains(302));
  ASSERT_TRUE(me.e2ee.keyChanges.contains(302));
  EXPECT_EQ(me.e2ee.keyChanges.find(302)->size(), 1u);
  // The pin moves to the new key at once; the warning lives in changed, not in an old pin.
  EXPECT_EQ(*me.e2ee.pinned.find(302), _e64(peer.identity.publicKey()));
  EXPECT_EQ(notified, 1);
  // The change is written without anyone waiting for it.
  zunt::testing::runLoopUntil([&] { return !me.record.writes.empty(); });
  EXPECT_EQ(me.record.writes.back().at("changed"), (json::array{302}));

  // Already verified by the user on another device: recorded, but not shown as a change.
  me.e2ee.changed.clear();
  // The list was emptied just above, so an entry found below could only come from this second
  // change.
  peer.identity = crypto::SigningKey::generate();
  // The mark must be in place before the lookup, which compares the new identity with it.
  me.e2ee.marks.set(302, VerifiedMark{_e64(peer.identity.publicKey()), true, 9});
  testing::publish(server, peer.published());
  peers({302}, true);
  EXPECT_FALSE(me.e2ee.changed.contains(302));
  EXPECT_EQ(me.e2ee.keyChanges.find(302)->size(), 2u);
}

TEST_F(PeerTest, OnlyTheLastTwentyChangesAreKept) {
  TestAccount peer(303, 1);
  testing::publish(server, peer.published());
  peers({303});
  std::vector<std::int64_t> times;
  for (int i = 0; i < 21; ++i) {
    // One second between changes gives each its own time, so the comparison below can tell which
    // one was dropped.
    clock.advance(std::chrono::milliseconds(1000));
    times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count());
    peer.identity = crypto::SigningKey::generate();
    testing::publish(server, peer.published());
    peers({303}, true);
  }
  // Of 21 changes the oldest, times[0], is gone and the other 20 remain in order.
  EXPECT_EQ(*me.e2ee.keyChanges.find(303), std::vector<std::int64_t>(times.begin() + 1, times.end()));
}

TEST_F(PeerTest, AFirstSightThatContradictsAMarkIsAChangeWithoutTime) {
  const TestAccount peer(304, 1);
  // The marked key differs from the one the peer publishes.
  me.e2ee.marks.set(304, VerifiedMark{"b3RoZXI=", true, 3});
  testing::publish(server, peer.published());
  peers({304});
  EXPECT_TRUE(me.e2ee.changed.contains(304));
  // No earlier pin was replaced here, so there is no moment of change to record.
  EXPECT_FALSE(me.e2ee.keyChanges.contains(304));
}

TEST_F(PeerTest, BadSignaturesShowInTheEntryNotAsErrors) {
  const TestAccount peer(305, 1);
  json::object record = peer.published();
  // The user key signed over another generation; one device unsigned, one signed wrongly.
  record["user_key"].as_object()["signature"] =
      _e64(peer.identity.sign(crypto::userKeySigInput(305, 2, testing::bytesOf(peer.userKey.publicKey()))));
  json::array& devices = record["devices"].as_array();
  // Copies of the good device, not references, so altering them leaves device 1 valid and adding
  // to the array can't invalidate them.
  json::object unsigned_ = devices[0].as_object();
  unsigned_["id"] = 2;
  unsigned_.erase("signature");
  json::object forged = devices[0].as_object();
  forged["id"] = 3;
  forged["signature"] = _e64(crypto::SigningKey::generate().sign(crypto::asBytes("autre")));
  devices.push_back(unsigned_);
  devices.push_back(forged);
  testing::publish(server, record);

  const PeerKeys keys = *peers({305}).find(305);
  // When its signature fails, the user key is withheld together with its generation.
  EXPECT_FALSE(keys.generation);
  EXPECT_FALSE(keys.userPub);
  // Counts devices 2 and 3; the failed user key signature is not included.
  EXPECT_EQ(keys.invalid, 2);
  EXPECT_TRUE(keys.deviceKeys.contains(1));
  EXPECT_FALSE(keys.deviceKeys.contains(2));
  // A missing signature only keeps a device out of deviceKeys; rejected is for signatures that are
  // present and wrong.
  EXPECT_FALSE(keys.rejected.contains(2));
  EXPECT_TRUE(keys.rejected.contains(3));
}

TEST_F(PeerTest, TheAccountsOwnRecordWithAForeignIdentityIsNotUsed) {
  const TestAccount other(me.id(), 1);
  // The client already knows its own identity, and the record published under its id carries
  // another.
  me.e2ee.accountIdentity = Bytes(32, 9);
  testing::publish(server, other.published());
  EXPECT_TRUE(peers({me.id()}).empty());
  EXPECT_FALSE(me.e2ee.pinned.contains(me.id()));
}

TEST_F(PeerTest, MessagesFromDevicesTheSenderDoesNotVouchForDoNotOpen) {
  const std::int64_t conversationId = server.state().conversations.add({me.id(), 306}).id;
  const Conversation held = testing::conversation(conversationId, {me.id(), 306}, 1);
  TestAccount sender(306, 1);
  // Plays the sender over the same connection; its last argument is a callback that discards what
  // it is given, so this service leaves me's record alone.
  E2EEService senderSide(me.api, me.record.loader(), [](json::value) -> Task<void> { co_return; });
  senderSide.userId = 306;
  runUntilDone(senderSide.restore());
  sender.install(senderSide);
  senderSide.chatKeys.at(conversationId).set(1, Bytes(32, 1));
  // Both sides hold the same chat key, so the outcome depends on the sender's device record and
  // not on a missing key.
  me.e2ee.chatKeys.at(conversationId).set(1, Bytes(32, 1));
  const json::object payload = runUntilDone(senderSide.seal(held, {{"text", "x"}}, "c", "text"));
  const Message m = testing::message(1, conversationId, 306, payload, "c");

  struct Case {
    const char* name;
    std::function<void(json::object&)> alter;
    zunt::api::E2EEState state;
  };
  // An unsigned device gives failed with an error text; a device with a wrong signature gives
  // lost, which also names the sender.
  const Case cases[] = {
      {"vouched for", [](json::object&) {}, zunt::api::E2EEState::open},
      {"not signed", [](json::object& r) { r["devices"].as_array()[0].as_object().erase("signature"); },
       zunt::api::E2EEState::failed},
      {"signed by another identity",
       [](json::object& r) {
         r["devices"].as_array()[0].as_object()["signature"] =
             _e64(crypto::SigningKey::generate().sign(crypto::asBytes("x")));
       },
       zunt::api::E2EEState::lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new copy of the valid record, so alterations don't add up.
    json::object record = sender.published();
    c.alter(record);
    testing::publish(server, record);
    // The clock does not move between cases, so without this the first case's keys would be used
    // for all three.
    me.e2ee.peerCache.clear();
    const OpenOutcome outcome = runUntilDone(openOutcome(me.e2ee, m));
    EXPECT_EQ(outcome.state, c.state);
    if (c.state == zunt::api::E2EEState::failed) EXPECT_EQ(outcome.error, "appareil inconnu");
    if (c.state == zunt::api::E2EEState::lost) EXPECT_EQ(outcome.lostBy, 306);
  }
}

}  // namespace
}  // namespace zunt::e2ee
