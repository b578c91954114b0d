/*
 * Seals messages as one account and opens them as another, then checks which end-to-end state and
 * error text each outcome carries. A fixture holds two services that share one conversation and
 * one chat key, so most tests seal with Alice's service, change the payload, the message or Bob's
 * state, and call openOutcome on Bob's side. Migrated payloads and bodies that are not objects are
 * built by hand from the crypto helpers, because seal() does not produce them. Coroutines are run
 * to completion on the spot, and conversation reloads are replaced by counting stubs.
 */
#include "e2ee/message_seal.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "crypto/aead.h"
#include "crypto/derived_keys.h"
#include "e2ee/test_support.h"
#include "engine/clock.h"
#include "tests/support/loop.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using testing::MemoryRecord;
using testing::TestAccount;
using testing::answerWith;
using testing::failToReload;
using zunt::api::E2EEState;
using zunt::testing::runUntilDone;

constexpr std::int64_t kConversation = 7;
constexpr std::int64_t kEpoch = 3;

// Alice seals, Bob opens; both devices know each other's keys, and nothing reaches a server: a
// request would fail at once on the closed port, and the tests say where that is expected.
class SealTest : public ::testing::Test {
 protected:
  // Restoring comes first, so the keys installed afterwards are the ones the tests run with. Trust
  // goes one way, Bob knowing Alice, since only Bob's side opens messages here. conversationOf
  // hands out a pointer to held, so a test that edits held changes what both sealing and opening
  // see; other conversation ids get null.
  SealTest() {
    aliceSide.userId = alice.userId;
    bobSide.userId = bob.userId;
    for (E2EEService* s : {&aliceSide, &bobSide}) runUntilDone(s->restore());
    alice.install(aliceSide);
    bob.install(bobSide);
    aliceSide.chatKeys.at(kConversation).set(kEpoch, chatKey);
    bobSide.chatKeys.at(kConversation).set(kEpoch, chatKey);
    testing::trust(bobSide, alice, clock.now());
    bobSide.conversationOf = [this](std::int64_t id) { return id == kConversation ? &held : nullptr; };
  }

  json::object seal(std::string clientId = "c-1", std::string kind = "text", std::int64_t version = 0) {
    return runUntilDone(aliceSide.seal(held, content, std::move(clientId), std::move(kind), version));
  }
  // Errors that openOutcome sorts come back as a state and a text, so tests compare values here
  // instead of catching exceptions.
  OpenOutcome open(const Message& m) { return runUntilDone(openOutcome(bobSide, m)); }

  // A payload re-sealed by `by` as a migration does it.
  json::object migrated(const TestAccount& by, std::int64_t messageId, std::optional<Bytes> hash) {
    // The original sender is fixed as Bob, while `by` is the one who re-seals and signs. A message
    // carrying this payload must therefore have Bob as sender and the same message id, otherwise
    // the data rebuilt on opening differs and the signature no longer matches.
    const Bytes aad = crypto::migratedAad(kConversation, kEpoch, messageId, bob.userId, by.userId, by.deviceId, "text");
    const Bytes sealed = crypto::sealMessage(chatKey, aad, crypto::asBytes(json::serialize(content)));
    json::object payload{{"epoch", kEpoch},
                         {"device_id", by.deviceId},
                         {"version", 0},
                         {"ciphertext", _e64(sealed)},
                         {"signature", _e64(by.deviceSigning.sign(crypto::messageSigInput(aad, sealed)))},
                         {"migrated_by", by.userId}};
    // With no hash the member is left out altogether, not written as null, which gives the case of
    // a migration without proof of the old content.
    if (hash) payload["legacy_hash"] = _e64(*hash);
    return payload;
  }

