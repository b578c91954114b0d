// The app shell in a real window: rail or bar by the window's size, the banners and their order,
// the body kept across banners, and the tab shown for the locked section.
#include "screens/app_shell.h"

#include <boost/json.hpp>

#include "api/models/conversation.h"
#include "api/models/me.h"
#include "api/models/message.h"
#include "l10n/tr.h"
#include "tests/app/unread.h"
#include "tests/state/state_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/brand.h"
#include "widgets/glass.h"
#include "widgets/theme.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// Depth-first search by C++ type. The root is tested before its children and children are tried in
// order, so the outermost, first match wins; null means nothing of that type is in the tree.
template <typename T>
T* findIn(Gtk::Widget& root) {
  if (auto* hit = dynamic_cast<T*>(&root)) return hit;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root))
    for (Gtk::Widget* child : container->get_children())
      if (T* found = findIn<T>(*child)) return found;
  return nullptr;
}

// Builds one shell in one real window per call of shell(). The window is a raw pointer the fixture
// owns, so a test that wants a second shell deletes the first window and resets the navigator
// before calling again.
class AppShellTest : public StateTest {
 protected:
  // A skip here still leads to TearDown, which therefore has to cope with a window, navigator and
  // theme that were never made.
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
    // gtk_init_check starts only the C library. This registers gtkmm's wrappers, which the
    // dynamic_casts to C++ widget types depend on.
    Gtk::Main::init_gtkmm_internals();
    toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ASSETS "/icons");
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    make();
    session = server.createAccount("alice");
    // Alice's photo, on the server.
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 4, 4);
    // The colour is packed as red, green, blue, alpha: 0x2E, 0x7D, 0x32. The pixbuf has no alpha
    // channel, so the last byte has no effect.
    pixbuf->fill(0x2E7D32FF);
    gchar* png = nullptr;
    gsize pngSize = 0;
    gdk_pixbuf_save_to_buffer(pixbuf->gobj(), &png, &pngSize, "png", nullptr, nullptr);
    // Assigned with its length because PNG data contains zero bytes; a plain C string assignment
    // would stop at the first one. The buffer belongs to GLib and is freed once copied.
    session.account->avatar.assign(png, pngSize);
    session.account->avatarVersion = 1;
    g_free(png);
    // Taken from the account only after the photo and its version are set, so the state starts
    // from the finished account.
    state->me = api::Me::fromJson(session.account->toJson());
    // The application's theme, as the root view applies it.
    theme = std::make_unique<toolkit::ScreenTheme>();
    useTheme(toolkit::Brightness::light);
  }
  // Needs the theme object to exist already. It also sets the shade that save() puts in the file
  // name, so the light and dark pictures of one view do not overwrite each other.
  void useTheme(toolkit::Brightness brightness) {
    widgets::applyTheme(*theme, widgets::buildTheme(brightness, AccentColor::blue, true));
    shade = brightness == toolkit::Brightness::dark ? "dark" : "light";
  }
  // The window goes before the navigator it shows. The navigator is not a managed widget, so its
  // unique_ptr is what frees it; the theme goes last, when no widget is left to style.
  void TearDown() override {
    delete window;
    window = nullptr;
    navigator.reset();
    theme.reset();
  }

  // Returns a shell that is laid out at the asked size and has read the state. The reference and
  // the body pointer both belong to the widget tree and die with it.
  screens::AppShell& shell(screens::ShellSection section, int width, int height) {
    body = Gtk::make_managed<Gtk::Label>("body");
    window = new Gtk::Window();
    window->set_default_size(width, height);
    // Navigation only records its target in went, so a test can check where a button leads without
    // a router.
    auto* built = new screens::AppShell(*state, [this](const std::string& to) { went = to; }, section, body);
    // Under a navigator, as the root view holds it: the about page and the storage page push over it.
    navigator = std::make_unique<toolkit::Navigator>();
    navigator->setHome(*Gtk::manage(built));
    window->add(*navigator);
    window->show_all();
    // The allocation arrives through the main loop after the window is shown. Rail or bar depends
    // on the size, so checking earlier could see the layout of another size.
    runLoopUntil([&] { return window->get_allocated_width() == width && window->get_allocated_height() == height; });
    zunt::testing::drainLoop();
    built->refresh();
    return *built;
  }

  // The banners above the body, top to bottom.
  std::vector<std::string> column() {
    std::vector<std::string> names;
    // Relies on the body being a direct child of the box that also holds the banners; children
    // come back in the box's order, which is what the tests compare.
    auto* col = dynamic_cast<Gtk::Box*>(body->get_parent());
    for (Gtk::Widget* child : col->get_children()) names.push_back(child->get_name());
    return names;
  }

  // A picture of the window drawn offscreen, as the kit tests draw theirs, saved to look at
  // (build/<tree>/screenshots); it must be whole: no pixel left undrawn.
  Glib::RefPtr<Gdk::Pixbuf> save(const std::string& name) {
    // Pending layout and drawing are finished first, so the saved file and the picture checked
    // below show the same state.
    zunt::testing::settle(*window);
    zunt::testing::saveScreenshot(*window, "shell-" + name + "-" + shade);
    auto picture = zunt::testing::renderWidget(*window);
    // The picture has four bytes a pixel with alpha last: pixel x=2 in row 1 has its alpha at
    // rowstride + 11. An alpha other than 0xFF means that nothing opaque was painted there.
    int undrawn = 0;
    for (int y = 0; y < picture->get_height(); ++y)
      for (int x = 0; x < picture->get_width(); ++x)
        if (picture->get_pixels()[y * picture->get_rowstride() + x * 4 + 3] != 0xFF) ++undrawn;
    EXPECT_EQ(undrawn, 0) << name << ": pixels left undrawn";
    return picture;
  }

  static Gtk::Widget* find(Gtk::Widget* root, const std::string& name) { return zunt::testing::findByName(*root, name); }

  std::unique_ptr<toolkit::ScreenTheme> theme;
  std::string shade = "light";
  testserver::TestServer::Session session;
  // Owned by the fixture; set back to null after each delete so that TearDown does not delete it
  // twice.
  Gtk::Window* window = nullptr;
  // A managed widget, freed with the tree around it, so it is not to be used once the window is
  // deleted.
  Gtk::Label* body = nullptr;
  std::unique_ptr<toolkit::Navigator> navigator;
  std::string went;
};

