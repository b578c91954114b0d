// Dialogs, bottom sheets and message bars of the root view, in a real window, driven through GTK's
// own event handling, with time on a FakeClock.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/clock.h"
#include "engine/task.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "tests/support/test_theme.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/dialog.h"
#include "toolkit/message_bar.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"

namespace zunt::toolkit {
namespace {

using engine::Duration;
using engine::Task;
using zunt::testing::findByName;

// Clicks the middle of `widget`.
void click(Gtk::Widget& widget) {
  testing::clickAt(widget, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2);
}

class Overlays : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testing::initGtk());
    testing::applyTestTheme(testing::Brightness::light);
  }

  void SetUp() override {
    setReduceMotion(false);
    page.set_name("page-button");
    host = std::make_unique<OverlayHost>(clock);
    host->setContent(page);
    testing::showInWindow(window, *host, 800, 600);
    page.grab_focus();
  }

  void TearDown() override {
    host.reset();
    testing::drainLoop();
    setReduceMotion(false);
  }

  // Moves the fake time on and lets the frame clock run the tweens that see it.
  void advance(Duration d) {
    clock.advance(d);
    testing::settle(window);
  }

  AlertDialogSpec<int> twoButtons(bool dismissible = true) {
    AlertDialogSpec<int> spec;
    spec.title = "Delete this message?";
    spec.text = "It is deleted for everyone in the chat.";
    spec.actions = {{"Cancel", 0, ButtonStyle::text, false, "cancel"}, {"Delete", 7, ButtonStyle::filled, true, "delete"}};
    spec.options.dismissible = dismissible;
    return spec;
  }

  engine::FakeClock clock;
  Gtk::Window window;
  Gtk::Button page{"Page"};
  std::unique_ptr<OverlayHost> host;

  // Where a view's top edge lies in the host (an overlay's child sits in a window of its own).
  int top(Gtk::Widget& view) {
    int x = 0, y = 0;
    view.translate_coordinates(*host, 0, 0, x, y);
    return y;
  }
};

// What a screen does: awaits the dialog inside its own task.
Task<std::optional<int>> ask(OverlayHost& host, AlertDialogSpec<int> spec) {
  std::optional<int> answer = co_await showAlertDialog<int>(host, std::move(spec));
  co_return answer;
}

TEST_F(Overlays, DialogAwaitedInATaskReturnsThePressedButtonsValue) {
  auto task = ask(*host, twoButtons());
  task.start();
  ASSERT_EQ(host->modalCount(), 1u);
  advance(Duration(150));
  click(*findByName(*host->topPanel(), "delete"));
  testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(task.result(), 7);
  // The layer goes once its exit has run.
  EXPECT_EQ(host->modalCount(), 0u);
  advance(Duration(150));
  EXPECT_EQ(findByName(*host, "dialog"), nullptr);
}

