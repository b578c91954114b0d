#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "e2ee/test_support.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "tests/support/loop.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using testing::MemoryRecord;
using testing::TestAccount;
using testing::answerWith;
using testing::failToReload;
using zunt::testing::runUntilDone;

constexpr std::int64_t kConversation = 7;

// Bob's device receives wraps; the creators' device keys are already known, so nothing reaches a
// server (a request would fail at once on the closed port).
class WrapTest : public ::testing::Test {
 protected:
  WrapTest() {
    service.userId = bob.userId;
    runUntilDone(service.restore());
    bob.install(service);
    testing::trust(service, alice, clock.now());
    testing::trust(service, mallory, clock.now());
    service.onReopen = [this] { ++reopened; };
    service.conversationOf = [this](std::int64_t id) { return id == kConversation ? &held : nullptr; };
    service.reloadConversation = [this](std::int64_t) { return answerWith(held, &reloads); };
  }

  bool add(const json::array& wraps) { return runUntilDone(service.addWraps(wraps)); }
  const Bytes* key(std::int64_t epoch) const {
    const auto* epochs = service.chatKeys.find(kConversation);
    return epochs ? epochs->find(epoch) : nullptr;
  }

  engine::FakeClock clock;
  ApiClient api{"http://127.0.0.1:1"};
  MemoryRecord record;
  E2EEService service{api, record.loader(), record.saver(), clock};
  TestAccount alice{1, 10};
  TestAccount bob{2, 20};
  TestAccount mallory{9, 90};
  Conversation held = testing::conversation(kConversation, {1, 2}, 3);
  int reopened = 0;
  int reloads = 0;
};

TEST_F(WrapTest, AWrapFromAMemberGivesTheKeyOnce) {
  const Bytes chatKey(32, 0x33);
  EXPECT_TRUE(add({alice.wrapFor(bob, kConversation, 3, chatKey)}));
  ASSERT_NE(key(3), nullptr);
  EXPECT_EQ(*key(3), chatKey);
  EXPECT_EQ(reopened, 1);
  ASSERT_EQ(record.writes.size(), 1u);
  EXPECT_TRUE(record.writes[0].at("ck").at("7").as_object().contains("3"));

  // Held already: nothing added, nobody reopened.
  EXPECT_FALSE(add({alice.wrapFor(bob, kConversation, 3, Bytes(32, 0x44))}));
  EXPECT_EQ(*key(3), chatKey);
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(reloads, 0);
}

TEST_F(WrapTest, WrapsThatCannotBeOpenedYetWaitOncePerEpoch) {
  TestAccount newerBob = bob;
  newerBob.generation = 2;
  newerBob.userKey = crypto::AgreementKey::generate();
  const json::object forNewerKey = alice.wrapFor(newerBob, kConversation, 4, Bytes(32, 4));
  EXPECT_FALSE(add({forNewerKey, forNewerKey}));
  EXPECT_FALSE(add({forNewerKey}));
  EXPECT_EQ(service.pendingWraps.size(), 1u);

  // A chat key of 31 bytes is no chat key.
  EXPECT_FALSE(add({alice.wrapFor(bob, kConversation, 5, Bytes(31, 5))}));
  EXPECT_EQ(key(5), nullptr);
  EXPECT_EQ(service.pendingWraps.size(), 2u);
  EXPECT_EQ(reopened, 0);

  // The user key of the next generation arrives: the waiting wrap opens.
  service.userKeys.set(2, newerBob.userKey);
  runUntilDone(service._openRawWraps());
  ASSERT_NE(key(4), nullptr);
  EXPECT_EQ(*key(4), Bytes(32, 4));
  EXPECT_EQ(service.pendingWraps.size(), 1u);
  EXPECT_EQ(reopened, 1);
}

TEST_F(WrapTest, AWrapFromSomeoneOutsideTheConversationIsDropped) {
  zunt::testing::drainLoop();
  const Bytes planted(32, 0x66);
  EXPECT_FALSE(add({mallory.wrapFor(bob, kConversation, 4, planted), mallory.wrapFor(bob, kConversation, 5, planted)}));
  EXPECT_EQ(key(4), nullptr);
  EXPECT_EQ(key(5), nullptr);
  EXPECT_TRUE(service.pendingWraps.empty());
  // Looked for once in a fresh copy of the conversation, for both wraps.
  EXPECT_EQ(reloads, 1);
}

