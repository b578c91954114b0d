// The shared building blocks in a real window: what they show, how they answer taps, and pictures
// of each in the light and the dark theme (saved under build/<tree>/screenshots).
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <filesystem>

#include "state/avatar_pictures.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"
#include "toolkit/navigator.h"
#include "toolkit/screen_theme.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/brand.h"
#include "widgets/context_sheet.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

using zunt::testing::drainLoop;
using zunt::testing::findByName;
using zunt::testing::runLoopUntil;

// Fixture for tests that need a real window. A test picks a theme with useTheme, builds its
// widgets, hands them to show and then reads sizes and states; show, click, key and screenshot all
// run settle, so what follows them sees a laid-out window.
class BlocksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // No Gtk::Main or Gtk::Application is created here, so gtkmm's type wrappers must be
    // registered by hand before the first widget is built.
    Gtk::Main::init_gtkmm_internals();
    setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    std::filesystem::create_directories(ZUNT_SCREENSHOT_DIR);
  }

  void useTheme(toolkit::Brightness brightness) {
    applyTheme(screen_, buildTheme(brightness, state::AccentColor::blue, true));
  }

  // A window of the given size holding `content` under a navigator.
  void show(Gtk::Widget& content, int width = 1100, int height = 760) {
    // Members are replaced from the outside in: on a second call the old window goes first, then
    // the navigator and the page it held.
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, height);
    window_->resize(width, height);
    nav_ = std::make_unique<toolkit::Navigator>();
    page_ = std::make_unique<Gtk::EventBox>();
    // "background" is GTK's style class for a window's ground, so the content is drawn on the
    // theme's own colour in the pictures.
    page_->get_style_context()->add_class("background");
    page_->add(content);
    nav_->setHome(*page_);
    window_->add(*nav_);
    window_->show_all();
    settle();
  }

  // Lets the window map, lay out and draw.
  static void settle() {
    // Monotonic time is in microseconds, so this is 150 ms. The loop runs for that whole time
    // because drawing follows a frame clock: emptying the queue once could return before the next
    // frame is due. The 2 ms sleep keeps the wait from spinning.
    const gint64 end = g_get_monotonic_time() + 150 * 1000;
    while (g_get_monotonic_time() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(2000);
    }
    drainLoop();
  }

  // Draws the widget tree into an image of the window's allocated size instead of copying the
  // display, so other windows or the pointer cannot get into the picture. An existing picture of
  // the same name is overwritten.
  void screenshot(const std::string& name) {
    settle();
    const int w = window_->get_allocated_width();
    const int h = window_->get_allocated_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(window_->gobj()), cr->cobj());
    surface->write_to_png(std::string(ZUNT_SCREENSHOT_DIR) + "/" + name + ".png");
  }

  // A click delivered as GTK delivers one: to the innermost window of `widget` (its own input
  // window where it has one), at the widget's centre moved by (dx, dy).
  void click(Gtk::Widget& widget, int dx = 0, int dy = 0) {
    GdkWindow* target = nullptr;
    // GDK keeps the owning GtkWidget as a window's user data, which is how a widget is matched to
    // its windows. A parent is tested before its children, and the first visible match ends the
    // walk. It is a std::function because the lambda calls itself.
    std::function<void(GdkWindow*)> search = [&](GdkWindow* w) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(w, &owner);
      if (owner == widget.gobj() && gdk_window_is_visible(w)) target = w;
      for (GList* c = gdk_window_peek_children(w); c != nullptr && target == nullptr; c = c->next) {
        search(static_cast<GdkWindow*>(c->data));
      }
    };
    search(window_->get_window()->gobj());
    // A widget without a window of its own draws in its parent's, where the search finds no match;
    // the event then goes to that shared window.
    if (target == nullptr) target = widget.get_window()->gobj();
    // Coordinates of the widget's centre in the target window.
    int wx = 0, wy = 0;
    widget.translate_coordinates(*window_, widget.get_allocated_width() / 2 + dx, widget.get_allocated_height() / 2 + dy,
                                 wx, wy);
    // Event coordinates are relative to the target window, so the positions of the windows between
    // it and the top one are added up and taken off. With the centre at (70, 30), a target at (5,
    // 5) inside a window at (20, 10) gives an offset of (25, 15) and an event at (45, 15).
    int ox = 0, oy = 0;
    for (GdkWindow* w = target; w != window_->get_window()->gobj() && w != nullptr; w = gdk_window_get_parent(w)) {
      int x = 0, y = 0;
      gdk_window_get_position(w, &x, &y);
      ox += x;
      oy += y;
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // Both halves are needed, since a button acts on the release that follows a press.
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      // gdk_event_free drops the event's reference to its window, so the event must be given one
      // of its own.
      event->button.window = GDK_WINDOW(g_object_ref(target));
      event->button.x = wx - ox;
      event->button.y = wy - oy;
      event->button.button = 1;
      event->button.time = GDK_CURRENT_TIME;
      gdk_event_set_device(event, gdk_seat_get_pointer(seat));
      // Dispatches at once, without the event queue, so the real pointer need not be over the
      // widget.
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    settle();
  }

  // Sends the key to the top window, from where GTK passes it on to the focused widget. Only the
  // keyval is filled in, not the hardware key code, so handlers must go by the keyval.
  void key(guint keyval) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
      event->key.keyval = keyval;
      event->key.time = GDK_CURRENT_TIME;
      gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    settle();
  }

  // Declared first and so destroyed last: the theme outlives the window and the widgets styled by
  // it.
  toolkit::ScreenTheme screen_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<toolkit::Navigator> nav_;
  std::unique_ptr<Gtk::EventBox> page_;
};

