/*
 * Checks the chat list's widgets on a real display: what they draw, where a tap leads, and what
 * each tested sheet answer does. The fixture fills the state with a group and a direct chat and
 * records every location the rows ask for in two lists, which the tests then read. The largest
 * test describes a tile as lines of text and compares a tile that is bound over and over with one
 * made for a single chat. Theme and reduced motion are set outside the tiles, so that test puts
 * both back at its end.
 */
#include "screens/home_rows.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <sstream>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "screens/home_gui_fixture.h"
#include "tests/state/store_fixture.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "toolkit/icon.h"
#include "toolkit/motion.h"
#include "toolkit/screen_theme.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/chat_list_parts.h"
#include "widgets/theme.h"

namespace zunt::screens {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
using state::testing::message;
namespace json = boost::json;

// Tiles take the actions by value, so a test must change `actions` before it constructs a tile; a
// later change does not reach it.
class HomeRowWidgets : public testing::HomeGuiTest {
 protected:
  void SetUp() override {
    // Skipping here returns from the setup and keeps the test body from running, so no test
    // touches a state that was not filled.
    if (!start()) GTEST_SKIP() << "no display";
    state->_upsertConversation(conversation(1, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    state->_upsertConversation(conversation(2, {memberJson(1), memberJson(2)}));
    // Senders alternate and the last message, 109, comes from member 1, the signed-in user; chat 2
    // therefore previews a message of mine.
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
    // No value for `selected` means the list is not in selection mode; `chosen` below has true, so
    // it draws as a picked row.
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
    // Only the start is compared, since the excerpt follows the prefix. Message 200 is from member
    // 3 in a group, so the prefix is that member's name.
    EXPECT_EQ(found.subtitle().substr(0, std::string(state->memberName(1, 3) + " : ").size()),
              state->memberName(1, 3) + " : ");
    // The column lives on the stack of this loop round, so the window lets go of it before it is
    // destroyed; the next `show` puts up a window again.
    window->remove();
    window.reset();
  }

  // Not selecting: a click opens the conversation. Selecting: it toggles and goes nowhere.
  int toggles = 0;
  ConversationTile tile(*state, nullptr, actions);
  // The toggle callback is passed outside selection mode too, so the total of 1 further down also
  // proves that this first click did not toggle.
  tile.bind(2, false, std::nullopt, [&] { ++toggles; }, {});
  show(tile, 400, 90);
  zunt::testing::clickAt(tile, 200, 40);
  zunt::testing::settle(tile);
  EXPECT_EQ(went, (std::vector<std::string>{"/c/2"}));
  // False is not the same as none: the row is in selection mode but not picked, and a click must
  // toggle it.
  tile.bind(2, false, false, [&] { ++toggles; }, {});
  zunt::testing::clickAt(tile, 200, 40);
  zunt::testing::settle(tile);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(went.size(), 1u);
  EXPECT_TRUE((tile.get_state_flags() & Gtk::STATE_FLAG_SELECTED) == 0);
  tile.bind(2, true, std::nullopt, {}, {});
  EXPECT_TRUE((tile.get_state_flags() & Gtk::STATE_FLAG_SELECTED) != 0) << "open reads as selected";
}

// Everything a row shows that a person or a screen reader meets: each shown widget in order, its
// kind, name, classes, colour, place and size in the row, its texts and marks.
std::vector<std::string> shownParts(ConversationTile& tile) {
  std::vector<std::string> out;
  int tileX = 0, tileY = 0;
  tile.translate_coordinates(*tile.get_toplevel(), 0, 0, tileX, tileY);
  const std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    // Hidden widgets are left out with all their children. A reused tile keeps parts the current
    // chat lacks and merely hides them, so old content in them is no difference.
    if (!w.get_visible() || !w.get_child_visible()) return;
    std::ostringstream line;
    line << G_OBJECT_TYPE_NAME(w.gobj()) << " '" << w.get_name() << "'";
    for (const auto& name : w.get_style_context()->list_classes()) line << " ." << name;
    const Gdk::RGBA ink = w.get_style_context()->get_color(w.get_state_flags());
    line << " ink=" << ink.to_string();
    int x = 0, y = 0;
    w.translate_coordinates(*w.get_toplevel(), 0, 0, x, y);
    // Places are counted from the tile's own corner, because the compared tiles stand at different
    // heights in the column: a label at 80,100 in a tile at 0,90 is written as 80,10.
    line << " at " << x - tileX << "," << y - tileY << " " << w.get_allocated_width() << "x"
         << w.get_allocated_height();
    line << " a11y='" << w.get_accessible()->get_name() << "'/'" << w.get_accessible()->get_description() << "'";
    if (auto* label = dynamic_cast<Gtk::Label*>(&w)) {
      // Both branches yield a string allocated by GLib, so the one `g_free` below fits either; a
      // label without attributes has no list to convert.
      gchar* attrs = label->get_attributes().gobj() ? pango_attr_list_to_string(label->get_attributes().gobj())
                                                    : g_strdup("");
      line << " label='" << label->get_label() << "' markup=" << label->get_use_markup()
           << " lines=" << label->get_lines() << " wrap=" << label->get_line_wrap()
           << " ellipsize=" << static_cast<int>(label->get_ellipsize()) << " attrs=" << attrs;
      g_free(attrs);
    }
    if (auto* icon = dynamic_cast<toolkit::Icon*>(&w)) line << " icon=" << icon->iconName();
    if (auto* count = dynamic_cast<widgets::CountBadge*>(&w)) line << " count=" << count->text() << count->festive();
    if (auto* tick = dynamic_cast<widgets::SelectionTick*>(&w)) line << " tick=" << tick->amount();
    if (auto* avatar = dynamic_cast<widgets::Avatar*>(&w)) {
      const widgets::AvatarParams& p = avatar->params();
      line << " avatar=" << p.name << "|" << p.online << p.group << p.system << p.ephemeral << "|"
           << p.userId.value_or(0) << "|" << p.groupId.value_or(0) << "|" << avatar->showsPicture();
    }
    out.push_back(line.str());
    if (auto* container = dynamic_cast<Gtk::Container*>(&w)) {
      for (Gtk::Widget* child : container->get_children()) walk(*child);
    }
  };
  walk(tile);
  out.push_back("selected=" + std::to_string((tile.get_state_flags() & Gtk::STATE_FLAG_SELECTED) != 0));
  // And what it draws, pixel for pixel (colours the widgets keep to themselves: badges, avatar).
  const auto drawn = zunt::testing::renderWidget(tile);
  // The hash is only good for comparing within one run, since std::hash promises no stable value
  // between runs. That is why the expected lines are computed and not stored.
  const auto* pixels = drawn->get_pixels();
  out.push_back("drawn=" + std::to_string(std::hash<std::string_view>{}(std::string_view(
                               reinterpret_cast<const char*>(pixels), drawn->get_rowstride() * drawn->get_height()))));
  return out;
}

// The lines where two rows differ, for a readable failure.
std::string differences(const std::vector<std::string>& shown, const std::vector<std::string>& expected) {
  std::string out;
  // Runs to the longer of the two lists, so a missing or surplus widget is reported against
  // "(none)". An empty result means the rows are equal.
  for (std::size_t i = 0; i < std::max(shown.size(), expected.size()); ++i) {
    const std::string a = i < shown.size() ? shown[i] : "(none)";
    const std::string b = i < expected.size() ? expected[i] : "(none)";
    if (a != b) out += "\n  shown:    " + a + "\n  expected: " + b;
  }
  return out;
}

// A tile bound to one chat after another shows each exactly as a tile made for it alone does;
// bound to the same chat again it changes nothing and asks for no layout.
TEST_F(HomeRowWidgets, ABoundAgainTileShowsWhatAFreshOneDoes) {
  // Keeps animations from making a tile that has just changed differ from one at rest.
  toolkit::setReduceMotion(true);
  useTheme(toolkit::Brightness::light);
  struct Variant {
    const char* name;
    std::int64_t id;
    bool open = false;
    std::optional<bool> selected;
  };
  // 1: a group whose last message is another member's (sender prefix), 2: a direct chat with a
  // contact online, read; then chats added for the other cases.
  api::UserInfo online;
  online.id = 2;
  online.online = true;
  state->contacts[2] = online;
  state->_upsertConversation(conversation(3, {memberJson(1), memberJson(4)}));
  state->_upsertMessage(message(300, 3, 4, 30));
  state->_upsertMessage(message(301, 3, 4, 31));
  state->_upsertConversation(conversation(4, {memberJson(1), memberJson(5)}));
  state->_upsertMessage(message(400, 4, 5, 40));
  // The message is built only for its creation time and is not added to the state.
  state->mutes[4] = message(1, 1, 1, 100000).createdAt;
  state->_upsertConversation(conversation(5, {memberJson(1), memberJson(6)}));
  // Chat 5, member 6. The time lies about a hundred years out (876,000 hours), so the typing line
  // does not lapse while the pairs are run.
  state->typing[5][6] = std::chrono::duration_cast<engine::Duration>(std::chrono::hours(24 * 365 * 100));
  state->_upsertConversation(conversation(6, {memberJson(1), memberJson(7)}));
  state->_upsertMessage(message(600, 6, 1, 60));
  state->_upsertConversation(conversation(7, {memberJson(1), memberJson(8)}));  // never written
  json::object tagged = memberJson(9);
  // The badge has to be in the member's JSON before the conversation is built from it.
  tagged["badge"] = "team";
  state->_upsertConversation(conversation(8, {memberJson(1), tagged}));
  state->_upsertMessage(message(800, 8, 9, 80));
  // The timer is set by a round trip: the conversation is written to JSON, given the field and
  // parsed again. Any value above 0 shows the badge.
  json::object ephemeral = conversation(10, {memberJson(1), memberJson(10)}).toJson();
  ephemeral["ephemeral_seconds"] = 3600;
  state->_upsertConversation(api::Conversation::fromJson(ephemeral));
  state->_upsertConversation(conversation(11, {memberJson(1), memberJson(11)}));
  state->_upsertMessage(message(1100, 11, 11, 110));
  state->lockedIds.insert(11);
  state->_upsertConversation(conversation(12, {memberJson(1)}, "system"));
  // The checks after the pairs pick variants by index (0, 2, 3, 4, 5, 7 and 11), so add new ones
  // at the end or adjust those indexes.
  const std::vector<Variant> variants = {
      {"group, another member's message", 1},
      {"direct, contact online, read, open", 2, true},
      {"unread", 3},
      {"muted with unread", 4},
      {"typing", 5},
      {"mine, with its tick", 6},
      {"never written", 7},
      {"the other's team tag", 8},
      {"disappearing messages", 10},
      {"locked, unread", 11},
      {"the service's chat", 12},
      {"selecting, selected", 2, false, true},
      {"selecting, not selected", 3, false, false},
  };
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  ConversationTile kept(*state, nullptr, actions);
  column.pack_start(kept, Gtk::PACK_SHRINK);
  show(column, 420, 400);
  // Laid out at once, without waiting for a frame (the pairs below are many).
  const auto layOut = [&] {
    zunt::testing::drainLoop();
    gtk_container_check_resize(GTK_CONTAINER(window->gobj()));
  };
  // One frame: styles brought up to date, laid out, drawn.
  const auto frame = [&] {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
    // Read before the paint is requested, so a higher counter proves that a frame ran after the
    // latest bind and not before it.
    const gint64 count = gdk_frame_clock_get_frame_counter(clock);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    zunt::testing::runLoopUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > count; }, 2000);
  };
  const auto bind = [](ConversationTile& tile, const Variant& v) {
    tile.bind(v.id, v.open, v.selected, [] {}, [] {});
  };
  // What a tile made for each variant alone shows.
  const auto fresh = [&](const Variant& v) {
    ConversationTile tile(*state, nullptr, actions);
    bind(tile, v);
    // Sharing the column gives the fresh tile the same width as the kept one, without which sizes
    // and ellipses could not be compared. It is taken out again before it goes out of scope.
    column.pack_start(tile, Gtk::PACK_SHRINK);
    tile.show();
    frame();
    auto parts = shownParts(tile);
    column.remove(tile);
    return parts;
  };
  std::vector<std::vector<std::string>> expected;
  // Taken once, before the pairs, so the state must stay as it is until they are done.
  for (const Variant& v : variants) expected.push_back(fresh(v));

