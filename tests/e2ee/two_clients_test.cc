// Two accounts talk through the loopback server; a third, outside the conversation, tries to slip
// in a chat key of its own.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "e2ee/message_seal.h"
#include "tests/e2ee/e2ee_fixture.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using testing::TestAccount;
using zunt::api::E2EEState;
using zunt::testing::runUntilDone;

class TwoClients : public ::testing::Test {
 protected:
  TwoClients() {
    for (testing::Client* c : {&alice, &bob, &mallory}) runUntilDone(c->e2ee.activate("linux", "linux"));
    conversationId = server.state().conversations.add({alice.id(), bob.id()}).id;
  }

  bool holdsKey(testing::Client& client, std::int64_t epoch) {
    const auto* epochs = client.e2ee.chatKeys.find(conversationId);
    return epochs != nullptr && epochs->contains(epoch);
  }

  Conversation fetched(testing::Client& client) {
    return Conversation::fromJson(runUntilDone(client.api.get("/api/conversations/" + std::to_string(conversationId))));
  }

  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client alice{server, "alice", clock};
  testing::Client bob{server, "bob", clock};
  testing::Client mallory{server, "mallory", clock};
  std::int64_t conversationId = 0;
};

TEST_F(TwoClients, AMessageSealedByOneOpensForTheOther) {
  const Conversation conversation = Conversation::fromJson(runUntilDone(alice.e2ee.newEpoch(fetched(alice))));
  EXPECT_EQ(conversation.keyEpoch, 1);
  EXPECT_TRUE(conversation.e2ee);
  const json::object content{{"text", "Bonjour Bob"}, {"attachments", json::array()}};
  const json::object payload = runUntilDone(alice.e2ee.seal(conversation, content, "c-1", "text"));

  // Bob has never seen this epoch: opening fetches his wrap, checks Alice's device and decrypts.
  int reopened = 0;
  bob.e2ee.onReopen = [&reopened] { ++reopened; };
  const OpenOutcome outcome =
      runUntilDone(openOutcome(bob.e2ee, testing::message(1, conversationId, alice.id(), payload, "c-1")));
  ASSERT_EQ(outcome.state, E2EEState::open) << outcome.error;
  EXPECT_EQ(outcome.content, content);
  EXPECT_EQ(reopened, 1);
  // The key is kept across runs.
  EXPECT_EQ(bob.record.stored->at("ck").at(std::to_string(conversationId)).as_object().size(), 1u);

  // Bob answers under the same epoch.
  const json::object reply = runUntilDone(bob.e2ee.seal(conversation, {{"text", "Salut"}}, "c-2", "text"));
  EXPECT_EQ(runUntilDone(openOutcome(alice.e2ee, testing::message(2, conversationId, bob.id(), reply, "c-2"))).state,
            E2EEState::open);
}

TEST_F(TwoClients, AStrangerCannotGetAChatKeyAccepted) {
  const Conversation conversation = Conversation::fromJson(runUntilDone(alice.e2ee.newEpoch(fetched(alice))));

  // Mallory pretends to belong to the conversation: the server refuses her epoch.
  Conversation forged = conversation;
  forged.members.push_back(testing::conversation(0, {mallory.id()}, 0).members[0]);
  EXPECT_THROW(runUntilDone(mallory.e2ee.newEpoch(forged)), ApiException);
  EXPECT_FALSE(holdsKey(mallory, 2));

  // With the server on her side, her wrap for the next epoch reaches Bob anyway, and she seals a
  // message under her key.
  const Bytes plantedKey(32, 0x66);
  TestAccount bobKeys(bob.id(), *bob.e2ee.deviceId);
  bobKeys.userKey = *bob.e2ee.userKeys.find(1);
  TestAccount malloryKeys(mallory.id(), *mallory.e2ee.deviceId);
  malloryKeys.deviceSigning = *mallory.e2ee.deviceSigningKey;
  const json::object planted = malloryKeys.wrapFor(bobKeys, conversationId, 2, plantedKey);
  server.state().keys.wraps.push_back(
      testserver::ServerWrap{conversationId, 2, bob.id(), 1, std::string(planted.at("wrapped").as_string()),
                             std::string(planted.at("signature").as_string()), mallory.id(), *mallory.e2ee.deviceId});
  server.state().conversations.find(conversationId)->keyEpoch = 2;
  mallory.e2ee.chatKeys.at(conversationId).set(2, plantedKey);
  Conversation atTwo = conversation;
  atTwo.keyEpoch = 2;
  const json::object payload = runUntilDone(mallory.e2ee.seal(atTwo, {{"text", "clique ici"}}, "m-1", "text"));

  // Bob checks Mallory against the conversation as the server lists it: she is not in it.
  const OpenOutcome outcome =
      runUntilDone(openOutcome(bob.e2ee, testing::message(3, conversationId, mallory.id(), payload, "m-1")));
  EXPECT_EQ(outcome.state, E2EEState::pending);
  EXPECT_FALSE(holdsKey(bob, 2));
  EXPECT_TRUE(bob.e2ee.pendingWraps.empty());
  EXPECT_EQ(testing::requestsTo(server, "GET", "/api/conversations/" + std::to_string(conversationId)), 2);

  // The same wrap pushed as a "keys" event is dropped as well.
  json::object asEvent = planted;
  EXPECT_FALSE(runUntilDone(bob.e2ee.addWraps(json::array{asEvent})));
  EXPECT_FALSE(holdsKey(bob, 2));
  EXPECT_TRUE(bob.e2ee.pendingWraps.empty());
}

}  // namespace
}  // namespace zunt::e2ee
