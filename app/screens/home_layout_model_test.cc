/*
 * Checks the layout rules, the secondary lists' rows and the encryption footer with tables of
 * inputs and expected values. The list tests share a fixture with four chats, 2 to 5, of which
 * some are locked, some archived and one is both. The table test sets that state up again for each
 * case, then changes only what the case names, so cases do not depend on their order.
 */
#include "screens/home_layout_model.h"

#include <gtest/gtest.h>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "tests/state/store_fixture.h"

namespace zunt::screens {
namespace {

using state::testing::conversation;
using state::testing::memberJson;
using state::testing::messageJson;

TEST(HomeLayoutRule, ByRouteAndWindow) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> id;
    bool locked, assistant;
    int width, height;
    HomeLayout expected;
  };
  // The rows sit on both sides of the limits: 839 against 840 wide at 600 tall, and 840 x 499 for
  // a window that is wide enough but too low. Locked and assistant are each tried wide and narrow,
  // because the first ignores the size and the second gives way to the split.
  const Case cases[] = {
      {"839 x 600: the pane in the shell", std::nullopt, false, false, 839, 600, HomeLayout::pane},
      {"839 x 600, /c/5: the chat alone", 5, false, false, 839, 600, HomeLayout::chat},
      {"840 x 600: side by side", std::nullopt, false, false, 840, 600, HomeLayout::split},
      {"840 x 600, /c/5: side by side", 5, false, false, 840, 600, HomeLayout::split},
      {"840 x 499: no rail, no split", std::nullopt, false, false, 840, 499, HomeLayout::pane},
      {"/c/abc reads as no id", std::nullopt, false, false, 500, 600, HomeLayout::pane},
      {"a locked id, wide", 5, true, false, 1200, 800, HomeLayout::locked},
      {"a locked id, narrow", 5, true, false, 400, 800, HomeLayout::locked},
      {"/assistant narrow: its own page", std::nullopt, false, true, 600, 800, HomeLayout::assistantPage},
      {"/assistant wide: embedded", std::nullopt, false, true, 1000, 800, HomeLayout::split},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(homeLayout(c.id, c.locked, c.assistant, c.width, c.height), c.expected);
  }
  // An open id and a wide window still expect the gate, so a closed area has to be decided before
  // the other two inputs.
  EXPECT_EQ(lockedLayout(false, 5, 1200, 800), LockedLayout::gate);
  EXPECT_EQ(lockedLayout(true, 5, 1200, 800), LockedLayout::split);
  EXPECT_EQ(lockedLayout(true, std::nullopt, 839, 600), LockedLayout::pane);
  EXPECT_EQ(lockedLayout(true, 5, 839, 600), LockedLayout::chat);
}

class SideLists : public state::testing::StoreTest {
 protected:
  // Runs before each test and again inside the table test, so it has to set every piece of state
  // that a case may have changed.
  void SetUp() override {
    api::setAppLanguage("fr");
    signedInState(1);
    for (int other : {2, 3, 4, 5}) {
      // The numbers passed for the message grow with the chat, which is what lets the cases expect
      // chat-5 ahead of chat-3 as the newer one.
      state->_upsertConversation(conversation(other, {memberJson(1), memberJson(other)}));
      state->_upsertMessage(api::Message::fromJson(messageJson(other * 10, other, other, other)));
    }
    // 3 locked, 4 archived, 5 both (a locked chat never counts as archived).
    state->lockedIds = {3, 5};
    // Chat 2 is in neither set, which makes it the one id that readAllIds should return.
    state->archivedIds = {4, 5};
  }
};