  // All 13 × 13 = 169 ordered pairs, a variant onto itself included. Order matters: a badge left
  // behind shows up only when going from the chat that has it to one that lacks it.
  for (const Variant& from : variants) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      SCOPED_TRACE(std::string(from.name) + " → " + variants[i].name);
      bind(kept, from);
      // The first chat is laid out before the second is bound, so the second bind starts from a
      // row that really stood with the other content.
      layOut();
      bind(kept, variants[i]);
      frame();
      EXPECT_EQ(differences(shownParts(kept), expected[i]), "");
    }
  }
  // Only the tag beside the name changes the row's structure.
  const int builds = kept.builds();
  bind(kept, variants[0]);
  bind(kept, variants[3]);
  bind(kept, variants[4]);
  EXPECT_EQ(kept.builds(), builds);
  bind(kept, variants[7]);
  EXPECT_EQ(kept.builds(), builds + 1);

  // Bound again to the same chat: nothing is laid out again.
  for (const Variant& v : {variants[0], variants[3], variants[4], variants[7], variants[11]}) {
    SCOPED_TRACE(v.name);
    bind(kept, v);
    // Settling here absorbs the layout caused by switching from the previous variant; the counter
    // is connected afterwards and sees only the repeated bind.
    zunt::testing::settle(kept);
    int allocations = 0;
    auto counted = kept.signal_size_allocate().connect([&](Gtk::Allocation&) { ++allocations; });
    bind(kept, v);
    zunt::testing::settle(kept);
    // The handler refers to a counter local to this round, so it must be gone before the round
    // ends.
    counted.disconnect();
    EXPECT_EQ(allocations, 0);
  }

  // A new look binds the rows again: the kept tile takes the dark theme's colours.
  useTheme(toolkit::Brightness::dark);
  zunt::testing::settle(*window);
  for (const std::size_t i : {0u, 2u, 4u, 5u}) {
    SCOPED_TRACE(variants[i].name);
    bind(kept, variants[i]);
    frame();
    // Compared with a tile made now, since the lines in `expected` hold the light theme's colours.
    EXPECT_EQ(differences(shownParts(kept), fresh(variants[i])), "");
  }
  useTheme(toolkit::Brightness::light);
  toolkit::setReduceMotion(false);
}

