// The app shell in a real window: rail or bar by the window's size, the banners and their order,
// the body kept across banners, and the tab shown for the locked section.
#include "screens/app_shell.h"

#include <boost/json.hpp>

#include "api/models/conversation.h"
#include "api/models/me.h"
#include "api/models/message.h"
#include "l10n/tr.h"
#include "tests/state/state_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/icon.h"
#include "widgets/brand.h"
#include "widgets/glass.h"
#include "widgets/theme.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

class AppShellTest : public StateTest {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
    Gtk::Main::init_gtkmm_internals();
    toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ASSETS "/icons");
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    make();
    state->me = api::Me::fromJson(server.createAccount("alice").account->toJson());
    // The application's theme, as the root view applies it.
    theme = std::make_unique<toolkit::ScreenTheme>();
    widgets::applyTheme(*theme, widgets::buildTheme(toolkit::Brightness::light, AccentColor::blue, true));
  }
  void TearDown() override {
    delete window;
    theme.reset();
  }

  screens::AppShell& shell(screens::ShellSection section, int width, int height) {
    body = Gtk::make_managed<Gtk::Label>("body");
    window = new Gtk::Window();
    window->set_default_size(width, height);
    auto* built = new screens::AppShell(*state, [this](const std::string& to) { went = to; }, section, body);
    window->add(*Gtk::manage(built));
    window->show_all();
    runLoopUntil([&] { return window->get_allocated_width() == width && window->get_allocated_height() == height; });
    zunt::testing::drainLoop();
    built->refresh();
    return *built;
  }

  // The banners above the body, top to bottom.
  std::vector<std::string> column() {
    std::vector<std::string> names;
    auto* col = dynamic_cast<Gtk::Box*>(body->get_parent());
    for (Gtk::Widget* child : col->get_children()) names.push_back(child->get_name());
    return names;
  }

  // A picture of the window, to look at (build/<tree>/screenshots).
  void save(const std::string& name) {
    const gint64 until = g_get_monotonic_time() + 300'000;
    runLoopUntil([&] { return g_get_monotonic_time() >= until; });
    GdkWindow* w = window->get_window()->gobj();
    gdk_window_process_updates(w, TRUE);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
    if (!shot) return;
    g_mkdir_with_parents(ZUNT_SCREENSHOT_DIR, 0755);
    gdk_pixbuf_save(shot, (std::string(ZUNT_SCREENSHOT_DIR) + "/shell-" + name + ".png").c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
  }

  static Gtk::Widget* find(Gtk::Widget* root, const std::string& name) { return zunt::testing::findByName(*root, name); }

  std::unique_ptr<toolkit::ScreenTheme> theme;
  Gtk::Window* window = nullptr;
  Gtk::Label* body = nullptr;
  std::string went;
};

TEST_F(AppShellTest, RailFromSevenHundredByFiveHundred) {
  for (auto [w, h, rail] : {std::tuple{700, 500, true}, {699, 500, false}, {700, 499, false}}) {
    auto& built = shell(screens::ShellSection::chats, w, h);
    EXPECT_EQ(built.showsRail(), rail) << w << "x" << h;
    EXPECT_EQ(built.showsBar(), !rail) << w << "x" << h;
    delete window;
    window = nullptr;
  }
}

TEST_F(AppShellTest, BannersComeInOrderAndTheBodyStays) {
  auto& built = shell(screens::ShellSection::chats, 900, 600);
  EXPECT_EQ(column(), std::vector<std::string>{"shell-body"});
  Gtk::Widget* kept = body;
  state->me->setStorage({{"quota_bytes", 100}, {"used_bytes", 100}});
  state->me->raw["restriction"] = {{"reason", "spam"}, {"until", "2999-01-01T00:00:00Z"}};
  built.refresh();
  EXPECT_EQ(column(), (std::vector<std::string>{"restriction-banner", "storage-banner", "shell-body"}));
  auto* storage = dynamic_cast<screens::ShellBanner*>(find(window, "storage-banner"));
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->text(), l10n::tr("storage_banner_full"));
  // Signed in with no local copy open (the keyring refused its key): that banner comes first.
  state->api.token = "token";
  built.refresh();
  EXPECT_EQ(column(),
            (std::vector<std::string>{"local-store-banner", "restriction-banner", "storage-banner", "shell-body"}));
  auto* locked = dynamic_cast<screens::ShellBanner*>(find(window, "local-store-banner"));
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->text(), l10n::tr("storage_local_locked"));
  save("banners");
  state->api.token.reset();
  state->me->raw.erase("restriction");
  state->me->setStorage({{"used_bytes", 94}});
  built.refresh();
  EXPECT_EQ(column(), std::vector<std::string>{"shell-body"});
  EXPECT_EQ(body, kept);
}

TEST_F(AppShellTest, TheLockedSectionShowsTheChatsTabOnTheBarAndTheRailFollows) {
  shell(screens::ShellSection::locked, 600, 500);
  save("bar");
  Gtk::Widget* chats = find(window, "bar-conversations");
  ASSERT_NE(chats, nullptr);
  EXPECT_TRUE(chats->get_style_context()->has_class("selected"));
  Gtk::Widget* calls = find(window, "bar-calls_title");
  ASSERT_NE(calls, nullptr);
  dynamic_cast<Gtk::Button*>(calls)->clicked();
  zunt::testing::drainLoop();
  EXPECT_EQ(went, "/calls");
  EXPECT_FALSE(find(window, "rail-locked_chats")->get_visible()) << "no locked chats, no locked button";
}