TEST_F(Overlays, EscapeAndAClickOutsideDismissWithNone) {
  struct Case {
    const char* name;
    std::function<void(Overlays&)> dismiss;
  };
  const Case cases[] = {
      {"escape", [](Overlays& t) { testing::pressKey(*t.host, GDK_KEY_Escape); }},
      {"click on the barrier", [](Overlays& t) { testing::clickAt(*t.host, 10, 10); }},
      {"back action", [](Overlays& t) { EXPECT_TRUE(t.host->dismissTop()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = ask(*host, twoButtons());
    task.start();
    advance(Duration(150));
    c.dismiss(*this);
    testing::runLoopUntil([&] { return task.done(); });
    EXPECT_EQ(task.result(), std::nullopt);
    advance(Duration(150));
    EXPECT_EQ(host->modalCount(), 0u);
  }
}

// A navigator under the host: Escape through the window closes the dialog before the page under
// it, wherever the keyboard focus lies; a dialog closes with the page it acts for, even one that
// Escape does not close.
TEST_F(Overlays, BackClosesTheDialogFirstAndADialogGoesWithItsPage) {
  Navigator navigator;
  Gtk::Label home("home");
  navigator.setHome(home);
  host->setContent(navigator);
  testing::settle(window);
  auto pushedPage = std::make_unique<Gtk::Button>("pushed");
  Gtk::Button& pushed = *pushedPage;
  auto push = navigator.push(std::move(pushedPage));
  push.start();
  const auto escape = [&] {
    testing::pressKey(*host, GDK_KEY_Escape);
    advance(Duration(150));
  };

  AlertDialogSpec<int> spec = twoButtons();
  spec.options.owner = &pushed;
  auto first = ask(*host, spec);
  first.start();
  advance(Duration(150));
  pushed.grab_focus();  // the focus under the dialog: the order stays
  escape();
  EXPECT_TRUE(first.done());
  EXPECT_EQ(host->modalCount(), 0u);
  EXPECT_EQ(navigator.depth(), 1u) << "the page under the dialog stays";
  escape();
  EXPECT_EQ(navigator.depth(), 0u);

  auto pageAgain = std::make_unique<Gtk::Button>("pushed again");
  Gtk::Button& again = *pageAgain;
  auto second = navigator.push(std::move(pageAgain));
  second.start();
  AlertDialogSpec<int> kept = twoButtons(false);
  kept.options.owner = &again;
  auto held = ask(*host, kept);
  held.start();
  advance(Duration(150));
  escape();
  EXPECT_EQ(host->modalCount(), 1u) << "not dismissible: Escape leaves it";
  EXPECT_EQ(navigator.depth(), 1u) << "and goes no further";
  navigator.pop();
  advance(Duration(150));
  ASSERT_TRUE(held.done());
  EXPECT_EQ(held.result(), std::nullopt) << "its page gone, the dialog closed with none";
  EXPECT_EQ(host->modalCount(), 0u);
  host->setContent(page);
}

TEST_F(Overlays, ClickOnThePanelItselfKeepsTheDialogOpen) {
  auto task = ask(*host, twoButtons());
  task.start();
  advance(Duration(150));
  Gtk::Widget& panel = *host->topPanel();
  testing::clickAt(panel, 30, 30);
  testing::drainLoop();
  EXPECT_FALSE(task.done());
  EXPECT_EQ(host->modalCount(), 1u);
  host->dismissTop();
  testing::runLoopUntil([&] { return task.done(); });
}

TEST_F(Overlays, DialogThatMayNotBeDismissedWaitsForItsButtons) {
  auto task = ask(*host, twoButtons(false));
  task.start();
  advance(Duration(150));
  testing::pressKey(*host, GDK_KEY_Escape);
  testing::clickAt(*host, 10, 10);
  EXPECT_TRUE(host->dismissTop());  // the back action stops at the dialog...
  testing::drainLoop();
  EXPECT_FALSE(task.done());  // ...which stays
  click(*findByName(*host->topPanel(), "cancel"));
  testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(task.result(), 0);
}

TEST_F(Overlays, FocusStaysInTheDialogAndComesBackAfterwards) {
  ASSERT_TRUE(page.has_focus() || window.get_focus() == &page);
  auto task = ask(*host, twoButtons());
  task.start();
  Gtk::Widget& panel = *host->topPanel();
  ASSERT_NE(window.get_focus(), nullptr);
  EXPECT_TRUE(window.get_focus()->is_ancestor(panel));
  // Tab around more times than there are buttons: never out onto the page below.
  for (int i = 0; i < 5; ++i) {
    testing::pressKey(*host, GDK_KEY_Tab);
    ASSERT_NE(window.get_focus(), nullptr);
    EXPECT_TRUE(window.get_focus()->is_ancestor(panel)) << "after " << i + 1 << " tabs";
  }
  testing::pressKey(*host, GDK_KEY_Escape);
  testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(window.get_focus(), &page);
}

TEST_F(Overlays, EscapeClosesOnlyTheTopDialog) {
  auto below = ask(*host, twoButtons());
  below.start();
  auto above = ask(*host, twoButtons());
  above.start();
  ASSERT_EQ(host->modalCount(), 2u);
  testing::pressKey(*host, GDK_KEY_Escape);
  testing::runLoopUntil([&] { return above.done(); });
  EXPECT_FALSE(below.done());
  EXPECT_EQ(host->modalCount(), 1u);
  advance(Duration(150));
  click(*findByName(*host->topPanel(), "delete"));
  testing::runLoopUntil([&] { return below.done(); });
  EXPECT_EQ(below.result(), 7);
}

// Too long a text for the window: the dialog stays inside it, its text scrolls and its buttons
// stay in reach.
TEST_F(Overlays, TallDialogFitsTheWindowAndKeepsItsButtons) {
  Gtk::Window low;
  OverlayHost lowHost(clock);
  Gtk::Label page("Page");
  lowHost.setContent(page);
  testing::showInWindow(low, lowHost, 800, 320);
  auto spec = twoButtons();
  spec.text = "";
  for (int i = 0; i < 60; ++i) spec.text += "A line of the terms that the user is asked to read. ";
  auto task = ask(lowHost, spec);
  task.start();
  clock.advance(Duration(150));
  testing::settle(low);
  Gtk::Widget& panel = *lowHost.topPanel();
  int x = 0, y = 0;
  panel.translate_coordinates(lowHost, 0, 0, x, y);
  EXPECT_GE(y, 0);
  EXPECT_LE(y + panel.get_allocated_height(), lowHost.get_allocated_height());
  Gtk::Widget& button = *findByName(panel, "delete");
  button.translate_coordinates(panel, 0, 0, x, y);
  EXPECT_LE(y + button.get_allocated_height(), panel.get_allocated_height());
  click(button);
  testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(task.result(), 7);
}

TEST_F(Overlays, HostGoingAwayEndsTheAwaitingTaskWithNone) {
  auto task = ask(*host, twoButtons());
  task.start();
  host.reset();
  testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(task.result(), std::nullopt);
}

Task<std::optional<std::string>> pick(OverlayHost& host) {
  std::optional<std::string> answer = co_await showBottomSheet<std::string>(host, [](DialogScope<std::string> scope) -> Gtk::Widget& {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    for (const char* code : {"fr", "en", "de", "it"}) {
      auto* row = Gtk::make_managed<Gtk::Button>(code);
      row->set_name(std::string("lang-") + code);
      row->signal_clicked().connect([scope, value = std::string(code)] { scope.close(value); });
      box->pack_start(*row, Gtk::PACK_SHRINK);
    }
    return *box;
  });
  co_return answer;
}

TEST_F(Overlays, BottomSheetRisesFromTheBottomAndReturnsTheChoice) {
  auto task = pick(*host);
  task.start();
  testing::settle(window);
  Gtk::Widget& sheet = *host->topPanel();
  // It starts below the window's edge and rises into place on the fake time.
  EXPECT_GE(top(sheet), host->get_allocated_height() - 1);
  advance(Duration(250));
  EXPECT_EQ(top(sheet) + sheet.get_allocated_height(), host->get_allocated_height());
  EXPECT_LE(sheet.get_allocated_width(), 640);
  click(*findByName(sheet, "lang-de"));
  testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(task.result(), "de");
}

TEST_F(Overlays, DraggingTheSheetDownDismissesItOrLetsItSettleBack) {
  auto task = pick(*host);
  task.start();
  advance(Duration(250));
  Gtk::Widget& sheet = *host->topPanel();
  const int placed = top(sheet);
  const int height = sheet.get_allocated_height();
  // A slow, short drag on the handle: the sheet follows, then settles back.
  testing::dragAt(sheet, sheet.get_allocated_width() / 2, 20, 0, height / 4, 16);
  testing::settle(window);
  EXPECT_FALSE(task.done());
  EXPECT_EQ(top(sheet), placed);
  // Past half its height: gone.
  testing::dragAt(sheet, sheet.get_allocated_width() / 2, 20, 0, height * 3 / 5, 40);
  testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(task.result(), std::nullopt);
}

TEST_F(Overlays, BottomSheetDismissedByEscapeGivesNone) {
  auto task = pick(*host);
  task.start();
  advance(Duration(250));
  testing::pressKey(*host, GDK_KEY_Escape);
  testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(task.result(), std::nullopt);
}

TEST_F(Overlays, MessageBarStartsHidingAtItsDuration) {
  MessageBars& bars = host->messageBars();
  auto task = bars.show({"Message copied", Duration(4000)});
  task.start();
  EXPECT_EQ(bars.phase(), MessageBars::Phase::entering);
  advance(Duration(250));
  ASSERT_EQ(bars.phase(), MessageBars::Phase::shown);
  // The duration counts from the end of the entrance.
  clock.advance(Duration(3999));
  EXPECT_EQ(bars.phase(), MessageBars::Phase::shown);
  clock.advance(Duration(1));
  EXPECT_EQ(bars.phase(), MessageBars::Phase::leaving);
  advance(Duration(250));
  testing::runLoopUntil([&] { return task.done(); });
  EXPECT_EQ(task.result(), MessageBarClosed::timeout);
  EXPECT_EQ(bars.current(), nullptr);
}

TEST_F(Overlays, MessageBarsWaitInLineAndTheActionClosesOne) {
  MessageBars& bars = host->messageBars();
  auto first = bars.show({"Chat archived", Duration(4000), "Undo"});
  auto second = bars.show({"Could not reach the server", Duration(4000), "", true});
  first.start();
  second.start();
  EXPECT_EQ(bars.waiting(), 1u);
  advance(Duration(250));
  Gtk::Widget* bar = bars.current();
  ASSERT_NE(bar, nullptr);
  Gtk::Button* action = nullptr;
  for (Gtk::Widget* child : dynamic_cast<Gtk::Container*>(bar)->get_children())
    if (auto* b = dynamic_cast<Gtk::Button*>(child)) action = b;
  ASSERT_NE(action, nullptr);
  click(*action);
  advance(Duration(250));
  testing::runLoopUntil([&] { return first.done(); });
  EXPECT_EQ(first.result(), MessageBarClosed::action);
  // The next one enters once the first is gone, in the error colours.
  ASSERT_NE(bars.current(), nullptr);
  EXPECT_TRUE(bars.current()->get_style_context()->has_class("error"));
  bars.clear();
  testing::runLoopUntil([&] { return second.done(); });
  EXPECT_EQ(second.result(), MessageBarClosed::removed);
}

TEST_F(Overlays, MessageBarsLieBelowDialogs) {
  auto bar = host->messageBars().show({"Saved", Duration(4000)});
  auto task = ask(*host, twoButtons());
  task.start();
  auto children = host->get_children();
  // Gtk::Overlay lists its main child first, then the overlays from bottom to top.
  auto position = [&](Gtk::Widget* w) { return std::find(children.begin(), children.end(), w) - children.begin(); };
  EXPECT_LT(position(host->messageBars().current()), position(host->topPanel()));
  host->dismissTop();
  testing::runLoopUntil([&] { return task.done(); });
}

// ---- reduce motion -----------------------------------------------------------------------------

TEST_F(Overlays, ReduceMotionMakesEveryTransitionInstant) {
  setReduceMotion(true);
  EXPECT_FALSE(animationsEnabled());
  gboolean gtkAnimations = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &gtkAnimations, nullptr);
  EXPECT_FALSE(gtkAnimations);

  // A dialog is fully there at once, and fully gone at once, with the clock standing still.
  auto task = ask(*host, twoButtons());
  task.start();
  Gtk::Widget& panel = *host->topPanel();
  EXPECT_EQ(panel.get_opacity(), 1.0);
  testing::pressKey(*host, GDK_KEY_Escape);
  EXPECT_EQ(findByName(*host, "dialog"), nullptr);
  testing::runLoopUntil([&] { return task.done(); });

  // A sheet stands in place without rising.
  auto sheet = pick(*host);
  sheet.start();
  testing::settle(window);
  EXPECT_EQ(top(*host->topPanel()) + host->topPanel()->get_allocated_height(), host->get_allocated_height());
  host->dismissTop();
  testing::runLoopUntil([&] { return sheet.done(); });

  // A message bar is shown at once and its duration starts there.
  MessageBars& bars = host->messageBars();
  auto bar = bars.show({"Copied", Duration(4000)});
  bar.start();
  EXPECT_EQ(bars.phase(), MessageBars::Phase::shown);
  clock.advance(Duration(4000));
  EXPECT_EQ(bars.current(), nullptr);
  testing::runLoopUntil([&] { return bar.done(); });
  EXPECT_EQ(bar.result(), MessageBarClosed::timeout);

  // Turning it off hands animations back to the desktop's setting.
  setReduceMotion(false);
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &gtkAnimations, nullptr);
  EXPECT_TRUE(gtkAnimations);
  EXPECT_TRUE(animationsEnabled());
}

}  // namespace
}  // namespace zunt::toolkit