TEST_F(SideLists, RowsNotesEmptyTextsAndFooter) {
  struct Case {
    const char* name;
    bool locked;
    bool none;  // no chat of the kind
    int height;
    std::optional<bool> keepArchived;
    std::vector<std::string> keys;
    std::string note;
    bool pinned;
  };
  const Case cases[] = {
      {"locked, 600 tall: footer pinned", true, false, 600, std::nullopt, {"chat-5", "chat-3", "note"},
       "locked_chats_footer", true},
      {"locked, 499 tall: footer last row", true, false, 499, std::nullopt, {"chat-5", "chat-3", "note", "footer"},
       "locked_chats_footer", false},
      {"locked, none, tall: pinned over the empty text", true, true, 600, std::nullopt, {}, "locked_chats_footer",
       true},
      {"archived, keep_archived absent", false, false, 600, std::nullopt, {"chat-4", "note"}, "archived_chats_footer",
       false},
      {"archived, keep_archived true", false, false, 600, true, {"chat-4", "note"}, "archived_chats_footer", false},
      {"archived, keep_archived false", false, false, 600, false, {"chat-4", "note"}, "archived_chats_footer_off",
       false},
      {"archived, none", false, true, 600, std::nullopt, {}, "archived_chats_footer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case expects the default archived note right after a case that set keep_archived to
    // false, so it relies on starting again without that choice.
    SetUp();
    if (c.none) {
      state->lockedIds.clear();
      state->archivedIds.clear();
    }
    // A case without a value leaves privacy untouched, which is how the absent choice is tested
    // apart from a stored true.
    if (c.keepArchived) state->privacy = api::PrivacyChoices({{"keep_archived", *c.keepArchived}});
    const SideListRows rows = c.locked ? lockedListRows(*state, c.height) : archivedListRows(*state);
    // The comparison covers order as well as content: chats first, then the note, then the footer
    // when it is a row.
    EXPECT_EQ(rows.keys, c.keys);
    EXPECT_EQ(rows.noteKey, c.note);
    EXPECT_EQ(rows.footerPinned, c.pinned);
    EXPECT_EQ(rows.emptyKey.has_value(), c.none);
    if (c.none) EXPECT_EQ(*rows.emptyKey, c.locked ? "locked_chats_empty" : "archived_chats_empty");
  }
  // A malformed choice reads as absent.
  state->privacy = api::PrivacyChoices({{"keep_archived", "no"}});
  // The text "no" is not a boolean, and the list must fall back to the default note instead of
  // letting an exception out.
  EXPECT_EQ(archivedListRows(*state).noteKey, "archived_chats_footer");
  EXPECT_EQ(l10n::tr("archived_chats_footer_off"), "Une discussion archivée revient dans la liste à l'arrivée d'un message.");
}

TEST_F(SideLists, ReadAllSkipsLockedAndArchivedChats) {
  std::vector<std::int64_t> ids = readAllIds(*state);
  // Sorted first, so the test is about which chats are included and not about their order.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2}));
}

TEST(E2EEFooterRule, TextsByStatus) {
  using e2ee::E2EEStatus;
  EXPECT_FALSE(e2eeFooterView(E2EEStatus::unknown).shown);
  const auto off = e2eeFooterView(E2EEStatus::notActivated);
  EXPECT_EQ(off.textKey, std::optional<std::string>("e2ee_footer_off"));
  EXPECT_EQ(off.linkKey, "e2ee_footer_activate");
  EXPECT_FALSE(off.ready);
  const auto waiting = e2eeFooterView(E2EEStatus::waitingApproval);
  EXPECT_EQ(waiting.textKey, std::optional<std::string>("e2ee_footer_waiting"));
  EXPECT_EQ(waiting.linkKey, "e2ee_footer_approve");
  const auto ready = e2eeFooterView(E2EEStatus::ready);
  // The ready footer is shown with a link but no text, unlike the two statuses above, which have
  // both.
  EXPECT_TRUE(ready.shown && ready.ready);
  EXPECT_FALSE(ready.textKey.has_value());
  EXPECT_EQ(ready.linkKey, "e2ee_footer_on_link");
}

}  // namespace
}  // namespace zunt::screens
