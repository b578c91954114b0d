// Two clients on one loopback server, live: what one does reaches the other's store through the
// server's events. Sending is not built yet: the test seals with the encryption service and posts
// through the REST client.
#include <gtest/gtest.h>

#include "e2ee/e2ee_service.h"
#include "tests/state/store_fixture.h"

namespace zunt::state::testing {
namespace {

using std::chrono::milliseconds;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

// The second client: its own keyring, preferences, folder and desktop, on the same fake clock.
struct Peer {
  Peer(testserver::TestServer& server, engine::FakeClock& clock, const std::string& token)
      : api(server.origin()), activity(clock) {
    runUntilDone(secure.write("token", token));
    AppStateServices s{secure};
    s.clock = &clock;
    s.platform = &platform;
    s.activity = &activity;
    s.desktop = &desktop;
    s.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
    s.localStoreDirectory = dir.path();
    state = std::make_unique<AppState>(api, prefs, std::move(s));
  }
  ~Peer() {
    state->dispose();
    zunt::testing::drainLoop();
  }

  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  CountingPlatform platform;
  platform::ExternalActivity activity;
  storage::testing::TempDir dir;
  RecordingDesktop desktop;
  std::unique_ptr<AppState> state;
};

class LiveTest : public StoreTest {
 protected:
  LiveTest() { fakeOpener = false; }

  void start() {
    alice = signedIn("alice");
    bob = server.createAccount("bob");
    carol = server.createAccount("carol");
    server.state().people.connect(alice.account->id, bob.account->id);
    peer = std::make_unique<Peer>(server, clock, bob.token);
    AppState& a = startedState();
    AppState& b = *peer->state;
    runUntilDone(b.init());
    ASSERT_TRUE(runLoopUntil([&] { return a.connected && b.connected; }));
    runUntilDone(a.activateE2EE());
    runUntilDone(b.activateE2EE());
    chat = runUntilDone(a.openDirect(bob.account->id));
    ASSERT_TRUE(runLoopUntil([&] { return b.conversations.contains(chat); }));
  }

  // Alice seals `text` under client id `clientId` and posts it through her REST client.
  json::value post(const std::string& text, const std::string& clientId) {
    AppState& a = *state;
    api::Conversation conversation = a.conversations.at(chat);
    if (conversation.keyEpoch == 0) {
      conversation = api::Conversation::fromJson(runUntilDone(a.e2ee().newEpoch(conversation)));
      a._upsertConversation(conversation);
    }
    const json::object payload = runUntilDone(a.e2ee().seal(conversation, {{"text", text}}, clientId, "text"));
    return runUntilDone(api.post("/api/conversations/" + std::to_string(chat) + "/messages",
                                 json::object{{"client_id", clientId}, {"kind", "text"}, {"e2ee", payload}}));
  }

  testserver::TestServer::Session alice{}, bob{}, carol{};
  std::unique_ptr<Peer> peer;
  std::int64_t chat = 0;
};

TEST_F(LiveTest, ASealedMessageArrivesOpensAndNotifiesOnce) {
  start();
  AppState& a = *state;
  AppState& b = *peer->state;

  // Alice's own pending copy, replaced by her echo without a notification.
  api::Message pending(-1, chat, "text", "Bonjour", a.nowTime());
  pending.senderId = alice.account->id;
  pending.clientId = "100-1";
  a._upsertMessage(pending);
  const json::value stored = post("Bonjour", "100-1");
  const std::int64_t id = stored.at("id").as_int64();

  ASSERT_TRUE(runLoopUntil([&] { return b.findMessage(chat, id) && b.findMessage(chat, id)->text == "Bonjour"; }));
  ASSERT_TRUE(runLoopUntil([&] { return peer->desktop.shown.size() == 1; }));
  EXPECT_EQ(peer->desktop.shown[0].messageId, id);
  ASSERT_TRUE(runLoopUntil([&] { return a.messages(chat).size() == 1 && a.messages(chat)[0].id == id; }));
  EXPECT_TRUE(desktop.shown.empty()) << "my own echo";

  // The same message again: no second notification, but a delivered receipt still follows.
  server.realtime().push(bob.account->id, "message", stored);
  clock.advance(milliseconds(1000));
  ASSERT_TRUE(runLoopUntil([&] {
    const auto* member = a.conversations.at(chat).member(bob.account->id);
    return member->lastDeliveredMessageId == id;
  }));
  EXPECT_EQ(peer->desktop.shown.size(), 1u);

  // Bob reads: Alice sees his last-read id.
  runUntilDone(b.markRead(chat));
  ASSERT_TRUE(runLoopUntil([&] { return a.conversations.at(chat).member(bob.account->id)->lastReadMessageId == id; }));
}

TEST_F(LiveTest, TypingAndGroupChangesReachTheOtherClient) {
  start();
  AppState& a = *state;
  AppState& b = *peer->state;

  a.sendTyping(chat);
  ASSERT_TRUE(runLoopUntil([&] { return b.typingKey(chat).has_value(); }));
  EXPECT_EQ(b.typingKey(chat), "typing_direct");
  EXPECT_EQ(b.typingNames(chat), std::vector<std::string>{"alice"});
  clock.advance(milliseconds(5900));
  EXPECT_TRUE(b.typingKey(chat));
  clock.advance(milliseconds(2100));
  EXPECT_FALSE(b.typingKey(chat));

  const std::int64_t group = runUntilDone(a.createGroup("Club", {bob.account->id, carol.account->id}, ""));
  ASSERT_TRUE(runLoopUntil([&] { return b.conversations.contains(group); }));
  a.sendTyping(group, true);
  a.sendTyping(group);
  ASSERT_TRUE(runLoopUntil([&] { return b.typingKey(group) == std::optional<std::string>("typing_one"); }));

  runUntilDone(a.updateGroup(group, "Cercle", "Le mardi"));
  ASSERT_TRUE(runLoopUntil([&] { return b.conversations.at(group).title == "Cercle"; }));
  EXPECT_EQ(b.conversations.at(group).description, "Le mardi");
}

}  // namespace
}  // namespace zunt::state::testing
