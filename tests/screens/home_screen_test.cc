// The home page, the locked and archived lists and the chat list's menu in a real window with the
// root view's overlays, on a state seeded by hand against the loopback server: layouts by route
// and window size, the lists' notes, empty texts and footers, the menu's "mark everything read",
// the selection's bulk actions; pictures of each in light and dark.
#include "screens/home_screen.h"

#include <gtest/gtest.h>

#include "crypto/chat_lock_code.h"
#include "e2ee/e2ee_service.h"
#include "toolkit/text_field.h"
#include "l10n/tr.h"
#include "screens/app_shell.h"
#include "screens/home_gui_fixture.h"
#include "screens/home_screen_footer.h"
#include "screens/home_screen_lists.h"
#include "screens/home_screen_pane.h"
#include "screens/route_table.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "toolkit/motion.h"
#include "widgets/brand.h"
#include "widgets/chat_list_parts.h"
#include "widgets/icon_menu_item.h"

namespace zunt::screens {
namespace {

using state::testing::conversation;
using state::testing::memberJson;
using state::testing::messageJson;

// Fixture for the tests below: SetUp seeds one small account, open() makes a window, show() puts a
// page in it and settles the loop, and the checks then read the page directly. The state outlives
// each window, so whatever a test changes in it (filter, locks, selection, encryption status)
// carries over to the next page it opens.
class HomeScreenTest : public testing::HomeGuiTest {
 protected:
  void SetUp() override {
    // The skip macro returns from SetUp, so the test body does not run but TearDown still does,
    // with no window made.
    if (!start()) GTEST_SKIP() << "no display";
    // Set before a window exists, so that checks made after settle() see end positions and not a
    // frame of an animation.
    toolkit::setReduceMotion(true);
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    // 2..7 direct chats, each with one unread message; 6 chat-locked, 7 archived.
    for (int other = 2; other <= 7; ++other) {
      state->_upsertConversation(conversation(other, {memberJson(1), memberJson(other)}));
      auto m = messageJson(other * 10, other, other, other);
      m["text"] = "bonjour " + std::to_string(other);
      state->_upsertMessage(api::Message::fromJson(m));
    }
    // Written straight into the state without notifying: no page is built yet, and the first one
    // reads these sets as it is built. Chats 2 to 5 remain as the plain ones.
    state->lockedIds = {6};
    state->archivedIds = {7};
    state->connected = true;
    // A real account's token: the server answers each request (a chat it does not hold is a 404),
    // never with the refusal that would end the session.
    api.token = server.createAccount("alice").token;
    // Navigation is only recorded. push is a copy of go, so both write to the same vector and a
    // test sees where a page wanted to go, not by which of the two.
    routing.go = [this](const std::string& to) { went.push_back(to); };
    routing.push = routing.go;
  }
  void TearDown() override {
    // The window's pages were built on the fixture's state and clock, so they must be gone before
    // the base class tears down.
    screen.reset();
    HomeGuiTest::TearDown();
  }
  // A fresh window of this size, with the root view's overlays and navigator.
  void open(int width, int height, toolkit::Brightness brightness = toolkit::Brightness::light) {
    // The old window goes first and the loop is drained, so that work its widgets left queued runs
    // before the theme changes. The theme is applied before the new window is built. References
    // that show() returned earlier dangle from here on.
    screen.reset();
    zunt::testing::drainLoop();
    useTheme(brightness);
    screen = std::make_unique<screens::testing::Screen>(clock, width, height);
  }
  // The page belongs to the window, so the reference is good only while that page stays shown
  // there. Arguments are forwarded, which lets a page take the state by reference.
  template <typename Page, typename... Args>
  Page& show(Args&&... args) {
    Page& page = screen->show<Page>(std::forward<Args>(args)...);
    settle();
    return page;
  }
  // One pass is not enough: a loop callback can queue a layout, and a layout can queue further
  // callbacks. Three rounds is a fixed bound, so work that waits on a server answer needs
  // runLoopUntil instead.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      zunt::testing::drainLoop();
      screen->settle();
    }
  }
  // The theme's suffix keeps the light and dark pictures of one name apart.
  void shoot(const std::string& name) { screen->shoot(name + "-" + shade); }

