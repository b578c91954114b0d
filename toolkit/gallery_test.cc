// A page of every component in the light and the dark palette, saved as pictures for people to
// compare with Material 3 (build/<tree>/screenshots/components-light.png, -dark.png, and the
// overlays over it).
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "engine/clock.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "tests/support/test_theme.h"
#include "toolkit/badge.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/button.h"
#include "toolkit/card.h"
#include "toolkit/chip.h"
#include "toolkit/dialog.h"
#include "toolkit/divider.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/message_bar.h"
#include "toolkit/motion.h"
#include "toolkit/overlay_host.h"
#include "toolkit/progress.h"
#include "toolkit/selection.h"
#include "toolkit/text_field.h"
#include "toolkit/top_bar.h"

namespace zunt::toolkit {
namespace {

using testing::Brightness;

// A managed vertical box: the container it is packed into takes ownership, so callers must pack
// it. The 16 px margins of two neighbouring columns add up to 32 px between their contents.
Gtk::Box& column() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_margin_top(16);
  box->set_margin_bottom(16);
  box->set_margin_start(16);
  box->set_margin_end(16);
  return *box;
}

// Like column, it must be packed by the caller. It has no margins, so it can sit inside a column
// without shifting its contents from the caption's left edge.
Gtk::Box& row(int spacing = 8) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, spacing);
  return *box;
}

// A label is centred in a wider space by default; an xalign of 0 keeps the heading flush with the
// row beneath it.
Gtk::Label& caption(const char* text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->get_style_context()->add_class("title-small");
  label->set_xalign(0);
  return *label;
}

// Builds a managed W from the forwarded arguments and packs it after the widgets already in the
// box, at its natural size along the box. The returned reference allows a state to be set in the
// same statement, as with the disabled buttons.
template <typename W, typename... A>
W& add(Gtk::Box& box, A&&... args) {
  auto* w = Gtk::make_managed<W>(std::forward<A>(args)...);
  box.pack_start(*w, Gtk::PACK_SHRINK);
  return *w;
}

