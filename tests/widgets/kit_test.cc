// The settings kit, the picker and its tile, the confirmation dialog, the action runner and the
// restriction views in a real window, with pictures of each in the light and the dark theme.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <set>

#include <boost/json/parse.hpp>

#include "api/models/app_language.h"
#include "engine/task.h"
#include "l10n/tr.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "toolkit/message_bar.h"
#include "toolkit/selection.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"
#include "toolkit/screen_theme.h"
#include "widgets/account_level.h"
#include "widgets/auth_scaffold.h"
#include "widgets/brand.h"
#include "widgets/choice_picker.h"
#include "widgets/dialogs.h"
#include "widgets/icon_menu_item.h"
#include "widgets/paint.h"
#include "widgets/password_field.h"
#include "widgets/restriction.h"
#include "widgets/settings_colors.h"
#include "widgets/settings_kit.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

using zunt::testing::runLoopUntil;
using zunt::testing::findByName;

// Puts settings widgets, pickers and dialogs into a real GTK window and checks what a person would
// see or get back. A test picks a theme, hands its page to the shared root layers, lets the window
// settle, and then reads allocations, style classes, named children or pixels. Pickers, dialogs
// and actions are tasks: they are started, ended by a key, a click or a completer, and awaited
// with done() before result() is read. Loops over light and dark close the window at the end of a
// pass, while that pass's local widgets still exist.
api::Me account(std::string_view extra) {
  std::string json = R"({"id":1,"email":"a@x","username":"a","display_name":"A","role":"user")";
  json += extra;
  json += "}";
  return api::Me::fromJson(boost::json::parse(json));
}

// The second value lies 48 hours after whatever api::timeNow() gives at the call, so a restriction
// made during a test has not run out by the time it is shown.
api::Restriction restriction(std::string reason) {
  return api::Restriction{std::move(reason), api::timeNow() + std::chrono::hours(48)};
}

// gtest builds a new fixture object for each test, so the theme, the brightness and the root
// layers start fresh. What lives outside the object, such as GTK itself, the assets directory and
// the app language, carries over from test to test.
class KitTest : public ::testing::Test {
 protected:
  // Runs once before the first test, since GTK must be initialised before a widget is made. If
  // that fails, the ASSERT leaves this function and the assets directory is not set.
  static void SetUpTestSuite() {
    ASSERT_TRUE(zunt::testing::initGtk());
    // The brand pictures of the bundle, as the client finds them.
    setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
  }
  // The language outlives a test: the restriction test switches to French and does not switch
  // back, so English is set again before each test.
  void SetUp() override { api::setAppLanguage("en"); }

  // Keeps the brightness as well as applying it, so that shade() names the pictures after the
  // theme in use. Tests call it before show(), and the page is then first drawn in that theme.
  void useTheme(toolkit::Brightness brightness) {
    brightness_ = brightness;
    applyTheme(screen_, buildTheme(brightness, state::AccentColor::blue, true));
  }
  // Ends the names of the pictures, so the light and the dark pass of one loop do not write to the
  // same name.
  const char* shade() const { return brightness_ == toolkit::Brightness::light ? "light" : "dark"; }

  // The root view's layers around a navigator holding `page`.
  void show(Gtk::Widget& page, int width = 720, int height = 760) { layers_.show(page, width, height); }
  // Dereferences the window of layers_, so a show() has to come first.
  void settle() { zunt::testing::settle(*layers_.window); }
  void closeWindow() { layers_.close(); }

  // Depth-first search for a label whose whole text equals the one asked for: "Saved" is not found
  // in "Saved as draft". get_text() gives the text without markup, and get_children() leaves out a
  // container's internal children.
  static bool hasText(Gtk::Widget& root, const Glib::ustring& text) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root); label != nullptr && label->get_text() == text) return true;
    if (auto* c = dynamic_cast<Gtk::Container*>(&root)) {
      for (Gtk::Widget* child : c->get_children()) {
        if (hasText(*child, text)) return true;
      }
    }
    return false;
  }
  // Counts root itself as well as its descendants, so a widget carrying the class directly adds
  // one. With four radio rows under the host the sum is 4.
  static int countClass(Gtk::Widget& root, const char* css) {
    int n = root.get_style_context()->has_class(css) ? 1 : 0;
    if (auto* c = dynamic_cast<Gtk::Container*>(&root)) {
      for (Gtk::Widget* child : c->get_children()) n += countClass(*child, css);
    }
    return n;
  }
  // Aims at the middle of the allocation, for example y = 24 in a widget 48 px high. The widget
  // must already have been laid out, or the point means nothing.
  void click(Gtk::Widget& w) { zunt::testing::clickAt(w, w.get_allocated_width() / 2, w.get_allocated_height() / 2); }

  toolkit::ScreenTheme screen_;
  toolkit::Brightness brightness_ = toolkit::Brightness::light;
  // Declared last and therefore destroyed first, while the screen theme still exists.
  zunt::testing::RootLayers layers_;
};