// A gallery of avatars, badges, tags and brand pictures.
struct Gallery {
  // Fills three rows: avatars, then badges and tags, then brand pictures. The widgets are given
  // the raw state pointer, so the state must outlive the gallery.
  explicit Gallery(const BlocksState* state) {
    grid.set_row_spacing(24);
    grid.set_column_spacing(24);
    grid.set_margin_start(24);
    grid.set_margin_top(24);
    int column = 0;
    for (double radius : {10.0, 25.0, 40.0}) {
      AvatarParams p;
      // The leading, doubled and trailing spaces are deliberate: the name reaches the avatar
      // untrimmed.
      p.name = " blue  river ";
      p.radius = radius;
      p.online = true;
      p.ephemeral = true;
      // The middle size goes without the mark, so one picture shows avatars with and without it.
      p.verified = radius != 25;
      add(new Avatar(p, state), 0, column++);
    }
    AvatarParams group;
    group.name = "Team";
    group.group = true;
    group.groupId = 999;
    group.radius = 28;
    add(new Avatar(group, state), 0, column++);
    AvatarParams emoji;
    // One visible family sign made of five code points held together by zero-width joiners;
    // cutting the name after its first code point would break it apart.
    emoji.name = "\U0001F468\u200D\U0001F469\u200D\U0001F467 family";
    emoji.radius = 28;
    add(new Avatar(emoji, state), 0, column++);
    AvatarParams system;
    system.name = "Parlivox";
    system.system = true;
    system.radius = 28;
    add(new Avatar(system, state), 0, column++);

    column = 0;
    add(new CountBadge(5, false, 20, state), 1, column++);
    add(new CountBadge(120, false, 20, state), 1, column++);
    add(new CountBadge(1000, true, 18, state), 1, column++);
    add(new LevelTag("team", std::nullopt, 11), 1, column++);
    add(new LevelTag("vip", std::nullopt, 11), 1, column++);
    auto* icon = Gtk::manage(new Gtk::Label("chat"));
    // Material Icons is a ligature font: the word "chat" is drawn as a single icon.
    auto font = Pango::FontDescription("Material Icons 22");
    icon->override_font(font);
    add(new CountBadgeOn(7, *icon, state), 1, column++);

    column = 0;
    add(new ZuntAvatar(64, true, ZuntFace::app, state), 2, column++);
    add(new ZuntAvatar(64, true, ZuntFace::assistant, state), 2, column++);
    add(new ZuntArt(212, true, std::nullopt, true, state), 2, column++);
    add(new ZuntArt(96, false, std::nullopt, false, state), 2, column++);
  }
  // Takes row before column, while Grid::attach wants column before row. Centring keeps each
  // widget at its natural size instead of filling its cell, and manage() hands its ownership to
  // the grid.
  void add(Gtk::Widget* w, int row, int column) {
    w->set_halign(Gtk::ALIGN_CENTER);
    w->set_valign(Gtk::ALIGN_CENTER);
    grid.attach(*Gtk::manage(w), column, row);
  }
  Gtk::Grid grid;
};

