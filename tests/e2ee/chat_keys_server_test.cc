/*
 * Runs the life of a conversation key between two clients and the loopback server: one member
 * makes an epoch and posts a wrap of its key for each member, and another fetches its wrap when a
 * message needs it. Every test starts from a conversation placed in the server's state at epoch 4,
 * so the first epoch made is 5. A conversation object is a snapshot, which has to be fetched again
 * after newEpoch before sealing with the new key. Most checks count the requests the server
 * received, because what matters is when a fetch is repeated and when it is not.
 */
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

// Alice and Bob run the service against the server; Carol only has published keys.
class EpochTest : public ::testing::Test {
 protected:
  EpochTest() {
    runUntilDone(alice.e2ee.activate("linux", "linux"));
    runUntilDone(bob.e2ee.activate("linux", "linux"));
    testing::publish(server, carol.published());
    // The member order given here, alice, bob, carol, is the order in which the wraps are expected
    // later.
    testserver::ServerConversation& c = server.state().conversations.add({alice.id(), bob.id(), carol.userId});
    c.keyEpoch = 4;
    c.e2ee = true;
    conversationId = c.id;
    // Activation sends requests of its own; they are dropped so that each test counts only what it
    // causes.
    server.clearRequests();
  }

  Conversation fetched(testing::Client& client) {
    return Conversation::fromJson(runUntilDone(client.api.get("/api/conversations/" + std::to_string(conversationId))));
  }
  // One path serves both directions: POST publishes the wraps of a new epoch and GET fetches them,
  // so the counts below always name the method.
  std::string keysPath() const { return "/api/conversations/" + std::to_string(conversationId) + "/keys"; }

  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client alice{server, "alice", clock};
  testing::Client bob{server, "bob", clock};
  TestAccount carol{500, 5000};
  std::int64_t conversationId = 0;
};

TEST_F(EpochTest, ANewEpochWrapsTheKeyForEveryActiveMemberInOrder) {
  // This snapshot says epoch 4, so newEpoch asks for 5. It is kept unchanged for the second
  // attempt further down.
  const Conversation conversation = fetched(alice);
  const json::value reply = runUntilDone(alice.e2ee.newEpoch(conversation));
  EXPECT_EQ(reply.at("key_epoch"), 5);

  const json::value body = json::parse(server.lastRequest().body);
  EXPECT_EQ(server.lastRequest().path, keysPath());
  EXPECT_EQ(body.at("epoch"), 5);
  EXPECT_EQ(body.at("device_id"), *alice.e2ee.deviceId);
  std::vector<std::int64_t> recipients;
  for (const json::value& wrap : body.at("wraps").as_array()) {
    recipients.push_back(wrap.at("user_id").as_int64());
    // Each member has a single user key so far, hence generation 1 in every wrap.
    EXPECT_EQ(wrap.at("generation"), 1);
  }
  EXPECT_EQ(recipients, (std::vector<std::int64_t>{alice.id(), bob.id(), carol.userId}));
  ASSERT_TRUE(alice.e2ee.chatKeys.find(conversationId) && alice.e2ee.chatKeys.find(conversationId)->find(5));
  // The key must also be in the stored record, under the conversation's id as text, or it would be
  // lost with the process.
  EXPECT_TRUE(alice.record.stored->at("ck").as_object().contains(std::to_string(conversationId)));

  // Carol's wrap opens with her user key: the wrap is hers.
  const json::object carolsWrap = body.at("wraps").as_array()[2].as_object();
  // The info binds the wrap to the conversation, the epoch, the user and the key generation.
  // Opening fails if one of them differs from what the sender used, so this also proves the values
  // sealed in, not only the key.
  const Bytes chatKey = crypto::hpkeOpen(carol.userKey, crypto::ckInfo(conversationId, 5, carol.userId, 1),
                                         *crypto::base64Decode(carolsWrap.at("wrapped").as_string()));
  EXPECT_EQ(chatKey, *alice.e2ee.chatKeys.find(conversationId)->find(5));

  // The same epoch again is stale for the server, and nothing is kept of it.
  try {
    // The old snapshot leads to epoch 5 once more, which the server already has. The key made for
    // this attempt must not replace the accepted one, or messages sealed under epoch 5 would no
    // longer open.
    runUntilDone(alice.e2ee.newEpoch(conversation));
    FAIL() << "a stale epoch was accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.status, 409);
    EXPECT_EQ(e.error, "epoch_conflict");
  }
  EXPECT_EQ(*alice.e2ee.chatKeys.find(conversationId)->find(5), chatKey);
}

TEST_F(EpochTest, AMemberWithoutValidKeysStopsTheEpochBeforeAnythingIsSent) {
  json::object record = carol.published();
  // A well-formed signature, but by an unrelated key over other content, so carol's user key is no
  // longer vouched for by her identity. Publishing the record again replaces her earlier one.
  record["user_key"].as_object()["signature"] = _e64(crypto::SigningKey::generate().sign(crypto::asBytes("x")));
  testing::publish(server, record);
  try {
    runUntilDone(alice.e2ee.newEpoch(fetched(alice)));
    FAIL() << "no refusal";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.status, 409);
    EXPECT_EQ(e.error, "member_without_keys");
  }
  EXPECT_EQ(testing::requestsTo(server, "POST", keysPath()), 0);
  EXPECT_FALSE(alice.e2ee.chatKeys.find(conversationId));

  // checkCanSend asks the same of a conversation that is not end-to-end yet.
  Conversation plain = fetched(alice);
  // Only the local copy is changed; the server's conversation stays end-to-end encrypted.
  plain.e2ee = false;
  EXPECT_THROW(runUntilDone(alice.e2ee.checkCanSend(plain)), ApiException);
}

