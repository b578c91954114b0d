// The chat look in a real window: the text scale, the backdrop (wallpapers, photo, winter
// scenery), frosted bubbles over each backdrop with their one shared blurred copy, and the swipe.
// Pictures are saved under build/<tree>/screenshots as chat-look-*.png.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <filesystem>
#include <memory>

#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "toolkit/motion.h"
#include "toolkit/screen_theme.h"
#include "widgets/auth_scaffold.h"
#include "widgets/brand.h"
#include "widgets/chat_look.h"
#include "widgets/glass_bubble.h"
#include "widgets/message_swipe.h"
#include "widgets/paint.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

using zunt::testing::runLoopUntil;

// The state the chat look reads, set by hand; notify() runs the observers as AppState does.
struct FakeLook {
  bool christmas = false;
  std::string wallpaper;
  // Empty means no picture is stored. Bytes that decode to nothing are a different case, and the
  // backdrop test sets both.
  std::optional<std::vector<std::uint8_t>> photo;
  double textScale = 1.0;
  // Each entry pairs an owner with its callback. The owner is held weakly, so an entry outlives
  // its widget without keeping it alive.
  std::vector<std::pair<std::weak_ptr<const void>, std::function<void()>>> observers;
  BlocksState blocks;

  // The callbacks capture this object's address, so a FakeLook must stay where it was built: a
  // copy's callbacks would still read the original. They read the fields at call time, so a test
  // can change a field and then call notify().
  FakeLook() {
    blocks.christmas = [this] { return christmas; };
    // The value "photo" counts only while there are bytes behind it. Without them it reads as an
    // empty string, the same as no wallpaper chosen.
    blocks.shownWallpaper = [this] { return wallpaper == "photo" && !photo ? std::string() : wallpaper; };
    // The pointer leads into the optional itself, so it goes stale once photo is emptied or
    // destroyed; null stands for no photo.
    blocks.wallpaperPhoto = [this]() -> const std::vector<std::uint8_t>* { return photo ? &*photo : nullptr; };
    blocks.textScale = [this] { return textScale; };
    blocks.observe = [this](std::function<void()> observer, std::weak_ptr<const void> owner) {
      observers.emplace_back(std::move(owner), std::move(observer));
    };
  }
  // Entries whose owner is gone are skipped but stay in the list. An observer must not register
  // another one from inside this loop, since growing the vector would invalidate the references it
  // walks with.
  void notify() {
    for (auto& [owner, observer] : observers) {
      if (!owner.expired()) observer();
    }
  }
};

class ChatLookTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before its first test. The assets directory has to be set before a
  // test builds a backdrop, and the screenshot directory must exist before a picture is saved.
  static void SetUpTestSuite() {
    ASSERT_TRUE(zunt::testing::initGtk());
    setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    std::filesystem::create_directories(zunt::testing::screenshotDirectory());
  }
  // High contrast is switched through a free function rather than the fixture, so it would carry
  // over into the next test if a test ended early with it on.
  void TearDown() override { toolkit::setHighContrast(false); }

  // Works before and after show(). Without a window the theme is only applied; with one, the loop
  // also runs so that the restyled widgets are ready to be measured or drawn.
  void useTheme(toolkit::Brightness brightness) {
    brightness_ = brightness;
    applyTheme(screen_, buildTheme(brightness, state::AccentColor::blue, true));
    if (window_) settle();
  }
  bool dark() const { return brightness_ == toolkit::Brightness::dark; }
  const char* shade() const { return dark() ? "dark" : "light"; }

  // Replaces the previous window. The content stays owned by the caller, so tests that show
  // several widgets in turn reset window_ before the old content goes out of scope.
  void show(Gtk::Widget& content, int width = 480, int height = 360) {
    window_ = std::make_unique<Gtk::Window>();
    zunt::testing::showInWindow(*window_, content, width, height);
  }
  // Needs a window: window_ is dereferenced unchecked, which is why useTheme() tests it first.
  void settle() { zunt::testing::settle(*window_); }

  toolkit::ScreenTheme screen_;
  toolkit::Brightness brightness_ = toolkit::Brightness::light;
  std::unique_ptr<Gtk::Window> window_;
};

