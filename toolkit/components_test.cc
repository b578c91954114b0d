// The components in a real window under the stand-in theme: Material sizes, colours read back from
// what is drawn, and behaviour driven through GTK's own event handling.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>
#include <string>

#include "engine/clock.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "tests/support/test_theme.h"
#include "toolkit/badge.h"
#include "toolkit/button.h"
#include "toolkit/card.h"
#include "toolkit/chip.h"
#include "toolkit/divider.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/motion.h"
#include "toolkit/overlay_host.h"
#include "toolkit/selection.h"
#include "toolkit/text_field.h"
#include "toolkit/tooltip.h"
#include "toolkit/top_bar.h"
#include "toolkit/tween.h"

namespace zunt::toolkit {
namespace {

using testing::Brightness;
using testing::Rgb;

// Expects a leading '#' and six hex digits, and reads each pair in base 16: "#00ff00" gives 0,
// 255, 0.
Rgb rgb(const std::string& hex) {
  return {std::stoi(hex.substr(1, 2), nullptr, 16), std::stoi(hex.substr(3, 2), nullptr, 16),
          std::stoi(hex.substr(5, 2), nullptr, 16)};
}

// The colour drawn at (x, y) of `widget`.
Rgb colourAt(Gtk::Widget& widget, int x, int y) { return testing::pixelAt(testing::renderWidget(widget), x, y); }

// Every test gets its own window, root and column. Managed widgets belong to the column once
// packed, so taking one out of it destroys the widget and leaves earlier references to it
// dangling.
class Components : public ::testing::Test {
 protected:
  // Runs before the first fixture object exists. That order matters because the window and boxes
  // are members, built together with the fixture, and need GTK to be initialised.
  static void SetUpTestSuite() { ASSERT_TRUE(testing::initGtk()); }

  void SetUp() override {
    setReduceMotion(true);  // settled colours; the motion tests turn it off themselves
    testing::applyTestTheme(Brightness::light);
    root.get_style_context()->add_class("m3-root");
    // Aligned to the start, the column keeps its natural size instead of being stretched over the
    // window.
    column.set_halign(Gtk::ALIGN_START);
    column.set_valign(Gtk::ALIGN_START);
    root.pack_start(column, Gtk::PACK_SHRINK);
  }
  void TearDown() override {
    // Both settings are made through free functions and outlast the fixture, so a test that
    // switched to dark or changed the motion setting must not pass that on to the next.
    setReduceMotion(false);
    testing::applyTestTheme(Brightness::light);
  }

  // Adds a widget on its own line, at its natural size, and shows the window.
  template <typename W>
  W& put(W& widget) {
    column.pack_start(widget, Gtk::PACK_SHRINK);
    widget.set_halign(Gtk::ALIGN_START);
    // The root has no parent until the first call, which places it in the window and shows it.
    // Later calls find it there and need to show just the added widget.
    if (root.get_parent() == nullptr)
      testing::showInWindow(window, root, 700, 700);
    else
      root.show_all();
    // Sizes and pixels can be read as soon as this returns, because layout has been given the
    // chance to finish.
    testing::settle(window);
    return widget;
  }

