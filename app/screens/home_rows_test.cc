#include "screens/home_rows.h"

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
#include "widgets/theme.h"

namespace zunt::screens {
namespace {

using state::testing::conversation;
using state::testing::memberJson;
using state::testing::message;

class HomeRowWidgets : public testing::HomeGuiTest {
 protected:
  void SetUp() override {
    if (!start()) GTEST_SKIP() << "no display";
    state->_upsertConversation(conversation(1, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    state->_upsertConversation(conversation(2, {memberJson(1), memberJson(2)}));
    for (int i = 0; i < 10; ++i) state->_upsertMessage(message(100 + i, 2, i % 2 ? 1 : 2, i));
    state->_upsertMessage(message(200, 1, 3, 20));
    actions.go = [this](const std::string& to) { went.push_back(to); };
    actions.push = [this](const std::string& to) { pushed.push_back(to); };
  }
  void show(Gtk::Widget& child, int width, int height) { showWidget(child, width, height); }

  ChatRowActions actions;
  std::vector<std::string> went, pushed;
};

TEST_F(HomeRowWidgets, RowsDrawAndTapAsTheModeSays) {
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
    ConversationTile group(*state, nullptr, actions), direct(*state, nullptr, actions), chosen(*state, nullptr, actions);
    group.bind(1, false, std::nullopt, {}, [] {});
    direct.bind(2, true, std::nullopt, {}, [] {});
    chosen.bind(2, true, true, [] {}, {});
    column.pack_start(group, Gtk::PACK_SHRINK);
    column.pack_start(direct, Gtk::PACK_SHRINK);
    column.pack_start(chosen, Gtk::PACK_SHRINK);
    state::MessageHit hit{message(200, 1, 3, 20), 0, 2};
    MessageHitTile found(*state, nullptr, state->conversations.at(1), hit, actions.go);
    column.pack_start(found, Gtk::PACK_SHRINK);
    ChatPeek peek(*state, 2);
    column.pack_start(peek, Gtk::PACK_SHRINK);
    show(column, 420, 640);
    const std::string shade = brightness == toolkit::Brightness::dark ? "dark" : "light";
    zunt::testing::saveScreenshot(*window, "home-rows-" + shade);
    EXPECT_EQ(group.get_name(), "chat-1");
    EXPECT_GE(group.get_allocated_height(), 78);
    EXPECT_EQ(peek.shownCount(), 6);
    EXPECT_EQ(found.subtitle().substr(0, std::string(state->memberName(1, 3) + " : ").size()),
              state->memberName(1, 3) + " : ");
    window->remove();
    window.reset();
  }

  // Not selecting: a click opens the conversation. Selecting: it toggles and goes nowhere.
  int toggles = 0;
  ConversationTile tile(*state, nullptr, actions);
  tile.bind(2, false, std::nullopt, [&] { ++toggles; }, {});
  show(tile, 400, 90);
  zunt::testing::clickAt(tile, 200, 40);
  zunt::testing::settle(tile);
  EXPECT_EQ(went, (std::vector<std::string>{"/c/2"}));
  tile.bind(2, false, false, [&] { ++toggles; }, {});
  zunt::testing::clickAt(tile, 200, 40);
  zunt::testing::settle(tile);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(went.size(), 1u);
  EXPECT_TRUE((tile.get_state_flags() & Gtk::STATE_FLAG_SELECTED) == 0);
  tile.bind(2, true, std::nullopt, {}, {});
  EXPECT_TRUE((tile.get_state_flags() & Gtk::STATE_FLAG_SELECTED) != 0) << "open reads as selected";
}

TEST_F(HomeRowWidgets, SheetAnswers) {
  bool deleteAnswer = true;
  actions.deleteChat = [&](Gtk::Widget&, std::int64_t) -> engine::Task<bool> { co_return deleteAnswer; };
  int selects = 0;
  ConversationTile open(*state, nullptr, actions), other(*state, nullptr, actions);
  open.bind(2, true, std::nullopt, {}, [&] { ++selects; });
  other.bind(1, false, std::nullopt, {}, {});
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  column.pack_start(open, Gtk::PACK_SHRINK);
  column.pack_start(other, Gtk::PACK_SHRINK);
  show(column, 400, 200);

  zunt::testing::runUntilDone(other.answer("delete"));
  EXPECT_TRUE(went.empty()) << "deleting another chat leaves the route alone";
  deleteAnswer = false;
  zunt::testing::runUntilDone(open.answer("delete"));
  EXPECT_TRUE(went.empty()) << "declined";
  deleteAnswer = true;
  zunt::testing::runUntilDone(open.answer("delete"));
  EXPECT_EQ(went, (std::vector<std::string>{"/"}));
  state->lockedIds.insert(2);
  zunt::testing::runUntilDone(open.answer("delete"));
  EXPECT_EQ(went.back(), "/locked");

  zunt::testing::runUntilDone(other.answer("info"));
  EXPECT_EQ(pushed, (std::vector<std::string>{"/c/1/info"}));
  zunt::testing::runUntilDone(open.answer("select"));
  EXPECT_EQ(selects, 1);
  zunt::testing::runUntilDone(open.answer("open"));
  EXPECT_EQ(went.back(), "/c/2");
}

}  // namespace
}  // namespace zunt::screens