// Pango stores sizes as integers in units of 1/PANGO_SCALE, so a stored 10240 reads as 10.0.
double fontSize(Gtk::Widget& widget) {
  return widget.get_style_context()->get_font().get_size() / double(PANGO_SCALE);
}

// Uses two pairs of equal labels, one pair with a size class and one without, because a size set
// by a class and an inherited size reach the label by different style rules. One label of each
// pair sits under the scale, the other beside it as the reference.
TEST_F(ChatLookTest, TextScaleEnlargesTextBelowItOnly) {
  useTheme(toolkit::Brightness::light);
  FakeLook look;
  look.textScale = 1.3;
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  Gtk::Label scaledTitle("Bonjour"), scaledPlain("Bonjour"), title("Bonjour"), plain("Bonjour");
  scaledTitle.get_style_context()->add_class("title-medium");
  title.get_style_context()->add_class("title-medium");
  inner->pack_start(scaledTitle, Gtk::PACK_SHRINK);
  inner->pack_start(scaledPlain, Gtk::PACK_SHRINK);
  // With no number given, the factor comes from look.blocks and follows notify(). The nested
  // scales further down pass fixed numbers and no state.
  auto* scale = Gtk::make_managed<ChatTextScale>(*inner, std::nullopt, &look.blocks);
  box->pack_start(*scale, Gtk::PACK_SHRINK);
  box->pack_start(title, Gtk::PACK_SHRINK);
  box->pack_start(plain, Gtk::PACK_SHRINK);
  show(*box);

  EXPECT_NEAR(fontSize(scaledTitle), fontSize(title) * 1.3, 0.05);
  EXPECT_NEAR(fontSize(scaledPlain), fontSize(plain) * 1.3, 0.05);
  int scaledHeight = 0, height = 0, unused = 0;
  // The first result is the minimum height and is ignored; the natural height is the one compared.
  scaledTitle.get_preferred_height(unused, scaledHeight);
  title.get_preferred_height(unused, height);
  // Heights are whole pixels, so the ratio is coarser than the font's: a 21 px title scaled to
  // 27.3 and laid out at 27 gives 1.286.
  EXPECT_NEAR(double(scaledHeight) / height, 1.3, 0.1);
  EXPECT_DOUBLE_EQ(chatTextFactor(scaledPlain), 1.3);
  EXPECT_DOUBLE_EQ(chatTextFactor(plain), 1.0);

  // A stored scale the setting does not offer reads as 1.0: the platform's size.
  look.textScale = 1.2;
  // Changing the field alone tells the widget nothing; the observer it registered makes it read
  // the scale again.
  look.notify();
  settle();
  EXPECT_DOUBLE_EQ(fontSize(scaledTitle), fontSize(title));
  EXPECT_DOUBLE_EQ(chatTextFactor(scaledPlain), 1.0);
  look.textScale = 0.9;
  look.notify();
  settle();
  EXPECT_NEAR(fontSize(scaledTitle), fontSize(title) * 0.9, 0.05);
  // The window goes before the second layout is built. The four labels live on the stack, so they
  // survive it, while the managed boxes go with it.
  window_.reset();

  // A scale inside another multiplies it, for the stylesheet as for code.
  Gtk::Label deep("Bonjour"), reference("Bonjour");
  deep.get_style_context()->add_class("body-medium");
  reference.get_style_context()->add_class("body-medium");
  auto* innerScale = Gtk::make_managed<ChatTextScale>(deep, 1.15);
  auto* outerScale = Gtk::make_managed<ChatTextScale>(*innerScale, 1.3);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(*outerScale, Gtk::PACK_SHRINK);
  column->pack_start(reference, Gtk::PACK_SHRINK);
  show(*column);
  // The product is 1.495, so text of size 10 comes out at 14.95. Had the inner scale replaced the
  // outer one, it would be 11.5.
  EXPECT_DOUBLE_EQ(chatTextFactor(deep), 1.3 * 1.15);
  EXPECT_NEAR(fontSize(deep), fontSize(reference) * 1.3 * 1.15, 0.05);
}