// A page built from every kit part, and the other building blocks of these pages.
std::unique_ptr<SettingsPage> gallery() {
  auto* slider = Gtk::make_managed<Gtk::Scale>(Gtk::ORIENTATION_HORIZONTAL);
  // The range is set before the value, because GTK clamps a value to the range in force at that
  // moment; 40 would not survive a range that ends below it.
  slider->set_range(0, 100);
  slider->set_value(40);
  auto* toggle = Gtk::make_managed<toolkit::Switch>();
  toggle->set_active(true);
  // The children come from make_managed, so this vector merely carries pointers: a managed widget
  // is deleted by the container that takes it.
  std::vector<Gtk::Widget*> children{
      Gtk::make_managed<SettingsHeader>("lock", std::nullopt, Glib::ustring("Privacy"),
                                        "Choose who can see what you share, and how long messages stay."),
      Gtk::make_managed<SettingsIntro>("Your messages are end-to-end encrypted.", "enhanced_encryption"),
      Gtk::make_managed<SettingsSection>("Account"),
      Gtk::make_managed<SettingsCard>(std::vector<Gtk::Widget*>{
          Gtk::make_managed<SettingsRow>(SettingsRowSpec{.icon = "person", .title = "Profile",
                                                         .subtitle = Glib::ustring("Name, photo and status"),
                                                         .chevron = true}),
          Gtk::make_managed<SettingsRow>(SettingsRowSpec{.icon = "notifications", .title = "Notifications",
                                                         .trailing = toggle, .highlighted = true}),
          Gtk::make_managed<ChoiceTile>("timer", "Disappearing messages",
                                        "After one week, unless a member keeps them", true, 16, [] {}),
          Gtk::make_managed<SettingsRow>(SettingsRowSpec{.icon = "logout", .iconColor = 0xFF2E7D32u,
                                                         .title = "Sign out", .destructive = true}),
      }),
      Gtk::make_managed<SettingsNote>("Signing out erases this device's copy of your chats."),
      Gtk::make_managed<SettingsSection>("Text"),
      Gtk::make_managed<SettingsCard>(std::vector<Gtk::Widget*>{
          Gtk::make_managed<SettingsBlock>("format_size", "Text size", Glib::ustring("100 %"), *slider)}),
      Gtk::make_managed<RestrictionBar>(restriction("spam"), [] {}),
      Gtk::make_managed<AccountLevel>(account(R"(,"plan":"vip","staff":"member")"), std::string("2 GB")),
      Gtk::make_managed<AccountLevel>(account(R"(,"plan":"standard","staff":"member")")),
      Gtk::make_managed<SettingsButton>(
          *Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, "Save")),
  };
  // The caller owns the page. A test that runs in both themes asks for a new gallery in each pass
  // instead of moving one page between windows.
  return std::make_unique<SettingsPage>("Settings", children);
}