  Gtk::Window window;
  Gtk::Box root{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box column{Gtk::ORIENTATION_VERTICAL, 8};
};

TEST_F(Components, SizesAreMaterials) {
  struct Case {
    const char* name;
    Gtk::Widget* widget;
    int width;  // 0: not checked
    int height;
  };
  // These two tiles need a setter call before they are measured, so they are made ahead of the
  // table and entered by address.
  auto& threeLine = *Gtk::make_managed<ListTile>("Title", "A subtitle long enough for two lines");
  threeLine.setThreeLine(true);
  auto& withIcon = *Gtk::make_managed<ListTile>("Title");
  withIcon.setLeadingIcon("lock");
  const Case cases[] = {
      {"filled button", Gtk::make_managed<Button>(ButtonStyle::filled, "Save"), 0, 40},
      {"outlined button", Gtk::make_managed<Button>(ButtonStyle::outlined, "Cancel"), 0, 40},
      {"text button with icon", Gtk::make_managed<Button>(ButtonStyle::text, "Copy", "content_copy"), 0, 40},
      {"short button keeps its minimum width", Gtk::make_managed<Button>(ButtonStyle::filled, "I"), 64, 40},
      {"icon button", Gtk::make_managed<IconButton>("close", "Close"), 40, 40},
      {"outlined icon button", Gtk::make_managed<IconButton>("share", "Share", IconButtonStyle::outlined), 40, 40},
      {"top bar", Gtk::make_managed<TopBar>("Title"), 0, 64},
      {"one-line list item", Gtk::make_managed<ListTile>("Title"), 0, 56},
      {"one-line list item with an icon", &withIcon, 0, 56},
      {"two-line list item", Gtk::make_managed<ListTile>("Title", "Subtitle"), 0, 72},
      {"three-line list item", &threeLine, 0, 88},
      {"chip", Gtk::make_managed<Chip>("Assist", "event"), 0, 32},
      {"filter chip", Gtk::make_managed<FilterChip>("Unread", true), 0, 32},
      {"switch", Gtk::make_managed<Switch>(), 52, 32},
      {"check box target", Gtk::make_managed<CheckBox>(), 40, 40},
      {"small badge", Gtk::make_managed<Badge>(), 6, 6},
      {"large badge", Gtk::make_managed<Badge>(5), 16, 16},
      {"divider", Gtk::make_managed<Divider>(), 0, 1},
  };
  // The radio button is measured inside a box of its own, ahead of the table. Its size must be
  // read before the box is removed, since the removal destroys both.
  auto* radio = Gtk::make_managed<Gtk::Box>();
  Gtk::RadioButton::Group group;
  auto& radioButton = *Gtk::make_managed<RadioButton>(group);
  radio->pack_start(radioButton, Gtk::PACK_SHRINK);
  put(*radio);
  EXPECT_EQ(radioButton.get_allocated_width(), 40) << "radio button target";
  EXPECT_EQ(radioButton.get_allocated_height(), 40) << "radio button target";
  column.remove(*radio);
  for (const auto& c : cases) {
    // The table checks just the divider's height, so it is given a width of 100 to be laid out
    // with; -1 leaves the height natural.
    if (dynamic_cast<Divider*>(c.widget) != nullptr) c.widget->set_size_request(100, -1);
    put(*c.widget);
    if (c.width != 0) EXPECT_EQ(c.widget->get_allocated_width(), c.width) << c.name;
    EXPECT_EQ(c.widget->get_allocated_height(), c.height) << c.name;
    // Each widget leaves before the next arrives, so the column holds one case at a time. The
    // pointer in the table is dead after this.
    column.remove(*c.widget);
  }
}

TEST_F(Components, TextFieldIsFiftySixHighInsideItsOutline) {
  auto& field = put(*Gtk::make_managed<TextField>("Name"));
  // 8 px above the outline hold the upper half of the floating label.
  EXPECT_EQ(field.entry().get_allocated_height(), 56);
  // The 56 px entry and the 8 px above it make 64.
  EXPECT_EQ(field.get_allocated_height(), 64);
  field.setHelper("Shown to your contacts");
  testing::settle(window);
  // The helper adds a line of text whose height depends on the font, so the test asks for growth
  // and not for an exact figure.
  EXPECT_GT(field.get_allocated_height(), 64);
}

// Colours read back from the pixels, before and after the palette changes under an open window.
TEST_F(Components, DrawsTheThemesRolesAndFollowsAThemeChange) {
  auto& filled = put(*Gtk::make_managed<Button>(ButtonStyle::filled, "Save"));
  auto& tonal = put(*Gtk::make_managed<Button>(ButtonStyle::tonal, "Later"));
  auto& bar = put(*Gtk::make_managed<TopBar>("Title"));
  // The bar is made wide enough for the probe at x 250 to land on it, to the right of the short
  // title.
  bar.set_size_request(300, -1);
  auto& card = put(*Gtk::make_managed<Card>(CardStyle::filled));
  card.set_size_request(100, 60);
  auto& on = put(*Gtk::make_managed<Switch>());
  on.set_active(true);
  testing::settle(window);

  struct Probe {
    const char* name;
    Gtk::Widget* widget;
    int x, y;
    const char* role;
  };
  // The points avoid text and rounded corners. On the 40 px high buttons, (6, 20) is at mid-height
  // in the padding left of the label, and the page is read near its bottom right corner, away from
  // the column.
  const Probe probes[] = {
      {"filled button", &filled, 6, 20, "primary"},
      {"tonal button", &tonal, 6, 20, "secondary_container"},
      {"top bar", &bar, 250, 5, "surface_container"},
      {"filled card", &card, 50, 30, "surface_container_highest"},
      {"page", &root, 690, 690, "surface"},
      {"switch track, on", &on, 6, 16, "primary"},
  };
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    testing::applyTestTheme(brightness);
    testing::settle(window);
    for (const auto& p : probes) {
      // The expected value comes from the theme by role name, so this compares the drawing with
      // the palette and holds no colours itself.
      const Rgb expected = rgb(testing::testColor(brightness, p.role));
      const Rgb seen = colourAt(*p.widget, p.x, p.y);
      EXPECT_TRUE(testing::near(seen, expected))
          << p.name << (brightness == Brightness::light ? " (light)" : " (dark)") << ": " << testing::hex(seen)
          << " instead of " << testing::hex(expected);
    }
  }
}

// ---- icons -------------------------------------------------------------------------------------

TEST_F(Components, EveryIconTheClientNamesIsInstalled) {
  std::ifstream list(ZUNT_ICON_LIST);
  ASSERT_TRUE(list.good());
  std::string line;
  int count = 0;
  while (std::getline(list, line)) {
    // Cuts off a trailing comment. Without a '#', find returns npos and substr keeps the whole
    // line. A line such as "lock  # padlock" ends up as "lock" after the next step, and one with a
    // comment alone is skipped.
    line = line.substr(0, line.find('#'));
    line.erase(std::remove_if(line.begin(), line.end(), ::isspace), line.end());
    if (line.empty()) continue;
    ++count;
    EXPECT_TRUE(hasIcon(line)) << line;
  }
  // Without a lower bound, a list that was empty or cut short would pass with few icons checked or
  // none.
  EXPECT_GT(count, 200);
}

// The icon takes the colour of the text around it: on-primary inside a filled icon button.
TEST_F(Components, IconsAreDrawnInTheirWidgetsColour) {
  auto& button = put(*Gtk::make_managed<IconButton>("lock", "Lock", IconButtonStyle::filled));
  // The filled lock's body spans x 6..18 and y 10..20 of the 24 px icon (its keyhole is at the
  // middle), and the icon sits 8 px inside the button.
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    testing::applyTestTheme(brightness);
    testing::settle(window);
    // The first point is (8, 18) within the icon, on the lock's body but left of the keyhole. The
    // second is (2, 18), beside the body, so it shows the button's own fill.
    const Rgb glyph = colourAt(button, 8 + 8, 8 + 18);
    const Rgb ground = colourAt(button, 8 + 2, 8 + 18);
    EXPECT_TRUE(testing::near(glyph, rgb(testing::testColor(brightness, "on_primary")))) << testing::hex(glyph);
    EXPECT_TRUE(testing::near(ground, rgb(testing::testColor(brightness, "primary")))) << testing::hex(ground);
  }
}

// Icons of one name, size and colour share one picture drawn from the file; another colour (a
// state's, a theme's) is drawn once more, and the image shows it.
TEST_F(Components, IconPicturesAreDrawnOncePerColour) {
  // The counter runs on across tests, so the checks compare with its value here. The star at 23 px
  // appears in no other test of this suite, which keeps an earlier picture from hiding the new
  // drawing.
  const int before = Icon::drawnPictures();
  auto& first = put(*Gtk::make_managed<Icon>("star", 23));
  auto& second = put(*Gtk::make_managed<Icon>("star", 23));
  EXPECT_EQ(Icon::drawnPictures(), before + 1);
  EXPECT_EQ(first.get_storage_type(), Gtk::IMAGE_SURFACE);
  EXPECT_EQ(second.get_storage_type(), Gtk::IMAGE_SURFACE);
  auto css = Gtk::CssProvider::create();
  css->load_from_data("image { color: #00ff00; }");
  // The provider is attached to the second icon alone and ranks above those at application
  // priority. The first icon keeps its colour, so exactly one more picture is expected.
  second.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 5);
  testing::settle(window);
  EXPECT_EQ(Icon::drawnPictures(), before + 2);
  // The star's middle is drawn in the new colour.
  const Rgb middle = colourAt(second, 11, 12);
  // The wider tolerance of 40 allows for blended pixels in so small a picture while still telling
  // green from the theme's colour.
  EXPECT_TRUE(testing::near(middle, Rgb{0, 255, 0}, 40)) << testing::hex(middle);
}