// The colour a backdrop shows at its centre.
zunt::testing::Rgb centre(Gtk::Widget& widget) {
  auto picture = zunt::testing::renderWidget(widget);
  return zunt::testing::pixelAt(picture, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2);
}

// Splits 0xRRGGBB into channels, so 0x1B2430 gives 27, 36, 48. Bits above the low 24 are dropped,
// and an alpha byte there would have no effect.
zunt::testing::Rgb rgb(std::uint32_t value) {
  return {int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
}

// One backdrop is taken through its states in sequence, so each step starts from the wallpaper,
// season and theme left by the one before. A separate backdrop with the first argument false
// follows at the end.
TEST_F(ChatLookTest, BackdropFollowsTheSettingTheThemeAndTheSeason) {
  useTheme(toolkit::Brightness::dark);
  FakeLook look;
  look.wallpaper = "color:slate";
  Gtk::Label content("");
  ChatBackdrop backdrop(true, content, &look.blocks);
  show(backdrop);
  EXPECT_EQ(backdrop.shown(), "color:slate");
  EXPECT_TRUE(zunt::testing::near(centre(backdrop), rgb(0x1B2430))) << zunt::testing::hex(centre(backdrop));
  // The theme alone swaps the shade, and a picture's asset.
  useTheme(toolkit::Brightness::light);
  // No notify() comes before this check: the new shade must come from the style change alone.
  EXPECT_TRUE(zunt::testing::near(centre(backdrop), rgb(0xDDE4EC))) << zunt::testing::hex(centre(backdrop));
  look.wallpaper = "dunes";
  look.notify();
  // The picture arrives through the main loop, not within notify(), so its source name is awaited
  // before its size is read.
  ASSERT_TRUE(runLoopUntil([&] { return backdrop.picture().frameSource() == "assets/wallpapers/dunes_light.webp"; }));
  // Decoded at the size shown, not the asset's own.
  EXPECT_LT(backdrop.picture().frameWidth(), 1440);
  // At least as wide as the 480 px window, so the picture is not stretched up from a smaller
  // decode.
  EXPECT_GE(backdrop.picture().frameWidth(), 480);
  useTheme(toolkit::Brightness::dark);
  ASSERT_TRUE(runLoopUntil([&] { return backdrop.picture().frameSource() == "assets/wallpapers/dunes_dark.webp"; }));

  // "photo" without a picture shows nothing, and in season the winter scenery instead.
  look.wallpaper = "photo";
  look.christmas = true;
  look.notify();
  // The setting still says "photo"; it is shownWallpaper that turns it into an empty string while
  // there are no bytes.
  EXPECT_EQ(backdrop.shown(), "");
  EXPECT_TRUE(backdrop.winter());
  EXPECT_TRUE(chatScenery(&look.blocks));
  ASSERT_NE(zunt::testing::findByName(backdrop, "winter-child"), nullptr);
  EXPECT_TRUE(backdrop.still());
  // A picture arrives: it replaces the scenery.
  auto png = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 64, 48);
  {
    auto cr = Cairo::Context::create(png);
    cr->set_source_rgb(1, 0, 0);
    cr->paint();
  }
  std::vector<std::uint8_t> bytes;
  // Cairo hands over the PNG in several pieces, so each is appended; the vector is complete only
  // when the call returns.
  png->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
    bytes.insert(bytes.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  });
  look.photo = bytes;
  look.notify();
  // The choice of what to show changes at once with notify(), while the decoded frame comes later
  // and is awaited below.
  EXPECT_EQ(backdrop.shown(), "photo");
  EXPECT_FALSE(backdrop.winter());
  ASSERT_TRUE(runLoopUntil([&] { return backdrop.picture().frameSource() == "photo"; }));
  settle();
  // Red under the surface's veil (42 % in the dark theme).
  const auto red = centre(backdrop);
  // Full red under a 42 % veil keeps 255 * 0.58, about 148, plus 42 % of the surface's own red.
  // Green has only the surface's share, so it stays under 40 for a surface whose green is below
  // 95. The bounds prove both picture and veil without fixing the exact surface colour.
  EXPECT_GT(red.r, 120);
  EXPECT_LT(red.r, 200);
  EXPECT_LT(red.g, 40);
  // Bytes that are no picture show nothing rather than failing.
  look.photo = std::vector<std::uint8_t>{1, 2, 3};
  look.notify();
  // Waits for loading to end rather than for a source name, because a failed decode brings no new
  // picture to wait for.
  ASSERT_TRUE(runLoopUntil([&] { return !backdrop.picture().loading(); }));
  EXPECT_FALSE(backdrop.still());
  window_.reset();

  // The system conversation: neither wallpaper nor scenery.
  look.wallpaper = "silk";
  look.notify();
  Gtk::Label other("");
  // The season is still on and the wallpaper is "silk", so either would appear if the false were
  // ignored.
  ChatBackdrop off(false, other, &look.blocks);
  show(off);
  EXPECT_EQ(off.shown(), "");
  EXPECT_FALSE(off.winter());
  EXPECT_FALSE(off.still());
}

