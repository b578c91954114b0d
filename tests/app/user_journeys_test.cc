// The whole client as a person meets it: the root view in a real window against the loopback
// server, signed in with contacts, a direct chat and a group, driven only by clicks and keys through
// the window. After every step: the route, a named widget of the page, and no GTK warning.
#include <gtkmm/menu.h>
#include <gtkmm/window.h>

#include <set>

#include "l10n/tr.h"
#include "screens/home_screen.h"
#include "screens/new_chat_screen.h"
#include "screens/zunt_app.h"
#include "tests/state/state_fixture.h"
#include "tests/support/gui.h"
#include "testserver/people_store.h"
#include "toolkit/icon.h"
#include "widgets/brand.h"

namespace zunt::state::testing {
namespace {

// GTK, GDK and GLib warnings and criticals raised while a test runs.
class LogWatch {
 public:
  LogWatch() {
    for (const char* domain : kDomains)
      ids_.emplace_back(domain, g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                                                  &LogWatch::keep, this));
  }
  ~LogWatch() {
    for (const auto& [domain, id] : ids_) g_log_remove_handler(domain, id);
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static constexpr const char* kDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO", "Pango", "Atk",
                                             "glibmm", "gtkmm", "GdkPixbuf", "cairo"};
  static void keep(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
    static_cast<LogWatch*>(self)->lines_.push_back(std::string(domain ? domain : "") +
                                                   ((level & G_LOG_LEVEL_CRITICAL) ? "-CRITICAL: " : "-WARNING: ") +
                                                   message);
  }
  std::vector<std::pair<const char*, guint>> ids_;
  std::vector<std::string> lines_;
};

class UserJourneyTest : public StateTest {
 protected:
  void SetUp() override {
    if (!zunt::testing::initGtk()) GTEST_SKIP() << "needs an X display";
    toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ASSETS "/icons");
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    watch = std::make_unique<LogWatch>();
    const auto me = signedIn();
    auto& server = this->server.state();
    const auto bob = this->server.createAccount("bob");
    const auto carol = this->server.createAccount("carol");
    const auto dave = this->server.createAccount("dave");
    for (const auto& other : {bob, carol, dave}) server.people.connect(me.account->id, other.account->id);
    for (const auto& account : {me, bob, carol, dave}) testserver::mirrorPeople(server, account.account->id);
    bobId = bob.account->id;
    direct = server.conversations.add({me.account->id, bob.account->id}, "direct").id;
    auto& team = server.conversations.add({me.account->id, bob.account->id, carol.account->id}, "group");
    team.title = "Team";
    team.members.front().role = "admin";
    group = team.id;
    archived = server.conversations.add({me.account->id, dave.account->id}, "direct").id;
    for (const auto [conversation, sender] : {std::pair{direct, bob.account->id}, std::pair{group, carol.account->id},
                                              std::pair{archived, dave.account->id}}) {
      testserver::ServerMessage message;
      message.conversationId = conversation;
      message.senderId = sender;
      message.text = "Salut";
      server.messages.post(std::move(message));
    }

    make();
    root = std::make_unique<screens::ZuntApp>(*state, desktop);
    window = std::make_unique<Gtk::Window>();
    zunt::testing::showInWindow(*window, root->widget(), 900, 640);
    runUntilDone(state->init());
    show();
    ASSERT_EQ(root->layer(), "app");
    ASSERT_TRUE(state->conversations.contains(group)) << "the sync brought the server's chats";
    state->archivedIds.insert(archived);
    state->notifyListeners();
    show();
  }
  void TearDown() override {
    root.reset();
    window.reset();
    if (watch) {
      for (const std::string& line : watch->lines()) ADD_FAILURE() << line;
      watch.reset();
    }
  }

  // Lets every timer and transition run out: the pages slide on the state's clock.
  void show() {
    for (int i = 0; i < 4; ++i) {
      zunt::testing::drainLoop();
      clock.advance(std::chrono::milliseconds(200));
    }
    zunt::testing::drainLoop();
    zunt::testing::settle(*window);
  }
  std::string route() { return root->router().location(); }