TEST_F(Components, UnknownIconShowsNothingAndWarnsOnce) {
  testing::ExpectWarnings warnings;
  // Two icons with the same unknown name must give one warning between them. The first still takes
  // up its 24 px, so a missing picture does not shift the layout around it.
  auto& icon = put(*Gtk::make_managed<Icon>("no_such_icon", 24));
  put(*Gtk::make_managed<Icon>("no_such_icon", 24));
  EXPECT_EQ(icon.get_storage_type(), Gtk::IMAGE_EMPTY);
  EXPECT_EQ(icon.get_allocated_width(), 24);
  EXPECT_EQ(warnings.count(), 1);
  // A name is refused if it contains path parts, capitals or a suffix that is not in the icon's
  // own name.
  for (const char* bad : {"", "../lock", "Lock", "lock-symbolic", "lock/x"}) EXPECT_FALSE(hasIcon(bad)) << bad;
}

// ---- behaviour ---------------------------------------------------------------------------------

TEST_F(Components, TextFieldLabelCounterAndError) {
  auto& field = put(*Gtk::make_managed<TextField>("Code"));
  field.setHelper("Six digits");
  field.setMaxLength(6);
  field.setHint("123456");
  window.unset_focus();  // a new window focuses its first field
  testing::settle(window);
  // The label is at 0 when resting in the field and at 1 when floated. Exact comparison works
  // because reduced motion, set in SetUp, leaves no values in between.
  EXPECT_EQ(field.labelFloat(), 0.0);
  EXPECT_EQ(field.entry().get_placeholder_text(), "");  // the resting label is there instead
  EXPECT_EQ(field.counterLabel().get_text(), "0/6");

  field.entry().grab_focus();
  testing::settle(window);
  EXPECT_EQ(field.labelFloat(), 1.0);
  // The hint appears once the label has moved up; before that the two would overlap in the same
  // place.
  EXPECT_EQ(field.entry().get_placeholder_text(), "123456");

  // Text set from code is cut to the limit as well: of eight digits the first six stay, and the
  // counter reads 6/6.
  field.setText("12345678");  // the limit holds
  EXPECT_EQ(field.text(), "123456");
  EXPECT_EQ(field.counterLabel().get_text(), "6/6");

  field.setError("Wrong code");
  EXPECT_EQ(field.supportingLabel().get_text(), "Wrong code");
  EXPECT_TRUE(field.get_style_context()->has_class("error"));
  field.setError("");
  // The helper has to survive the error that took its place, and return when the error is cleared.
  EXPECT_EQ(field.supportingLabel().get_text(), "Six digits");
  EXPECT_FALSE(field.get_style_context()->has_class("error"));

  // Filled, the label stays up when the focus leaves.
  window.unset_focus();
  testing::settle(window);
  EXPECT_EQ(field.labelFloat(), 1.0);
  field.setText("");
  testing::settle(window);
  EXPECT_EQ(field.labelFloat(), 0.0);
}