// Stands outside the fixture, so it starts GTK and sets the assets directory itself. Six names in
// two shades and two sizes make the 24 files.
TEST(ChatLookAssets, AllTwentyFourPicturesDecode) {
  ASSERT_TRUE(zunt::testing::initGtk());
  setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
  for (const char* name : {"dunes", "silk", "nebula", "relief", "lagoon", "bokeh"}) {
    for (bool dark : {false, true}) {
      for (bool small : {false, true}) {
        const std::string asset = wallpaperAsset(dark, name, small);
        SCOPED_TRACE(asset);
        GError* error = nullptr;
        // Loads the file at its own size, unlike the backdrop, so the width checked below is the
        // asset's. The reference returned belongs to the caller and is released at the end of the
        // round.
        GdkPixbuf* picture = gdk_pixbuf_new_from_file(assetFile(asset).c_str(), &error);
        ASSERT_NE(picture, nullptr) << (error != nullptr ? error->message : "");
        EXPECT_GE(gdk_pixbuf_get_width(picture), small ? 216 : 1100);
        g_object_unref(picture);
      }
    }
  }
}

// A conversation as the screen will lay it out: the backdrop, the group, a column of bubbles.
struct Conversation {
  // Declared first so that it is destroyed last: the backdrop holds a pointer to look.blocks.
  FakeLook look;
  Gtk::ScrolledWindow scroll;
  Gtk::Box column{Gtk::ORIENTATION_VERTICAL, 6};
  // Built in the constructor body, once the scrolled window has its content. The nesting runs from
  // the backdrop through the group and the scrolled window to the column.
  std::unique_ptr<BackdropGroup> group;
  std::unique_ptr<ChatBackdrop> backdrop;
  // Borrowed pointers: the bubbles are managed and belong to the column.
  std::vector<GlassBubble*> bubbles;

  // The wallpaper and season are stored before the backdrop is created, so it starts with them and
  // needs no notify().
  Conversation(std::string wallpaper, bool christmas) {
    look.wallpaper = std::move(wallpaper);
    look.christmas = christmas;
    column.set_margin_start(14);
    column.set_margin_end(14);
    column.set_margin_top(10);
    const char* texts[] = {"Salut ! Tu arrives à quelle heure ?", "Vers 19 h, je pense.",
                           "Parfait, je réserve une table pour quatre près de la fenêtre, comme la dernière fois.",
                           "Super 👍", "À ce soir !", "On se retrouve devant le cinéma ?", "Oui, à tout à l'heure."};
    // The bound must match the number of texts. Odd positions are the user's own messages, aligned
    // to the end.
    for (int i = 0; i < 7; ++i) {
      const bool own = i % 2 == 1;
      auto* label = Gtk::make_managed<Gtk::Label>(texts[i]);
      label->set_line_wrap(true);
      label->set_max_width_chars(30);
      label->set_xalign(0);
      label->get_style_context()->add_class("body-large");
      // The white rim and the default fill are placeholders until dress(). Bubble 4 alone gets
      // false as its first shape value, and dress() repeats that condition so the shape does not
      // change with the look.
      auto* bubble = Gtk::make_managed<GlassBubble>(GlassBubbleShape{i != 4, own, false, 0xFFFFFFFF}, GlassFill{},
                                                    BubbleConstraints{48, 300, 32}, GlassBubble::defaultSpacing(),
                                                    *label);
      bubble->set_halign(own ? Gtk::ALIGN_END : Gtk::ALIGN_START);
      bubble->set_margin_start(10);
      bubble->set_margin_end(10);
      bubbles.push_back(bubble);
      column.pack_start(*bubble, Gtk::PACK_SHRINK);
    }
    scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll.add(column);
    group = std::make_unique<BackdropGroup>(scroll);
    backdrop = std::make_unique<ChatBackdrop>(true, *group, &look.blocks);
  }
  // The bubbles' look for the theme they are drawn in, as the message bubble gives it.
  void dress() {
    for (std::size_t i = 0; i < bubbles.size(); ++i) {
      GlassBubble& b = *bubbles[i];
      const bool own = i % 2 == 1;
      const std::uint32_t primary = roleColor(b, "primary", 0xFF415F91);
      b.setLook(GlassBubbleShape{i != 4, own, darkTheme(b), glassBubbleRim(primary, own)},
                glassBubbleFill(b, own));
    }
  }
};