// Everything the screens use, as they use it.
Gtk::Widget& buildPage() {
  // Each call builds a new tree, owned by whatever container receives it, so the two tests share
  // no widgets.
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto& bar = add<TopBar>(*page, "Components");
  // The handlers here and on the bar's actions are empty because the page is only looked at.
  bar.setBack([] {}, "Back");
  bar.addAction("search", "Search", {});
  bar.addAction("more_vert", "More options", {});

  // No spacing, since each column brings its own margins.
  auto& columns = row(0);
  page->pack_start(columns, Gtk::PACK_EXPAND_WIDGET);

  // Buttons, icon buttons, chips, badges, progress.
  auto& left = column();
  columns.pack_start(left, Gtk::PACK_SHRINK);
  left.pack_start(caption("Buttons"), Gtk::PACK_SHRINK);
  auto& buttons1 = row();
  left.pack_start(buttons1, Gtk::PACK_SHRINK);
  add<Button>(buttons1, ButtonStyle::filled, "Filled");
  add<Button>(buttons1, ButtonStyle::tonal, "Tonal");
  add<Button>(buttons1, ButtonStyle::elevated, "Elevated");
  auto& buttons2 = row();
  left.pack_start(buttons2, Gtk::PACK_SHRINK);
  add<Button>(buttons2, ButtonStyle::outlined, "Outlined");
  add<Button>(buttons2, ButtonStyle::text, "Text");
  add<Button>(buttons2, ButtonStyle::filled, "Icon", "add");
  auto& buttons3 = row();
  left.pack_start(buttons3, Gtk::PACK_SHRINK);
  add<Button>(buttons3, ButtonStyle::filled, "Disabled").set_sensitive(false);
  add<Button>(buttons3, ButtonStyle::outlined, "Disabled").set_sensitive(false);
  add<Button>(buttons3, ButtonStyle::text, "Delete", "delete_outline").setDestructive(true);

  left.pack_start(caption("Icon buttons"), Gtk::PACK_SHRINK);
  auto& icons = row();
  left.pack_start(icons, Gtk::PACK_SHRINK);
  add<IconButton>(icons, "settings", "Standard");
  add<IconButton>(icons, "star", "Selected").setSelected(true);
  add<IconButton>(icons, "edit", "Filled", IconButtonStyle::filled);
  add<IconButton>(icons, "lock_outlined", "Tonal", IconButtonStyle::tonal);
  add<IconButton>(icons, "share", "Outlined", IconButtonStyle::outlined);
  add<IconButton>(icons, "delete", "Disabled").set_sensitive(false);

  left.pack_start(caption("Chips"), Gtk::PACK_SHRINK);
  auto& chips = row();
  left.pack_start(chips, Gtk::PACK_SHRINK);
  add<Chip>(chips, "Assist", "event");
  add<FilterChip>(chips, "Unread", true);
  add<FilterChip>(chips, "Groups", false);
  add<Chip>(chips, "Suggestion");

  left.pack_start(caption("Badges and icons"), Gtk::PACK_SHRINK);
  auto& badges = row(24);
  left.pack_start(badges, Gtk::PACK_SHRINK);
  // Three badge cases side by side: one built without a number, one with a single digit and one
  // with four digits, where the width matters most.
  auto& dot = *Gtk::make_managed<Badge>();
  badges.pack_start(*Gtk::make_managed<BadgeAnchor>(*Gtk::make_managed<Icon>("notifications_outlined"), dot), Gtk::PACK_SHRINK);
  auto& count = *Gtk::make_managed<Badge>(3);
  badges.pack_start(*Gtk::make_managed<BadgeAnchor>(*Gtk::make_managed<Icon>("chat_outlined"), count), Gtk::PACK_SHRINK);
  auto& many = *Gtk::make_managed<Badge>(1200);
  badges.pack_start(*Gtk::make_managed<BadgeAnchor>(*Gtk::make_managed<Icon>("mail_outlined"), many), Gtk::PACK_SHRINK);
  for (const char* name : {"lock", "lock_outlined", "key_outlined", "fingerprint", "qr_code_2", "devices_outlined"})
    add<Icon>(badges, name, 24);

  left.pack_start(caption("Progress"), Gtk::PACK_SHRINK);
  auto& progress = row(24);
  left.pack_start(progress, Gtk::PACK_SHRINK);
  // Each kind of progress appears twice, once with a fixed value and once with none, for work
  // whose extent is unknown.
  add<CircularProgress>(progress).setValue(0.7);
  add<CircularProgress>(progress).setValue(std::nullopt);
  auto& bars = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  bars.set_valign(Gtk::ALIGN_CENTER);
  // The row gives its children only their natural width, so the bars get a definite 200 px;
  // centring lines them up with the circles.
  bars.set_size_request(200, -1);
  add<LinearProgress>(bars).setValue(0.4);
  add<LinearProgress>(bars).setValue(std::nullopt);
  progress.pack_start(bars, Gtk::PACK_SHRINK);

  left.pack_start(caption("Dividers"), Gtk::PACK_SHRINK);
  add<Divider>(left);
  add<Divider>(left, Gtk::ORIENTATION_HORIZONTAL, 16, 0);

  // Cards and list items.
  auto& middle = column();
  // A minimum width, so the list items have a realistic amount of room and the columns do not
  // shrink to their shortest text.
  middle.set_size_request(360, -1);
  columns.pack_start(middle, Gtk::PACK_SHRINK);
  middle.pack_start(caption("Lists in a filled card"), Gtk::PACK_SHRINK);
  auto& card = add<Card>(middle, CardStyle::filled, 0);
  auto& one = add<ListTile>(card.content(), "One line");
  one.setLeadingIcon("person_outline");
  one.setTrailing(Gtk::make_managed<Icon>("chevron_right"));
  one.setActivatable(true);
  auto& two = add<ListTile>(card.content(), "Two lines", "Supporting text");
  two.setLeadingIcon("lock_outline");
  add<Divider>(card.content(), Gtk::ORIENTATION_HORIZONTAL, 16, 0);
  // The long text and the setThreeLine call below belong together: the text has to exceed one line
  // for the taller layout to be visible.
  auto& three = add<ListTile>(card.content(), "Three lines",
                              "Supporting text that is long enough to need a second line in this list item");
  three.setThreeLine(true);
  three.setLeadingIcon("info_outline");
  add<SwitchTile>(card.content(), "Switch on").setActive(true);
  add<SwitchTile>(card.content(), "Switch off", "With a subtitle");
  add<CheckTile>(card.content(), "Check box", "", true).setActive(true);
  add<CheckTile>(card.content(), "Check box off", "", true);
  static Gtk::RadioButton::Group group;
  // Starts a fresh group on each call. The variable is static and outlives the page, so without
  // this the second test's radio tiles would join the group left by the first.
  group = Gtk::RadioButton::Group();
  // Both tiles share the group, so activating this one leaves the other off.
  add<RadioTile>(card.content(), group, "Radio on").setActive();
  add<RadioTile>(card.content(), group, "Radio off");
  auto& danger = add<ListTile>(card.content(), "Delete account");
  danger.setLeadingIcon("delete_forever_outlined");
  danger.setDestructive(true);

  auto& cards = row(12);
  middle.pack_start(cards, Gtk::PACK_SHRINK);
  auto& outlined = add<Card>(cards, CardStyle::outlined);
  outlined.content().pack_start(caption("Outlined card"), Gtk::PACK_SHRINK);
  auto& elevated = add<Card>(cards, CardStyle::elevated);
  elevated.content().pack_start(caption("Elevated card"), Gtk::PACK_SHRINK);

  // Text fields.
  auto& right = column();
  right.set_size_request(320, -1);
  columns.pack_start(right, Gtk::PACK_SHRINK);
  right.pack_start(caption("Text fields"), Gtk::PACK_SHRINK);
  add<TextField>(right, "Empty with a label");
  auto& filled = add<TextField>(right, "Display name");
  filled.setText("Ada Lovelace");
  filled.setHelper("Shown to your contacts");
  filled.setMaxLength(32);
  // The message is supplied by the page rather than worked out from the text; the incomplete
  // address merely makes the picture plausible.
  auto& error = add<TextField>(right, "E-mail");
  error.setText("ada@");
  error.setError("Invalid e-mail address");
  auto& password = add<TextField>(right, "Password");
  password.setText("secret");
  password.setObscured(true);
  password.setLeadingIcon("password");
  password.setTrailing(Gtk::make_managed<IconButton>("visibility_outlined", "Show"));
  auto& disabled = add<TextField>(right, "Disabled");
  disabled.set_sensitive(false);
  return *page;
}

