// The store's realtime events one by one, on a state signed in by hand: what each changes, what
// it leaves, and what it tells the desktop.
#include <gtest/gtest.h>

#include "l10n/tr.h"
#include "tests/state/store_fixture.h"

namespace zunt::state::testing {
namespace {

using zunt::testing::runUntilDone;

// Events go straight into the store through _onEvent, with no connection involved. A test calls
// held() first, since event() acts on `state`.
class EventsTest : public StoreTest {
 protected:
  // Me (1) with Bob (2) in a direct chat (10) and a group (20) with Bob and Carol (3).
  AppState& held() {
    AppState& s = signedInState();
    s._upsertConversation(conversation(10, {memberJson(1), memberJson(2)}));
    s._upsertConversation(conversation(20, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    s._upsertMessage(message(5, 10, 2));
    // Bob is the one contact. Carol is known just as a member of group 20, which the block test
    // relies on to find her name.
    s.contacts[2] = api::UserInfo::fromJson(json::object{{"id", 2}, {"display_name", "Bob"}});
    s.addObserver([this] { ++notified; });
    // The observer joins after the seeding, so that is not counted. The reset clears what an
    // earlier case of a table counted, as held() runs once per case.
    notified = 0;
    return s;
  }
  void event(const std::string& type, json::value data) { state->_onEvent(type, data); }

  int notified = 0;
};

TEST_F(EventsTest, AReactionOnlyEverReachesTheDesktop) {
  struct Case {
    const char* name;
    // Run after held(), so it alters the state the event will meet. The lambdas read `state` when
    // called, not when the table is built, which happens before the first held().
    std::function<void()> setup;
    std::int64_t conversation;
    std::optional<std::pair<std::string, std::string>> shown;  // title, body; none: nothing shown
  };
  const std::string privateBody = l10n::trLang("fr", "notif_new_reaction");
  // The plain case expects "U2", the name in the chat's member entry, although the contact for id
  // 2 is called "Bob". The private cases show neither name nor emoji.
  const std::vector<Case> cases{
      {"direct chat: the reactor's name", [] {}, 10,
       std::pair{std::string("U2"), l10n::trLang("fr", "notif_reaction", {{"emoji", "👍"}})}},
      {"locked chat: private", [this] { state->lockedIds = {10}; }, 10,
       std::pair{std::string("Parlivox"), privateBody}},
      {"notif_private: private", [this] { runUntilDone(prefs.setBool("notif_private", true)); }, 10,
       std::pair{std::string("Parlivox"), privateBody}},
      {"reactions off", [this] { runUntilDone(prefs.setBool("notify_reactions", false)); }, 10,
       std::nullopt},
      {"muted", [this] { state->mutes[10] = state->nowTime() + std::chrono::hours(1); }, 10,
       std::nullopt},
      {"not held", [] {}, 99, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& s = held();
    // The recording desktop is shared by the cases; emptied here, a size of 1 below means this
    // case's event alone.
    desktop.reactions.clear();
    c.setup();
    const auto before = s.messages(10).front().reactions.size();
    event("reaction", json::object{{"conversation_id", c.conversation}, {"message_id", 5}, {"user_id", 2}, {"emoji", "👍"}});
    EXPECT_EQ(notified, 0) << "observers are not told";
    // The stored message keeps its reaction count: the event feeds the notification and is not
    // merged into message 5.
    EXPECT_EQ(s.messages(10).front().reactions.size(), before);
    if (c.shown) {
      ASSERT_EQ(desktop.reactions.size(), 1u);
      EXPECT_EQ(desktop.reactions[0].title, c.shown->first);
      EXPECT_EQ(desktop.reactions[0].body, c.shown->second);
    } else {
      EXPECT_TRUE(desktop.reactions.empty());
    }
    // Preferences are shared too. Left on, the private mode of the third case would still apply in
    // the cases after it.
    runUntilDone(prefs.setBool("notif_private", false));
    runUntilDone(prefs.setBool("notify_reactions", true));
  }
}

// One state passes through all the steps, so their order matters: Bob leaves the contacts before
// Carol is added, and chat 10 is removed only after the typing and receipt steps have used it.
TEST_F(EventsTest, EachEventChangesWhatItNames) {
  AppState& s = held();
  s.incomingRequests.push_back(api::ContactRequest::fromJson(
      json::object{{"id", 7}, {"from", {{"id", 4}}}, {"to", {{"id", 1}}}, {"status", "pending"}}));

  // The event carries no sender or recipient, so the pending request is found by its id, 7, alone.
  event("contact_request", json::object{{"id", 7}, {"status", "cancelled"}});
  EXPECT_TRUE(s.incomingRequests.empty());
  EXPECT_TRUE(desktop.requests.empty()) << "a cancelled request is not announced";

  event("contact", json::object{{"user", {{"id", 2}}}, {"status", "removed"}});
  EXPECT_FALSE(s.contacts.contains(2));
  // Carol starts with a last-seen time, so the presence steps can tell keeping it from clearing
  // it.
  s.contacts[3] = api::UserInfo::fromJson(json::object{{"id", 3}, {"last_seen_at", at(5)}});

  event("presence", json::object{{"user_id", 3}, {"online", true}});
  EXPECT_EQ(s.contacts[3].online, true);
  EXPECT_TRUE(s.contacts[3].lastSeenAt) << "online keeps the last-seen time";
  // Neither presence event carries a time. Going online leaves the old one, while going offline
  // without one clears it.
  event("presence", json::object{{"user_id", 3}, {"online", false}});
  EXPECT_EQ(s.contacts[3].online, false);
  EXPECT_FALSE(s.contacts[3].lastSeenAt);

  event("typing", json::object{{"conversation_id", 20}, {"user_id", 3}, {"activity", "recording"}});
  EXPECT_TRUE(s.recording[20].contains(3));
  // Without an activity the event means plain typing, and it replaces the recording state: a
  // person is in one of the two sets, not both.
  event("typing", json::object{{"conversation_id", 20}, {"user_id", 3}});
  EXPECT_TRUE(s.typing[20].contains(3));
  EXPECT_FALSE(s.recording.contains(20) && s.recording[20].contains(3));
  event("typing", json::object{{"conversation_id", 10}, {"user_id", 1}});
  EXPECT_FALSE(s.typingKey(10)) << "my own other device";

  event("receipt", json::object{{"conversation_id", 10}, {"user_id", 2}, {"last_read_message_id", 5},
                                {"last_delivered_message_id", 5}});
  EXPECT_EQ(s.conversations.at(10).member(2)->lastReadMessageId, 5);
  // A receipt replaces both marks instead of merging: the read id goes from 5 to none because this
  // one leaves it out, while the delivered id stays 5.
  event("receipt", json::object{{"conversation_id", 10}, {"user_id", 2}, {"last_delivered_message_id", 5}});
  EXPECT_FALSE(s.conversations.at(10).member(2)->lastReadMessageId) << "absent reads as none";
  EXPECT_EQ(s.conversations.at(10).member(2)->lastDeliveredMessageId, 5);

  // Both chats are locked, so removing 10 must take out its lock and leave that of 20, in memory
  // and in the saved preference.
  s._applyLocks(json::object{{"conversation_ids", {10, 20}}, {"verifier", nullptr}});
  settle();
  event("conversations_removed", json::object{{"conversation_ids", {10}}});
  settle();
  EXPECT_FALSE(s.conversations.contains(10));
  EXPECT_EQ(s.lockedIds, (std::set<std::int64_t>{20}));
  EXPECT_EQ(prefs.getStringList("locked_conversations"), std::vector<std::string>{"20"});

  // A mistyped list reads as empty and does not spoil the valid one beside it. The next test
  // covers fields an event cannot do without.
  event("blocks", json::object{{"user_ids", {3}}, {"blocked_by_user_ids", "nonsense"}});
  EXPECT_EQ(s.blockedIds, (std::set<std::int64_t>{3}));
  EXPECT_TRUE(s.blockedByIds.empty());
}

TEST_F(EventsTest, AMissingOrMistypedRequiredFieldKeepsWhatWasThereAndTellsNobody) {
  struct Case {
    const char* type;
    json::object data;
  };
  // Each case breaks one required field: an id is absent, or is a string such as "10" although
  // chat 10 exists, or `user` is a number where an object is needed. Strings are not converted to
  // numbers.
  const std::vector<Case> cases{
      {"message", json::object{{"id", 9}, {"conversation_id", "10"}, {"kind", "text"}, {"created_at", at(1)}}},
      {"conversation", json::object{{"kind", "group"}, {"created_at", at(0)}}},
      {"typing", json::object{{"conversation_id", 10}}},
      {"contact", json::object{{"user", 2}, {"status", "accepted"}}},
      {"contact_request", json::object{{"status", "pending"}, {"from", {{"id", 4}}}}},
      {"contact_request", json::object{{"status", "cancelled"}, {"id", "7"}}},
      {"block_status", json::object{{"user_id", "2"}, {"blocked", true}}},
      {"user", json::object{{"display_name", "Nobody"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    AppState& s = held();
    const auto conversationsBefore = s.conversations.size();
    event(c.type, c.data);
    // Work the event may have put off gets its chance to run, so the zero below also covers late
    // notifications.
    settle();
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(s.conversations.size(), conversationsBefore);
    // The one message and the one contact are those held() put there.
    EXPECT_EQ(s.messages(10).size(), 1u);
    EXPECT_TRUE(s.typing.empty());
    EXPECT_EQ(s.contacts.size(), 1u);
    EXPECT_TRUE(desktop.blocks.empty());
  }
}

TEST_F(EventsTest, ABlockOfSomeoneUnknownIsNamedByTheServerOrAsAQuestionMark) {
  AppState& s = held();
  // The lookups of unknown users below are real requests to the loopback server, so the client
  // needs a valid token.
  api.token = server.createAccount("me").token;
  std::vector<std::pair<std::string, bool>> bars;
  s._blockStatusListener = [&](const std::string& name, bool blocked) { bars.emplace_back(name, blocked); };

  event("block_status", json::object{{"user_id", 3}, {"blocked", true}});
  EXPECT_EQ(bars.back(), (std::pair<std::string, bool>{"U3", true})) << "a member's name, without asking";

  // Nobody held: the server is asked, and a failure (no such user) shows "?".
  event("block_status", json::object{{"user_id", 77}, {"blocked", false}});
  // The name now depends on a reply, so the bar comes later, unlike Carol's, which was there as
  // soon as the event returned.
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return bars.size() == 2; }));
  EXPECT_EQ(bars.back(), (std::pair<std::string, bool>{"?", false}));
  EXPECT_EQ(requestsTo(server, "GET", "/api/users/77"), 1);

  // A low id such as 2 or 3 would match someone already held, and the name would then come from
  // the store without a request.
  server.state().nextUserId = 50;  // nobody the store holds
  auto dana = server.createAccount("dana");
  event("block_status", json::object{{"user_id", dana.account->id}, {"blocked", true}});
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return bars.size() == 3; }));
  EXPECT_EQ(bars.back(), (std::pair<std::string, bool>{"dana", true}));
  // Blocks and unblocks alike reach the desktop, one entry per event.
  ASSERT_EQ(desktop.blocks.size(), 3u);
  EXPECT_EQ(desktop.blocks.back().name, "dana");
}

}  // namespace
}  // namespace zunt::state::testing