TEST_F(ChatLookTest, BubblesShareOneBlurredCopyTakenOnlyWhenTheBackdropChanges) {
  useTheme(toolkit::Brightness::dark);
  Conversation chat("bokeh", false);
  show(*chat.backdrop, 420, 300);
  chat.dress();
  // Waits for the picture, so the count below is taken with the real backdrop behind the bubbles.
  ASSERT_TRUE(runLoopUntil([&] { return !chat.backdrop->picture().frameSource().empty(); }));
  settle();
  // Seven bubbles and one copy: had each blurred for itself, the count would follow the bubbles.
  EXPECT_EQ(chat.group->copies(), 1);
  // Scrolling moves the bubbles over the same copy.
  auto adjustment = chat.scroll.get_vadjustment();
  for (int step = 0; step < 5; ++step) {
    adjustment->set_value(adjustment->get_value() + 20);
    settle();
  }
  // Guards the test itself. If the column fitted in the window, the adjustment would stay at 0 and
  // the steps above would prove nothing.
  EXPECT_GT(adjustment->get_value(), 0);
  EXPECT_EQ(chat.group->copies(), 1);
  // What the display shows after the scroll is what a full redraw shows: each bubble painted the
  // part of the copy now under it, not its old pixels moved along.
  const int w = window_->get_allocated_width(), h = window_->get_allocated_height();
  // Reads the pixels already in the window, before anything forces a redraw. Taken after the
  // invalidation, both pictures would be alike and stale pixels would go unnoticed.
  auto shown = Gdk::Pixbuf::create(window_->get_window(), 0, 0, w, h);
  window_->get_window()->invalidate(true);
  settle();
  auto redrawn = Gdk::Pixbuf::create(window_->get_window(), 0, 0, w, h);
  int worst = 0;
  // Every second pixel in each direction is compared, a quarter of the window, and the largest
  // difference in one channel is kept.
  for (int y = 0; y < h; y += 2) {
    for (int x = 0; x < w; x += 2) {
      const auto a = zunt::testing::pixelAt(shown, x, y), b = zunt::testing::pixelAt(redrawn, x, y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  }
  EXPECT_LE(worst, 2);
  // The full redraw had to reuse the copy as well, not blur again.
  EXPECT_EQ(chat.group->copies(), 1);
  // The theme and the picture each make a new one.
  useTheme(toolkit::Brightness::light);
  chat.dress();
  ASSERT_TRUE(runLoopUntil([&] { return chat.backdrop->picture().frameSource().find("_light") != std::string::npos; }));
  settle();
  const int afterTheme = chat.group->copies();
  // Only growth is checked, since the new theme and the arrival of its picture may each cause a
  // copy.
  EXPECT_GT(afterTheme, 1);
  chat.look.wallpaper = "color:forest";
  chat.look.notify();
  settle();
  EXPECT_GT(chat.group->copies(), afterTheme);
}

TEST_F(ChatLookTest, ScreenshotsOfBubblesOverEveryBackdrop) {
  const char* backdrops[] = {"",      "dunes",       "silk",         "nebula",      "relief",     "lagoon",
                             "bokeh", "color:slate", "color:forest", "color:plum",  "color:sand", "color:night",
                             "winter"};
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    for (const char* value : backdrops) {
      // "winter" is no wallpaper value: it stands for an empty wallpaper with the season on.
      const bool winter = std::string(value) == "winter";
      Conversation chat(winter ? "" : value, winter);
      show(*chat.backdrop, 420, 300);
      chat.dress();
      // Plain colours and the empty value have no picture to load, so waiting for a source name
      // there would run out and fail the test.
      if (!chat.look.wallpaper.empty() && !chat.look.wallpaper.starts_with("color:"))
        ASSERT_TRUE(runLoopUntil([&] { return !chat.backdrop->picture().frameSource().empty(); }));
      settle();
      std::string name = value;
      if (name.empty()) name = "none";
      // Drops the six characters of "color:", so "color:slate" is saved under "slate" and no colon
      // gets into the file name.
      if (name.starts_with("color:")) name = name.substr(6);
      zunt::testing::saveScreenshot(*window_, std::string("chat-look-") + name + "-" + shade());
      if (name == "bokeh") {
        toolkit::setHighContrast(true);
        settle();
        zunt::testing::saveScreenshot(*window_, std::string("chat-look-bokeh-contrast-") + shade());
        // Turned off at once, or the backdrops after "bokeh" would be drawn in high contrast too.
        toolkit::setHighContrast(false);
      }
      window_.reset();
    }
  }
}

TEST_F(ChatLookTest, SwipeMovesForTouchAndPensOnly) {
  using state::SwipeAction;
  struct Case {
    const char* name;
    // Positions are measured from the start of the drag, not from the previous move; the loop
    // turns them into steps.
    std::vector<double> moves;  // successive drag positions
    bool cancelled;
    double shownAt;  // shift after the last move
    // Empty when no action may run, which differs from an action of none being reported.
    std::optional<SwipeAction::Value> ran;
    int ticks;
  };
  // Up to 64 px the message follows the finger; beyond that it moves 0.35 px for each pixel, with
  // a stop at 96. A 70 px drag shows 64 + 2.1 = 66.1, while 200 px would give 111.6 and is held at
  // 96. A tick comes on each outward crossing of 64, so returning to 50 adds none and going out
  // again adds one.
  const Case cases[] = {
      {"a drag right without a right action does not move", {30, 80}, false, 0, std::nullopt, 0},
      {"70 px left arms and hands forward", {-30, -70}, false, -(64 + 6 * 0.35), SwipeAction::forward, 1},
      {"63 px runs nothing", {-63}, false, -63, std::nullopt, 0},
      {"past 64 and back to 50 runs nothing", {-70, -50}, false, -50, std::nullopt, 1},
      {"crossing 64 twice ticks twice", {-70, -50, -80}, false, -(64 + 16 * 0.35), SwipeAction::forward, 2},
      {"200 px shows the message 96 px aside", {-200}, false, -96, SwipeAction::forward, 1},
      {"a cancelled armed drag runs its action", {-90}, true, -(64 + 26 * 0.35), SwipeAction::forward, 1},
  };
  useTheme(toolkit::Brightness::light);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SwipeAction::Value> ran;
    Gtk::Label message("Un message");
    // The first action belongs to a drag right and the second to a drag left, so here only a left
    // drag has something to run.
    SwipeToAct swipe(SwipeAction::none, SwipeAction::forward, [&](SwipeAction a) { ran = a; }, message);
    show(swipe, 300, 60);
    // The tick counter runs on across cases, so each case compares against its value at the start.
    const int ticks = toolkit::hapticTicks();
    swipe._start();
    double at = 0;
    for (double x : c.moves) {
      // The handler takes steps, not positions: for -70 then -50 it receives -70 and then +20.
      swipe._update(x - at);
      at = x;
    }
    EXPECT_NEAR(swipe.shift(), c.shownAt, 0.01);
    EXPECT_EQ(toolkit::hapticTicks() - ticks, c.ticks);
    if (std::string(c.name).starts_with("70")) {
      settle();
      zunt::testing::saveScreenshot(*window_, "chat-look-swipe-armed");
    }
    swipe._end();
    // Checked before the loop runs again, so the action must have run on release, not after the
    // message has glided back.
    EXPECT_EQ(ran, c.ran);
    // The message glides back.
    ASSERT_TRUE(runLoopUntil([&] { return swipe.shift() == 0; }, 2000));
    window_.reset();
  }

  EXPECT_TRUE(SwipeToAct::acceptsSource(GDK_SOURCE_TOUCHSCREEN));
  EXPECT_TRUE(SwipeToAct::acceptsSource(GDK_SOURCE_PEN));
  EXPECT_TRUE(SwipeToAct::acceptsSource(GDK_SOURCE_ERASER));
  EXPECT_FALSE(SwipeToAct::acceptsSource(GDK_SOURCE_MOUSE));
  EXPECT_FALSE(SwipeToAct::acceptsSource(GDK_SOURCE_TOUCHPAD));

  // A mouse drag through GTK neither moves the message nor runs anything.
  bool ran = false;
  // Both directions have an action here, so a drag that got through would show whichever way it
  // went.
  Gtk::Label message("Un message");
  SwipeToAct swipe(SwipeAction::reply, SwipeAction::forward, [&](SwipeAction) { ran = true; }, message);
  show(swipe, 300, 60);
  double seen = 0;
  // The shift returns to 0 after a release, so the final value alone could hide a movement. The
  // largest shift seen at a draw is kept, and returning false lets normal drawing continue.
  swipe.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
    seen = std::max(seen, std::fabs(swipe.shift()));
    return false;
  });
  // The drag goes 120 px left, well past the 64 px that would arm a touch drag.
  zunt::testing::dragAt(swipe, 150, 30, -120, 0, 12);
  settle();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(swipe.shift(), 0);
  EXPECT_FALSE(ran);
}