  // Null until the test calls open().
  std::unique_ptr<screens::testing::Screen> screen;
  ChatRouting routing;
  // Grows over the whole test, so each step that checks it clears it just before its click.
  std::vector<std::string> went;
};

TEST_F(HomeScreenTest, LaysOutByRouteAndWindow) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> id;
    int width, height;
    HomeLayout layout;
    // A std::function rather than a plain pointer, because the placeholder case captures the
    // fixture to search the window. An ASSERT inside a check leaves only that check; the loop goes
    // on with the next case.
    std::function<void(HomeScreen&)> check;
  };
  // 839 and 840 sit on either side of the width where list and chat go side by side. Without an id
  // the narrow side shows the list in the shell, with one it shows the chat alone. The "abc" case
  // goes through conversationIdOf, so it also covers an address that holds no number.
  const Case cases[] = {
      {"839 x 600: the pane in the shell with its rail", std::nullopt, 839, 600, HomeLayout::pane,
       [](HomeScreen& home) {
         ASSERT_NE(home.shell(), nullptr);
         EXPECT_TRUE(home.shell()->showsRail());
         EXPECT_NE(home.pane(), nullptr);
       }},
      {"839 x 600, /c/5: the chat alone with its back button", 5, 839, 600, HomeLayout::chat,
       [](HomeScreen& home) {
         ASSERT_NE(home.chat(), nullptr);
         EXPECT_TRUE(home.chat()->standalone());
         EXPECT_EQ(home.shell(), nullptr);
         EXPECT_EQ(home.pane(), nullptr);
       }},
      {"840 x 600: side by side, the placeholder", std::nullopt, 840, 600, HomeLayout::split,
       [this](HomeScreen& home) {
         ASSERT_NE(home.pane(), nullptr);
         // The list keeps 360 pixels at the narrowest split, which leaves at most 480 of the 840
         // for the other side.
         EXPECT_EQ(home.pane()->get_allocated_width(), 360);
         EXPECT_NE(screen->find("home-placeholder"), nullptr);
         EXPECT_NE(zunt::testing::findByName(home, "home-placeholder-art"), nullptr);
       }},
      {"840 x 600, /c/5: side by side, no back button", 5, 840, 600, HomeLayout::split,
       [](HomeScreen& home) {
         ASSERT_NE(home.chat(), nullptr);
         EXPECT_FALSE(home.chat()->standalone());
         EXPECT_TRUE(home.pane()->list().isBuilt("chat-5"));
       }},
      {"/c/abc: as if nothing were open", conversationIdOf("abc"), 500, 700, HomeLayout::pane,
       [](HomeScreen& home) { EXPECT_NE(home.pane(), nullptr); }},
      {"a locked id: the locked section", 6, 840, 600, HomeLayout::locked,
       [](HomeScreen& home) {
         // The seed locks chat 6 and nothing has opened the area, so its id leads to the gate even
         // at a width that would otherwise split.
         ASSERT_NE(home.locked(), nullptr);
         EXPECT_NE(home.locked()->gate(), nullptr) << "the area is closed";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.width, c.height);
    HomeScreen& home = show<HomeScreen>(*state, c.id, false, routing);
    // The layout is compared before the case's own check, so a wrong one is reported even when the
    // check then stops at a missing part.
    EXPECT_EQ(home.layout(), c.layout);
    c.check(home);
  }

  // Pictures of home, narrow and wide, in both themes.
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    open(420, 760, brightness);
    show<HomeScreen>(*state, std::nullopt, false, routing);
    shoot("home-narrow");
    open(1100, 760, brightness);
    show<HomeScreen>(*state, std::nullopt, false, routing);
    shoot("home-wide");
    open(1100, 760, brightness);
    show<HomeScreen>(*state, 2, false, routing);
    shoot("home-wide-chat");
  }
}