  // A widget by name in the window or in any popup it opened (menus are windows of their own).
  Gtk::Widget* find(const std::string& name) {
    if (Gtk::Widget* found = zunt::testing::findByName(*window, name)) return found;
    for (Gtk::Window* top : Gtk::Window::list_toplevels()) {
      if (top == window.get() || !top->get_visible()) continue;
      if (Gtk::Widget* found = zunt::testing::findByName(*top, name)) return found;
    }
    return nullptr;
  }
  // A click in the middle of the named control, as a person would.
  void click(const std::string& name) {
    Gtk::Widget* widget = find(name);
    ASSERT_NE(widget, nullptr) << name << " on " << route();
    ASSERT_TRUE(widget->get_mapped()) << name << " is not on screen";
    zunt::testing::clickAt(*widget, widget->get_allocated_width() / 2, widget->get_allocated_height() / 2);
    show();
  }
  // The first button whose spoken name is `text`.
  Gtk::Widget* spoken(Gtk::Widget& from, const std::string& text) {
    if (from.get_mapped() && dynamic_cast<Gtk::Button*>(&from) && from.get_accessible() &&
        from.get_accessible()->get_name() == text)
      return &from;
    if (auto* container = dynamic_cast<Gtk::Container*>(&from))
      for (Gtk::Widget* child : container->get_children())
        if (Gtk::Widget* found = spoken(*child, text)) return found;
    return nullptr;
  }
  void escape() {
    zunt::testing::pressKey(*window, GDK_KEY_Escape);
    show();
  }
  // The window across the split width and down to a small size, then back: the page stays.
  void resizeAcross(const std::string& name) {
    const std::string at = route();
    for (const auto [w, h] : {std::pair{839, 640}, std::pair{840, 640}, std::pair{839, 640}, std::pair{360, 480},
                              std::pair{1200, 800}, std::pair{900, 640}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      window->resize(w, h);
      show();
      EXPECT_EQ(route(), at);
      EXPECT_NE(find(name), nullptr) << name << " gone at " << w << "x" << h;
    }
    window->iconify();
    show();
    window->deiconify();
    show();
    EXPECT_EQ(route(), at);
  }
  screens::NewChatPage* newChat() { return dynamic_cast<screens::NewChatPage*>(root->navigator().top()); }

  std::unique_ptr<LogWatch> watch;
  platform::DesktopService desktop;
  std::unique_ptr<screens::ZuntApp> root;
  std::unique_ptr<Gtk::Window> window;
  std::int64_t bobId = 0, direct = 0, group = 0, archived = 0;
};

TEST_F(UserJourneyTest, FromTheListToAChatAndItsSettingsAndBack) {
  ASSERT_EQ(route(), "/");
  ASSERT_NE(find("chat-" + std::to_string(direct)), nullptr);
  resizeAcross("new-chat");

  // The list's button pushes the new chat page; picking a contact opens our chat.
  click("new-chat");
  ASSERT_NE(newChat(), nullptr);
  ASSERT_NE(find("contact-" + std::to_string(bobId)), nullptr);
  resizeAcross("new-chat-frame");
  click("contact-" + std::to_string(bobId));
  EXPECT_EQ(route(), "/c/" + std::to_string(direct));
  EXPECT_EQ(newChat(), nullptr) << "the page closed on the chat it opened";
  ASSERT_NE(find("chat-header"), nullptr);
  resizeAcross("chat-header");

  // The header's title opens the person's profile; Escape closes it and stays in the chat.
  const std::size_t depth = root->navigator().depth();
  click("chat-title");
  EXPECT_EQ(route(), "/c/" + std::to_string(direct));
  escape();
  EXPECT_EQ(root->navigator().depth(), depth);
  EXPECT_EQ(route(), "/c/" + std::to_string(direct));
  ASSERT_NE(find("chat-header"), nullptr);

  // Back to the list.
  escape();
  EXPECT_EQ(route(), "/");
  ASSERT_NE(find("new-chat"), nullptr);
}

TEST_F(UserJourneyTest, AGroupsInfoAndItsMemberMenu) {
  click("chat-" + std::to_string(group));
  ASSERT_EQ(route(), "/c/" + std::to_string(group));
  // The header's menu: a setting changed there (a favourite), then the group's info.
  EXPECT_FALSE(state->isFavorite(group));
  click("chat-menu");
  click("menu-favorite");
  EXPECT_TRUE(zunt::testing::runLoopUntil([&] { return state->isFavorite(group); }));
  show();
  EXPECT_EQ(route(), "/c/" + std::to_string(group));
  click("chat-menu");
  click("menu-view");
  ASSERT_EQ(route(), "/c/" + std::to_string(group) + "/info");
  ASSERT_NE(find("group-info"), nullptr);
  resizeAcross("group-info");
  const std::string more = "member-menu-" + std::to_string(bobId);
  // The members follow the group's settings: a taller window shows them.
  window->resize(900, 1000);
  show();
  ASSERT_NE(find(more), nullptr);
  click(more);
  ASSERT_NE(find("member-menu"), nullptr);
  zunt::testing::pressKey(*find("member-menu"), GDK_KEY_Escape);
  show();
  EXPECT_EQ(route(), "/c/" + std::to_string(group) + "/info") << "Escape closed the menu only";

  // A page of the group's own, pushed over its info: its disappearing messages.
  for (const char* row : {"group-ephemeral"}) {
    SCOPED_TRACE(row);
    const std::size_t depth = root->navigator().depth();
    click(row);
    ASSERT_EQ(root->navigator().depth(), depth + 1);
    resizeAcross(root->navigator().top()->get_name());
    window->resize(900, 1000);
    show();
    escape();
    EXPECT_EQ(root->navigator().depth(), depth);
    EXPECT_EQ(route(), "/c/" + std::to_string(group) + "/info");
  }
  escape();
  EXPECT_EQ(route(), "/c/" + std::to_string(group));
  escape();
  EXPECT_EQ(route(), "/");
}

TEST_F(UserJourneyTest, TheArchivedListStarredAndFavourites) {
  const auto openListMenu = [&] {
    Gtk::Widget* menu = spoken(*window, l10n::tr("more_actions"));
    ASSERT_NE(menu, nullptr);
    zunt::testing::clickAt(*menu, menu->get_allocated_width() / 2, menu->get_allocated_height() / 2);
    show();
  };
  // Selection from the chat list's menu: a row picked shows the pills; Escape ends it.
  openListMenu();
  click("menu-select");
  ASSERT_NE(find("select-done"), nullptr);
  EXPECT_TRUE(find("select-done")->get_visible());
  click("chat-" + std::to_string(direct));
  EXPECT_EQ(route(), "/") << "a row picked while selecting opens nothing";
  ASSERT_NE(find("select-archive"), nullptr);
  EXPECT_TRUE(find("select-archive")->is_sensitive());
  EXPECT_TRUE(find("select-done")->get_visible()) << "still selecting after a pick";
  // A resize keeps it, also across the split width where the list is laid out anew.
  for (const auto [w, h] : {std::pair{1000, 640}, std::pair{839, 640}, std::pair{840, 640}, std::pair{900, 640}}) {
    window->resize(w, h);
    show();
    ASSERT_NE(find("select-done"), nullptr);
    EXPECT_TRUE(find("select-done")->get_visible()) << "selection lost at " << w << "x" << h;
    EXPECT_TRUE(state->chatSelection && state->chatSelection->contains(direct)) << w << "x" << h;
  }
  // The pills read in both themes (the dark one arrives while the list is shown).
  zunt::testing::saveScreenshot(*window, "journey-selection-light");
  runUntilDone(state->setThemeMode(ThemeMode::dark));
  const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (g_get_monotonic_time() < until) zunt::testing::settle(*window);
  zunt::testing::saveScreenshot(*window, "journey-selection-dark");
  EXPECT_TRUE(find("select-done")->get_visible());
  {
    // The group row's sender prefix in the dark theme's ink, not the light one's from before.
    Gtk::Widget* row = find("chat-" + std::to_string(group));
    ASSERT_NE(row, nullptr);
    auto* preview = dynamic_cast<Gtk::Label*>(zunt::testing::findByName(*row, "chat-preview"));
    ASSERT_NE(preview, nullptr);
    const std::string markup = preview->get_label();
    const auto at = markup.find("foreground=\"#");
    ASSERT_NE(at, std::string::npos) << markup;
    const unsigned long ink = std::stoul(markup.substr(at + 13, 6), nullptr, 16);
    EXPECT_GT(((ink >> 16) & 0xFF) + ((ink >> 8) & 0xFF) + (ink & 0xFF), 3u * 160) << markup;
  }
  escape();
  EXPECT_FALSE(find("select-done")->get_visible()) << "Escape ended the selection";
  EXPECT_TRUE(find("new-chat")->get_visible());
  resizeAcross("new-chat");

  click("archived-row");
  ASSERT_EQ(route(), "/archived");
  ASSERT_NE(find("chat-" + std::to_string(archived)), nullptr);
  resizeAcross("chat-" + std::to_string(archived));
  escape();
  ASSERT_EQ(route(), "/");

  // Starred, from the chat list's menu.
  openListMenu();
  click("menu-starred");
  ASSERT_GE(root->navigator().depth(), 1u);
  Gtk::Widget* starred = root->navigator().top();
  ASSERT_NE(starred, nullptr);
  const std::string starredName = starred->get_name();
  resizeAcross(starredName);
  escape();
  EXPECT_EQ(root->navigator().depth(), 0u);
  EXPECT_EQ(route(), "/");

  // Favourites: their filter, then the list's button for them.
  click("filter-favorites");
  Gtk::Widget* favorites = find("favorites-add");
  if (favorites == nullptr) favorites = find("favorites-manage");
  ASSERT_NE(favorites, nullptr);
  click(favorites->get_name());
  ASSERT_GE(root->navigator().depth(), 1u);
  const std::string favoritesName = root->navigator().top()->get_name();
  resizeAcross(favoritesName);
  escape();
  EXPECT_EQ(root->navigator().depth(), 0u);
  EXPECT_EQ(route(), "/");

  // The window closes with a page open.
  click("new-chat");
  ASSERT_NE(newChat(), nullptr);
  window->close();
  zunt::testing::drainLoop();
  EXPECT_FALSE(window->get_visible());
  root.reset();
  window.reset();
}

TEST_F(UserJourneyTest, ContactsLockedChatsAndANewGroupFromTheRail) {
  click("rail-contacts");
  ASSERT_EQ(route(), "/contacts");
  ASSERT_NE(find("contacts-tabs"), nullptr);
  EXPECT_NE(find("contact-" + std::to_string(bobId)), nullptr);
  click("tab-requests");
  click("tab-contacts");
  EXPECT_NE(find("contact-" + std::to_string(bobId)), nullptr);
  resizeAcross("contacts-tabs");

  // The add-contact page, pushed over the list; back returns to it.
  click("add-contact");
  ASSERT_NE(find("add-contact-screen"), nullptr) << route();
  resizeAcross("add-contact-screen");
  // Its QR code row opens my code's page over it; Escape returns to the add page.
  click("add-by-qr");
  ASSERT_NE(find("contact-qr-page"), nullptr);
  resizeAcross("contact-qr-page");
  escape();
  EXPECT_EQ(find("contact-qr-page"), nullptr);
  ASSERT_NE(find("add-contact-screen"), nullptr);
  escape();
  EXPECT_EQ(root->navigator().depth(), 0u);
  EXPECT_EQ(route(), "/contacts");
  ASSERT_NE(find("contacts-tabs"), nullptr);

  // With a chat locked, the locked chats from the rail, and back to the chats.
  state->lockedIds.insert(direct);
  state->notifyListeners();
  show();
  click("rail-locked_chats");
  EXPECT_EQ(route(), "/locked");
  resizeAcross("locked-chats-pane");
  escape();
  click("rail-conversations");
  EXPECT_EQ(route(), "/");

  // A new group from the new chat page, then back twice.
  click("new-chat");
  ASSERT_NE(newChat(), nullptr);
  click("action-new_group");
  ASSERT_EQ(root->navigator().depth(), 2u);
  resizeAcross(root->navigator().top()->get_name());
  escape();
  ASSERT_NE(newChat(), nullptr);
  escape();
  EXPECT_EQ(newChat(), nullptr);
  EXPECT_EQ(route(), "/");
}

}  // namespace
}  // namespace zunt::state::testing