TEST_F(AppShellTest, RailFromSevenHundredByFiveHundred) {
  // The rail needs both limits at once: 700x500 has it, while one pixel less in either width or
  // height gives the bar.
  for (auto [w, h, rail] : {std::tuple{700, 500, true}, {699, 500, false}, {700, 499, false}}) {
    auto& built = shell(screens::ShellSection::chats, w, h);
    EXPECT_EQ(built.showsRail(), rail) << w << "x" << h;
    EXPECT_EQ(built.showsBar(), !rail) << w << "x" << h;
    // Each size gets a window of its own; TearDown would free only the last one.
    delete window;
    window = nullptr;
    navigator.reset();
  }
}

TEST_F(AppShellTest, BannersComeInOrderAndTheBodyStays) {
  auto& built = shell(screens::ShellSection::chats, 900, 600);
  EXPECT_EQ(column(), std::vector<std::string>{"shell-body"});
  Gtk::Widget* kept = body;
  state->me->setStorage({{"quota_bytes", 100}, {"used_bytes", 100}});
  // The end date lies far ahead so that the restriction is still in force whenever the test runs.
  state->me->raw["restriction"] = {{"reason", "spam"}, {"until", "2999-01-01T00:00:00Z"}};
  built.refresh();
  // Both causes are present before a single refresh, so the order comes from the shell and not
  // from the order in which the banners appeared.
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
  // All three causes are withdrawn before one refresh, which must remove every banner. At 94 bytes
  // used the storage banner stays away; another test sees it at 96 of 100.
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
  // The bar has no tab for the locked section, so the chats tab carries the selection in its
  // place.
  EXPECT_TRUE(chats->get_style_context()->has_class("selected"));
  Gtk::Widget* calls = find(window, "bar-calls_title");
  ASSERT_NE(calls, nullptr);
  // Emits the button's signal directly, with no pointer event, so this checks the tab's target and
  // not its hit area.
  dynamic_cast<Gtk::Button*>(calls)->clicked();
  zunt::testing::drainLoop();
  EXPECT_EQ(went, "/calls");
  // At this width the bar is showing, yet the rail's button can still be found: the rail stays in
  // the tree and only its visibility changes.
  EXPECT_FALSE(find(window, "rail-locked_chats")->get_visible()) << "no locked chats, no locked button";
}