// One page lives through the whole test; only the state changes under it, so each step checks that
// the page rebuilds itself.
TEST_F(HomeScreenTest, FollowsTheChatLockOfItsConversation) {
  open(1100, 760);
  HomeScreen& home = show<HomeScreen>(*state, 5, false, routing);
  ASSERT_EQ(home.layout(), HomeLayout::split);
  state->lockedIds.insert(5);
  // Inserting into the set tells nobody; without this call the page would keep its old layout.
  state->notifyListeners();
  settle();
  EXPECT_EQ(home.layout(), HomeLayout::locked);
  ASSERT_NE(home.locked(), nullptr);
  EXPECT_NE(home.locked()->gate(), nullptr);
  // No notifyListeners() here: the checks that follow rely on openLocks() telling the page itself.
  state->openLocks();
  settle();
  EXPECT_EQ(home.locked()->layout(), LockedLayout::split);
  ASSERT_NE(home.locked()->chat(), nullptr);
  // Chat 5 was the route before it was locked, and it has to survive the gate and be the one open
  // once the area opens.
  EXPECT_EQ(home.locked()->chat()->conversationId(), 5);
  EXPECT_TRUE(home.locked()->pane()->list().isBuilt("chat-5"));
  state->lockedIds.erase(5);
  state->notifyListeners();
  settle();
  EXPECT_EQ(home.layout(), HomeLayout::split) << "unlocked: back in the main list";

  // Locked from its own screen while the area stayed closed: shown there until the area closes.
  state->closeLocks();
  settle();
  ASSERT_NE(home.chat(), nullptr);
  // Must come before the insert. The same insert sent the page to the gate earlier in this test;
  // this flag is the one difference that keeps the chat on screen.
  home.chat()->keepOpen(true);
  state->lockedIds.insert(5);
  state->notifyListeners();
  settle();
  EXPECT_EQ(home.layout(), HomeLayout::split) << "kept open";
  // The area is already closed, yet this second close still has to reach the page: it is what ends
  // the exception made by keepOpen.
  state->closeLocks();
  settle();
  EXPECT_EQ(home.layout(), HomeLayout::locked) << "the area closed again: the gate";
  EXPECT_NE(home.locked()->gate(), nullptr);
}

TEST_F(HomeScreenTest, LockedAndArchivedListsWithTheirNotesAndFooters) {
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    // Narrow and closed: the gate with its way back home.
    open(420, 700, brightness);
    state->closeLocks();
    auto& gate = show<LockedChatsScreen>(*state, std::nullopt, routing);
    ASSERT_NE(gate.gate(), nullptr);
    EXPECT_NE(screen->find("back"), nullptr);
    shoot("locked-gate-narrow");
    went.clear();
    screen->click("back");
    settle();
    EXPECT_EQ(went, (std::vector<std::string>{"/"}));
    // With the rail: inside the shell, no back button.
    open(1100, 700, brightness);
    // This page stays up while the area opens below, so the same object is seen first as a gate
    // and then as a split list.
    auto& railed = show<LockedChatsScreen>(*state, std::nullopt, routing);
    ASSERT_NE(railed.shell(), nullptr);
    EXPECT_EQ(screen->find("back"), nullptr);
    shoot("locked-gate-wide");

    // Open: the list, its note and the footer pinned on a tall window.
    state->e2ee().status = e2ee::E2EEStatus::ready;
    state->openLocks();
    settle();
    EXPECT_EQ(railed.layout(), LockedLayout::split);
    EXPECT_NE(screen->find("locked-placeholder"), nullptr);
    ASSERT_NE(railed.pane(), nullptr);
    EXPECT_TRUE(railed.pane()->list().isBuilt("chat-6"));
    EXPECT_NE(railed.pane()->pinnedFooter(), nullptr);
    EXPECT_NE(screen->find("locked-menu"), nullptr);
    shoot("locked-list-wide");
    // The area stays open across windows, since that is kept in the state; the narrow page
    // therefore starts on the list and not on the gate.
    open(420, 700, brightness);
    auto& narrow = show<LockedChatsScreen>(*state, std::nullopt, routing);
    EXPECT_EQ(narrow.layout(), LockedLayout::pane);
    ASSERT_NE(narrow.pane(), nullptr);
    // An exact comparison: at 700 pixels tall the footer is pinned under the list, so it must not
    // also appear as a row.
    EXPECT_EQ(narrow.pane()->rows().keys, (std::vector<std::string>{"chat-6", "note"}));
    shoot("locked-list-narrow");

    // The archived list: its rows, its note, back home.
    open(420, 700, brightness);
    auto& archived = show<ArchivedChatsScreen>(*state, routing);
    EXPECT_TRUE(archived.list().isBuilt("chat-7"));
    EXPECT_NE(screens::testing::textsOf(screen->window).find(l10n::tr("archived_chats_footer")), std::string::npos);
    EXPECT_EQ(archived.pinnedFooter(), nullptr) << "no footer on the archived list";
    shoot("archived-list");
    went.clear();
    screen->click("back");
    settle();
    EXPECT_EQ(went, (std::vector<std::string>{"/"}));
    // Puts back what the pass changed, because the dark pass starts by expecting the gate again.
    state->closeLocks();
    state->e2ee().status = e2ee::E2EEStatus::unknown;
  }

  // 600 px tall pins the footer whatever the width; 499 puts it after the note.
  state->e2ee().status = e2ee::E2EEStatus::waitingApproval;
  state->openLocks();
  open(420, 499);
  auto& low = show<LockedChatsScreen>(*state, std::nullopt, routing);
  ASSERT_NE(low.pane(), nullptr);
  EXPECT_EQ(low.pane()->rows().keys, (std::vector<std::string>{"chat-6", "note", "footer"}));
  EXPECT_EQ(low.pane()->pinnedFooter(), nullptr);
  EXPECT_TRUE(low.pane()->list().isBuilt("footer"));
  shoot("locked-list-low");

  // Nothing locked any more: the empty text over the pinned footer.
  state->lockedIds.clear();
  // Exactly 600, the lowest height at which the footer is pinned; the 499 case above covers the
  // other side.
  open(420, 600);
  auto& empty = show<LockedChatsScreen>(*state, std::nullopt, routing);
  ASSERT_NE(empty.pane(), nullptr);
  EXPECT_TRUE(empty.pane()->emptyText().get_visible());
  EXPECT_EQ(empty.pane()->emptyText().get_text(), l10n::tr("locked_chats_empty"));
  EXPECT_NE(empty.pane()->pinnedFooter(), nullptr);
  // No archived chat either.
  state->archivedIds.clear();
  open(420, 600);
  auto& none = show<ArchivedChatsScreen>(*state, routing);
  EXPECT_EQ(none.emptyText().get_text(), l10n::tr("archived_chats_empty"));
}

