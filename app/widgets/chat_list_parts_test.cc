/*
 * Drives the real header, chip bar, selection bar and pulse widgets in a window and checks their
 * sizes, states and callbacks. The fixture sets up GTK, a theme and a window, and each test builds
 * its widgets on the stack and hands one to show. Tests of animations pass the fixture's fake
 * clock to the widget and advance it while the main loop runs, so time moves by the amounts the
 * test chooses. Screenshots are saved with the current shade in their names.
 */
#include "widgets/chat_list_parts.h"

#include <gtest/gtest.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include "engine/clock.h"
#include "l10n/tr.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "toolkit/icon.h"
#include "toolkit/motion.h"
#include "toolkit/screen_theme.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

using state::ChatFilter;

struct PartsFixture : ::testing::Test {
  void SetUp() override {
    if (!testing::initGtk()) GTEST_SKIP() << "no display";
    toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ASSETS "/icons");
    theme = std::make_unique<toolkit::ScreenTheme>();
    useTheme(toolkit::Brightness::light);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp and after a test that dropped its own window, so
    // window may be null here.
    if (window) window->remove();
    window.reset();
    theme.reset();
  }
  void useTheme(toolkit::Brightness brightness) {
    applyTheme(*theme, buildTheme(brightness, state::AccentColor::blue, false));
    shade = brightness == toolkit::Brightness::dark ? "dark" : "light";
  }
  void show(Gtk::Widget& child, int width, int height) {
    // The fixture holds the window, while the child belongs to the test body and is destroyed
    // first when the test ends.
    window = std::make_unique<Gtk::Window>();
    testing::showInWindow(*window, child, width, height);
  }

  engine::FakeClock clock;
  std::unique_ptr<toolkit::ScreenTheme> theme;
  std::unique_ptr<Gtk::Window> window;
  std::string shade;
};

TEST_F(PartsFixture, TheHeaderShrinksWithTheListAndLooksRightInBothThemes) {
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    RoundButton more("more_vert", "More", 44, false, {});
    RoundButton compose("edit", "New message", 44, true, {});
    ChatListHeader header(0, false, "Discussions", nullptr, {&more, &compose});
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
    ChatFilterBar chips(ChatFilter::unread, 3, [](ChatFilter) {});
    ChatSelectionBar pills(true, [] {}, [] {}, {});
    column.pack_start(header, Gtk::PACK_SHRINK);
    column.pack_start(chips, Gtk::PACK_SHRINK);
    column.pack_end(pills, Gtk::PACK_SHRINK);
    show(column, 400, 400);
    EXPECT_EQ(header.get_allocated_height(), 106);
    testing::saveScreenshot(*window, "chat-list-parts-expanded-" + shade);
    // The range is 106 - 60 = 46 px, so 30 leaves 76, and the later 500 is clamped to the full 46.
    header.setOffset(30);
    testing::settle(*window);
    EXPECT_EQ(header.get_allocated_height(), 76);
    header.setOffset(500);
    testing::settle(*window);
    EXPECT_EQ(header.get_allocated_height(), 60);
    EXPECT_EQ(header.largeTitle().get_opacity(), 0);
    EXPECT_NEAR(header.smallTitle().get_opacity(), 1, 1e-9);
    testing::saveScreenshot(*window, "chat-list-parts-collapsed-" + shade);
    // Taken out before this round's widgets go out of scope, so the next round starts with a
    // window of its own.
    window->remove();
    window.reset();
  }
}

TEST_F(PartsFixture, FilterChipsCallBackEvenForTheCurrentOneAndAreInertWithout) {
  std::vector<ChatFilter> got;
  ChatFilterBar bar(ChatFilter::all, 0, [&](ChatFilter f) { got.push_back(f); });
  Gtk::Box box;
  box.pack_start(bar);
  show(box, 500, 60);
  auto& all = bar.chip(ChatFilter::all);
  auto& unread = bar.chip(ChatFilter::unread);
  EXPECT_EQ(all.get_name(), "filter-all");
  EXPECT_TRUE(all.get_active());
  // An unread chip at 0 reads its label alone.
  EXPECT_EQ(dynamic_cast<Gtk::Box*>(unread.get_child())->get_children().size(), 1u);
  testing::clickAt(all, 10, 10);
  testing::clickAt(unread, 10, 10);
  testing::settle(*window);
  // The click on the already current chip is reported as well, so the list starts with all.
  EXPECT_EQ(got, (std::vector<ChatFilter>{ChatFilter::all, ChatFilter::unread}));
  EXPECT_TRUE(all.get_active()) << "the owner moves the selection";
  EXPECT_FALSE(unread.get_active());
  // Moved by the owner: no call back, and the new current chip calls back when clicked again.
  bar.setCurrent(ChatFilter::unread);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_TRUE(unread.get_active());
  EXPECT_FALSE(all.get_active());
  testing::clickAt(unread, 10, 10);
  testing::clickAt(all, 10, 10);
  testing::settle(*window);
  EXPECT_EQ(got, (std::vector<ChatFilter>{ChatFilter::all, ChatFilter::unread, ChatFilter::unread, ChatFilter::all}));
  EXPECT_TRUE(unread.get_active());
  EXPECT_FALSE(all.get_active());

  ChatFilterBar inert(ChatFilter::groups, 4, {});
  auto& pressed = inert.chip(ChatFilter::favorites);
  // Emitted directly because this bar is not shown in a window, so there is nowhere to click.
  pressed.clicked();
  EXPECT_FALSE(pressed.get_active());
  // With 4 unread the chip holds two children, the label and the count, against one at 0 above.
  EXPECT_EQ(dynamic_cast<Gtk::Box*>(inert.chip(ChatFilter::unread).get_child())->get_children().size(), 2u);
}