TEST_F(EpochTest, TwoOpeningsOfOneMissingEpochAskOnce) {
  runUntilDone(alice.e2ee.newEpoch(fetched(alice)));
  const Conversation current = fetched(alice);
  const Message first = testing::message(1, conversationId, alice.id(),
                                         runUntilDone(alice.e2ee.seal(current, {{"text", "un"}}, "c1", "text")), "c1");
  const Message second = testing::message(
      2, conversationId, alice.id(), runUntilDone(alice.e2ee.seal(current, {{"text", "deux"}}, "c2", "text")), "c2");
  int reopened = 0;
  bob.e2ee.onReopen = [&reopened] { ++reopened; };

  auto one = openOutcome(bob.e2ee, first);
  auto two = openOutcome(bob.e2ee, second);
  // Both are started before the loop runs on, so the second opening meets the first one's fetch
  // still in progress.
  one.start();
  two.start();
  zunt::testing::runLoopUntil([&] { return one.done() && two.done(); });
  EXPECT_EQ(one.result().state, E2EEState::open);
  // The second found the fetch under way; it waits and is reopened once the key came.
  EXPECT_EQ(two.result().state, E2EEState::pending);
  EXPECT_EQ(reopened, 1);
  // Opening the second message again finds the key already held, which is why the count below
  // stays at one GET.
  EXPECT_EQ(runUntilDone(openOutcome(bob.e2ee, second)).content->at("text"), "deux");
  EXPECT_EQ(testing::requestsTo(server, "GET", keysPath()), 1);
}

TEST_F(EpochTest, AFailedFetchIsTriedAgainOnTheNextOpening) {
  runUntilDone(alice.e2ee.newEpoch(fetched(alice)));
  const Message m =
      testing::message(1, conversationId, alice.id(),
                       runUntilDone(alice.e2ee.seal(fetched(alice), {{"text", "un"}}, "c1", "text")), "c1");
  // The scripted 503 is used up by one request; the next GET reaches the server's normal handling
  // and gets the wraps.
  server.script(
      {.method = "GET", .path = keysPath(), .status = 503, .body = R"({"error": "unavailable"})", .times = 1});

  const OpenOutcome failed = runUntilDone(openOutcome(bob.e2ee, m));
  EXPECT_EQ(failed.state, E2EEState::pending);
  // The outcome carries an error although it is only pending: the message may still open later,
  // unlike one that is refused for good.
  EXPECT_FALSE(failed.error.empty());
  EXPECT_EQ(runUntilDone(openOutcome(bob.e2ee, m)).state, E2EEState::open);
  EXPECT_EQ(testing::requestsTo(server, "GET", keysPath()), 2);
}

TEST_F(EpochTest, AWrapWhoseChecksFoundNoAnswerIsFetchedAgain) {
  runUntilDone(alice.e2ee.newEpoch(fetched(alice)));
  const Message m =
      testing::message(1, conversationId, alice.id(),
                       runUntilDone(alice.e2ee.seal(fetched(alice), {{"text", "un"}}, "c1", "text")), "c1");
  // The wraps arrive, but the lookup of their creator's device key does not.
  server.script(
      {.method = "GET", .path = "/api/e2ee/users", .status = 503, .body = R"({"error": "unavailable"})", .times = 1});

  const OpenOutcome waiting = runUntilDone(openOutcome(bob.e2ee, m));
  EXPECT_EQ(waiting.state, E2EEState::pending);
  EXPECT_FALSE(waiting.error.empty());
  const OpenOutcome opened = runUntilDone(openOutcome(bob.e2ee, m));
  EXPECT_EQ(opened.state, E2EEState::open) << opened.error;
  EXPECT_EQ(testing::requestsTo(server, "GET", keysPath()), 2);
}

TEST_F(EpochTest, AFetchThatBroughtNothingIsNotRepeated) {
  // Bob asks for an epoch that nobody made: the answer is empty and proves nothing.
  json::object payload{{"epoch", 9}, {"device_id", 1}, {"version", 0}, {"ciphertext", "AAAA"}, {"signature", "AAAA"}};
  const Message m = testing::message(1, conversationId, alice.id(), payload, "c1");
  EXPECT_EQ(runUntilDone(openOutcome(bob.e2ee, m)).state, E2EEState::pending);
  EXPECT_EQ(runUntilDone(openOutcome(bob.e2ee, m)).state, E2EEState::pending);
  // One GET for two openings: a successful but empty answer is remembered, whereas the failed
  // fetches in the tests above are repeated.
  EXPECT_EQ(testing::requestsTo(server, "GET", keysPath()), 1);
}

}  // namespace
}  // namespace zunt::e2ee
