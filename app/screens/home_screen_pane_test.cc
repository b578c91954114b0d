/*
 * Drives the chat list pane in a window against a prepared state and checks its rows, header and
 * selection bar, saving screenshots on the way. SetUp fills the state before a test calls show(),
 * which picks the theme, builds the pane and puts it in the window. The pane runs on a fake clock,
 * so its motion advances when a test moves that clock. Changes to the state reach the widgets
 * through the main loop, hence the drainLoop and settle calls before most checks.
 */
#include "screens/home_screen_pane.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "screens/home_gui_fixture.h"
#include "tests/state/store_fixture.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "toolkit/icon.h"
#include "toolkit/screen_theme.h"
#include "widgets/chat_look.h"
#include "widgets/season_stand_ins.h"
#include "widgets/theme.h"

namespace zunt::screens {
namespace {

using state::testing::conversation;
using state::testing::memberJson;
using state::testing::messageJson;

class PaneTest : public testing::HomeGuiTest {
 protected:
  void SetUp() override {
    // GoogleTest still runs TearDown after a skip here, which is why TearDown tests `window`
    // first.
    if (!start()) GTEST_SKIP() << "no display";
    // Eleven chats, 2 to 12, each between user 1 and one other. Message ids are ten times the
    // chat's number, so chat 3 ends at 30; multiples of 3 say "à demain", the others "bonjour".
    for (int other = 2; other <= 12; ++other) {
      state->_upsertConversation(conversation(other, {memberJson(1), memberJson(other)}));
      auto m = messageJson(other * 10, other, other, other);
      m["text"] = other % 3 ? "bonjour" : "à demain";
      state->_upsertMessage(api::Message::fromJson(m));
    }
    state->archivedIds.insert(12);
    state->lockedIds.insert(11);
    state->connected = true;
    actions.go = [this](const std::string& to) { went.push_back(to); };
    actions.push = actions.go;
  }
  void TearDown() override {
    // The window lets go of the pane before the pane is destroyed.
    if (window) window->remove();
    pane.reset();
    HomeGuiTest::TearDown();
  }
  void show(toolkit::Brightness brightness, int width, int height) {
    useTheme(brightness);
    pane = std::make_unique<ConversationListPane>(*state, std::nullopt, actions, clock);
    showWidget(*pane, width, height);
    zunt::testing::settle(*window);
  }

  engine::FakeClock clock;
  std::unique_ptr<ConversationListPane> pane;
  ChatRowActions actions;
  std::vector<std::string> went;
};

TEST_F(PaneTest, ListsRevealsSearchesAndSelects) {
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    show(brightness, 420, 700);
    const std::string shade = brightness == toolkit::Brightness::dark ? "dark" : "light";
    EXPECT_TRUE(pane->list().isBuilt("chat-2"));
    EXPECT_FALSE(pane->list().isBuilt("chat-11")) << "locked chats are not listed";
    // Chat 12 is archived, so the row leading to the archive closes the list.
    EXPECT_EQ(pane->rows().keys.back(), "archived-row");
    zunt::testing::saveScreenshot(*window, "home-pane-" + shade);

    // Pulled 60 px past the top: the locked row; let go, it stays.
    auto& list = pane->list();
    list.beginDrag();
    // 30 steps of 10 make 300 px of drag, far beyond the 60 px needed.
    for (int i = 0; i < 30; ++i) list.dragBy(10);
    EXPECT_TRUE(pane->lockedShown());
    list.endDrag(0);
    zunt::testing::runLoopUntil([&] {
      // One frame of about 16 ms per turn; with the clock standing still the list would not come
      // to rest and the wait would not end.
      clock.advance(std::chrono::milliseconds(16));
      return !list.scrolling();
    });
    EXPECT_EQ(list.offset(), 0);
    zunt::testing::settle(*window);
    zunt::testing::saveScreenshot(*window, "home-pane-locked-row-" + shade);
    // Called by hand so that the next brightness, and the part after the loop, start with a new
    // pane.
    TearDown();
    theme = std::make_unique<toolkit::ScreenTheme>();
  }

  show(toolkit::Brightness::light, 420, 700);
  EXPECT_FALSE(pane->lockedShown()) << "a new pane starts with the row hidden";
  pane->setSearch("bonjour");
  EXPECT_FALSE(pane->lists().hits.empty());
  EXPECT_EQ(pane->rows().keys.front(), "search-messages");
  zunt::testing::settle(*window);
  zunt::testing::saveScreenshot(*window, "home-pane-search-light");
  pane->setSearch("");