// Expects nothing of its own: it proves that the gallery can be built and drawn in both themes,
// and leaves the pictures to be looked at.
TEST_F(BlocksTest, GalleryInLightAndDark) {
  BlocksState state;
  state.christmas = [] { return true; };
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    Gallery gallery(&state);
    show(gallery.grid, 900, 420);
    screenshot(brightness == toolkit::Brightness::light ? "blocks-light" : "blocks-dark");
    // The window goes while the gallery's grid, a local of this round, is still alive.
    window_.reset();
  }
}

// Checks which picture each brand widget picks, then that the names the pickers can return for
// these inputs lead to pictures that load.
TEST_F(BlocksTest, BrandPicturesByFaceThemeAndSeason) {
  useTheme(toolkit::Brightness::light);
  BlocksState christmas;
  christmas.christmas = [] { return true; };
  ZuntArt full(212, true, std::nullopt, true, &christmas);
  ZuntArt tile(96, false, false, false, &christmas);
  ZuntAvatar assistant(46, true, ZuntFace::assistant, &christmas);
  ZuntAvatar app(46, true, ZuntFace::app, &christmas);
  Gtk::Box box;
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&full, &tile, &assistant, &app}) {
    // A horizontal box would otherwise stretch its children to its full height, and the height of
    // 115 expected below would not be the picture's own.
    w->set_valign(Gtk::ALIGN_START);
    box.add(*w);
  }
  show(box, 600, 200);
  // With no brightness given, the art follows the light theme ("clair") and the season.
  EXPECT_EQ(full.asset(), "assets/branding/parlivox-full-clair-noel.webp");
  EXPECT_EQ(tile.asset(), "assets/branding/parlivox-tile.png");
  // The season callback says yes for all four widgets, yet the tile and the assistant keep their
  // everyday pictures.
  EXPECT_EQ(assistant.asset(), "assets/branding/parlivox-assistant.jpg");
  EXPECT_EQ(app.asset(), "assets/branding/parlivox-avatar-noel.jpg");
  // Only the width, 212, was given; the height follows from it.
  EXPECT_EQ(full.get_allocated_height(), 115);

  // Runs through all eight combinations, so a name without a loadable file fails here with its
  // path in the message.
  for (bool fullArt : {true, false}) {
    for (bool light : {true, false}) {
      for (bool season : {true, false}) {
        const std::string asset = zuntArtAsset(fullArt, light, season);
        SCOPED_TRACE(asset);
        EXPECT_TRUE(assetPicture(asset)) << assetFile(asset);
      }
    }
  }
  for (auto face : {ZuntFace::app, ZuntFace::assistant, ZuntFace::system}) {
    for (bool season : {true, false}) EXPECT_TRUE(assetPicture(zuntAvatarAsset(face, true, season)));
  }
  EXPECT_NE(e2eeGreen(true), e2eeGreen(false));
}

TEST_F(BlocksTest, CountBadgesAndTags) {
  useTheme(toolkit::Brightness::light);
  BlocksState christmas;
  christmas.christmas = [] { return true; };
  CountBadge five(5, false, 20, &christmas);
  CountBadge wide(120, false, 20, &christmas);
  CountBadge muted(1000, true, 20, &christmas);
  Gtk::Label bell("bell");
  CountBadgeOn none(0, bell, &christmas);
  LevelTag empty("", std::nullopt, 11);
  Gtk::Box box;
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&five, &wide, &muted, &none, &empty}) {
    w->set_valign(Gtk::ALIGN_START);
    // Shrink packing and the start alignment leave each badge its natural size, which the exact
    // checks of 20 below rely on.
    box.pack_start(*w, Gtk::PACK_SHRINK);
  }
  show(box, 400, 100);
  // One digit gives a square of the asked size, 20 by 20; three digits keep the height but need
  // more width.
  EXPECT_EQ(five.get_allocated_width(), 20);
  EXPECT_EQ(five.get_allocated_height(), 20);
  EXPECT_GT(wide.get_allocated_width(), 20);
  // 1000 is past what is written out in full, so the text stops at "999+".
  EXPECT_EQ(muted.text(), "999+");
  EXPECT_TRUE(five.festive());
  // Muting wins over the season: both badges share the same callback, which says yes.
  EXPECT_FALSE(muted.festive());
  EXPECT_FALSE(none.hasBadge());
  // Still hidden although show() called show_all on the whole window.
  EXPECT_FALSE(empty.get_visible());

  Gtk::Label plain("Marie");
  std::unique_ptr<Gtk::Box> row;
  // With no state and an empty tag there is nothing to add, so the very same label comes back,
  // compared by address.
  EXPECT_EQ(&nameWithTag(plain, 5, "", 11, nullptr, row), &plain);
  BlocksState staff;
  staff.badgeOf = [](std::int64_t) { return std::string("team"); };
  Gtk::Label named("Marie");
  // Now the state names user 5 as "team", so another widget comes back, with a tag named after
  // both the badge and the user.
  Gtk::Widget& tagged = nameWithTag(named, 5, "", 11, &staff, row);
  EXPECT_NE(&tagged, &named);
  EXPECT_NE(findByName(tagged, "tag-team-5"), nullptr);
}