// Checks the whole gallery in both themes for spoken names and for one background colour behind
// the title bar and the page.
TEST_F(KitTest, PagesInLightAndDark) {
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    auto page = gallery();
    // A height of 1100 keeps row 1000, which is sampled below, inside the picture.
    show(*page, 720, 1100);
    // Every part a person acts on has a name a screen reader can speak.
    for (const std::string& finding : zunt::testing::accessibilityFindings(*layers_.window)) ADD_FAILURE() << finding;
    // Page and title bar share the settings background of the scheme.
    const toolkit::ColorScheme& scheme = buildTheme(brightness, state::AccentColor::blue, true).colors;
    const auto pixel = zunt::testing::renderWidget(*page);
    // The colour is a packed number: shifting by 16, 8 and 0 and masking with 255 gives red, green
    // and blue and drops the alpha. 0xFF2E7D32 would give 46, 125 and 50.
    const auto expected = settingsBackground(scheme);
    const zunt::testing::Rgb background{static_cast<int>((expected >> 16) & 255), static_cast<int>((expected >> 8) & 255),
                                        static_cast<int>(expected & 255)};
    // Two points close to the edges, 20 px from the right near the top and 4 px from the left far
    // down, stay beside the content. They are compared with near() and not for exact equality.
    EXPECT_TRUE(zunt::testing::near(zunt::testing::pixelAt(pixel, 700, 20), background));
    EXPECT_TRUE(zunt::testing::near(zunt::testing::pixelAt(pixel, 4, 1000), background));
    zunt::testing::saveScreenshot(*layers_.window, std::string("settings-kit-") + shade());
    // Comes before the end of the pass, where the unique_ptr destroys the page the window is
    // showing.
    closeWindow();
  }
}

// Covers the edge cases of cards and rows: no rows, one row, several rows, dividers switched off,
// an empty subtitle, a trailing part alone, none at all, and a destructive row with a colour of
// its own.
TEST_F(KitTest, CardsRowsAndTheirParts) {
  useTheme(toolkit::Brightness::light);
  SettingsCard empty({});
  // Leaves the subtitle unset by default, which is a different input from the empty string given
  // to `blank` below.
  const auto row = [](const char* title, std::optional<Glib::ustring> subtitle = std::nullopt) {
    return Gtk::make_managed<SettingsRow>(SettingsRowSpec{.icon = "star", .title = title, .subtitle = subtitle});
  };
  SettingsCard one({row("a")});
  SettingsCard three({row("a"), row("b"), row("c")});
  // Has the same three rows as `three`, so the drop from 2 dividers to 0 can come from nothing but
  // the options.
  SettingsCard plain({row("a"), row("b"), row("c")}, CardOptions{56, false, 0});
  SettingsRow blank({.icon = "star", .title = "t", .subtitle = Glib::ustring("")});
  SettingsRow trailingOnly({.icon = "star", .title = "t", .trailing = Gtk::make_managed<Gtk::Label>("on")});
  SettingsRow bare({.icon = "star", .title = "t"});
  // Asks for a green icon and for a destructive row at once, to show which of the two wins.
  SettingsRow destructive({.icon = "delete", .iconColor = 0xFF2E7D32u, .title = "Delete", .destructive = true});
  // Declared after the cards and rows it holds, so it is destroyed before them and never outlives
  // a child.
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&empty, &one, &three, &plain, &blank, &trailingOnly, &bare,
                                                           &destructive})
    box.pack_start(*w, Gtk::PACK_SHRINK);
  show(box, 500, 900);
  EXPECT_TRUE(empty.empty());
  // The card without rows stays hidden even though the page around it has been shown.
  EXPECT_FALSE(empty.get_visible());
  EXPECT_EQ(empty.get_allocated_height(), 1);  // GTK's least allocation for a hidden child: nothing drawn
  EXPECT_EQ(one.dividerCount(), 0);
  // Dividers stand between rows, so n rows have n - 1: 0 for one row, 2 for three.
  EXPECT_EQ(three.dividerCount(), 2);
  // Counts the divider widgets in the tree as well, so the number the card reports is checked
  // against what it really holds.
  EXPECT_EQ(countClass(three, "settings-divider"), 2);
  EXPECT_EQ(plain.dividerCount(), 0);
  // An empty subtitle is treated as no subtitle, so no blank second line is kept for it.
  EXPECT_FALSE(blank.hasSubtitle());
  ASSERT_NE(trailingOnly.trailingPart(), nullptr);
  // Exactly the label that was passed in, with no chevron beside it. A row given neither has no
  // trailing part, so callers must expect nullptr.
  EXPECT_EQ(trailingOnly.trailingPart()->get_children().size(), 1u);
  EXPECT_EQ(bare.trailingPart(), nullptr);
  // GTK gives each channel in 16 bits, and a shift by 8 brings it to 8 bits: 0xFFFF becomes 0xFF.
  // The mask on the expected side drops the alpha. Equality with the "error" role shows that a
  // destructive row ignores its green iconColor.
  const Gdk::RGBA ink = destructive.icon()->get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
  EXPECT_EQ(roleColor(destructive, "error", 0) & 0xFFFFFF,
            (static_cast<std::uint32_t>(ink.get_red_u() >> 8) << 16 | static_cast<std::uint32_t>(ink.get_green_u() >> 8) << 8 |
             static_cast<std::uint32_t>(ink.get_blue_u() >> 8)));
}