TEST_F(PartsFixture, SelectionBarPillsAndHiding) {
  int archived = 0, deleted = 0;
  // The empty fourth argument is the read action, which leaves that pill present but insensitive.
  ChatSelectionBar bar(true, [&] { ++archived; }, [&] { ++deleted; }, {}, clock);
  show(bar, 400, 80);
  auto* read = bar.pill("select-read");
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(read->is_sensitive()) << "without a read action the pill is inert";
  EXPECT_TRUE(read->get_visible());
  bar.pill("select-archive")->clicked();
  bar.pill("select-delete")->clicked();
  EXPECT_EQ(archived, 1);
  EXPECT_EQ(deleted, 1);

  bar.setVisible(false);
  // Checked before the loop runs: input is cut off as soon as hiding begins, not when the slide
  // ends.
  EXPECT_FALSE(bar.pill("select-archive")->is_sensitive()) << "hidden: no pointer";
  // Each poll of the condition advances the fake clock by 16 ms, about one frame at 60 Hz, so the
  // slide and the fade move only as the loop runs.
  testing::runLoopUntil([&] {
    clock.advance(std::chrono::milliseconds(16));
    return bar.slide() == 1 && bar.opacity() == 0;
  });
  bar.setVisible(true);
  testing::runLoopUntil([&] {
    clock.advance(std::chrono::milliseconds(16));
    return bar.slide() == 0 && bar.opacity() == 1;
  });
  EXPECT_TRUE(bar.pill("select-archive")->is_sensitive());
}

// Built under the light theme and shown after a switch to dark (the home screen lives across
// theme changes): the labels take the dark theme's ink.
TEST_F(PartsFixture, SelectionPillsInkFollowsTheTheme) {
  ChatSelectionBar bar(true, [] {}, [] {}, [] {}, clock);
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  column.pack_end(bar, Gtk::PACK_SHRINK);
  show(column, 400, 120);
  const auto ink = [&](const char* key) {
    auto* label = dynamic_cast<Gtk::Label*>(bar.pill(key)->get_child());
    const Gdk::RGBA c = label->get_style_context()->get_color(label->get_style_context()->get_state());
    // The mean of the three channels stands in for lightness: 0 for black, 1 for white and 1/3 for
    // pure red.
    return (c.get_red() + c.get_green() + c.get_blue()) / 3;
  };
  EXPECT_LT(ink("select-archive"), 0.3) << "dark ink on the light theme";
  // Dark comes first because the bar was built under light; going back checks that the ink follows
  // both ways.
  for (const auto brightness : {toolkit::Brightness::dark, toolkit::Brightness::light}) {
    useTheme(brightness);
    // The colours cross over on the frame clock.
    ASSERT_TRUE(testing::runLoopUntil([&] { return !theme->changing(); }));
    testing::settle(*window);
    testing::saveScreenshot(*window, "chat-selection-pills-" + shade);
    const bool dark = brightness == toolkit::Brightness::dark;
    EXPECT_EQ(ink("select-archive") > 0.7, dark) << shade;
    // The danger pill's red: light on dark, deep on light.
    EXPECT_EQ(ink("select-delete") > 0.5, dark) << shade;
  }
}

TEST_F(PartsFixture, APulseCountsItsRunsStopsWhenInactiveAndResumes) {
  int taps = 0;
  RoundButton button("auto_awesome", "Assistant", 44, false, [&] { ++taps; });
  AttentionPulse pulse(true, button, 6, clock);
  Gtk::Box box;
  box.pack_start(pulse, Gtk::PACK_SHRINK);
  show(box, 120, 120);
  ASSERT_TRUE(pulse.pulsing());
  // Half a run in: the next frame draws the child at its largest.
  clock.advance(std::chrono::milliseconds(700));
  // 700 ms is half of the 1400 ms run, where pulseScale peaks at 1.07, so a scale above 1.06 is
  // seen only around the middle.
  EXPECT_TRUE(testing::runLoopUntil([&] { return pulse.scale() > 1.06; })) << "mid-run the child is drawn larger";
  clock.advance(std::chrono::milliseconds(700));
  EXPECT_TRUE(testing::runLoopUntil([&] { return pulse.pulses() == 1; }));
  pulse.setActive(false);
  EXPECT_FALSE(pulse.pulsing());
  EXPECT_EQ(pulse.scale(), 1);
  EXPECT_EQ(pulse.pulses(), 1);
  pulse.setActive(true);
  EXPECT_TRUE(pulse.pulsing()) << "resumes its count";
  // Five runs remain after the first; the bound of 8 keeps the loop finite should the pulse fail
  // to stop.
  for (int run = 0; run < 8 && pulse.pulsing(); ++run) {
    const int before = pulse.pulses();
    clock.advance(std::chrono::milliseconds(1400));
    testing::runLoopUntil([&] { return pulse.pulses() > before; });
  }
  EXPECT_EQ(pulse.pulses(), 6);
  pulse.setActive(false);
  pulse.setActive(true);
  EXPECT_FALSE(pulse.pulsing()) << "six in its life";
  button.clicked();
  EXPECT_EQ(taps, 1);

  // Set before the second pulse is built, and put back at the end because later tests would
  // inherit it.
  toolkit::setReduceMotion(true);
  RoundButton other("auto_awesome", "Assistant", 44, false, {});
  AttentionPulse still(true, other, 6, clock);
  box.pack_start(still, Gtk::PACK_SHRINK);
  box.show_all();
  testing::settle(*window);
  EXPECT_FALSE(still.pulsing());
  EXPECT_EQ(still.scale(), 1);
  toolkit::setReduceMotion(false);
}

}  // namespace
}  // namespace zunt::widgets