// Each status gets its own window, with the footer as the page itself, so its height can be
// measured without a list around it.
TEST_F(HomeScreenTest, TheEncryptionFooterByStatus) {
  struct Case {
    e2ee::E2EEStatus status;
    const char* name;
    std::string text;  // what a screen reader hears; empty: nothing shown
  };
  // The accessible name is the sentence and its action joined directly, with nothing added between
  // them. The ready status has a sentence alone.
  const Case cases[] = {
      {e2ee::E2EEStatus::unknown, "unknown", ""},
      {e2ee::E2EEStatus::notActivated, "off", l10n::tr("e2ee_footer_off") + l10n::tr("e2ee_footer_activate")},
      {e2ee::E2EEStatus::waitingApproval, "waiting",
       l10n::tr("e2ee_footer_waiting") + l10n::tr("e2ee_footer_approve")},
      {e2ee::E2EEStatus::ready, "ready", "Chiffré de bout en bout"},
  };
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      open(420, 120, brightness);
      state->e2ee().status = c.status;
      auto& footer = show<E2EEFooter>(*state, true);
      int minimum = 0, natural = 0;
      footer.get_preferred_height(minimum, natural);
      if (c.text.empty()) {
        // A hidden line is not enough: a natural height of 0 proves that the footer takes no room
        // in a page that holds it.
        EXPECT_EQ(natural, 0) << "no divider, no space";
        EXPECT_FALSE(footer.line().get_visible());
      } else {
        EXPECT_GT(natural, 0);
        EXPECT_EQ(footer.line().get_accessible()->get_name(), c.text);
        shoot(std::string("e2ee-footer-") + c.name);
      }
    }
  }
  // A tap pushes the encryption page.
  state->e2ee().status = e2ee::E2EEStatus::ready;
  open(420, 400);
  show<E2EEFooter>(*state, false);
  screen->click("e2ee-footer-line");
  settle();
  // The footer is given no routing, so the tap goes through the window's navigator and shows as
  // depth 1, not as an entry in went.
  EXPECT_EQ(screen->navigator.depth(), 1u);
}