  pane->startSelection(2);
  zunt::testing::drainLoop();
  pane->toggle(3);
  zunt::testing::drainLoop();
  EXPECT_EQ(pane->header().largeTitle().get_text(), l10n::tr("chats_selected", {{"n", "2"}}));
  zunt::testing::settle(*window);
  zunt::testing::saveScreenshot(*window, "home-pane-selection-light");
  EXPECT_TRUE(pane->selectionBar().shown());
  EXPECT_TRUE(pane->selectionBar().pill("select-read")->is_sensitive()) << "unread among the selected";
  // 20 and 30 are the last messages of chats 2 and 3, so both become read. The fields are written
  // directly, so the listeners have to be told.
  state->conversations.at(2).members[0].lastReadMessageId = 20;
  state->conversations.at(3).members[0].lastReadMessageId = 30;
  state->notifyListeners();
  zunt::testing::drainLoop();
  EXPECT_FALSE(pane->selectionBar().pill("select-read")->is_sensitive()) << "nothing unread: inert";
  // The unread filter hides the read chats: the title counts what is listed.
  pane->toggle(4);
  zunt::testing::drainLoop();
  pane->setFilter(state::ChatFilter::unread);
  // 2, 3 and 4 are selected but 2 and 3 are read, so the filter leaves 4, and the title takes the
  // singular text.
  EXPECT_EQ(pane->lists().visibleSelection, (std::set<std::int64_t>{4}));
  EXPECT_EQ(pane->header().largeTitle().get_text(), l10n::tr("chats_selected_one", {{"n", "1"}}));
  EXPECT_TRUE(pane->handleBack());
  zunt::testing::drainLoop();
  EXPECT_FALSE(state->chatSelection.has_value());
  // The first back ended the selection; now there is nothing left to close, although the filter is
  // still on.
  EXPECT_FALSE(pane->handleBack());
}

TEST_F(PaneTest, WinterLookAndTextSizeFollowTheState) {
  show(toolkit::Brightness::light, 420, 700);
  // Gives null both when the name is not found and when the parent is not a snow cap, so the
  // assertions below cover either.
  const auto capOf = [&](const char* name) {
    auto* widget = zunt::testing::findByName(*window, name);
    return widget ? dynamic_cast<widgets::SnowCapped*>(widget->get_parent()) : nullptr;
  };
  ASSERT_NE(capOf("new-chat"), nullptr) << "the new-message button under its snow cap";
  ASSERT_NE(capOf("chat-search"), nullptr) << "the search field under its snow cap";
  // On first, then off, so the way back is checked too: the header grows from 106 to 114 and must
  // shrink again.
  for (const bool winter : {true, false}) {
    SCOPED_TRACE(winter ? "winter" : "no winter");
    zunt::testing::runUntilDone(state->setSeasonalDecor(winter));
    zunt::testing::drainLoop();
    ASSERT_EQ(state->christmas(), winter);
    EXPECT_EQ(pane->header().winter(), winter);
    EXPECT_EQ(pane->header().maxExtent(), winter ? 114 : 106);
    EXPECT_EQ(capOf("new-chat")->on(), winter);
    EXPECT_EQ(capOf("chat-search")->on(), winter);
    // The list's first row makes room for the taller header.
    zunt::testing::settle(*window);
    EXPECT_EQ(pane->list().rowRect("top")->get_y(), winter ? 114 : 106);
    if (winter) zunt::testing::saveScreenshot(*window, "home-pane-winter-light");
  }

  // The rows take the chat text size.
  zunt::testing::runUntilDone(state->device().setTextScale(1.3));
  zunt::testing::drainLoop();
  zunt::testing::settle(*window);
  auto* row = pane->list().rowWidget("chat-2");
  ASSERT_NE(row, nullptr);
  // The row is a bin and the factor is read from its child, not from the row itself.
  EXPECT_EQ(widgets::chatTextFactor(*dynamic_cast<Gtk::Bin*>(row)->get_child()), 1.3);
  zunt::testing::saveScreenshot(*window, "home-pane-text-130-light");
}

}  // namespace
}  // namespace zunt::screens