  // Declaration order matters: the services are built from the clock, the api and the records, so
  // those must come before them.
  engine::FakeClock clock;
  ApiClient api{"http://127.0.0.1:1"};
  MemoryRecord aliceRecord, bobRecord;
  E2EEService aliceSide{api, aliceRecord.loader(), aliceRecord.saver(), clock};
  E2EEService bobSide{api, bobRecord.loader(), bobRecord.saver(), clock};
  TestAccount alice{1, 10};
  TestAccount bob{2, 20};
  Bytes chatKey = Bytes(32, 0x5A);
  // Member ids 1 and 2 are the user ids of alice and bob below; user 66 in the migration test is a
  // stranger because it is absent from this list.
  Conversation held = testing::conversation(kConversation, {1, 2}, kEpoch);
  // The text and the attachment must agree with the LegacyAttachment and "salut" used in the
  // migration tests, since the legacy hash is compared with this content.
  json::object content{{"text", "salut"}, {"attachments", json::array{{{"id", 4}, {"key", "AAEC"}}}}};
};

// The vector comparison checks the order of the payload's members as well as their names, and that
// no migration member slips into an ordinary message.
TEST_F(SealTest, ThePayloadOpensOnTheOtherSide) {
  const json::object payload = seal();
  std::vector<std::string> keys;
  for (const auto& item : payload) keys.emplace_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"epoch", "device_id", "version", "ciphertext", "signature"}));
  EXPECT_EQ(payload.at("epoch"), kEpoch);
  EXPECT_EQ(payload.at("device_id"), alice.deviceId);

  const OpenOutcome outcome = open(testing::message(100, kConversation, alice.userId, payload, "c-1"));
  EXPECT_EQ(outcome.state, E2EEState::open);
  EXPECT_EQ(outcome.content, content);
}

// Version, kind and client id are part of the signed data, so changing one breaks the signature
// and fails the message for good. A shortened ciphertext is caught by the signature too, before
// the cipher is tried. A wrong chat key leaves the signature valid and is refused only by the
// cipher's tag, hence pending.
TEST_F(SealTest, EveryAlterationOfTheMessageDataIsCaught) {
  struct Case {
    const char* name;
    std::function<void(Message&)> alter;
    E2EEState state;
    const char* error;
  };
  const Case cases[] = {
      {"as sealed", [](Message&) {}, E2EEState::open, ""},
      {"version changed", [](Message& m) { m.e2ee->version = 1; }, E2EEState::failed, "signature invalide"},
      {"kind changed", [](Message& m) { m.kind = "file"; }, E2EEState::failed, "signature invalide"},
      {"other client id", [](Message& m) { m.clientId = "c-2"; }, E2EEState::failed, "signature invalide"},
      {"ciphertext cut", [](Message& m) { m.e2ee->ciphertext.resize(20); }, E2EEState::failed, "signature invalide"},
      {"no sender", [](Message& m) { m.senderId.reset(); }, E2EEState::failed, "message chiffré sans expéditeur"},
      // A key that does not open it may be the wrong one for now: the message waits.
      {"other chat key", [this](Message&) { bobSide.chatKeys.at(kConversation).set(kEpoch, Bytes(32, 1)); },
       E2EEState::pending, "authentification du chiffré refusée"},
  };
  const json::object payload = seal();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One case replaces Bob's chat key, so it is put back before each case; the table can then be
    // reordered without one case spoiling the next.
    bobSide.chatKeys.at(kConversation).set(kEpoch, chatKey);
    Message m = testing::message(100, kConversation, alice.userId, payload, "c-1");
    c.alter(m);
    const OpenOutcome outcome = open(m);
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(outcome.error, c.error);
  }
}

// An absent client id has to count as the empty string when the signed data is rebuilt, or this
// signature would not match.
TEST_F(SealTest, AMessageWithoutClientIdOpensWhenSealedWithAnEmptyOne) {
  const json::object payload = seal("");
  EXPECT_EQ(open(testing::message(100, kConversation, alice.userId, payload, std::nullopt)).state, E2EEState::open);
}