TEST_F(ChatLookTest, SignInScreensShowTheWinterSceneryInSeason) {
  useTheme(toolkit::Brightness::light);
  for (bool christmas : {true, false}) {
    SCOPED_TRACE(christmas ? "in season" : "out of season");
    BlocksState state;
    state.christmas = [christmas] { return christmas; };
    AuthScaffold scaffold("Connexion", {Gtk::make_managed<Gtk::Label>("Adresse e-mail")}, true, &state);
    show(scaffold, 480, 420);
    EXPECT_EQ(scaffold.winter(), christmas);
    // The child's container is there in both seasons; only the scenery's visibility changes, so
    // the sign-in card need not move between parents.
    ASSERT_NE(zunt::testing::findByName(scaffold, "winter-child"), nullptr);
    EXPECT_EQ(zunt::testing::findByName(scaffold, "winter-scenery")->get_visible(), christmas);
    EXPECT_NE(zunt::testing::findByName(scaffold, "auth-card"), nullptr);
    if (christmas) zunt::testing::saveScreenshot(*window_, "chat-look-auth-winter-light");
    window_.reset();
  }
}

TEST_F(ChatLookTest, WinterBackdropKeepsItsChildAcrossTheSeason) {
  useTheme(toolkit::Brightness::dark);
  Gtk::Label child("Bienvenue");
  WinterBackdrop winter(true, child);
  // The season is given directly as a flag here, with no state to observe; setOn() is what changes
  // it later.
  show(winter, 360, 240);
  ASSERT_NE(zunt::testing::findByName(winter, "winter-child"), nullptr);
  EXPECT_TRUE(zunt::testing::findByName(winter, "winter-scenery")->get_visible());
  // Asked with the size the window was given, and asked again with the same size once the scenery
  // is off, so only the season differs.
  EXPECT_TRUE(winter.still(360, 240));
  zunt::testing::saveScreenshot(*window_, "chat-look-winter-backdrop-dark");
  winter.setOn(false);
  settle();
  EXPECT_FALSE(zunt::testing::findByName(winter, "winter-scenery")->get_visible());
  EXPECT_FALSE(winter.still(360, 240));
  // The label still sits in the same named container, so hiding the scenery did not move it to
  // another parent.
  EXPECT_EQ(child.get_parent(), zunt::testing::findByName(winter, "winter-child"));
}

}  // namespace
}  // namespace zunt::widgets