TEST_F(WrapTest, ACreatorUnknownLocallyIsLookedForInAFreshCopy) {
  Conversation withMallory = held;
  withMallory.members.push_back(testing::conversation(0, {mallory.userId}, 0).members[0]);
  service.reloadConversation = [this, withMallory](std::int64_t) { return answerWith(withMallory, &reloads); };
  EXPECT_TRUE(add({mallory.wrapFor(bob, kConversation, 4, Bytes(32, 4))}));
  EXPECT_EQ(reloads, 1);

  // Without an answer nothing is decided: the wrap waits.
  service.conversationOf = nullptr;
  service.reloadConversation = [this](std::int64_t) { return failToReload(&reloads); };
  EXPECT_FALSE(add({alice.wrapFor(bob, kConversation, 5, Bytes(32, 5))}));
  EXPECT_EQ(service.pendingWraps.size(), 1u);
}

TEST_F(WrapTest, AMalformedWrapCostsTheOthersNothing) {
  TestAccount newerBob = bob;
  newerBob.generation = 2;
  newerBob.userKey = crypto::AgreementKey::generate();
  TestAccount laterBob = bob;
  laterBob.generation = 3;
  const json::object opens = alice.wrapFor(newerBob, kConversation, 4, Bytes(32, 4));
  const json::object waits = alice.wrapFor(laterBob, kConversation, 5, Bytes(32, 5));
  // As a stored record from an older version may hold them: the malformed one first.
  service.pendingWraps = {json::object{{"conversation_id", kConversation}, {"epoch", 6}}, opens, waits};

  // Bob's user key of generation 2 arrives.
  service.userKeys.set(2, newerBob.userKey);
  runUntilDone(service._openRawWraps());
  ASSERT_NE(key(4), nullptr);
  EXPECT_EQ(*key(4), Bytes(32, 4));
  EXPECT_EQ(reopened, 1);
  ASSERT_FALSE(record.writes.empty());
  EXPECT_EQ(record.writes.back().at("wraps"), json::array{waits}) << "none malformed, none lost";

  // From the server too, the call goes past a bad element to the good ones.
  EXPECT_TRUE(add({json::value(3), json::object{{"conversation_id", kConversation}, {"epoch", "7"}},
                   alice.wrapFor(bob, kConversation, 8, Bytes(32, 8))}));
  EXPECT_NE(key(8), nullptr);
  EXPECT_EQ(service.pendingWraps.size(), 1u);
}

TEST_F(WrapTest, AWaitingWrapStaysInEverySaveUntilItsReplaySettlesIt) {
  const json::object waiting = alice.wrapFor(bob, kConversation, 4, Bytes(32, 4));
  service.pendingWraps = {waiting};
  // Whether alice may vouch for the epoch needs the server, which takes its time.
  service.conversationOf = nullptr;
  engine::Completer<std::optional<Conversation>> answer;
  service.reloadConversation = [&answer](std::int64_t) { return answer.wait(); };
  bool replayed = false;
  engine::spawn([](E2EEService* s, bool* done) -> engine::Task<void> {
    co_await s->_openRawWraps();
    *done = true;
  }(&service, &replayed));
  zunt::testing::drainLoop();
  ASSERT_FALSE(replayed);

  // A save meanwhile (a refresh, a peer key) keeps the wrap: a quit now loses nothing.
  runUntilDone(service._persist());
  EXPECT_EQ(record.writes.back().at("wraps"), json::array{waiting});

  answer.complete(held);
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return replayed; }));
  ASSERT_NE(key(4), nullptr);
  EXPECT_TRUE(service.pendingWraps.empty());
  EXPECT_EQ(record.writes.back().at("wraps"), json::array{});
}

TEST_F(WrapTest, OnlyAReadyDeviceMakesEpochsOrSends) {
  Conversation plain = held;
  plain.e2ee = false;
  service.status = E2EEStatus::waitingApproval;
  for (auto* call : {+[](E2EEService&s, Conversation c) { runUntilDone(s.checkCanSend(std::move(c))); },
                     +[](E2EEService&s, Conversation c) { runUntilDone(s.newEpoch(std::move(c))); }}) {
    try {
      call(service, plain);
      ADD_FAILURE() << "not refused";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.status, 403);
      EXPECT_EQ(e.error, "device_not_approved");
    }
  }
  // An end-to-end conversation needs no request before sending.
  service.status = E2EEStatus::ready;
  EXPECT_NO_THROW(runUntilDone(service.checkCanSend(held)));
}

}  // namespace
}  // namespace zunt::e2ee