TEST_F(SealTest, SealingWithoutTheCurrentKeyIsRefusedBeforeAnyEncryption) {
  // Alice holds a key for epoch 3 only, so moving the conversation to epoch 4 leaves her without
  // the current one.
  held.keyEpoch = kEpoch + 1;
  try {
    seal();
    FAIL() << "sealed without a key";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.status, 409);
    EXPECT_EQ(e.error, "key_rotation_needed");
  }
  // The epoch is put back first, so the second refusal can come only from the missing device id.
  held.keyEpoch = kEpoch;
  aliceSide.deviceId.reset();
  EXPECT_THROW(seal(), ApiException);
}

TEST_F(SealTest, WithoutKeyOrIdentityTheMessageWaitsWithoutAsking) {
  bobSide.identityKey.reset();
  json::object payload = seal();
  // Bob has no key for epoch 4. The changed epoch would also break the signature, yet pending is
  // expected: the key is looked for before the signature is judged.
  payload["epoch"] = kEpoch + 1;
  const OpenOutcome outcome = open(testing::message(100, kConversation, alice.userId, payload, "c-1"));
  EXPECT_EQ(outcome.state, E2EEState::pending);
  EXPECT_EQ(outcome.error, "");
  EXPECT_TRUE(bobSide.fetchedEpochs.empty());
}

TEST_F(SealTest, EpochsKnownLostGiveLostMessages) {
  json::object payload = seal();
  payload["epoch"] = kEpoch + 1;
  // The text is conversation, colon, epoch: 7 and kEpoch + 1 = 4. Marking the epoch as fetched and
  // lost lets the answer come from Bob's state, without the server.
  bobSide.fetchedEpochs.insert("7:4");
  bobSide.lostEpochs.set("7:4", std::optional<std::int64_t>(alice.userId));
  OpenOutcome outcome = open(testing::message(100, kConversation, alice.userId, payload, "c-1"));
  EXPECT_EQ(outcome.state, E2EEState::lost);
  EXPECT_EQ(outcome.lostBy, alice.userId);

  // The entry stays present with an empty value: the epoch is still lost, but through the
  // account's own keys, so lostBy names nobody.
  bobSide.lostEpochs.set("7:4", std::nullopt);
  outcome = open(testing::message(100, kConversation, alice.userId, payload, "c-1"));
  EXPECT_EQ(outcome.state, E2EEState::lost);
  EXPECT_FALSE(outcome.lostBy);
}

