/*
 * Checks which changes to the store make the chat list compute again, by taking row revisions or
 * derived lists from a PaneMemo, changing the state, and asking the same memo again. The first
 * test is a table: each change names the rows whose revision must differ and says whether the
 * store had to be walked. The second leads one memo through a series of filters and queries, so
 * each step depends on what the step before left held. Both start from the three conversations
 * that SetUp stores.
 */
#include "screens/home_list_memo.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/models/app_language.h"
#include "state/app_state.h"
#include "tests/state/store_fixture.h"

namespace zunt::screens {
namespace {

using state::testing::conversation;
using state::testing::memberJson;
using state::testing::messageJson;

namespace json = boost::json;

class ListMemo : public state::testing::StoreTest {
 public:
  // The cases' changes reach the state through the fixture.
  state::AppState& app() { return *state; }
  // The table test also calls this itself before each of its cases, on top of the framework's own
  // call.
  void SetUp() override {
    api::setAppLanguage("fr");
    signedInState(1);
    // 2 and 4: direct chats (4 with a contact); 5: a group.
    for (int other : {2, 4}) state->_upsertConversation(conversation(other, {memberJson(1), memberJson(other)}));
    state->_upsertConversation(conversation(5, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    api::UserInfo contact;
    contact.id = 4;
    contact.username = "u4";
    contact.displayName = "U4";
    // The contact starts offline, so the presence case has something to change.
    contact.online = false;
    state->contacts[4] = contact;
    // No message comes from user 1, the signed-in one. Chat 2 gets two, so message 10 can be
    // deleted or edited while 11 stays the last.
    say(10, 2, 2, "bonjour");
    say(11, 2, 2, "ça va ?");
    say(12, 4, 4, "salut");
    say(13, 5, 3, "réunion demain");
  }
  // Saying an id again with a higher `seq` is an edit: the table repeats message 11 with 2 over
  // the default 1.
  void say(std::int64_t id, std::int64_t conv, std::int64_t sender, const std::string& text, std::int64_t seq = 1) {
    auto m = messageJson(id, conv, sender, static_cast<int>(id));
    m["text"] = text;
    m["seq"] = seq;
    state->_upsertMessage(api::Message::fromJson(m));
  }
  // The look is fixed at 7 and nothing is selected, so two results differ only through the store
  // or through typing.
  std::map<std::int64_t, std::uint64_t> revisions(PaneMemo& memo, std::optional<std::int64_t> open = std::nullopt) {
    const ListFingerprint& f = memo.fingerprint(*state);
    std::map<std::int64_t, std::uint64_t> out;
    for (const std::int64_t id : {2, 4, 5}) out[id] = conversationRowRevision(*state, f, id, open == id, std::nullopt, 7);
    return out;
  }
  void event(const std::string& type, json::object data) { state->_onStoreEvent(type, data); }
};

TEST_F(ListMemo, OnlyTheRowsThatShowSomethingNewChange) {
  // `changed` is the exact set of rows with a new revision: an extra row fails the case as much as
  // a missing one.
  struct Case {
    const char* name;
    std::function<void(ListMemo&)> change;
    std::set<std::int64_t> changed;
    bool walked;  // the store was walked again
  };
  // The two expectations are independent. Typing changes a row without a walk, because it is mixed
  // into the revision and not into the fingerprint; archiving forces a walk, yet leaves each row's
  // hash as it was.
  const Case cases[] = {
      {"nothing", [](ListMemo&) {}, {}, false},
      {"a notification that changed nothing", [](ListMemo& t) { t.app().notifyListeners(); }, {}, true},
      {"someone types in a direct chat",
       [](ListMemo& t) { t.event("typing", {{"conversation_id", 2}, {"user_id", 2}}); }, {2}, false},
      {"someone records in the group",
       [](ListMemo& t) { t.event("typing", {{"conversation_id", 5}, {"user_id", 3}, {"activity", "recording"}}); },
       {5},
       false},
      {"a new message in the group", [](ListMemo& t) { t.say(14, 5, 2, "ok"); }, {5}, true},
      {"the last message edited", [](ListMemo& t) { t.say(11, 2, 2, "ça va bien ?", 2); }, {2}, true},
      {"an older unread message deleted",
       [](ListMemo& t) {
         auto m = messageJson(10, 2, 2, 10);
         m["seq"] = 3;
         m["deleted_at"] = state::testing::at(20);
         t.app()._upsertMessage(api::Message::fromJson(m));
       },
       {2},
       true},
      {"the other member read my messages",
       [](ListMemo& t) { t.event("receipt", {{"conversation_id", 4}, {"user_id", 4}, {"last_read_message_id", 12}}); },
       {4},
       true},
      {"the contact came online",
       [](ListMemo& t) { t.event("presence", {{"user_id", 4}, {"online", true}}); }, {4}, true},
      {"the contact's new picture",
       [](ListMemo& t) {
         // A picture changed in place alters no size and no id set, so the notification is what
         // tells the memo to walk again.
         t.app().contacts[4].avatarVersion = 3;
         t.app().notifyListeners();
       },
       {4},
       true},
      {"the group muted, without a notification",
       [](ListMemo& t) { t.app().mutes[5] = api::timeNow() + std::chrono::hours(1); }, {5}, true},
      {"a member renamed",
       [](ListMemo& t) {
         auto renamed = memberJson(3);
         renamed["display_name"] = "Camille";
         t.app()._upsertConversation(conversation(5, {memberJson(1), memberJson(2), renamed}, "group"));
       },
       {5},
       true},
      {"a chat archived, without a notification", [](ListMemo& t) { t.app().archivedIds.insert(4); }, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PaneMemo memo;
    const auto before = revisions(memo);
    c.change(*this);
    const auto after = revisions(memo);
    // The flag describes the latest fingerprint call, which is the one made for `after`.
    EXPECT_EQ(memo.fingerprintReused(), !c.walked);
    std::set<std::int64_t> changed;
    for (const auto& [id, revision] : after)
      if (before.at(id) != revision) changed.insert(id);
    EXPECT_EQ(changed, c.changed);
  }
}

TEST_F(ListMemo, ListsAndRowsComputedAgainOnlyWhenTheirInputsChange) {
  PaneMemo memo;
  // Same order as the memo needs: the fingerprint feeds the lists, and the rows are made from the
  // lists it then holds.
  const auto compute = [&](const std::string& search, state::ChatFilter filter) {
    memo.lists(*state, memo.fingerprint(*state), search, filter, std::nullopt, state->chatSelection);
    memo.rows(*state, filter, 800, 600, false, false);
  };
  compute("", state::ChatFilter::all);
  EXPECT_EQ(memo.currentLists().shown.size(), 3u);
  compute("", state::ChatFilter::all);
  EXPECT_TRUE(memo.listsReused());
  EXPECT_TRUE(memo.rowsReused());

  // A typing event keeps them; the group filter, a query and a new message do not.
  event("typing", {{"conversation_id", 2}, {"user_id", 2}});
  compute("", state::ChatFilter::all);
  EXPECT_TRUE(memo.listsReused());
  compute("", state::ChatFilter::groups);
  EXPECT_FALSE(memo.listsReused());
  // Conversation 5 is the only group, so its key is the only one left.
  EXPECT_EQ(memo.currentRows().keys, (std::vector<std::string>{"chat-5"}));
  compute("bonjour", state::ChatFilter::all);
  // Only message 10 contains the word.
  EXPECT_EQ(memo.currentLists().hits.size(), 1u);
  compute("bonjour", state::ChatFilter::all);
  EXPECT_TRUE(memo.listsReused());
  // An older message edited while the query stands: its hit goes.
  auto edited = messageJson(10, 2, 2, 10);
  edited["text"] = "au revoir";
  edited["seq"] = 2;
  state->_upsertMessage(api::Message::fromJson(edited));
  // Query and filter are the same as before, so only the edit of message 10 can cause the new
  // computation.
  compute("bonjour", state::ChatFilter::all);
  EXPECT_FALSE(memo.listsReused());
  EXPECT_TRUE(memo.currentLists().hits.empty());
}

}  // namespace
}  // namespace zunt::screens