// Walks through the three ways a picker ends. Dismissing gives nullopt, while picking the value
// that was already current gives that value, so a caller can tell "closed" from "chosen again".
TEST_F(KitTest, PickerMarksAnswersAndDismisses) {
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    Gtk::Label home("home");
    show(home, 480, 600);
    const std::vector<int> ages{7, 30, 90, 365};
    // Starts the picker and settles, so its rows have allocations that click() can aim at. The
    // task is returned because the caller has to keep it until it is done.
    const auto open = [&](int current) {
      // The first callback makes the widget name for a value, so 30 is found below as
      // "clean-age-30"; the second makes the text a person reads.
      auto task = pickChoice<int>(
          home, ages, current, [](const int& v) { return "clean-age-" + std::to_string(v); },
          [](const int& v) { return std::to_string(v) + " days"; }, "Delete media older than",
          [](const int&) { return std::string("schedule"); }, std::string("Kept chats are never cleaned."));
      task.start();
      settle();
      return task;
    };

    // 12 is not among the four ages, so no row carries the check mark and all four show an empty
    // radio.
    auto absent = open(12);
    EXPECT_EQ(countClass(*layers_.host, "choice-check"), 0);
    EXPECT_EQ(countClass(*layers_.host, "choice-radio"), 4);
    zunt::testing::pressKey(*layers_.window, GDK_KEY_Escape);
    ASSERT_TRUE(runLoopUntil([&] { return absent.done(); }));
    EXPECT_EQ(absent.result(), std::nullopt);
    // The counts search the whole host, so the closed picker is given time to leave before the
    // next one opens.
    settle();

    auto same = open(30);
    EXPECT_EQ(countClass(*layers_.host, "choice-check"), 1);
    zunt::testing::saveScreenshot(*layers_.window, std::string("choice-picker-") + shade());
    click(*findByName(*layers_.host, "clean-age-30"));
    ASSERT_TRUE(runLoopUntil([&] { return same.done(); }));
    // Choosing the marked row answers 30 and not nullopt, although nothing changes.
    EXPECT_EQ(same.result(), 30);
    settle();

    auto other = open(30);
    click(*findByName(*layers_.host, "clean-age-365"));
    ASSERT_TRUE(runLoopUntil([&] { return other.done(); }));
    EXPECT_EQ(other.result(), 365);
    closeWindow();
  }
}

// Uses a value far too long for the tile, so that the limits on width and lines are really in
// force.
TEST_F(KitTest, ChoiceTileHoldsItsValueToTwoLinesAndFortyTwoPercent) {
  useTheme(toolkit::Brightness::light);
  ChoiceTile tile("timer", "Disappearing messages",
                  "A very long value that would take the whole row and more if nothing held it back at all, "
                  "going on and on",
                  true, 16, [] {});
  show(tile, 500, 200);
  settle();
  Gtk::Label& value = tile.valueLabel();
  // With the tile allocated 500 px the bound is (500 - 32) * 0.42 = 196.56, cut to 196, plus one
  // pixel for rounding: 197.
  EXPECT_LE(value.get_allocated_width(), static_cast<int>((tile.get_allocated_width() - 32) * 0.42) + 1);
  EXPECT_LE(value.get_layout()->get_line_count(), 2);
  // Proves that the text was cut. Without this check, a value that happened to fit would pass the
  // two limits above and show nothing.
  EXPECT_TRUE(value.get_layout()->is_ellipsized());
  zunt::testing::saveScreenshot(*layers_.window, "choice-tile");
}