TEST_F(AppShellTest, BadgesCountUnreadChatsAndIncomingRequestsAndASelectionHidesTheChatsBar) {
  auto& built = shell(screens::ShellSection::chats, 600, 500);
  // An absent badge and a badge with empty text both read as an empty string, so the checks for no
  // badge accept either.
  auto badgeOn = [&](const std::string& tab) -> std::string {
    auto* badge = findIn<widgets::CountBadgeOn>(*find(window, tab));
    return badge != nullptr ? badge->text() : "";
  };
  auto spoken = [&](const std::string& tab) -> std::string { return find(window, tab)->get_accessible()->get_name(); };
  // Four unread messages from someone else in a group.
  addUnreadGroup(*state, 7, 4);
  // The requests are default-made: only their number matters to the badge.
  state->incomingRequests.resize(2);
  built.refresh();
  // A single group gives 4, so the number adds up messages and not chats.
  EXPECT_EQ(badgeOn("bar-conversations"), "4");
  EXPECT_EQ(badgeOn("bar-contacts"), "2") << "incoming requests, not contacts";
  EXPECT_EQ(badgeOn("bar-calls_title"), "") << "calls never show a badge";
  // The count adds to the destination's name; it never replaces it.
  EXPECT_EQ(spoken("bar-conversations"), l10n::tr("conversations") + ", " + l10n::tr("tray_unread", {{"n", "4"}}));
  EXPECT_EQ(spoken("bar-contacts"),
            l10n::tr("contacts") + ", " + l10n::tr("incoming_requests") + std::string(l10n::colon()) + "2");
  EXPECT_EQ(spoken("bar-calls_title"), l10n::tr("calls_title"));
  state->incomingRequests.resize(1200);
  built.refresh();
  // The text is capped at three digits: 1200 requests read as 999+.
  EXPECT_EQ(badgeOn("bar-contacts"), "999+");
  state->incomingRequests.clear();
  built.refresh();
  EXPECT_EQ(badgeOn("bar-contacts"), "");
  // At zero the spoken count goes too, separator included, and leaves the bare name.
  EXPECT_EQ(spoken("bar-contacts"), l10n::tr("contacts"));
  EXPECT_TRUE(built.showsBar());
  // One selected chat is enough to take the bar away; resetting the optional, not emptying the
  // set, is how the test ends the selection.
  state->chatSelection = std::set<std::int64_t>{1};
  built.refresh();
  EXPECT_FALSE(built.showsBar());
  state->chatSelection.reset();
  built.refresh();
  EXPECT_TRUE(built.showsBar());
}

// The selection is in the state before the shell is built, and the bar stays because only the
// chats section gives way to it.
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
  // The padlock's widget name follows the state, so after the refresh it is found under the other
  // name.
  state->locksOpen = true;
  built.refresh();
  EXPECT_NE(find(window, "padlock-open"), nullptr);
  save("locked");
}

