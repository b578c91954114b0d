// The entries of the message actions sheet, the delete choices, the alert sheet, the conversation
// menu and the reaction picker's form, over a state seeded by hand.
#include "widgets/message_actions_model.h"

#include <gtest/gtest.h>

#include "api/models/app_language.h"
#include "tests/state/store_fixture.h"

namespace zunt::widgets {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
namespace json = boost::json;

// Keeps the tokens in order, so a comparison checks which entries are offered and where they
// stand, independent of labels and icons.
std::vector<std::string> tokens(const std::vector<ActionEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.token);
  return out;
}

class ActionsModelTest : public state::testing::StoreTest {
 protected:
  // The labels compared below are French. User 1 is signed in, an admin of group 1 and a plain
  // member of the two-person conversation 2, so the same message gives different rights by
  // conversation.
  void SetUp() override {
    api::setAppLanguage("fr");
    signedInState(1);
    json::object admin = memberJson(1);
    admin["role"] = "admin";
    state->_upsertConversation(conversation(1, {admin, memberJson(2)}, "group"));
    state->_upsertConversation(conversation(2, {memberJson(1), memberJson(2)}));
  }
  // By default a message with id 30 from user 2 in group 1, that is, someone else's message which
  // the user may delete as admin.
  api::Message message(json::object extra) {
    json::object m{{"id", 30}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "text"}, {"text", "Salut"},
                   {"created_at", at(1)}};
    // Assignment replaces a default of the same key, so {"text", ""} empties the text and
    // {"sender_id", 1} makes the message the user's own.
    for (auto& [k, v] : extra) m[k] = v;
    return api::Message::fromJson(m);
  }
};

TEST_F(ActionsModelTest, TheSheetOverMessageStates) {
  const json::object sealed{{"v", 1}, {"ct", "x"}};
  auto pending = message({{"id", -1}, {"sender_id", 1}, {"attachments", json::array{json::object{{"id", 7}, {"name", "a.pdf"}}}}});
  // The send state is set on the parsed message, and `failed` is copied from this one, so both
  // share id -1 and attachment 7 and differ in that state alone.
  pending.sendState = api::SendState::pending;
  auto failed = pending;
  failed.sendState = api::SendState::failed;
  auto ownE2ee = message({{"sender_id", 1}, {"created_at", "2020-01-01T00:00:00Z"}});
  // An empty payload is enough, because the edit entry tests only that one is present.
  ownE2ee.e2ee = api::E2EEPayload{};
  const struct {
    const char* name;
    api::Message m;
    bool row;
    std::vector<std::string> tokens;
  } cases[] = {
      {"pending own: copy and downloads only", pending, false, {"copy", "dl:7"}},
      {"failed own: the same", failed, false, {"copy", "dl:7"}},
      {"someone else's: no edit, report", message({}), true, {"reply", "copy", "forward", "star", "info", "report", "delete"}},
      {"own end-to-end text, however old: edit", ownE2ee, true, {"reply", "copy", "edit", "forward", "star", "info", "delete"}},
      {"own without payload: no edit", message({{"sender_id", 1}}), true, {"reply", "copy", "forward", "star", "info", "delete"}},
      {"deleted: no star, info nor report", message({{"text", ""}, {"deleted_at", at(2)}}), true, {"reply", "forward", "delete"}},
  };
  for (const auto& c : cases) {
    const MessageActions actions = messageActionEntries(*state, c.m);
    EXPECT_EQ(actions.reactionRow, c.row) << c.name;
    EXPECT_EQ(tokens(actions.entries), c.tokens) << c.name;
  }
  // Index 1 is the download: a pending message has no reply entry, so copy comes first at index 0.
  const auto download = messageActionEntries(*state, pending).entries[1];
  EXPECT_EQ(download.label, "Télécharger \u2014 a.pdf");
  // 30 is the default id of message(). Its entries start with reply, copy and forward, which puts
  // the star at index 3, now with the label that removes it.
  state->starredIds = {30};
  const auto entries = messageActionEntries(*state, message({})).entries;
  EXPECT_EQ(entries[3].label, "Retirer de Important");
  EXPECT_TRUE(entries.back().destructive);
}

TEST_F(ActionsModelTest, WhoDeletesForEveryone) {
  const DeleteChoices inGroup = deleteChoices(*state, message({}));
  EXPECT_TRUE(inGroup.everyone) << "admin of the group";
  EXPECT_FALSE(inGroup.meDestructive);
  // Conversation 2 is not a group, so user 2's message can only be deleted for oneself, and that
  // choice becomes the destructive one. The next check but one shows that an own message passes
  // there.
  const DeleteChoices direct = deleteChoices(*state, message({{"conversation_id", 2}}));
  EXPECT_FALSE(direct.everyone);
  EXPECT_TRUE(direct.meDestructive);
  EXPECT_TRUE(canDeleteMessage(*state, message({{"conversation_id", 2}, {"sender_id", 1}})));
  // Conversation 99 is not in the state, which refuses even the sender.
  EXPECT_FALSE(canDeleteMessage(*state, message({{"conversation_id", 99}, {"sender_id", 1}})));
  EXPECT_FALSE(deleteChoices(*state, message({{"kind", "system"}})).everyone);

  // The text does not parse as an alert, so there is nothing to copy and only delete is left.
  EXPECT_EQ(tokens(alertActionEntries(message({{"kind", "alert"}, {"text", "pas une alerte"}}), false)),
            std::vector<std::string>{"delete"});
  // 599 and 600 are the two sides of the width limit.
  EXPECT_FALSE(emojiPickerForm(599).dialog);
  EXPECT_EQ(emojiPickerForm(599).columns, 8);
  EXPECT_TRUE(emojiPickerForm(600).dialog);
  EXPECT_EQ(emojiPickerForm(600).columns, 9);
}

TEST_F(ActionsModelTest, TheConversationMenu) {
  state->_upsertConversation(conversation(3, {memberJson(1)}, "system"));
  const struct {
    const char* name;
    std::int64_t id;
    std::function<void()> setUp;
    std::vector<std::string> tokens;
  } cases[] = {
      {"group", 1, [] {}, {"view", "search", "media", "mute", "ephemeral", "lock", "favorite", "archive", "", "delete"}},
      {"system", 3, [] {}, {"mute", "lock", "favorite", "archive", "", "delete"}},
      {"locked", 2, [this] { state->lockedIds = {2}; }, {"view", "search", "media", "mute", "ephemeral", "lock", "", "delete"}},
  };
  for (const auto& c : cases) {
    // Runs just before its own case is checked and is not undone: the lock on conversation 2 must
    // come last here, and it still holds for the labels read after the loop.
    c.setUp();
    EXPECT_EQ(tokens(conversationMenuEntries(*state, state->conversations.at(c.id))), c.tokens) << c.name;
  }
  const auto direct = conversationMenuEntries(*state, state->conversations.at(2));
  EXPECT_EQ(direct[0].label, "Afficher le contact");
  // Index 5 follows view, search, media, mute and ephemeral. The label is the unlocking one
  // because lockedIds still holds 2.
  EXPECT_EQ(direct[5].label, "Déverrouiller la discussion");
}

}  // namespace
}  // namespace zunt::widgets