// Follows a picture the whole way: test server, API client, picture store, state callback, avatar.
// A failed load comes first, to show that the next avatar can still get the picture.
TEST_F(BlocksTest, AvatarPicturesFromTheServer) {
  testserver::TestServer server;
  server.listen();
  auto alice = server.createAccount("alice");
  auto bob = server.createAccount("bob");
  // A 2 x 2 PNG of one colour.
  auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 2, 2);
  pixbuf->fill(0x2060C0FF);
  gchar* png = nullptr;
  gsize pngSize = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf->gobj(), &png, &pngSize, "png", nullptr, nullptr));
  // The length is passed because PNG data contains zero bytes. The buffer came from GLib's
  // allocator, hence g_free.
  bob.account->avatar.assign(png, pngSize);
  g_free(png);
  api::ApiClient api(server.origin());
  api.token = alice.token;
  state::AvatarPictures pictures(api, [] { return nullptr; });
  BlocksState state;
  state.avatarVersionOf = [](std::int64_t) { return std::int64_t{0}; };
  // Captures the picture store by reference, so the store is declared before the state that calls
  // it.
  state.avatarBytes = [&](std::int64_t id, std::int64_t v) { return pictures.avatarBytes(id, v); };
  state.groupAvatarVersion = [](std::int64_t) { return std::nullopt; };

  useTheme(toolkit::Brightness::light);
  AvatarParams p;
  p.name = "Bob";
  p.userId = bob.account->id;
  // Differs from the 0 that avatarVersionOf reports; the picture asked for below carries this 3.
  p.avatarVersion = 3;
  p.radius = 30;
  const std::string path = "/api/users/" + std::to_string(bob.account->id) + "/avatar";
  // Answers a single request with an error; the next one for the same path reaches Bob's real
  // picture.
  server.script({.method = "GET", .path = path, .status = 500, .body = "{}", .times = 1});
  {
    Avatar failing(p, &state);
    show(failing, 100, 100);
    EXPECT_EQ(failing.picture(), (AvatarPicture{AvatarPicture::Kind::user, bob.account->id, 3}));
    ASSERT_TRUE(runLoopUntil([&] { return server.requests().size() >= 1; }));
    // The request has been seen, but its answer may still be on the way; this gives the avatar
    // time to handle it before the check that it shows nothing.
    settle();
    EXPECT_FALSE(failing.showsPicture());
    window_.reset();
  }
  // Same user and same version as the failed one, so this passes only if the failure was not kept
  // as the final answer.
  Avatar avatar(p, &state);
  show(avatar, 100, 100);
  ASSERT_TRUE(runLoopUntil([&] { return avatar.showsPicture(); }));
  EXPECT_EQ(server.lastRequest().query, "v=3");
  screenshot("avatar-picture");

  AvatarParams nobody;
  nobody.name = "Nobody";
  // Neither a user nor a group id is given, so there is nothing to load.
  EXPECT_EQ(avatarPictureFor(nobody, &state).kind, AvatarPicture::Kind::circle);
  AvatarParams unknownGroup;
  unknownGroup.name = "Group";
  unknownGroup.group = true;
  unknownGroup.groupId = 42;
  // The group has an id, but groupAvatarVersion knows no version for it, which also leads to the
  // plain circle.
  EXPECT_EQ(avatarPictureFor(unknownGroup, &state).kind, AvatarPicture::Kind::circle);
}