TEST_F(HomeScreenTest, MenuReadsEverythingButArchivedAndLockedChats) {
  open(420, 760);
  HomeScreen& home = show<HomeScreen>(*state, std::nullopt, false, routing);
  ConversationListPane& pane = *home.pane();
  pane.openMenu();
  settle();
  ASSERT_NE(pane.menu(), nullptr);
  std::vector<std::string> names;
  for (Gtk::Widget* item : pane.menu()->get_children()) names.push_back(item->get_name());
  const bool assistant = state->assistantAvailable();
  // The empty name stands for an entry whose position counts but whose name is not compared. The
  // list has five entries, or six when the account has the assistant.
  std::vector<std::string> expected{"menu-select", "menu-read", "menu-starred", ""};
  if (assistant) expected.push_back("menu-assistant");
  expected.push_back("menu-help");
  // Fatal on a mismatch, because the loop below indexes both vectors with one counter.
  ASSERT_EQ(names.size(), expected.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!expected[i].empty()) EXPECT_EQ(names[i], expected[i]);
  auto* read = dynamic_cast<widgets::IconMenuItem*>(pane.menu()->get_children()[1]);
  ASSERT_NE(read, nullptr);
  EXPECT_NE(screens::testing::textsOf(*read).find("Tout marquer comme lu"), std::string::npos);
  pane.menu()->popdown();
  settle();

  desktop.looking = true;
  // The action is run directly instead of through the menu entry, so the test holds the task and
  // can wait for its end. It does nothing before start(), and it must stay alive until done() is
  // true.
  auto run = pane.onMenu("read");
  run.start();
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return run.done(); }));
  // Chats 2 to 5 began with one unread message each; 6 and 7 began the same way and must still
  // have theirs afterwards.
  for (int id = 2; id <= 5; ++id) EXPECT_EQ(state->unreadCount(id), 0) << id;
  EXPECT_EQ(state->unreadCount(6), 1) << "the locked chat stays unread";
  EXPECT_EQ(state->unreadCount(7), 1) << "the archived chat stays unread";
}

// The steps depend on each other: the empty selection is filled with 3 and 4, the declined delete
// leaves it, the archive ends it, and the last delete starts a new one.
TEST_F(HomeScreenTest, SelectionAndItsBulkActions) {
  open(1100, 760);
  HomeScreen& home = show<HomeScreen>(*state, 3, false, routing);
  ConversationListPane& pane = *home.pane();

  // The last one toggled off: still selecting, "0", no pills.
  pane.startSelection(2);
  settle();
  // This empties the set without ending the mode: the optional still holds a value, an empty set,
  // where nullopt would mean no selection.
  pane.toggle(2);
  settle();
  EXPECT_TRUE(state->chatSelection.has_value());
  // Zero takes the singular text here, as French does.
  EXPECT_EQ(pane.header().largeTitle().get_text(), l10n::tr("chats_selected_one", {{"n", "0"}}));
  EXPECT_FALSE(pane.selectionBar().shown());
  shoot("home-selection-empty");

  // A declined delete keeps the selection.
  pane.toggle(3);
  pane.toggle(4);
  settle();
  // The ids are passed in, apart from the selection in the state, so the last check can compare
  // that selection with what it was. The task stays suspended on the dialog until a button is
  // clicked.
  auto declined = pane.deleteSelected({3, 4});
  declined.start();
  settle();
  EXPECT_NE(screens::testing::textsOf(screen->window).find(l10n::tr("chats_delete_confirm", {{"n", "2"}})),
            std::string::npos);
  screen->click("confirm-cancel");
  settle();
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return declined.done(); }));
  EXPECT_EQ(state->chatSelection, (std::optional<std::set<std::int64_t>>{{3, 4}}));

  // The first failing archive stops the loop; the selection has ended.
  server.script({"PUT", "/api/conversations/3/archive", 500, "application/json", R"({"error":"boom"})"});
  // The ids go in order, so 3 meets the scripted error and 4 is never asked for: one request
  // against none. The task still completes, and the selection ends although nothing was archived.
  auto archive = pane.archiveSelected({3, 4});
  archive.start();
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return archive.done(); }));
  EXPECT_FALSE(state->chatSelection.has_value());
  EXPECT_EQ(state::testing::requestsTo(server, "PUT", "/api/conversations/3/archive"), 1);
  EXPECT_EQ(state::testing::requestsTo(server, "PUT", "/api/conversations/4/archive"), 0);

  // A delete including the open chat goes home.
  server.script({"", "/api/conversations/3/clear", 200, "application/json", "{}"});
  pane.startSelection(3);
  settle();
  went.clear();
  // A single chat gets a question of its own instead of the one with a count. Chat 3 is also the
  // one open in this window, which is why its removal navigates.
  auto removed = pane.deleteSelected({3});
  removed.start();
  settle();
  EXPECT_NE(screens::testing::textsOf(screen->window).find(l10n::tr("clear_chat_confirm")), std::string::npos);
  screen->click("confirm-ok");
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return removed.done(); }));
  settle();
  // Comparing the whole vector also proves that the page went home just once.
  EXPECT_EQ(went, (std::vector<std::string>{"/"}));
}