// True requires at least one wrap and a generation below the oldest held key in every one. With 1
// as the oldest, 0 and -1 pass, while 0 and 1 do not. An entry whose generation cannot be read
// gives false, so a message is not declared lost on doubtful data.
TEST_F(SealTest, OnlyWrapsForOlderUserKeysMeanReplacedKeys) {
  bobSide.userKeys.set(4, crypto::AgreementKey::generate());  // held: 1 and 4, oldest 1
  struct Case {
    const char* name;
    const char* wraps;
    bool replaced;
  };
  const Case cases[] = {
      {"no wraps", "[]", false},
      {"all older", R"([{"generation": 0}, {"generation": -1}])", true},
      {"one held", R"([{"generation": 0}, {"generation": 1}])", false},
      {"no generation", R"([{"generation": 0}, {}])", false},
      {"not an object", R"([{"generation": 0}, 3])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bobSide._onlyForReplacedKeys(json::parse(c.wraps).as_array()), c.replaced);
  }
  // With no user key held there is no oldest generation to compare with, so even generation 0
  // proves nothing.
  bobSide.userKeys.clear();
  EXPECT_FALSE(bobSide._onlyForReplacedKeys(json::parse(R"([{"generation": 0}])").as_array()));
}

TEST_F(SealTest, AMigrationMustKeepTheOldContentAndComeFromTheConversation) {
  const crypto::LegacyAttachment attachment{4, Bytes{0, 1, 2}, 0, {}};
  const Bytes hash = crypto::legacyHash("salut", std::span(&attachment, 1));
  const TestAccount stranger(66, 660);
  // The stranger's device keys are trusted, so the signature holds and the refusal comes from not
  // being in the conversation.
  testing::trust(bobSide, stranger, clock.now());
  int reloads = 0;
  bobSide.reloadConversation = [this, &reloads](std::int64_t) { return answerWith(held, &reloads); };

  struct Case {
    const char* name;
    const TestAccount& by;
    std::optional<Bytes> hash;
    E2EEState state;
    const char* error;
  };
  const Case cases[] = {
      {"by a member, content kept", alice, hash, E2EEState::open, ""},
      {"no legacy hash", alice, std::nullopt, E2EEState::failed, "ancien message modifié pendant la migration"},
      {"other content", alice, crypto::legacyHash("salut !", std::span(&attachment, 1)), E2EEState::failed,
       "ancien message modifié pendant la migration"},
      {"by a stranger", stranger, hash, E2EEState::failed, "rechiffrement non autorisé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sender Bob and id 100 repeat what migrated() signed, leaving the re-sealer and the hash as
    // the only differences between cases.
    const OpenOutcome outcome = open(testing::message(100, kConversation, bob.userId, migrated(c.by, 100, c.hash)));
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(outcome.error, c.error);
  }
  // The stranger was looked for once in a fresh copy of the conversation before being refused.
  EXPECT_EQ(reloads, 1);
}

TEST_F(SealTest, AMigrationInAConversationNotHeldIsCheckedOnAFreshCopy) {
  const crypto::LegacyAttachment attachment{4, Bytes{0, 1, 2}, 0, {}};
  const Bytes hash = crypto::legacyHash("salut", std::span(&attachment, 1));
  // Without this callback Bob has no local copy to consult, so membership has to come from
  // reloadConversation.
  bobSide.conversationOf = nullptr;
  int reloads = 0;

  // No answer yet: nothing can be decided, the message waits.
  bobSide.reloadConversation = [&reloads](std::int64_t) { return failToReload(&reloads); };
  EXPECT_EQ(open(testing::message(100, kConversation, bob.userId, migrated(alice, 100, hash))).state,
            E2EEState::pending);

  // Alice has left since; a former member may still re-seal what was sent while she was there.
  Conversation fresh = held;
  // Index 0 is Alice, the first id given when held was built. Her entry stays in the list with a
  // leaving time, which is what separates a former member from a stranger.
  fresh.members[0].leftAt = zunt::api::timeNow();
  bobSide.reloadConversation = [&reloads, fresh](std::int64_t) { return answerWith(fresh, &reloads); };
  EXPECT_EQ(open(testing::message(100, kConversation, bob.userId, migrated(alice, 100, hash))).state, E2EEState::open);
  // One failed reload and one answered: the failure is not remembered, so the later attempt asks
  // again.
  EXPECT_EQ(reloads, 2);
}

TEST_F(SealTest, ASignedBodyThatIsNotAnObjectFailsForGood) {
  // The same data as seal() would use for "c-1", so signature and tag both hold and the only thing
  // wrong is the JSON array inside. Trying again could not change that, hence failed and not
  // pending.
  const Bytes aad = crypto::messageAad(kConversation, kEpoch, alice.userId, alice.deviceId, "c-1", "text", 0);
  const Bytes sealed = crypto::sealMessage(chatKey, aad, crypto::asBytes("[1, 2]"));
  const json::object payload{{"epoch", kEpoch},
                             {"device_id", alice.deviceId},
                             {"version", 0},
                             {"ciphertext", _e64(sealed)},
                             {"signature", _e64(alice.deviceSigning.sign(crypto::messageSigInput(aad, sealed)))}};
  const OpenOutcome outcome = open(testing::message(100, kConversation, alice.userId, payload, "c-1"));
  EXPECT_EQ(outcome.state, E2EEState::failed);
  EXPECT_EQ(outcome.error, "contenu chiffré illisible");
}

}  // namespace
}  // namespace zunt::e2ee