// Runs the answers directly, with no sheet on screen. Each is a coroutine, so it is run to its end
// before the recorded locations are read.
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

  // The deletion is confirmed, but this tile was bound as not open, so no location may be
  // recorded.
  zunt::testing::runUntilDone(other.answer("delete"));
  EXPECT_TRUE(went.empty()) << "deleting another chat leaves the route alone";
  deleteAnswer = false;
  zunt::testing::runUntilDone(open.answer("delete"));
  EXPECT_TRUE(went.empty()) << "declined";
  deleteAnswer = true;
  zunt::testing::runUntilDone(open.answer("delete"));
  EXPECT_EQ(went, (std::vector<std::string>{"/"}));
  // Locking the chat before the answer changes only the destination: "/" in the step above,
  // "/locked" here.
  state->lockedIds.insert(2);
  zunt::testing::runUntilDone(open.answer("delete"));
  EXPECT_EQ(went.back(), "/locked");

  // The group's page is pushed over the list and so lands in `pushed`, while opening a chat below
  // replaces the location and lands in `went`.
  zunt::testing::runUntilDone(other.answer("info"));
  EXPECT_EQ(pushed, (std::vector<std::string>{"/c/1/info"}));
  zunt::testing::runUntilDone(open.answer("select"));
  EXPECT_EQ(selects, 1);
  zunt::testing::runUntilDone(open.answer("open"));
  EXPECT_EQ(went.back(), "/c/2");
}

}  // namespace
}  // namespace zunt::screens