// Dismissing with Escape answers false, just as a refusal would, so callers need to handle two
// outcomes and not three.
TEST_F(KitTest, ConfirmDialogEscapeIsNoAndConfirmIsYes) {
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    Gtk::Label home("home");
    show(home, 600, 400);
    auto escaped = confirmDialog(home, "Delete this chat for everyone?", std::string("Delete"), true);
    escaped.start();
    settle();
    zunt::testing::saveScreenshot(*layers_.window, std::string("confirm-dialog-") + shade());
    zunt::testing::pressKey(*layers_.window, GDK_KEY_Escape);
    ASSERT_TRUE(runLoopUntil([&] { return escaped.done(); }));
    EXPECT_FALSE(escaped.result());
    settle();

    // No button text is given here, so the button must fall back to the translated "confirm",
    // which is checked below.
    auto confirmed = confirmDialog(home, "Sure?");
    confirmed.start();
    settle();
    // dynamic_cast passes a null pointer through, so the one check below covers both a missing
    // button and a widget of another type.
    auto* ok = dynamic_cast<toolkit::Button*>(findByName(*layers_.host, "confirm-ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->labelText(), l10n::tr("confirm"));
    click(*ok);
    ASSERT_TRUE(runLoopUntil([&] { return confirmed.done(); }));
    EXPECT_TRUE(confirmed.result());
    closeWindow();
  }
}

// Follows the message bars through three endings of an action: success, failure after its page has
// gone, and failure with its page still shown.
TEST_F(KitTest, RunActionReportsThroughTheBarsItTookFirst) {
  useTheme(toolkit::Brightness::light);
  Gtk::Box home(Gtk::ORIENTATION_VERTICAL);
  // The page is a child of home and not the root, so it can be taken out later while the window
  // and its message bars stay.
  auto* page = Gtk::make_managed<Gtk::Label>("page");
  home.pack_start(*page);
  show(home, 600, 400);
  toolkit::MessageBars& bars = layers_.host->messageBars();

  // The completer leaves the end of the action in the test's hands, so the task is started first
  // and finished afterwards.
  engine::Completer<int> gate;
  auto ok = runAction<int>(*page, gate.wait(), std::string("Saved"));
  ok.start();
  gate.complete(7);
  ASSERT_TRUE(runLoopUntil([&] { return ok.done(); }));
  EXPECT_EQ(ok.result(), 7);
  // Waited for separately, because the end of the task does not by itself say that the bar is
  // already up.
  ASSERT_TRUE(runLoopUntil([&] { return bars.current() != nullptr; }));
  EXPECT_TRUE(hasText(*bars.current(), "Saved"));
  settle();
  zunt::testing::saveScreenshot(*layers_.window, "run-action-success");
  // Without this, the "Saved" bar could still be current when the next part expects no bar at all.
  bars.clear();

  // The page goes while its action runs: its failure shows nothing.
  engine::Completer<int> failing;
  auto gone = runAction<int>(*page, failing.wait());
  gone.start();
  // The order matters: the action is already running when its page leaves, and it fails only
  // afterwards.
  home.remove(*page);
  failing.fail(std::make_exception_ptr(std::runtime_error("lost")));
  ASSERT_TRUE(runLoopUntil([&] { return gone.done(); }));
  // The failure comes back as an empty optional and is not thrown again at the caller.
  EXPECT_EQ(gone.result(), std::nullopt);
  settle();
  EXPECT_EQ(bars.current(), nullptr);
  // A bar that was queued but not yet shown would pass the check above, so the queue is checked
  // too.
  EXPECT_EQ(bars.waiting(), 0u);

  // A page still shown gets the error's text.
  Gtk::Label still("still");
  home.pack_start(still);
  // The window is already on screen, and GTK 3 does not show widgets that are added later by
  // itself.
  still.show();
  settle();
  // The co_return is never reached, but it makes the lambda a coroutine. The exception is then
  // kept in the task and meets runAction there, instead of leaving this expression before
  // runAction is called.
  auto failed = runAction(still, []() -> engine::Task<void> {
    throw std::runtime_error("disk full");
    co_return;
  }());
  failed.start();
  ASSERT_TRUE(runLoopUntil([&] { return failed.done(); }));
  // An action without a value reports success as a truth value, so a failure is false here and not
  // an empty optional.
  EXPECT_FALSE(failed.result());
  ASSERT_TRUE(runLoopUntil([&] { return bars.current() != nullptr; }));
  settle();
  zunt::testing::saveScreenshot(*layers_.window, "run-action-failure");
  closeWindow();
}

// Moves one page through a known reason, a free-text reason and the end of the restriction.
TEST_F(KitTest, RestrictionPageShowsReasonEndAndItsEnd) {
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    api::setAppLanguage("fr");
    // Declared before the page, whose callback reads it by reference, so it outlives the page.
    // Changes show after refresh(), which asks the callback again.
    std::optional<api::Restriction> current = restriction("spam");
    RestrictionPage page([&] { return current; });
    show(page, 720, 700);
    EXPECT_EQ(page.reasonText(), "Messages indésirables");
    ASSERT_NE(findByName(page, "restriction-contact"), nullptr);
    zunt::testing::saveScreenshot(*layers_.window, std::string("restriction-page-") + shade());

    current = restriction("posting cat pictures");
    page.refresh();
    // A reason without a translation is shown just as it came, whereas "spam" above turned into
    // French.
    EXPECT_EQ(page.reasonText(), "posting cat pictures");

    current.reset();
    page.refresh();
    settle();
    auto* over = dynamic_cast<Gtk::Label*>(findByName(page, "restriction-over"));
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->get_text(), l10n::trLang("fr", "restriction_over"));
    closeWindow();
  }
}