// Opens the sheet four times per theme and closes it a different way each time. The backdrop and
// Escape give no result, the preview gives "open", and an action gives its own id.
TEST_F(BlocksTest, ContextSheetAnswersBackdropPreviewAndActions) {
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    Gtk::Box home(Gtk::ORIENTATION_VERTICAL);
    for (int i = 0; i < 12; ++i) home.pack_start(*Gtk::manage(new Gtk::Label("Conversation " + std::to_string(i))));
    show(home);
    // Starts the sheet and returns the running task, which the caller keeps to read the result
    // from. Settling first matters: the clicks that follow need widgets that are already laid out.
    // A null name skips the picture.
    const auto open = [&](const char* name) {
      std::vector<SheetAction> actions{{"pin", "push_pin", "Pin", false},
                                       {"mute", "notifications_off", "Mute", false},
                                       {"delete", "delete", "Delete", true}};
      auto preview = std::make_unique<Gtk::Label>("A preview of the conversation");
      preview->set_size_request(300, 120);
      auto task = showContextSheet(home, actions, std::move(preview));
      task.start();
      settle();
      if (name != nullptr) screenshot(name);
      return task;
    };

    auto none = open(brightness == toolkit::Brightness::light ? "context-sheet-light" : "context-sheet-dark");
    Gtk::Widget* column = findByName(*nav_, "context-column");
    ASSERT_NE(column, nullptr);
    EXPECT_LE(column->get_allocated_width(), 340);
    // The offset takes the click off the sheet itself: on a backdrop filling the 1100 x 760 window
    // it lands at (950, 630), while a centred column of at most 340 would end at x = 720.
    click(*findByName(*nav_, "context-backdrop"), 400, 250);
    ASSERT_TRUE(runLoopUntil([&] { return none.done(); }));
    EXPECT_EQ(none.result(), std::nullopt);

    auto preview = open(nullptr);
    click(*findByName(*nav_, "context-preview"));
    ASSERT_TRUE(runLoopUntil([&] { return preview.done(); }));
    EXPECT_EQ(preview.result(), "open");

    auto action = open(nullptr);
    click(*findByName(*nav_, "context-mute"));
    ASSERT_TRUE(runLoopUntil([&] { return action.done(); }));
    EXPECT_EQ(action.result(), "mute");

    auto escaped = open(nullptr);
    key(GDK_KEY_Escape);
    ASSERT_TRUE(runLoopUntil([&] { return escaped.done(); }));
    EXPECT_EQ(escaped.result(), std::nullopt);
    window_.reset();
  }
}

// Eight actions and a preview cannot fit in 200 pixels of height, so the sheet must stay within
// the window and scroll.
TEST_F(BlocksTest, ContextSheetOnANarrowShortWindowScrolls) {
  useTheme(toolkit::Brightness::light);
  Gtk::Label home("home");
  show(home, 300, 200);
  std::vector<SheetAction> actions;
  for (int i = 0; i < 8; ++i) actions.push_back({"a" + std::to_string(i), "star", "Action " + std::to_string(i)});
  auto preview = std::make_unique<Gtk::Label>("A rather long preview text that wants more room than there is");
  // Without wrapping, the label would ask for the width of its whole line and push the column past
  // the limit checked below.
  preview->set_line_wrap(true);
  auto task = showContextSheet(home, actions, std::move(preview));
  task.start();
  settle();
  screenshot("context-sheet-narrow");
  auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(findByName(*nav_, "context-scroll"));
  Gtk::Widget* column = findByName(*nav_, "context-column");
  ASSERT_NE(scroll, nullptr);
  ASSERT_NE(column, nullptr);
  // Leaves at least 32 pixels of the window's width free, so the column may take up to 268.
  EXPECT_LE(column->get_allocated_width(), 300 - 32);
  EXPECT_LE(scroll->get_allocated_height(), 200);
  // The scrollable length is greater than the visible part, so there really is something to scroll
  // to.
  EXPECT_GT(scroll->get_vadjustment()->get_upper(), scroll->get_allocated_height());
  // Closing the route from outside must also finish the sheet's task; otherwise it would still be
  // waiting when the test ends.
  nav_->pop();
  ASSERT_TRUE(runLoopUntil([&] { return task.done(); }));
}

}  // namespace
}  // namespace zunt::widgets