TEST_F(HomeScreenTest, PaneBannersFooterAndAssistantButton) {
  // Availability is read from the account's raw JSON, so it has to be there before the pane is
  // built.
  state->me->raw["assistant"] = boost::json::object{{"available", true}};
  state->e2ee().status = e2ee::E2EEStatus::notActivated;
  state->connected = false;
  state->startedOffline = true;
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    // 800 x 600: rail, tall: the footer pinned.
    open(800, 600, brightness);
    HomeScreen& home = show<HomeScreen>(*state, std::nullopt, false, routing);
    ConversationListPane& pane = *home.pane();
    EXPECT_NE(screens::testing::textsOf(pane).find(l10n::tr("offline_banner")), std::string::npos);
    ASSERT_NE(pane.e2eeBanner(), nullptr);
    EXPECT_TRUE(pane.e2eeBanner()->get_visible());
    EXPECT_EQ(pane.e2eeBanner()->get_accessible()->get_name(), l10n::tr("e2ee_banner_off"));
    EXPECT_NE(pane.pinnedFooter(), nullptr);
    ASSERT_NE(pane.assistantButton(), nullptr);
    EXPECT_TRUE(pane.assistantButton()->get_visible());
    EXPECT_EQ(pane.assistantButton()->get_name(), "assistant-button");
    shoot("home-banners-wide");
    // 800 x 450: the footer is the list's last row under the all filter only.
    open(800, 450, brightness);
    HomeScreen& low = show<HomeScreen>(*state, std::nullopt, false, routing);
    EXPECT_EQ(low.pane()->pinnedFooter(), nullptr);
    EXPECT_EQ(low.pane()->rows().keys.back(), "footer");
    shoot("home-banners-low");
    low.pane()->setFilter(state::ChatFilter::unread);
    EXPECT_NE(low.pane()->rows().keys.back(), "footer");
    // The filter lives in the state and would follow into the next window, where the dark pass
    // expects the footer row again.
    low.pane()->setFilter(state::ChatFilter::all);
  }
  // Only the offline state is undone; the encryption status stays as set, so its banner is still
  // there to be dimmed and later tapped.
  state->connected = true;
  state->startedOffline = false;

  // Selecting hides the assistant button and the footer, dims the banner.
  open(800, 600);
  HomeScreen& home = show<HomeScreen>(*state, std::nullopt, false, routing);
  home.pane()->startSelection(2);
  settle();
  // Each row shows its tick.
  for (const auto& [key, ticked] : {std::pair{"chat-2", true}, std::pair{"chat-5", false}}) {
    Gtk::Widget* row = home.pane()->list().rowWidget(key);
    ASSERT_NE(row, nullptr) << key;
    auto* tick = dynamic_cast<widgets::SelectionTick*>(zunt::testing::findByName(*row, "selection-tick"));
    ASSERT_NE(tick, nullptr) << key;
    EXPECT_EQ(tick->selected(), ticked) << key;
    // Being in the row is not enough; mapped means the tick is really displayed.
    EXPECT_TRUE(tick->get_mapped()) << key;
  }
  EXPECT_FALSE(home.pane()->assistantButton()->get_visible());
  EXPECT_EQ(home.pane()->pinnedFooter(), nullptr);
  EXPECT_DOUBLE_EQ(home.pane()->e2eeBanner()->get_opacity(), 0.4);
  EXPECT_FALSE(home.pane()->e2eeBanner()->is_sensitive());
  shoot("home-selection");
  // The theme changes under the open window instead of through open(), so the selection survives
  // and the picture shows the same page restyled.
  useTheme(toolkit::Brightness::dark);
  settle();
  shoot("home-selection");
  useTheme(toolkit::Brightness::light);
  // True means the page used up the request. Ending the selection must come before the tap below,
  // since the banner is insensitive while selecting.
  EXPECT_TRUE(home.onBackRequest()) << "a back request ends selection";
  settle();
  EXPECT_FALSE(state->chatSelection.has_value());

  // The banner's tap without a waiting device: the encryption page.
  screen->click("e2ee-banner");
  settle();
  EXPECT_EQ(screen->navigator.depth(), 1u);
}

