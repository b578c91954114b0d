// Reactions in a real window: the pill's summary as a table, the who-reacted sheet (own entries
// first, a tap on one's own takes it back, others do nothing), the hover bar's timing on a fake
// clock, the bar of the actions sheet; pictures in both themes.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "api/models/app_language.h"
#include "tests/state/store_fixture.h"
#include "tests/widgets/message_widgets_fixture.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "toolkit/list_tile.h"
#include "toolkit/overlay_host.h"
#include "toolkit/screen_theme.h"
#include "widgets/brand.h"
#include "widgets/reaction_bar_widgets.h"
#include "widgets/reactions_pill.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
using zunt::testing::findByName;
using zunt::testing::runLoopUntil;
namespace json = boost::json;

// Makes message 9 from user 2 with the given reactions. The order of the emoji and of the users is
// kept in the JSON, and the tests below depend on it for ties and for the order of entries.
api::Message withReactions(std::vector<std::pair<std::string, std::vector<std::int64_t>>> reactions) {
  json::array list;
  for (auto& [emoji, users] : reactions) {
    json::array ids;
    for (auto u : users) ids.push_back(u);
    list.push_back(json::object{{"emoji", emoji}, {"user_ids", ids}});
  }
  return api::Message::fromJson(json::object{{"id", 9}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "text"},
                                             {"text", "Salut"}, {"created_at", at(5)}, {"reactions", list}});
}

// Needs neither window nor store, since both functions work from the message alone.
TEST(ReactionsPillSummary, TheMostGivenFirst) {
  const struct {
    const char* name;
    api::Message m;
    std::vector<std::string> shown;
    // Counts every reaction, also those of emoji that are not shown. In the last case it is 1 + 2
    // + 1 + 3 + 1 = 8, while the three shown add up to 6. There 👍 leads with 3, ❤️ follows with 2,
    // and 😀 wins the tie at 1 by coming first in the message.
    std::int64_t total;
  } cases[] = {
      {"one user, one emoji", withReactions({{"👍", {2}}}), {"👍"}, 1},
      {"two users", withReactions({{"👍", {2, 3}}}), {"👍"}, 2},
      {"five emoji: the three given most, ties in order",
       withReactions({{"😀", {2}}, {"❤️", {2, 3}}, {"🎉", {4}}, {"👍", {2, 3, 4}}, {"🔥", {5}}}),
       {"👍", "❤️", "😀"},
       8},
  };
  for (const auto& c : cases) {
    const auto [shown, total] = ReactionsPill::summary(c.m);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(total, c.total) << c.name;
  }
  // The second argument is the user's own id. The users 2, 1, 3 come out as 1, 2, 3: one's own
  // entry moves to the front and the others keep their order.
  const auto entries = ReactionsPill::entries(withReactions({{"👍", {2, 1, 3}}}), 1);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].second, 1);
  EXPECT_EQ(entries[1].second, 2);
  EXPECT_EQ(entries[2].second, 3);
}

