/*
 * Checks the pane's lists, rows and banner keys against a small store, and the reveal rule against
 * scroll steps fed by hand. The store tests share a fixture signed in as user 1; they change the
 * filter, the selection or a read mark, then pass the result through `paneLists` and, where rows
 * matter, `paneRows`. The reveal test needs no store, since `LockedReveal` works only from the
 * numbers and conditions it is given. The French texts expected here depend on the language the
 * fixture sets.
 */
#include "screens/home_screen_model.h"

#include <gtest/gtest.h>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "tests/state/store_fixture.h"
#include "toolkit/motion.h"

namespace zunt::screens {
namespace {

using state::ChatFilter;
using state::testing::conversation;
using state::testing::memberJson;
using state::testing::message;
using state::testing::messageJson;

// Every message comes from someone other than user 1, so chats 2 and 5 start unread in the list
// and chat 4 starts unread in the archive.
class HomePane : public state::testing::StoreTest {
 protected:
  // `EmptyStateAndFooter` also calls this for each of its cases, so it must give a full starting
  // state every time.
  void SetUp() override {
    api::setAppLanguage("fr");
    signedInState(1);
    // 2, 3, 4: direct chats (titles "U2", "U3", "U4"); 5: a group; 4 archived, 3 locked.
    for (int other : {2, 3, 4}) state->_upsertConversation(conversation(other, {memberJson(1), memberJson(other)}));
    state->_upsertConversation(conversation(5, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    state->archivedIds.insert(4);
    state->lockedIds.insert(3);
    // The same word sits in a plain, a locked and an archived chat, so one query tests all three;
    // chat 5 must not match it.
    say(10, 2, 2, "bonjour tout le monde");
    say(11, 3, 3, "bonjour secret");
    say(12, 4, 4, "bonjour archives");
    say(13, 5, 2, "salut");
  }
  void say(std::int64_t id, std::int64_t conv, std::int64_t sender, const std::string& text, int minute = 0) {
    auto m = messageJson(id, conv, sender, minute);
    m["text"] = text;
    state->_upsertMessage(api::Message::fromJson(m));
  }
  // Sorted, so the tests check which chats are listed but not their order.
  std::vector<std::int64_t> ids(const std::vector<const api::Conversation*>& list) {
    std::vector<std::int64_t> out;
    for (const auto* c : list) out.push_back(c->id);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Takes the selection from the store, so a test sets `chatSelection` before calling this. No
  // base is passed, so titles kept by `foldTitles` are not exercised.
  PaneLists lists(const std::string& search, ChatFilter filter = ChatFilter::all,
                  std::optional<std::int64_t> openId = std::nullopt) {
    return paneLists(*state, search, filter, openId, state->chatSelection);
  }
};

TEST_F(HomePane, Lists) {
  // Without a query: neither archived nor locked chats are listed.
  EXPECT_EQ(ids(lists("").shown), (std::vector<std::int64_t>{2, 5}));
  EXPECT_EQ(lists("").archivedUnread, 1);
  EXPECT_EQ(lists("").unreadChats, 2);
  // By title and by message, archived ones found under the all filter; the locked one never.
  const auto byTitle = lists("u4");
  // The lower-case query meets the title "U4" because both sides are folded.
  EXPECT_EQ(ids(byTitle.shown), (std::vector<std::int64_t>{4}));
  const auto byText = lists("bonjour");
  std::vector<std::int64_t> hitChats;
  // One entry per hit, without removing duplicates, so the check also proves that each chat gave a
  // single hit.
  for (const auto& h : byText.hits) hitChats.push_back(h.message.conversationId);
  std::sort(hitChats.begin(), hitChats.end());
  EXPECT_EQ(hitChats, (std::vector<std::int64_t>{2, 4}));
  // One character: titles but no hits.
  const auto one = lists("u");
  EXPECT_FALSE(one.shown.empty());
  // "tout" and "salut" contain the letter, so it is the query's length that stops the hits.
  EXPECT_TRUE(one.hits.empty());

  // The unread filter keeps the open chat once it is read.
  state->conversations.at(2).members[0].lastReadMessageId = 10;
  // Member 0 is user 1 and 10 is the only message of chat 2, so this chat has nothing left unread.
  EXPECT_EQ(ids(lists("", ChatFilter::unread).shown), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(ids(lists("", ChatFilter::unread, 2).shown), (std::vector<std::int64_t>{2, 5}));
  EXPECT_EQ(ids(lists("", ChatFilter::groups).shown), (std::vector<std::int64_t>{5}));

  // Favourites without any: the button adds some.
  const auto none = lists("", ChatFilter::favorites);
  EXPECT_TRUE(none.shown.empty());
  const auto rows = paneRows(*state, none, ChatFilter::favorites, 400, 700, true, true);
  EXPECT_EQ(rows.favoritesKey, std::optional<std::string>("favorites_add"));
  // The text goes here and not in `emptyText`, which this filter uses only with a query.
  EXPECT_EQ(rows.filterEmptyText, std::optional<std::string>("filter_favorites_empty"));
}

// Tests both sides of the limit: 99 matches give no note, and the hundredth, in another chat,
// brings it.
TEST_F(HomePane, HitLimitNote) {
  for (int i = 0; i < 99; ++i) say(1000 + i, 2, 2, "pingouin", 1 + i);
  auto l = lists("pingouin");
  EXPECT_EQ(l.hits.size(), 99u);
  auto keys = paneRows(*state, l, ChatFilter::all, 400, 700, true, true).keys;
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "search-limited"), 0);
  say(2000, 5, 2, "pingouin", 200);
  l = lists("pingouin");
  EXPECT_TRUE(l.limited);
  keys = paneRows(*state, l, ChatFilter::all, 400, 700, true, true).keys;
  // The footer is known, but a query keeps it out, which leaves the note as the last row.
  EXPECT_EQ(keys.back(), "search-limited");
  EXPECT_EQ(l10n::tr("search_limited", {{"count", "100"}}), "100 messages les plus récents affichés");
}

// Each case gives a window size and a pane state, then the button and the footer place expected
// from them. The heights 450 and 600 lie on either side of the 500 that pinning needs.
TEST_F(HomePane, EmptyStateAndFooter) {
  struct Case {
    const char* name;
    bool clear;  // no conversations at all
    bool contacts;
    bool selecting;
    ChatFilter filter;
    int width, height;
    bool footerKnown;
    std::optional<std::string> emptyButton;
    bool footerRow, footerPinned;
  };
  const Case cases[] = {
      {"no chats, no contacts", true, false, false, ChatFilter::all, 400, 700, false, "empty-add-contact", false, false},
      {"no chats, contacts", true, true, false, ChatFilter::all, 400, 700, false, "empty-new-chat", false, false},
      {"no chats, selecting: no button", true, true, true, ChatFilter::all, 400, 700, false, std::nullopt, false, false},
      {"800 x 450, all: the last row", false, true, false, ChatFilter::all, 800, 450, true, std::nullopt, true, false},
      {"800 x 450, unread: none", false, true, false, ChatFilter::unread, 800, 450, true, std::nullopt, false, false},
      {"800 x 600, groups: pinned", false, true, false, ChatFilter::groups, 800, 600, true, std::nullopt, false, true},
      {"800 x 600, no rows: pinned", true, true, false, ChatFilter::favorites, 800, 600, true, std::nullopt, false, true},
      {"status unknown: no footer", false, true, false, ChatFilter::all, 800, 450, false, std::nullopt, false, false},
      {"selecting: no footer", false, true, true, ChatFilter::all, 800, 600, true, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the store again, or a case that cleared the conversations would leave the next one
    // empty.
    SetUp();
    if (c.clear) {
      state->conversations.clear();
      state->archivedIds.clear();
    }
    // An empty set still means selecting; only the absent value means not selecting.
    state->chatSelection = c.selecting ? std::optional<std::set<std::int64_t>>(std::set<std::int64_t>{}) : std::nullopt;
    const auto l = lists("", c.filter);
    const auto rows = paneRows(*state, l, c.filter, c.width, c.height, c.contacts, c.footerKnown);
    EXPECT_EQ(rows.emptyButton, c.emptyButton);
    // The emptiness test comes first because `back()` on an empty vector is undefined.
    EXPECT_EQ(!rows.keys.empty() && rows.keys.back() == "footer", c.footerRow);
    EXPECT_EQ(rows.footerPinned, c.footerPinned);
    // Under favourites the empty text is in `filterEmptyText`, so only the all filter is checked.
    if (c.clear && c.filter == ChatFilter::all) EXPECT_TRUE(rows.emptyText.has_value());
  }
}

TEST_F(HomePane, TitlesAndBanners) {
  state->chatSelection = std::set<std::int64_t>{2, 4};  // 4 is archived: not listed
  auto l = lists("");
  EXPECT_EQ(paneTitle(l), l10n::tr("chats_selected_one", {{"n", "1"}}));
  // Selecting with nothing chosen yet: the title still shows a count, in the singular text.
  state->chatSelection = std::set<std::int64_t>{};
  EXPECT_EQ(paneTitle(lists("")), l10n::tr("chats_selected_one", {{"n", "0"}}));
  state->chatSelection = std::set<std::int64_t>{2, 5};
  EXPECT_EQ(paneTitle(lists("")), l10n::tr("chats_selected", {{"n", "2"}}));
  state->chatSelection.reset();
  EXPECT_EQ(paneTitle(lists("")), "Discussions");

  EXPECT_EQ(offlineBannerKey(true, true), std::nullopt);
  EXPECT_EQ(offlineBannerKey(false, true), std::optional<std::string>("offline_banner"));
  EXPECT_EQ(l10n::tr(*offlineBannerKey(false, false)), "Reconnexion…");
  EXPECT_EQ(e2eeBannerKey(e2ee::E2EEStatus::ready, 1), std::optional<std::string>("e2ee_banner_approve"));
  EXPECT_EQ(e2eeBannerKey(e2ee::E2EEStatus::ready, 0), std::nullopt);
  // Waiting devices matter only when the status is `ready`.
  EXPECT_EQ(e2eeBannerKey(e2ee::E2EEStatus::unknown, 3), std::nullopt);
  EXPECT_EQ(searchHintKey(ChatFilter::unread), "filter_unread_search");
}

TEST(LockedRevealRule, PullPushWheelAndConditions) {
  const LockedReveal::Conditions ok{true, true, false, false};
  // The tick counter is shared by the whole process, so the test compares with its value at the
  // start.
  const int ticks = toolkit::hapticTicks();
  LockedReveal r;
  r.scrollStart();
  r.dragUpdate(-47, -47, ok);
  EXPECT_FALSE(r.shown()) << "47 px";
  // The offset alone decides: -48 reaches `kRevealPull` however small the step.
  r.dragUpdate(-1, -48, ok);
  EXPECT_TRUE(r.shown()) << "48 px";
  EXPECT_EQ(toolkit::hapticTicks(), ticks + 1);
  // Ending the drag clears the distances but leaves the row shown.
  r.scrollEnd();
  r.scrollStart();
  r.dragUpdate(20, 20, ok);
  EXPECT_TRUE(r.shown());
  // 20 + 4 reaches `kHidePush`, 24.
  r.dragUpdate(4, 24, ok);
  EXPECT_FALSE(r.shown()) << "pushed back 24 px";
  r.dragUpdate(4, 28, ok);
  EXPECT_FALSE(r.shown()) << "the same drag does not show it again";

  // An upward wheel at the top; none elsewhere or going down.
  LockedReveal w;
  w.wheel(-30, 10, ok);
  EXPECT_FALSE(w.shown());
  w.wheel(30, 0, ok);
  EXPECT_FALSE(w.shown());
  w.wheel(-30, 0, ok);
  EXPECT_TRUE(w.shown());

  // Each set breaks exactly one condition, and a pull of 60 is beyond the 48 needed, so only that
  // condition can refuse.
  for (const LockedReveal::Conditions no : {LockedReveal::Conditions{true, false, false, false},
                                            LockedReveal::Conditions{true, true, true, false},
                                            LockedReveal::Conditions{true, true, false, true},
                                            LockedReveal::Conditions{false, true, false, false}}) {
    LockedReveal n;
    n.dragUpdate(-60, -60, no);
    EXPECT_FALSE(n.shown());
  }
  // The arguments are revealed, accessible navigation, conditions and rail: the rail wins over a
  // reveal, and navigation replaces one.
  EXPECT_FALSE(lockedRowShown(true, false, ok, true)) << "never with the rail";
  EXPECT_TRUE(lockedRowShown(false, true, ok, false)) << "the screen reader's navigation shows it";
  EXPECT_FALSE(lockedRowShown(false, false, ok, false));
}

}  // namespace
}  // namespace zunt::screens