TEST_F(Components, ListItemIsOneTapTarget) {
  auto& tile = put(*Gtk::make_managed<ListTile>("Wallpaper", "Default"));
  tile.set_size_request(300, -1);
  testing::settle(window);
  int taps = 0;
  tile.signalActivate().connect([&] { ++taps; });
  testing::clickAt(tile, 150, 30);
  EXPECT_EQ(taps, 0) << "inert until made activatable";
  tile.setActivatable(true);
  testing::clickAt(tile, 150, 30);
  // A tap near the corner must count as much as one in the middle, since the whole tile is the
  // target.
  testing::clickAt(tile, 5, 5);
  EXPECT_EQ(taps, 2);
  tile.grab_focus();
  testing::pressKey(tile, GDK_KEY_Return);
  testing::pressKey(tile, GDK_KEY_space);
  // Two clicks and two keys make four. The keys go to the tile after it has taken the focus.
  EXPECT_EQ(taps, 4);
  tile.set_sensitive(false);
  testing::clickAt(tile, 150, 30);
  // The count stays at four because an insensitive tile ignores the click.
  EXPECT_EQ(taps, 4);
}

TEST_F(Components, SelectionTilesToggleOnceWhereverTapped) {
  auto& switchTile = put(*Gtk::make_managed<SwitchTile>("Sounds"));
  switchTile.set_size_request(300, -1);
  testing::settle(window);
  testing::clickAt(switchTile, 40, 28);  // on the title
  EXPECT_TRUE(switchTile.active());
  Switch& control = switchTile.control();
  int x = 0, y = 0;
  control.translate_coordinates(switchTile, 0, 0, x, y);
  // Half of the switch's 52 by 32 px is added to its position in the tile, so the click hits its
  // centre. If both the switch and the tile acted on it, the state would flip twice and still read
  // as on.
  testing::clickAt(switchTile, x + 26, y + 16);  // on the switch itself
  EXPECT_FALSE(switchTile.active());

  auto& check = put(*Gtk::make_managed<CheckTile>("Keep archived", "", true));
  testing::clickAt(check, check.get_allocated_width() - 10, 20);
  EXPECT_TRUE(check.active());

  // Both tiles join one group, so choosing the second has to leave the first unchosen.
  Gtk::RadioButton::Group group;
  auto& a = put(*Gtk::make_managed<RadioTile>(group, "French"));
  auto& b = put(*Gtk::make_managed<RadioTile>(group, "English"));
  testing::clickAt(b, b.get_allocated_width() - 10, 20);
  EXPECT_TRUE(b.active());
  EXPECT_FALSE(a.active());
  testing::clickAt(b, b.get_allocated_width() - 10, 20);  // a radio stays chosen
  EXPECT_TRUE(b.active());
}