// Adds the light theme and a group of the three users who react in the tests, so that the sheet
// can name them.
class ReactionsTest : public testing::MessageWidgetsTest {
 protected:
  void SetUp() override {
    // The base sets the language and the signed-in state, which the lines after it build on.
    MessageWidgetsTest::SetUp();
    applyTheme(screen_, buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
    state->_upsertConversation(conversation(1, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
  }
  void TearDown() override { layers_.close(); }

  toolkit::ScreenTheme screen_;
  zunt::testing::RootLayers layers_;
};

TEST_F(ReactionsTest, WhoReactedAndTakingOnesOwnBack) {
  // User 1, who is signed in, stands in the middle, so finding "Vous" in the first row proves the
  // reordering.
  const api::Message m = withReactions({{"👍", {2, 1, 3}}});
  std::vector<std::string> reacted;
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL, 0);
  ReactionsPill pill(*state, m, state->conversations.at(1), [&](const api::Message&, const std::string& e) { reacted.push_back(e); });
  pill.set_halign(Gtk::ALIGN_START);
  page.pack_start(pill, Gtk::PACK_SHRINK);
  layers_.show(page, 420, 500);
  pill.clicked();
  // The sheet opens in the overlay host and not below the page, so it is looked up from the host.
  ASSERT_TRUE(runLoopUntil([&] { return findByName(*layers_.host, "reactions-sheet") != nullptr; }));
  zunt::testing::settle(*layers_.window);
  // This reference is good only while the sheet is open. After the tap below the sheet is looked
  // up anew.
  Gtk::Widget& sheet = *findByName(*layers_.host, "reactions-sheet");
  auto* mine = dynamic_cast<toolkit::ListTile*>(findByName(sheet, "reaction-row-0"));
  auto* other = dynamic_cast<toolkit::ListTile*>(findByName(sheet, "reaction-row-1"));
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(findByName(sheet, "reaction-row-2"), nullptr);
  EXPECT_EQ(mine->titleLabel().get_text(), "Vous");
  EXPECT_FALSE(other->activatable()) << "another's row does nothing";
  zunt::testing::saveScreenshot(*layers_.window, "reactions-sheet-light");
  EXPECT_EQ(zunt::testing::accessibilityFindings(*layers_.window), std::vector<std::string>{});
  mine->signalActivate().emit();
  // The callback is awaited first, so the check for a missing sheet below also covers the order:
  // by then it must be closed already.
  ASSERT_TRUE(runLoopUntil([&] { return !reacted.empty(); }));
  EXPECT_EQ(reacted, std::vector<std::string>{"👍"});
  EXPECT_EQ(findByName(*layers_.host, "reactions-sheet"), nullptr) << "the sheet closed before";
}

TEST_F(ReactionsTest, TheHoverBarsTiming) {
  // Time moves only through advance(), so the limits can be tested to the millisecond without
  // waiting. The clock is declared before the hover widget that uses it.
  engine::FakeClock clock;
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL, 0);
  Gtk::Label bubble("Une bulle");
  bubble.set_size_request(200, 60);
  int closed = 0;
  // The function builds the bar and receives a way to close it. The bar's callback calls that
  // first and counts afterwards.
  HoverActions hover(
      bubble,
      [&](std::function<void()> close) -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<ReactionBar>(std::vector<std::string>{"👍", "❤️"}, std::set<std::string>{"👍"},
                                             [close, &closed](std::string) {
                                               close();
                                               ++closed;
                                             },
                                             [] {}, [] {}, [] {});
      },
      true, true, clock);
  hover.set_halign(Gtk::ALIGN_END);
  hover.set_margin_top(80);
  page.pack_start(hover, Gtk::PACK_SHRINK);
  layers_.show(page, 420, 300);

  hover._enter();
  // The bar appears at 350 ms: 349 is too early, and the one millisecond after it is enough.
  clock.advance(std::chrono::milliseconds(349));
  EXPECT_FALSE(hover.showing());
  clock.advance(std::chrono::milliseconds(1));
  // An assertion, since the lines below dereference the bar.
  ASSERT_TRUE(hover.showing());
  zunt::testing::settle(*layers_.window);
  zunt::testing::saveScreenshot(*layers_.window, "hover-bar-light");
  auto* bar = dynamic_cast<ReactionBar*>(findByName(*hover.bar(), "reaction-bar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->hasSeparator());

  // Leaving for less than 250 ms and coming back onto the bar keeps it.
  hover._leave();
  clock.advance(std::chrono::milliseconds(249));
  EXPECT_TRUE(hover.showing());
  hover._enter();
  // Well past the 250 ms limit, which shows that coming back cancelled the closing and did not
  // just delay it.
  clock.advance(std::chrono::milliseconds(400));
  EXPECT_TRUE(hover.showing());
  hover._leave();
  // With no return, the bar goes at exactly 250 ms.
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_FALSE(hover.showing());

  // An action of the bar closes it first.
  hover._enter();
  clock.advance(std::chrono::milliseconds(350));
  ASSERT_TRUE(hover.showing());
  // The bar is looked up again, because the one found earlier belonged to the showing that has
  // ended.
  dynamic_cast<Gtk::Button*>(findByName(*hover.bar(), "emoji-👍"))->clicked();
  EXPECT_FALSE(hover.showing());
  EXPECT_EQ(closed, 1);

  // The actions sheet's bar: no separator, no reply, no more actions.
  ReactionBar plain({"👍"}, {}, [](std::string) {}, [] {});
  // Built with the shorter list of arguments, which has no callbacks for the extra buttons.
  EXPECT_FALSE(plain.hasSeparator());
  EXPECT_EQ(findByName(plain, "reaction-reply"), nullptr);
  EXPECT_EQ(findByName(plain, "reaction-more-actions"), nullptr);
}

}  // namespace
}  // namespace zunt::widgets