// Filter and search are kept in the state and must reach the new page; a selection must not.
TEST_F(HomeScreenTest, ANewRouteKeepsSearchAndFilter) {
  open(420, 760);
  HomeScreen& first = show<HomeScreen>(*state, std::nullopt, false, routing);
  first.pane()->setFilter(state::ChatFilter::unread);
  first.pane()->setSearch("u3");
  first.pane()->startSelection(3);
  settle();
  // A tap on a row: the route changes, and a new page is built.
  open(1100, 760);
  HomeScreen& next = show<HomeScreen>(*state, 3, false, routing);
  ASSERT_NE(next.pane(), nullptr);
  EXPECT_EQ(state->listFilter, state::ChatFilter::unread);
  EXPECT_EQ(next.pane()->lists().query, "u3");
  auto* search = dynamic_cast<Gtk::Entry*>(zunt::testing::findByName(*next.pane(), "chat-search"));
  ASSERT_NE(search, nullptr);
  // The query and the entry are checked apart: the list could be filtered while the field looked
  // empty.
  EXPECT_EQ(search->get_text(), "u3");
  EXPECT_FALSE(state->chatSelection.has_value()) << "no selection";
  EXPECT_FALSE(next.pane()->lockedShown());
  state->listSearch.clear();
  state->listFilter = state::ChatFilter::all;
}

TEST_F(HomeScreenTest, TheLockedMenuChangesTheCodeAfterTheIdentityCheck) {
  // The verifier is computed from the code typed further down, so the identity check can succeed
  // without a lock being set up through the screens.
  state->_applyLocks(boost::json::object{{"conversation_ids", boost::json::array{6}},
                                         {"verifier", crypto::ChatLockCode::verifier("480213")}});
  // Opens the area directly, so the only code asked for in this test is the one asked by
  // changeCode().
  state->openLocks();
  open(420, 700);
  auto& locked = show<LockedChatsScreen>(*state, std::nullopt, routing);
  ASSERT_NE(locked.pane(), nullptr);
  // Cancelled at the identity check: nothing more is asked.
  auto cancelled = locked.pane()->changeCode();
  cancelled.start();
  // The field appears once the task has reached its dialog, so the loop runs until it is there
  // instead of a fixed number of rounds.
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return screen->find("lock-code-field") != nullptr; }));
  screen->click("lock-code-cancel");
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return cancelled.done(); }));
  settle();
  // The task is done and the loop settled, so a second dialog would have shown by now.
  EXPECT_EQ(screen->find("new-code-field"), nullptr);
  // The right code: the new code's dialog.
  auto proved = locked.pane()->changeCode();
  proved.start();
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return screen->find("lock-code-field") != nullptr; }));
  screen->get<toolkit::TextField>("lock-code-field").entry().set_text("480213");
  screen->click("lock-code-submit");
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return screen->find("new-code-field") != nullptr; }));
  // Reaching this dialog is what the test is about. Cancelling it leaves the code alone and must
  // still let the task finish.
  screen->click("new-code-cancel");
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return proved.done(); }));
}

}  // namespace
}  // namespace zunt::screens