TEST_F(AppShellTest, GlassBlursWhatLiesBehindAndTheCircleIsAButton) {
  // A red backdrop with a white stripe: under glass the stripe's edge is blurred into the red.
  window = new Gtk::Window();
  // The sizes place the samples: a circle of 62 centred in 200x120 covers about x 69 to 131 and y
  // 29 to 91, so row 60 from x 95 to 108 lies under the glass. The stripe ends at x 100.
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
  // Empty on purpose: a glyph in the middle of the circle would spoil the colours sampled there.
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
  // Along one row across the edge, the glass's fill is the same everywhere: without a blur the
  // red side is one flat colour and so is the white side. Blurred, white bleeds into the red and
  // fades with the distance from the edge, and the white darkens towards it.
  const auto picture = zunt::testing::renderWidget(*overlay);
  // Green tells the two colours apart: white has it at 255 and pure red at 0, so its value
  // measures how much white has reached a pixel.
  auto green = [&](int x) { return zunt::testing::pixelAt(picture, x, 60).g; };
  // The margins rule out an unblurred edge, where 101 and 104 would both be plain red with equal
  // green.
  EXPECT_GT(green(101), green(104) + 12) << "white bleeds into the red beside the edge";
  EXPECT_GT(green(104), green(108) + 4) << "and fades away from it";
  EXPECT_LT(green(98), green(95) - 12) << "the white darkens towards the edge";
  EXPECT_EQ(circle->get_tooltip_text(), "Assistant");
  EXPECT_EQ(circle->get_accessible()->get_name(), "Assistant");
  // A zeroed event on the stack with only the needed fields set. The window is borrowed without a
  // reference, which holds because the event is never passed to gdk_event_free.
  GdkEventButton release{};
  release.type = GDK_BUTTON_RELEASE;
  release.button = 1;
  release.window = circle->get_window()->gobj();
  gtk_widget_event(GTK_WIDGET(circle->gobj()), reinterpret_cast<GdkEvent*>(&release));
  // The release alone counts as a tap; no press was sent before it.
  EXPECT_EQ(taps, 1);
  circle->grab_focus();
  zunt::testing::pressKey(*circle, GDK_KEY_Return);
  EXPECT_EQ(taps, 2) << "Enter activates it as a button";
}

TEST_F(AppShellTest, PicturesInLightAndDarkAndTheDarkThemesPills) {
  // Reads the background colour of the first shell-pill widget in the button's subtree. The button
  // must contain one, since the result is used without a check.
  auto pillOf = [&](const std::string& button) {
    Gtk::Widget* pill = nullptr;
    // A std::function because the lambda calls itself. The walk goes on after a hit, but the null
    // test keeps the first one.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (pill == nullptr && w.get_style_context()->has_class("shell-pill")) pill = &w;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (Gtk::Widget* child : c->get_children()) walk(*child);
    };
    walk(*find(window, button));
    GdkRGBA colour{};
    GdkRGBA* value = nullptr;
    auto* style = pill->get_style_context()->gobj();
    // GTK hands back a newly allocated colour, so it is copied out and then freed.
    gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color", &value, nullptr);
    colour = *value;
    gdk_rgba_free(value);
    return colour;
  };
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    const bool dark = brightness == toolkit::Brightness::dark;
    // Set before the shell is built: nearly full storage for the banner, a capped badge and one
    // locked chat, so that one picture shows them all.
    state->me->setStorage({{"quota_bytes", 100}, {"used_bytes", 97}});
    state->incomingRequests.resize(1200);
    state->lockedIds = {3};
    auto& rail = shell(screens::ShellSection::chats, 900, 640);
    rail.refresh();
    save("rail");
    // The keyboard's focus shows: on a destination, and on the banner.
    window->set_focus_visible(true);
    find(window, "rail-calls_title")->grab_focus();
    save("rail-focus-destination");
    find(window, "storage-banner")->grab_focus();
    save("rail-focus-banner");
    const GdkRGBA railPill = pillOf("rail-conversations");
    // The rail's pill is black at 0.08 in light and white at 0.12 in dark.
    EXPECT_NEAR(railPill.alpha, dark ? 0.12 : 0.08, 0.01);
    EXPECT_NEAR(railPill.red, dark ? 1.0 : 0.0, 0.01) << "white in the dark theme, black in the light";
    delete window;
    window = nullptr;
    navigator.reset();
    auto& bar = shell(screens::ShellSection::contacts, 600, 640);
    bar.refresh();
    save("bar");
    const GdkRGBA barPill = pillOf("bar-contacts");
    // The bar's pill stays black in both themes and only grows denser, 0.08 in light and 0.45 in
    // dark, hence the red of 0 below.
    EXPECT_NEAR(barPill.alpha, dark ? 0.45 : 0.08, 0.01);
    EXPECT_NEAR(barPill.red, 0.0, 0.01);
    delete window;
    window = nullptr;
    navigator.reset();
  }
}