// Checks the password field's two states inside the sign-in frame, and then that the logo has
// really been drawn.
TEST_F(KitTest, SignInFrameAndPasswordField) {
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    auto* email = Gtk::make_managed<toolkit::TextField>("E-mail");
    auto* password = Gtk::make_managed<PasswordField>(
        PasswordFieldSpec{.label = "Password", .help = Glib::ustring("At least 10 characters"), .strength = true});
    auto* submit = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, "Sign in");
    AuthScaffold frame("Sign in", {email, password, submit}, true);
    show(frame, 720, 900);
    EXPECT_FALSE(frame.winter());
    EXPECT_FALSE(password->visible());
    // The field's own flag and GTK's entry are checked separately, as the entry is what hides the
    // characters on screen.
    EXPECT_FALSE(password->field().entry().get_visibility());
    // The tooltip names what the next click will do, so it changes together with the state.
    EXPECT_EQ(password->toggle().get_tooltip_text(), l10n::tr("show_password"));
    password->toggle().clicked();
    EXPECT_TRUE(password->field().entry().get_visibility());
    EXPECT_EQ(password->toggle().get_tooltip_text(), l10n::tr("hide_password"));
    // Hidden again before text is entered, so the picture shows the masked form.
    password->toggle().clicked();
    password->field().setText("correct horse");
    settle();
    // The logo is drawn: its picture is read, and the top of the card is not the card's plain colour.
    auto* art = dynamic_cast<ZuntArt*>(findByName(frame, "auth-art"));
    ASSERT_NE(art, nullptr);
    EXPECT_TRUE(assetPicture(art->asset())) << art->asset();
    const auto picture = zunt::testing::renderWidget(*art);
    std::set<std::uint32_t> colours;
    // Samples the middle row at every fourth pixel and packs each colour into one number, so the
    // set counts distinct colours. A picture 200 px wide gives 50 samples; a plain card would
    // leave a single entry, and at least nine are required.
    for (int x = 0; x < picture->get_width(); x += 4) {
      const auto c = zunt::testing::pixelAt(picture, x, picture->get_height() / 2);
      colours.insert((c.r << 16) | (c.g << 8) | c.b);
    }
    EXPECT_GT(colours.size(), 8u) << "a logo, not a plain card";
    zunt::testing::saveScreenshot(*layers_.window, std::string("auth-scaffold-") + shade());
    closeWindow();
  }
}

// Entries are shown straight in a box, without opening a menu, so their size can be read and
// pictured.
TEST_F(KitTest, MenuEntries) {
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
    Gtk::MenuBar bar;
    auto& pin = iconMenuItem("pin", "pin_outlined", "Pin");
    auto& remove = iconMenuItem("delete", "delete", "Delete", true);
    box.pack_start(pin, Gtk::PACK_SHRINK);
    box.pack_start(remove, Gtk::PACK_SHRINK);
    show(box, 240, 120);
    // Two entries of 48 px need 96 of the 120 px in the window, so neither has to be squeezed.
    EXPECT_EQ(pin.get_allocated_height(), 48);
    // value() gives back the first argument, not the label "Delete" that a person reads.
    EXPECT_EQ(remove.value(), "delete");
    zunt::testing::saveScreenshot(*layers_.window, std::string("menu-items-") + shade());
    closeWindow();
  }
}

}  // namespace
}  // namespace zunt::widgets