TEST_F(Components, FilterChipShowsItsCheckWhileSelected) {
  auto& chip = put(*Gtk::make_managed<FilterChip>("Unread"));
  // Measured before the chip is selected, as the base for the width check below.
  const int narrow = chip.get_allocated_width();
  testing::clickAt(chip, 10, 16);
  testing::settle(window);
  EXPECT_TRUE(chip.selected());
  EXPECT_TRUE(chip.get_style_context()->has_class("with-icon"));
  // The 8 px gap and the 8 px of lost padding cancel out, so the chip grows by the 18 px of the
  // icon.
  EXPECT_EQ(chip.get_allocated_width(), narrow + 18 + 8 - 8);  // check icon and gap, less the padding it replaces
}

TEST_F(Components, BadgeCounts) {
  struct Case {
    int count;
    const char* text;
    bool visible;
  };
  // The cases sit on both sides of each limit: zero and negative counts hide the badge, 999 is the
  // last number written out, and 1000 turns into "999+".
  const Case cases[] = {{0, "", false}, {-3, "", false}, {1, "1", true}, {999, "999", true}, {1000, "999+", true}};
  for (const auto& c : cases) {
    // The badge is never put in a window. That is enough here, because get_visible reports the
    // widget's own flag and not whether it is on screen.
    Badge badge(c.count);
    EXPECT_EQ(badge.text(), c.text) << c.count;
    EXPECT_EQ(badge.get_visible(), c.visible) << c.count;
  }
}

TEST_F(Components, TopBarBackButtonAndTitlePlace) {
  auto& bar = put(*Gtk::make_managed<TopBar>("Settings"));
  bar.set_size_request(400, -1);
  testing::settle(window);
  int x = 0, y = 0;
  bar.titleLabel().translate_coordinates(bar, 0, 0, x, y);
  EXPECT_EQ(x, 16);
  int backs = 0;
  bar.setBack([&] { ++backs; }, "Back");
  testing::settle(window);
  bar.titleLabel().translate_coordinates(bar, 0, 0, x, y);
  // The back button pushes the title 40 px to the right, from 16 to 56.
  EXPECT_EQ(x, 56);
  // The click lands left of the title and at half the bar's height of 64.
  testing::clickAt(bar, 28, 32);
  EXPECT_EQ(backs, 1);
}