// Pictures of settled states: without motion a theme switch, a dialog or a sheet is in place at
// once instead of somewhere along its transition.
class Gallery : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since no widget may be created before GTK is
  // initialised.
  static void SetUpTestSuite() { ASSERT_TRUE(testing::initGtk()); }
  // The setting reaches beyond the fixture, so TearDown turns it off again for tests that run
  // later in the same process.
  void SetUp() override { setReduceMotion(true); }
  void TearDown() override { setReduceMotion(false); }
};

// Photographs one page under both palettes. The second pass restyles widgets that are already on
// screen, so a component that keeps colours from the light theme would show up in the dark
// picture.
TEST_F(Gallery, ComponentsInLightAndDark) {
  // Declared before the host, so it is destroyed after it: the host leaves its window while the
  // window still exists.
  Gtk::Window window;
  OverlayHost host;
  host.setContent(buildPage());
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    testing::applyTestTheme(brightness);
    // True only in the first pass, when the host has no parent yet; the window therefore opens
    // with the light theme already applied.
    if (host.get_parent() == nullptr) testing::showInWindow(window, host, 1180, 900);
    // Lets pending layout and drawing finish, or the picture could still show the previous
    // palette.
    testing::settle(window);
    const std::string name = brightness == Brightness::light ? "components-light" : "components-dark";
    const std::string path = testing::saveScreenshot(host, name);
    std::printf("screenshot: %s\n", path.c_str());
  }
  // Every component a person acts on has a name a screen reader can speak.
  for (const std::string& finding : testing::accessibilityFindings(window)) ADD_FAILURE() << finding;
}

// Takes three pictures over the same page: a dialog together with a message bar in light and in
// dark, then a bottom sheet. The overlays stay open across the theme switch.
TEST_F(Gallery, OverlaysInLightAndDark) {
  Gtk::Window window;
  OverlayHost host;
  host.setContent(buildPage());
  testing::applyTestTheme(Brightness::light);
  testing::showInWindow(window, host, 1180, 900);

  AlertDialogSpec<bool> spec;
  spec.icon = "lock_outlined";
  spec.title = "Lock this chat?";
  spec.text = "Locked chats open only with your secret code. Their notifications hide the message text.";
  // The second value of each action is the dialog's result, so Cancel stands for false and Lock
  // for true. Nobody presses either one here.
  spec.actions = {{"Cancel", false}, {"Lock", true, ButtonStyle::filled}};
  auto dialog = showAlertDialog<bool>(host, spec);
  auto bar = host.messageBars().show({"Chat archived", engine::Duration(4000), "Undo"});
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    testing::applyTestTheme(brightness);
    // The bar is not assumed to be in place once show returns: the loop runs until it reports its
    // shown phase, so that both pictures include it.
    testing::runLoopUntil([&] { return host.messageBars().phase() == MessageBars::Phase::shown; });
    testing::settle(window);
    const std::string name = brightness == Brightness::light ? "overlays-light" : "overlays-dark";
    std::printf("screenshot: %s\n", testing::saveScreenshot(host, name).c_str());
  }
  // Removes the dialog before the sheet opens, so the next picture is not a stack of the two.
  host.dismissTop();

  // The callback builds the sheet's content and returns a managed list for the sheet to own. The
  // result type is int because a tile answers with its index.
  auto sheet = showBottomSheet<int>(host, [](DialogScope<int> scope) -> Gtk::Widget& {
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    for (int i = 0; i < 3; ++i) {
      static const char* names[] = {"Français", "English", "Deutsch"};
      auto* tile = Gtk::make_managed<ListTile>(names[i]);
      // Only the first tile is marked, with both the icon and the selected state, so the picture
      // contrasts one current choice with two others.
      tile->setTrailing(Gtk::make_managed<Icon>(i == 0 ? "check_circle" : "radio_button_unchecked"));
      tile->setSelected(i == 0);
      tile->setActivatable(true);
      // The scope and the index are captured by value, as the handler outlives this callback.
      // Activating the second tile would close the sheet with 1.
      tile->signalActivate().connect([scope, i] { scope.close(i); });
      list->pack_start(*tile, Gtk::PACK_SHRINK);
    }
    list->set_margin_bottom(16);
    return *list;
  });
  // The loop above ended on the dark palette and nothing resets it, which is why this single
  // picture is the dark one.
  testing::settle(window);
  std::printf("screenshot: %s\n", testing::saveScreenshot(host, "sheet-dark").c_str());
  // Closes the sheet while the host and window are still alive, before the locals are destroyed.
  host.dismissTop();
}

}  // namespace
}  // namespace zunt::toolkit