TEST_F(AppShellTest, MyPhotoShowsInTheRailAndTheBrandFollowsTheSeason) {
  // Pictures come from the server for a signed-in client.
  api.token = session.token;
  shell(screens::ShellSection::settings, 900, 600);
  auto* brand = dynamic_cast<widgets::ZuntAvatar*>(find(window, "shell-brand"));
  ASSERT_NE(brand, nullptr);
  // The expected picture is worked out from the same christmas() answer that the state gives, so
  // the test holds in any season.
  EXPECT_EQ(brand->asset(), widgets::zuntAvatarAsset(widgets::ZuntFace::app, true, state->christmas()));
  auto* me = dynamic_cast<widgets::Avatar*>(find(window, "rail-me-avatar"));
  ASSERT_NE(me, nullptr);
  // The photo arrives through the main loop some time after the shell is built, so it is waited
  // for.
  EXPECT_TRUE(runLoopUntil([&] { return me->showsPicture(); })) << "the seeded photo, from the loopback server";
  save("my-photo");
}

TEST_F(AppShellTest, TheAboutButtonAndTheStorageBannerPushTheirPages) {
  state->me->setStorage({{"quota_bytes", 100}, {"used_bytes", 96}});
  shell(screens::ShellSection::chats, 900, 600);
  auto* about = find(window, "shell-about");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->get_accessible()->get_name(), l10n::tr("about"));
  zunt::testing::clickAt(*about, about->get_allocated_width() / 2, about->get_allocated_height() / 2);
  // The home page does not count towards the depth, so 1 means exactly one page was pushed.
  ASSERT_EQ(navigator->depth(), 1u) << "the about page over the current page";
  auto* version = dynamic_cast<Gtk::Label*>(find(window, "about-version"));
  ASSERT_NE(version, nullptr);
  // The version is written out here, so this text has to follow when the app's version changes.
  EXPECT_EQ(version->get_text(), l10n::tr("about_app_version", {{"v", "2.3.2 (87)"}}));
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(find(window, "about-copyright"))->get_text(), state->footerText());
  save("about");
  EXPECT_TRUE(navigator->pop());
  zunt::testing::drainLoop();
  auto* banner = find(window, "storage-banner");
  ASSERT_NE(banner, nullptr);
  zunt::testing::clickAt(*banner, 40, banner->get_allocated_height() / 2);
  ASSERT_EQ(navigator->depth(), 1u) << "the storage page over the current page";
  EXPECT_NE(find(window, "storage-settings-page"), nullptr);
  // Popping uncovers the same shell and does not build a new one, so the banner pointer taken
  // earlier still serves for the keyboard step.
  EXPECT_TRUE(navigator->pop());
  zunt::testing::drainLoop();
  // From the keyboard too.
  banner->grab_focus();
  zunt::testing::pressKey(*banner, GDK_KEY_Return);
  EXPECT_EQ(navigator->depth(), 1u);
}

TEST_F(AppShellTest, TheGlassBarBlursAgainOnlyWhenWhatLiesBehindChanges) {
  auto& built = shell(screens::ShellSection::chats, 600, 500);
  zunt::testing::settle(*window);
  // The count so far is a baseline, since the first layout may take more than one blur; the checks
  // below compare against it.
  const int first = built.bar().blurs();
  EXPECT_GE(first, 1);
  for (int i = 0; i < 5; ++i) {
    // The number differs on each pass, 1 to 5, so the badge really has to be redrawn every time.
    state->incomingRequests.resize(static_cast<std::size_t>(i + 1));
    built.refresh();
    zunt::testing::settle(*window);
  }
  EXPECT_EQ(built.bar().blurs(), first) << "the bar redrew its badges over the same backdrop";
  // The body changes under the bar.
  body->set_valign(Gtk::ALIGN_END);
  body->set_text("a line that now lies under the bar");
  zunt::testing::settle(*window);
  // Only an increase is asked for, because one change of the body may cause several redraws.
  EXPECT_GT(built.bar().blurs(), first);
}

}  // namespace
}  // namespace zunt::state::testing