TEST_F(AppShellTest, BadgesCountUnreadChatsAndIncomingRequestsAndASelectionHidesTheChatsBar) {
  auto& built = shell(screens::ShellSection::chats, 600, 500);
  auto badgeOn = [&](const std::string& tab) -> std::string {
    std::string text;
    std::function<void(Gtk::Widget*)> walk = [&](Gtk::Widget* w) {
      if (w->get_style_context()->has_class("shell-badge") && w->get_visible())
        text = dynamic_cast<Gtk::Label*>(w)->get_text();
      if (auto* c = dynamic_cast<Gtk::Container*>(w))
        for (Gtk::Widget* child : c->get_children()) walk(child);
    };
    walk(find(window, tab));
    return text;
  };
  // Four unread messages from someone else in a group.
  const std::int64_t me = state->me->id;
  state->conversations.emplace(
      7, api::Conversation::fromJson(boost::json::object{
             {"id", 7},
             {"kind", "group"},
             {"created_at", "2026-03-01T10:00:00Z"},
             {"members", boost::json::array{boost::json::object{{"user_id", me}, {"joined_at", "2026-03-01T10:00:00Z"}},
                                            boost::json::object{{"user_id", me + 1}, {"joined_at", "2026-03-01T10:00:00Z"}}}}}));
  for (std::int64_t id = 1; id <= 4; ++id)
    state->_upsertMessage(api::Message::fromJson(boost::json::object{{"id", id},
                                                                     {"conversation_id", 7},
                                                                     {"sender_id", me + 1},
                                                                     {"kind", "text"},
                                                                     {"text", "salut"},
                                                                     {"created_at", "2026-03-01T10:00:00Z"}}));
  state->incomingRequests.resize(2);
  built.refresh();
  EXPECT_EQ(badgeOn("bar-conversations"), "4");
  EXPECT_EQ(badgeOn("bar-contacts"), "2") << "incoming requests, not contacts";
  EXPECT_EQ(badgeOn("bar-calls_title"), "") << "calls never show a badge";
  EXPECT_TRUE(built.showsBar());
  state->chatSelection = std::set<std::int64_t>{1};
  built.refresh();
  EXPECT_FALSE(built.showsBar());
  state->chatSelection.reset();
  built.refresh();
  EXPECT_TRUE(built.showsBar());
}

TEST_F(AppShellTest, ASelectionKeptInTheStateLeavesTheBarOfOtherSections) {
  state->chatSelection = std::set<std::int64_t>{1};
  auto& built = shell(screens::ShellSection::contacts, 600, 500);
  EXPECT_TRUE(built.showsBar());
}

TEST_F(AppShellTest, TheLockedButtonComesWithLockedChatsAndOpensItsPadlock) {
  auto& built = shell(screens::ShellSection::chats, 900, 600);
  EXPECT_FALSE(find(window, "rail-locked_chats")->get_visible());
  state->lockedIds = {3};
  built.refresh();
  EXPECT_TRUE(find(window, "rail-locked_chats")->get_visible());
  EXPECT_NE(find(window, "padlock-closed"), nullptr);
  state->locksOpen = true;
  built.refresh();
  EXPECT_NE(find(window, "padlock-open"), nullptr);
  save("locked");
}

TEST_F(AppShellTest, GlassBlursWhatLiesBehindAndTheCircleIsAButton) {
  // A red backdrop with a white stripe: under glass the stripe's edge is blurred into the red.
  window = new Gtk::Window();
  window->set_default_size(200, 120);
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  auto* backdrop = Gtk::make_managed<Gtk::DrawingArea>();
  backdrop->signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_source_rgb(1, 0, 0);
    cr->paint();
    cr->set_source_rgb(1, 1, 1);
    cr->rectangle(0, 0, 100, 120);
    cr->fill();
    return true;
  });
  overlay->add(*backdrop);
  auto* label = Gtk::make_managed<Gtk::Label>("");
  int taps = 0;
  auto* circle = Gtk::make_managed<widgets::GlassCircle>(62, *label, "Assistant", [&] { ++taps; });
  circle->set_halign(Gtk::ALIGN_CENTER);
  circle->set_valign(Gtk::ALIGN_CENTER);
  circle->setBackdrop(backdrop);
  overlay->add_overlay(*circle);
  window->add(*overlay);
  window->show_all();
  save("glass");
  // Drawn here rather than read back from the display, which may not have the frame yet under load.
  const zunt::testing::Rgb beside = zunt::testing::pixelAt(zunt::testing::renderWidget(*overlay), 101, 60);
  EXPECT_GT(beside.g, 0x60) << "the white beside the edge shows through blurred";
  EXPECT_LT(beside.g, 0xF8);
  EXPECT_EQ(circle->get_tooltip_text(), "Assistant");
  EXPECT_EQ(circle->get_accessible()->get_name(), "Assistant");
  GdkEventButton release{};
  release.type = GDK_BUTTON_RELEASE;
  release.button = 1;
  release.window = circle->get_window()->gobj();
  gtk_widget_event(GTK_WIDGET(circle->gobj()), reinterpret_cast<GdkEvent*>(&release));
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace zunt::state::testing
