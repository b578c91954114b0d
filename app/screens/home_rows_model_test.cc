#include "screens/home_rows_model.h"

#include <gtest/gtest.h>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "state/message_search.h"
#include "tests/state/store_fixture.h"

namespace zunt::screens {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
using state::testing::message;
namespace json = boost::json;

class HomeRows : public state::testing::StoreTest {
 protected:
  void SetUp() override {
    api::setAppLanguage("fr");
    signedInState(1);
    // 1: a group with 2 and 3; 2: a direct chat with 2 (a contact); 3: with 4 (not a contact);
    // 9: the service's conversation.
    state->_upsertConversation(conversation(1, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    state->_upsertConversation(conversation(2, {memberJson(1), memberJson(2)}));
    state->_upsertConversation(conversation(3, {memberJson(1), memberJson(4)}));
    state->_upsertConversation(conversation(9, {memberJson(1)}, "system"));
    api::UserInfo two;
    two.id = 2;
    two.online = true;
    state->contacts[2] = two;
  }
  void TearDown() override { api::setAppLanguage("fr"); }

  const api::Conversation& conv(std::int64_t id) { return state->conversations.at(id); }
  ConversationRowView row(std::int64_t id) { return conversationRowView(*state, conv(id)); }
  std::vector<std::string> actionIds(std::int64_t id, bool canSelect) {
    std::vector<std::string> ids;
    for (const auto& a : chatSheetActions(chatSheetFacts(*state, conv(id), canSelect))) ids.push_back(a.id);
    return ids;
  }
};

TEST_F(HomeRows, RowValues) {
  // Online dot only for a contact; none for a stranger, a group or the system conversation.
  EXPECT_EQ(row(2).online, std::optional<bool>(true));
  EXPECT_FALSE(row(3).online.has_value());
  EXPECT_FALSE(row(1).otherId.has_value());
  EXPECT_FALSE(row(9).otherId.has_value());
  EXPECT_TRUE(row(9).system);
  // A screen reader hears the title, and a group without one is still named.
  EXPECT_EQ(row(1).title, "");
  EXPECT_EQ(row(1).spokenTitle, l10n::tr("unnamed_group"));
  EXPECT_EQ(row(2).spokenTitle, row(2).title);

  // Nothing written: no time, an empty preview.
  EXPECT_EQ(row(3).preview, ConversationRowView::Preview::empty);

  // A group preview: "U2 : text" in French, "U2: text" in English.
  state->_upsertMessage(message(10, 1, 2, 1));
  auto group = row(1);
  EXPECT_EQ(group.preview, ConversationRowView::Preview::message);
  EXPECT_EQ(group.senderPrefix, state->memberName(1, 2) + "\u00A0: ") << "the language's colon";
  EXPECT_EQ(group.text, "m10");
  EXPECT_FALSE(group.ownStatus);
  EXPECT_TRUE(group.showTime);
  EXPECT_EQ(group.count, 1);
  EXPECT_TRUE(group.timeEmphasis);
  api::setAppLanguage("en");
  EXPECT_EQ(row(1).senderPrefix, state->memberName(1, 2) + ": ");
  api::setAppLanguage("fr");

  // Mine: the status icon and no prefix.
  state->_upsertMessage(message(11, 1, 1, 2));
  EXPECT_TRUE(row(1).ownStatus);
  EXPECT_EQ(row(1).senderPrefix, "");

  // Muted with unread: the time in the normal colour.
  state->_upsertMessage(message(12, 2, 2, 3));
  state->mutes[2] = state::testing::message(1, 1, 1, 100000).createdAt;
  const auto muted = row(2);
  EXPECT_TRUE(muted.muted);
  EXPECT_EQ(muted.count, 1);
  EXPECT_FALSE(muted.timeEmphasis);

  // Typing overrides the preview, also without any message.
  state->typing[3][4] = std::chrono::duration_cast<engine::Duration>(std::chrono::hours(24 * 365 * 100));
  const auto typing = row(3);
  EXPECT_EQ(typing.preview, ConversationRowView::Preview::typing);
  EXPECT_EQ(typing.typing, l10n::tr("typing_direct"));
}

TEST_F(HomeRows, SheetActions) {
  struct Case {
    const char* name;
    std::int64_t id;
    bool canSelect;
    std::vector<std::string> ids;
  };
  state->blockedIds.clear();
  const std::vector<Case> cases = {
      {"a direct chat in the main list", 2, true,
       {"archive", "mute", "lock", "favorite", "select", "block", "clear", "delete"}},
      {"the system conversation: no block", 9, true, {"archive", "mute", "lock", "favorite", "select", "clear", "delete"}},
      {"a group: info, no block; from another list: no select", 1, false,
       {"archive", "mute", "lock", "favorite", "info", "clear", "delete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(actionIds(c.id, c.canSelect), c.ids);
  }
  // Locked: neither archive nor favourite, and the lock reads "unlock".
  state->lockedIds.insert(2);
  EXPECT_EQ(actionIds(2, false), (std::vector<std::string>{"mute", "lock", "block", "clear", "delete"}));
  EXPECT_EQ(chatSheetActions(chatSheetFacts(*state, conv(2), false))[1].label, l10n::tr("unlock_chat"));
  // Unread: "read" first; a blocked user: no block action.
  state->_upsertMessage(message(20, 3, 4, 1));
  state->blockedIds.insert(4);
  const auto stranger = actionIds(3, true);
  EXPECT_EQ(stranger.front(), "read");
  EXPECT_EQ(std::count(stranger.begin(), stranger.end(), "block"), 0);
  EXPECT_TRUE(chatSheetActions(chatSheetFacts(*state, conv(3), true)).back().destructive);
}

TEST_F(HomeRows, AnswersPeekAndHits) {
  EXPECT_EQ(routeAfterDelete(true, true, true, false), std::optional<std::string>("/"));
  EXPECT_EQ(routeAfterDelete(true, true, true, true), std::optional<std::string>("/locked"));
  EXPECT_EQ(routeAfterDelete(true, false, true, false), std::nullopt) << "another chat: the route stays";
  EXPECT_EQ(routeAfterDelete(false, true, true, false), std::nullopt) << "declined";
  EXPECT_EQ(l10n::tr(chatLockedKey(false)), "Discussion verrouillée. Tirez la liste vers le bas pour la retrouver.");
  EXPECT_EQ(l10n::tr(chatLockedKey(true)), "Discussion déplacée dans « Discussions verrouillées »");

  for (int i = 0; i < 10; ++i) state->_upsertMessage(message(100 + i, 2, i % 2 ? 1 : 2, i));
  const auto peek = peekMessages(*state, 2);
  ASSERT_EQ(peek.size(), 6u);
  EXPECT_EQ(peek.front()->id, 104);
  EXPECT_EQ(peek.back()->id, 109);
  EXPECT_TRUE(peekMessages(*state, 3).empty());

  // " : " in every language, for mine and for a group's sender; nothing for a direct chat's other.
  for (const char* lang : {"fr", "en"}) {
    api::setAppLanguage(lang);
    EXPECT_EQ(hitPrefix(*state, conv(1), message(1, 1, 2)), state->memberName(1, 2) + " : ");
    EXPECT_EQ(hitPrefix(*state, conv(2), message(1, 2, 1)), l10n::tr("you") + " : ");
    EXPECT_EQ(hitPrefix(*state, conv(2), message(1, 2, 2)), "");
  }
}

}  // namespace
}  // namespace zunt::screens
