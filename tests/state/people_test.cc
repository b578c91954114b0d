// The people look-ups over a store filled by hand: the typing line, names, ranked contacts and
// the one-shot requests.
#include <gtest/gtest.h>

#include "tests/state/store_fixture.h"

namespace zunt::state::testing {
namespace {

class PeopleTest : public StoreTest {
 protected:
  // Feeds a "typing" event through the same entry point as the server's events. The activity field
  // is added only for a recording; plain typing has none.
  void typingIn(std::int64_t conversation, std::int64_t user, bool recording = false) {
    json::object data{{"conversation_id", conversation}, {"user_id", user}};
    if (recording) data["activity"] = "recording";
    state->_onEvent("typing", data);
  }
};

// The key depends on the kind of chat, the number of typists and whether all of them are
// recording. In the last case two of three record, and the one who types turns the line into
// typing_many.
TEST_F(PeopleTest, TheTypingLineSaysWhoAndHowMany) {
  struct Case {
    const char* name;
    std::int64_t conversation;
    std::vector<std::pair<std::int64_t, bool>> typists;  // user, recording
    const char* key;
  };
  const std::vector<Case> cases{
      {"one in a group", 20, {{2, false}}, "typing_one"},
      {"one in a direct chat", 10, {{2, false}}, "typing_direct"},
      {"one recording in a group", 20, {{3, true}}, "recording_one"},
      {"two recording", 20, {{2, true}, {3, true}}, "recording_many"},
      {"three, two recording", 20, {{2, true}, {3, true}, {4, false}}, "typing_many"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for every case, so that typists of the case before do not count; the check for no
    // key before the first event relies on it.
    AppState& s = signedInState();
    s._upsertConversation(conversation(10, {memberJson(1), memberJson(2)}));
    s._upsertConversation(conversation(20, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    EXPECT_FALSE(s.typingKey(c.conversation));
    for (const auto& [user, recording] : c.typists) typingIn(c.conversation, user, recording);
    EXPECT_EQ(s.typingKey(c.conversation), c.key);
    EXPECT_EQ(s.typingNames(c.conversation).size(), c.typists.size());
  }
  // Reads the state left by the last case. User 4 still counts as a typist, but without a member
  // entry the name falls back to "?".
  EXPECT_EQ(state->typingNames(20), (std::vector<std::string>{"U2", "U3", "?"})) << "4 is no member";
}

TEST_F(PeopleTest, NamesComeFromMeTheMembersThenTheContacts) {
  AppState& s = signedInState();
  s._upsertConversation(conversation(10, {memberJson(1), memberJson(2)}));
  // Eve is a contact but not a member of conversation 10, so her name can only come from the last
  // source.
  s.contacts[5] = api::UserInfo::fromJson(json::object{{"id", 5}, {"display_name", "Eve"}});
  EXPECT_EQ(s.memberName(10, std::nullopt), "?");
  EXPECT_EQ(s.memberName(10, 1), "Me");
  EXPECT_EQ(s.memberName(10, 2), "U2");
  EXPECT_EQ(s.memberName(10, 5), "Eve");
  EXPECT_EQ(s.memberName(10, 6), "?") << "neither member nor contact";
  EXPECT_EQ(s.callTitle(Call{.id = "c", .group = false, .conversationId = 10, .callerId = 2}), "U2");
  // Conversation 99 is not in the store, so the group call has no title to borrow.
  EXPECT_EQ(s.callTitle(Call{.id = "c", .group = true, .conversationId = 99}), "?");
  ASSERT_TRUE(s.directWith(2));
  EXPECT_EQ(s.directWith(2)->id, 10);
  // Being a contact is not enough: there must be a direct conversation with that person.
  EXPECT_FALSE(s.directWith(5));
}

TEST_F(PeopleTest, FrequentContactsCountMyRecentMessagesInOpenDirectChats) {
  AppState& s = signedInState();
  clock.advance(std::chrono::hours(24 * 400));
  // Minutes since 1 March 2026, the unit of the last argument of message().
  const int now = static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(
                                       s.nowTime() - api::Time(std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}))
                                       .count());
  // 61 days back, or 87840 minutes: too old to count towards the ranking.
  const int old = now - 61 * 24 * 60;
  for (std::int64_t user : {2, 3, 4, 5}) {
    s.contacts[user] =
        api::UserInfo::fromJson(json::object{{"id", user}, {"display_name", "C" + std::to_string(user)}});
    // The chat with user N has id N * 10, so chat 20 is the one with user 2.
    s._upsertConversation(conversation(user * 10, {memberJson(1), memberJson(user)}, "direct"));
  }
  // 2: two of mine; 3: one of mine and an old one; 4: only theirs; 5: three of mine, but locked.
  s._upsertMessage(message(1, 20, 1, now - 5));
  s._upsertMessage(message(2, 20, 1, now - 4));
  s._upsertMessage(message(3, 30, 1, now - 3));
  s._upsertMessage(message(4, 30, 1, old));
  s._upsertMessage(message(5, 40, 4, now - 2));
  for (std::int64_t id : {6, 7, 8}) s._upsertMessage(message(id, 50, 1, now - 1));
  // Locking chat 50 removes contact 5 from the ranking, although its three messages would have put
  // it first.
  s.lockedIds = {50};
  std::vector<std::int64_t> ranked;
  for (const api::UserInfo& u : s.frequentContacts()) ranked.push_back(u.id);
  EXPECT_EQ(ranked, (std::vector<std::int64_t>{2, 3}));
  const auto rankedNow = [&] {
    std::vector<std::int64_t> ids;
    for (const api::UserInfo& u : s.frequentContacts()) ids.push_back(u.id);
    return ids;
  };
  // What a call keeps follows every later change: a send, a list replaced, a removal, time passing.
  s._upsertMessage(message(9, 30, 1, now - 1));
  // Chat 30 now has three recent messages of mine (3, 9 and 10) against two in chat 20, so the
  // order turns round.
  s._upsertMessage(message(10, 30, 1, now));
  EXPECT_EQ(rankedNow(), (std::vector<std::int64_t>{3, 2}));
  // Written straight into _messages, past _upsertMessage(), so a kept ranking must notice changes
  // that did not go through it. Chat 20 now leads by four to three.
  s._messages[20].push_back(message(11, 20, 1, now));
  s._messages[20].push_back(message(12, 20, 1, now));
  EXPECT_EQ(rankedNow(), (std::vector<std::int64_t>{2, 3}));
  s._messages.erase(30);
  EXPECT_EQ(rankedNow(), (std::vector<std::int64_t>{2}));
  // No message changes here; only the clock moves, and all of them become too old. A ranking kept
  // without regard to time would still list contact 2.
  clock.advance(std::chrono::hours(24 * 61));
  EXPECT_EQ(rankedNow(), (std::vector<std::int64_t>{}));

  // The lower-case name tells the sort orders apart: by bytes "alice" would come after "C5", but
  // ignoring case it comes first.
  s.contacts[6] = api::UserInfo::fromJson(json::object{{"id", 6}, {"display_name", "alice"}});
  std::vector<std::string> names;
  for (const api::UserInfo& u : s.sortedContacts()) names.push_back(u.displayName);
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "C2", "C3", "C4", "C5"}));
}

// A request waits until its own conversation takes it. Asking from another conversation neither
// returns nor consumes it, and the first successful take clears it, so a second one finds nothing.
TEST_F(PeopleTest, OneShotRequestsAreTakenOnlyByTheirConversation) {
  AppState& s = signedInState();
  s.openMessage(10, 55);
  EXPECT_FALSE(s.takeMessageJump(11)) << "another conversation";
  EXPECT_EQ(s.takeMessageJump(10), 55) << "still there for its own";
  EXPECT_FALSE(s.takeMessageJump(10));
  s.openChatSearch(10);
  EXPECT_FALSE(s.takeChatSearch(11));
  EXPECT_TRUE(s.takeChatSearch(10));
  EXPECT_FALSE(s.takeChatSearch(10));
}

}  // namespace
}  // namespace zunt::state::testing