TEST_F(Components, TooltipNamesAnIconButton) {
  auto& button = put(*Gtk::make_managed<IconButton>("search", "Search"));
  // The one label passed to the constructor serves as tooltip and as accessible name, so a button
  // without visible text can still be announced.
  EXPECT_EQ(button.get_tooltip_text(), "Search");
  EXPECT_EQ(button.get_accessible()->get_name(), "Search");
  setTooltip(button, "");
  EXPECT_FALSE(button.get_has_tooltip());
}

// ---- motion ------------------------------------------------------------------------------------

// Hover changes a filled button's colour through a CSS transition; under reduce motion the new
// colour is there on the very next drawing.
TEST_F(Components, ReduceMotionMakesCssTransitionsInstant) {
  auto& button = put(*Gtk::make_managed<Button>(ButtonStyle::filled, "Save"));
  const Rgb rest = colourAt(button, 6, 20);
  // Reads the pixel straight after setting the hover flag, without settling, so it sees the first
  // frame. It then clears the flag and settles, which lets the next call start from rest.
  const auto hoverOnce = [&] {
    button.set_state_flags(Gtk::STATE_FLAG_PRELIGHT, false);
    const Rgb seen = colourAt(button, 6, 20);
    button.unset_state_flags(Gtk::STATE_FLAG_PRELIGHT);
    testing::settle(window);
    return seen;
  };
  setReduceMotion(false);
  EXPECT_EQ(hoverOnce(), rest) << "with motion, the first frame still shows the old colour";
  setReduceMotion(true);
  const Rgb hovered = hoverOnce();
  // A tolerance of 1 keeps a rounding difference from passing as a colour change.
  EXPECT_FALSE(testing::near(hovered, rest, 1)) << testing::hex(hovered);
}

TEST_F(Components, TweenFollowsItsCurveOnTheClock) {
  // SetUp turned reduced motion on, under which the tween would be over before start returned.
  setReduceMotion(false);
  engine::FakeClock clock;
  auto& area = put(*Gtk::make_managed<Gtk::DrawingArea>());
  area.set_size_request(10, 10);
  testing::settle(window);
  Tween tween(area, clock);
  // Starting at -1 shows that start itself delivers the first value, 0, before the clock has
  // moved.
  double value = -1;
  bool done = false;
  tween.start(0, 100, engine::Duration(200), Curves::easeOut, [&](double v) { value = v; }, [&] { done = true; });
  EXPECT_EQ(value, 0);
  clock.advance(engine::Duration(100));
  testing::settle(window);
  // After 100 of 200 the tween is halfway in time, so the value is 100 times the curve at 0.5,
  // which need not be 50.
  EXPECT_NEAR(value, 100 * Curves::easeOut.transform(0.5), 1e-9);
  EXPECT_FALSE(done);
  clock.advance(engine::Duration(100));
  testing::settle(window);
  // The last value is compared exactly: the tween must end on its target and not just near it.
  EXPECT_EQ(value, 100);
  EXPECT_TRUE(done);

  // Stopped, it neither moves nor finishes; under reduce motion it ends before start returns.
  done = false;
  tween.start(0, 1, engine::Duration(200), Curves::linear, [&](double v) { value = v; }, [&] { done = true; });
  tween.stop();
  clock.advance(engine::Duration(500));
  testing::settle(window);
  // The 0 comes from the call made inside start. Moving the clock 500 on, well past the 200 of the
  // tween, must change nothing after stop.
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(done);
  setReduceMotion(true);
  tween.start(0, 1, engine::Duration(200), Curves::linear, [&](double v) { value = v; }, [&] { done = true; });
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(done);
}

TEST_F(Components, TweenOutlivingItsWidgetIsHarmless) {
  setReduceMotion(false);
  engine::FakeClock clock;
  auto* area = Gtk::make_managed<Gtk::DrawingArea>();
  put(*area);
  Tween tween(*area, clock);
  int calls = 0;
  tween.start(0, 1, engine::Duration(200), Curves::linear, [&](double) { ++calls; });
  // The tween was built on this widget and is still running when the widget goes.
  column.remove(*area);  // destroys it
  clock.advance(engine::Duration(300));
  testing::settle(window);
  // The single call is the one start makes at once; none may follow, though the clock has passed
  // the end.
  EXPECT_EQ(calls, 1);
  // Stopping must also be harmless when the widget no longer exists.
  tween.stop();
}

}  // namespace
}  // namespace zunt::toolkit
