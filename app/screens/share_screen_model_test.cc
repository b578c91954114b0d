#include "screens/share_screen_model.h"

#include <gtest/gtest.h>

#include "api/models/app_language.h"
#include "state/app_state.h"
#include "tests/state/store_fixture.h"

namespace zunt::screens {
namespace {

using state::testing::conversation;
using state::testing::memberJson;

class ShareModel : public state::testing::StoreTest {
 protected:
  void SetUp() override {
    api::setAppLanguage("fr");
    signedInState(1);
    for (int other : {2, 3, 4}) state->_upsertConversation(conversation(other, {memberJson(1), memberJson(other)}));
    auto eve = memberJson(5);
    eve["display_name"] = "Ève Durand";
    state->_upsertConversation(conversation(5, {memberJson(1), eve}));
    state->_upsertConversation(conversation(6, {memberJson(1)}, "system"));
    state->lockedIds.insert(3);
    // Chats never written in are not listed anywhere.
    for (int id : {2, 3, 4, 5, 6}) {
      auto m = state::testing::messageJson(10 + id, id, id == 6 ? 1 : id, id);
      m["text"] = "bonjour";
      state->_upsertMessage(api::Message::fromJson(m));
    }
  }
  std::vector<std::int64_t> ids(const std::string& query) {
    std::vector<std::int64_t> out;
    for (const ShareDestination& d : shareDestinations(*state, query, folds)) out.push_back(d.id);
    std::sort(out.begin(), out.end());
    return out;
  }
  TitleFolds folds;
};

TEST_F(ShareModel, DestinationsLeaveOutTheServiceAndSealedChats) {
  // The service's chat never; a locked chat only while the locked area is open.
  EXPECT_EQ(ids(""), (std::vector<std::int64_t>{2, 4, 5}));
  state->locksOpen = true;
  EXPECT_EQ(ids(""), (std::vector<std::int64_t>{2, 3, 4, 5}));
  // The query (as typed, then trimmed and lower-cased by the page) matches titles in any case.
  EXPECT_EQ(ids("u4"), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(ids("ève"), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(ids("zzz"), (std::vector<std::int64_t>{}));
  // A renamed chat is folded again.
  state->conversations.at(5).members[1].displayName = "Zoé";
  EXPECT_EQ(ids("zoé"), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(ids("ève"), (std::vector<std::int64_t>{}));
  const auto one = shareDestinations(*state, "u2", folds);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].otherId, std::optional<std::int64_t>(2));
  EXPECT_FALSE(one[0].group);
}

TEST_F(ShareModel, LayoutFollowsTheRoomLeft) {
  struct Case {
    double body;
    std::optional<double> emoji;
    bool searchFocused, cramped, sending;
    bool search;
    double panelMax;
    bool progress;
  } cases[] = {
      {600, std::nullopt, false, false, false, true, 300, false},  // min(520, 300)
      {200, std::nullopt, false, false, true, true, 100, true},    // min(120, 100)
      {179, std::nullopt, false, false, true, false, 179, true},   // not comfortable: all of it
      {179, std::nullopt, true, false, false, true, 89.5, false},  // the search field focused
      {500, 320.0, false, false, false, true, 90, false},          // 180 left: min(100, 90)
      {300, 320.0, false, false, true, false, 0, false},           // nothing left
      {600, std::nullopt, false, true, false, true, 0, false},     // a keyboard over the screen
      {100, std::nullopt, false, false, true, false, 100, false},  // the progress needs more than 100
  };
  for (const Case& c : cases) {
    const ShareLayout layout = shareLayout(c.body, c.emoji, c.searchFocused, c.cramped, c.sending);
    EXPECT_EQ(layout.searchShown, c.search) << c.body;
    EXPECT_DOUBLE_EQ(layout.panelMax, c.panelMax) << c.body;
    EXPECT_EQ(layout.progressShown, c.progress) << c.body;
  }
}

TEST(SharePlan, FilesThenTheText) {
  using K = ShareStep::Kind;
  // One file: the text is its caption.
  EXPECT_EQ(sharePlan(1, "vu"), (std::vector<ShareStep>{{K::file, 0, "vu"}}));
  // Several: no captions, the text after them.
  EXPECT_EQ(sharePlan(3, "vu"),
            (std::vector<ShareStep>{{K::file, 0, ""}, {K::file, 1, ""}, {K::file, 2, ""}, {K::text, 0, "vu"}}));
  EXPECT_EQ(sharePlan(2, ""), (std::vector<ShareStep>{{K::file, 0, ""}, {K::file, 1, ""}}));
  EXPECT_EQ(sharePlan(0, "salut"), (std::vector<ShareStep>{{K::text, 0, "salut"}}));
  EXPECT_TRUE(sharePlan(0, "").empty());
  EXPECT_EQ(shareFileIcon("image/jpeg"), "image");
  EXPECT_EQ(shareFileIcon("video/mp4"), "videocam");
  EXPECT_EQ(shareFileIcon("audio/ogg"), "music_note");
  EXPECT_EQ(shareFileIcon("application/pdf"), "description");
}

}  // namespace
}  // namespace zunt::screens
