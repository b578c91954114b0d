// The shared encryption views in a real window on a fake clock: the recovery key dialog and its
// clipboard, the recovery-key entry, the notices, and the device approval dialog with its button
// bar. Pictures in both themes go to build/<tree>/screenshots.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "api/api_exception.h"
#include "api/models/app_language.h"
#include "e2ee/e2ee_service.h"
#include "engine/clock.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/e2ee_screen.h"
#include "state/app_state.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"
#include "toolkit/message_bar.h"
#include "toolkit/motion.h"
#include "toolkit/overlay_host.h"
#include "toolkit/screen_theme.h"
#include "toolkit/text_field.h"
#include "widgets/theme.h"

namespace zunt::screens {
namespace {

using namespace std::chrono_literals;
using zunt::testing::drainLoop;
using zunt::testing::findByName;
using zunt::testing::runLoopUntil;

// Eight groups of four, ending in K7QX, the group that the recovery key dialog wants typed back.
// The pairing code below has four groups.
constexpr const char* kKey = "7K3D-Q9ZT-M2XA-H4PB-W8NC-R5JF-T6GV-K7QX";
constexpr const char* kPairCode = "7K3D-Q9ZT-M2XA-H4PB";

// The result of a task still running in the loop. `done` is set after `value`, and stays false if
// the task ends with an exception, so waiting on it also proves a normal end.
template <typename T>
struct Answer {
  std::optional<T> value;
  bool done = false;
};

class E2EEViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(zunt::testing::initGtk()); }

  void SetUp() override {
    // The language is fixed before any view is built: the wrong-code test compares against the
    // French text.
    api::setAppLanguage("fr");
    toolkit::setReduceMotion(true);
    useTheme(toolkit::Brightness::light);
  }
  void TearDown() override {
    // The host goes before the window that shows it, and the loop then runs what their destruction
    // left queued.
    host.reset();
    window.reset();
    drainLoop();
  }

  void useTheme(toolkit::Brightness brightness) {
    widgets::applyTheme(screen, widgets::buildTheme(brightness, state::AccentColor::blue, true));
  }

  // Each call makes a new window and host around the same page, so a test that calls it in a loop
  // must reset the host and then the window first. Whatever is packed into the page beforehand
  // shows up in the new window.
  void show(int width = 720, int height = 700) {
    window = std::make_unique<Gtk::Window>();
    host = std::make_unique<toolkit::OverlayHost>(clock);
    page.get_style_context()->add_class("background");
    host->setContent(page);
    zunt::testing::showInWindow(*window, *host, width, height);
  }
  void settle() { zunt::testing::settle(*window); }
  void screenshot(const std::string& name) {
    settle();
    zunt::testing::saveScreenshot(*window, name);
  }
  // Ends in the light theme and settled, so the checks after it run under the theme that SetUp
  // chose.
  void bothThemes(const std::string& name) {
    screenshot(name + "_light");
    useTheme(toolkit::Brightness::dark);
    screenshot(name + "_dark");
    useTheme(toolkit::Brightness::light);
    settle();
  }

  // Searches only the topmost panel, that is the open dialog; widgets of the page itself need
  // findByName(page, ...). A missing name throws, so callers can use the reference directly and
  // the failure names the widget.
  Gtk::Widget& widget(const std::string& name) {
    Gtk::Widget* panel = host->topPanel();
    Gtk::Widget* w = panel ? findByName(*panel, name) : nullptr;
    if (!w) throw std::runtime_error("no widget " + name);
    return *w;
  }
  toolkit::TextField& field(const std::string& name) { return dynamic_cast<toolkit::TextField&>(widget(name)); }

  // Starts a view's task without waiting for its end: on return the dialog is normally open and
  // the answer still empty. The test then acts on the dialog and waits for `done`.
  template <typename T>
  std::shared_ptr<Answer<T>> run(engine::Task<T> task) {
    auto answer = std::make_shared<Answer<T>>();
    // The task and the answer are parameters, not captures. Parameters are moved into the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    engine::spawn(
        [](engine::Task<T> t, std::shared_ptr<Answer<T>> a) -> engine::Task<void> {
          a->value = co_await std::move(t);
          a->done = true;
        }(std::move(task), answer),
        "view");
    settle();
    return answer;
  }
  // A task without a result is wrapped in one that gives true, so that both kinds share Answer and
  // the code above.
  std::shared_ptr<Answer<bool>> run(engine::Task<void> task) {
    return run([](engine::Task<void> t) -> engine::Task<bool> {
      co_await std::move(t);
      co_return true;
    }(std::move(task)));
  }

  // wait_for_text runs the main loop until the clipboard's owner replies, and an empty clipboard
  // reads as "".
  std::string clipboardText() {
    const Glib::ustring text = Gtk::Clipboard::get()->wait_for_text();
    return text.raw();
  }

  // Handed to each overlay host; time passes only when a test advances it.
  engine::FakeClock clock;
  toolkit::ScreenTheme screen;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<toolkit::OverlayHost> host;
  Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
};

TEST_F(E2EEViews, TheRecoveryKeyDialogOpensOnlyForTheLastGroupTypedBack) {
  show();
  auto closed = run(showRecoveryKey(page, kKey));
  ASSERT_EQ(host->modalCount(), 1u);
  bothThemes("e2ee_recovery_key");
  struct Case {
    const char* typed;
    bool enabled;
  };
  // Case and surrounding blanks do not matter, but the text must be the last group alone: T6GV is
  // the group before it, K7QY is one letter off, and the whole key is refused although it ends in
  // K7QX.
  const Case cases[] = {
      {"K7QX", true}, {"k7qx", true}, {"  K7QX \t", true}, {"T6GV", false}, {"K7QY", false}, {kKey, false}, {"", false},
  };
  auto& done = dynamic_cast<Gtk::Button&>(widget("recovery-key-done"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    field("recovery-key-field").setText(c.typed);
    EXPECT_EQ(done.get_sensitive(), c.enabled);
  }

  // Neither Escape nor a click outside closes it.
  zunt::testing::pressKey(field("recovery-key-field").entry(), GDK_KEY_Escape);
  // Stands for the click outside.
  host->dismissTop();
  settle();
  EXPECT_EQ(host->modalCount(), 1u);
  EXPECT_FALSE(closed->done);
  done.clicked();
  ASSERT_TRUE(runLoopUntil([&] { return closed->done; }));
}

TEST_F(E2EEViews, ACopiedKeyLeavesTheClipboardAfterAMinuteUnlessReplaced) {
  show();
  auto closed = run(showRecoveryKey(page, kKey));
  auto& copy = dynamic_cast<Gtk::Button&>(widget("recovery-key-copy"));
  copy.clicked();
  drainLoop();
  EXPECT_EQ(clipboardText(), kKey);
  // 59 s and then 1 s more put the two checks on either side of the one-minute limit.
  clock.advance(59s);
  drainLoop();
  EXPECT_EQ(clipboardText(), kKey);
  clock.advance(1s);
  drainLoop();
  EXPECT_EQ(clipboardText(), "") << "still ours after a minute: cleared";

  copy.clicked();
  drainLoop();
  // Takes the clipboard over while the key's minute is running. When the time is up, the clearing
  // must notice that the text is no longer the key.
  Gtk::Clipboard::get()->set_text("something else");
  drainLoop();
  clock.advance(60s);
  drainLoop();
  EXPECT_EQ(clipboardText(), "something else") << "what was copied since stays";

  // The client quits within the minute: the key leaves with it, what was copied since stays.
  copy.clicked();
  drainLoop();
  // Well within the minute, so only the explicit call below can have emptied the clipboard.
  clock.advance(10s);
  clearCopiedRecoveryKey();
  drainLoop();
  EXPECT_EQ(clipboardText(), "") << "quitting takes the key off the clipboard";
  copy.clicked();
  drainLoop();
  Gtk::Clipboard::get()->set_text("copied since");
  drainLoop();
  clearCopiedRecoveryKey();
  drainLoop();
  EXPECT_EQ(clipboardText(), "copied since");
}

TEST_F(E2EEViews, TheRecoveryKeyEntryAnswersWithTheCallersInput) {
  show();
  // The caller owns the buffer and the dialog edits it in place, which is why the typed text can
  // be read here without asking the dialog.
  auto input = Gtk::EntryBuffer::create();
  auto ok = run(enterRecoveryKey(page, input));
  // Focus comes first, because the keys are sent to the page and not to the entry.
  field("recovery-entry-field").entry().grab_focus();
  for (const guint key : {GDK_KEY_7, GDK_KEY_k, GDK_KEY_3, GDK_KEY_d}) zunt::testing::pressKey(page, key);
  EXPECT_EQ(input->get_text(), "7K3D") << "typing is capitalised";
  dynamic_cast<Gtk::Button&>(widget("recovery-entry-ok")).clicked();
  ASSERT_TRUE(runLoopUntil([&] { return ok->done; }));
  EXPECT_EQ(ok->value, std::optional<bool>(true));

  auto dismissed = run(enterRecoveryKey(page, input));
  host->dismissTop();
  ASSERT_TRUE(runLoopUntil([&] { return dismissed->done; }));
  // Two optionals are nested: the outer one says that the task returned, the inner one holds the
  // answer. A dismissal fills the outer and leaves the inner empty.
  ASSERT_TRUE(dismissed->value.has_value());
  EXPECT_FALSE(dismissed->value->has_value()) << "dismissed: no answer";
}

TEST_F(E2EEViews, WaitingWarningsPutTheReplacedKeysFirst) {
  // No server is started for this test. The flags are set by hand on the service, and the notices
  // are built from them.
  api::ApiClient api{"http://127.0.0.1:9"};
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::AppState app(api, prefs, state::AppStateServices{.secure = secure});
  // With no flag set there is nothing to warn about.
  EXPECT_TRUE(waitingWarnings(app.e2ee()).empty());
  app.e2ee().replaced = true;
  app.e2ee().bundleRefused = true;
  std::vector<Notice*> notices = waitingWarnings(app.e2ee());
  // Both flags are up, so the order of the two titles shows which warning takes precedence.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0]->titleKey(), "e2ee_replaced_title");
  EXPECT_EQ(notices[1]->titleKey(), "e2ee_unproven_title");
  for (Notice* notice : notices) page.pack_start(*notice, Gtk::PACK_SHRINK);
  // These two are added directly, so that the pictures also show a notice and an information
  // section that the warnings do not produce.
  page.pack_start(*Gtk::make_managed<Notice>("e2ee_recovery_old_title", "e2ee_recovery_old", false, nullptr),
                  Gtk::PACK_SHRINK);
  page.pack_start(*Gtk::make_managed<InfoSection>("e2ee_recovery_title", "e2ee_recovery_info_title", "e2ee_recovery_info"),
                  Gtk::PACK_SHRINK);
  show();
  EXPECT_NE(findByName(page, "contact-team"), nullptr);
  bothThemes("e2ee_notices");
  // The button is on the page, hence findByName; the dialog it opens is what modalCount sees.
  dynamic_cast<Gtk::Button&>(*findByName(page, "info-e2ee_recovery_info")).clicked();
  settle();
  EXPECT_EQ(host->modalCount(), 1u);
  app.dispose();
}

// The approval dialog's state with the operations counted, and their outcomes scripted.
struct FakeApproval {
  std::vector<std::string> approved;
  int revoked = 0;
  // Runs inside each approval. The default returns, which means success; a test makes it throw to
  // play a refusal, and can swap it while the dialog is open.
  std::function<void()> outcome = [] {};
  // The operations point back to this object, so it must outlive the dialog. The tests wait for
  // the dialog's task to finish before it goes out of scope.
  DeviceApproval ops() {
    return {[this](e2ee::E2EEDevice, std::string code) -> engine::Task<void> {
              // Recorded before the outcome runs, so that refused attempts are counted too.
              approved.push_back(code);
              outcome();
              co_return;
            },
            [this](e2ee::E2EEDevice) -> engine::Task<void> {
              ++revoked;
              co_return;
            }};
  }
};

// The tests depend on whether a tag is there, not on its bytes: with one, the dialog has a code
// field and a check button; without one, it has neither.
e2ee::E2EEDevice newDevice(bool pairTag) {
  e2ee::E2EEDevice device;
  device.id = 7;
  device.platform = "Linux";
  if (pairTag) device.pairTag = crypto::Bytes(32, 1);
  return device;
}

TEST_F(E2EEViews, ApprovalWithoutAPairTagOffersOnlyDeclineOrLater) {
  show(1100);
  FakeApproval fake;
  auto closed = run(approveDeviceDialog(page, fake.ops(), newDevice(false)));
  EXPECT_NE(dynamic_cast<Gtk::Label&>(widget("approval-body")).get_text().find("Linux"),
            std::string::npos);
  // widget() would throw here, so the absence is checked with findByName.
  EXPECT_EQ(findByName(*host->topPanel(), "approval-code-field"), nullptr);
  auto& bar = dynamic_cast<ApprovalButtons&>(widget("approval-buttons"));
  EXPECT_EQ(bar.buttons().size(), 2u);
  dynamic_cast<Gtk::Button&>(widget("approval-schedule")).clicked();
  ASSERT_TRUE(runLoopUntil([&] { return closed->done; }));
  EXPECT_EQ(fake.revoked, 0) << "later removes nothing";
}

TEST_F(E2EEViews, ApprovalAcceptsTheCodeAsPeopleTypeIt) {
  show(1100);
  FakeApproval fake;
  auto closed = run(approveDeviceDialog(page, fake.ops(), newDevice(true)));
  struct Case {
    std::string typed;
    bool possible;
  };
  // Lower case, blanks instead of dashes and the prefixed form all count as a full code of 16
  // characters. The fourth has only 13, so the check button stays disabled, as it does for an
  // empty field.
  const Case cases[] = {
      {"7k3d-q9zt-m2xa-h4pb", true},
      {"7K3D Q9ZT M2XA H4PB", true},
      {std::string("talvo-pair:1:") + kPairCode, true},
      {"7K3D-Q9ZT-M2XA-H", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    field("approval-code-field").entry().set_text(c.typed);
    settle();
    EXPECT_EQ(widget("approval-check").get_sensitive(), c.possible);
  }
  // Enter with an unparsable code does nothing.
  field("approval-code-field").entry().set_text("7K3D-Q9ZT-M2XA-H");
  // activate() is what Enter does in an entry. It does not pass through the check button, so the
  // button being disabled proves nothing about this path.
  field("approval-code-field").entry().activate();
  settle();
  EXPECT_TRUE(fake.approved.empty());
  bothThemes("e2ee_approval_wide");

  // A wrong code: the error state, the dialog open.
  fake.outcome = [] { throw e2ee::WrongPairCodeException(); };
  field("approval-code-field").entry().set_text(kPairCode);
  field("approval-code-field").entry().activate();
  settle();
  // Exactly one: the earlier Enter with the short code added nothing.
  ASSERT_EQ(fake.approved.size(), 1u);
  EXPECT_EQ(fake.approved[0], kPairCode);
  EXPECT_TRUE(field("approval-code-field").hasError());
  // rfind with position 0 can only match at the start, so this asks whether the message begins
  // with these words, whatever follows them.
  EXPECT_EQ(field("approval-code-field").supportingLabel().get_text().raw().rfind("Code incorrect", 0), 0u)
      << field("approval-code-field").supportingLabel().get_text();
  bothThemes("e2ee_approval_wrong");

  // Success closes the dialog and removes nothing.
  fake.outcome = [] {};
  // The field still holds the code that was just refused. Another try is possible without
  // retyping, and this time the outcome returns.
  dynamic_cast<Gtk::Button&>(widget("approval-check")).clicked();
  ASSERT_TRUE(runLoopUntil([&] { return closed->done; }));
  EXPECT_EQ(fake.revoked, 0);
}

// The wrong code comes first to show that a failed attempt does not get in the way of declining.
TEST_F(E2EEViews, DeclineRemovesTheDeviceAfterTheDialogClosedEvenAfterAWrongCode) {
  show(1100);
  FakeApproval fake;
  fake.outcome = [] { throw e2ee::WrongPairCodeException(); };
  auto closed = run(approveDeviceDialog(page, fake.ops(), newDevice(true)));
  field("approval-code-field").entry().set_text(kPairCode);
  dynamic_cast<Gtk::Button&>(widget("approval-check")).clicked();
  settle();
  // This button declines and so removes the device, unlike "approval-schedule" or dismissTop,
  // after which the other tests expect no removal.
  dynamic_cast<Gtk::Button&>(widget("approval-close")).clicked();
  ASSERT_TRUE(runLoopUntil([&] { return closed->done; }));
  EXPECT_EQ(fake.revoked, 1);
  EXPECT_EQ(host->modalCount(), 0u);
}

TEST_F(E2EEViews, AServerRefusalKeepsTheDialogWithAMessageBar) {
  show(1100);
  FakeApproval fake;
  // Any failure other than a wrong code: it is reported in a message bar, and the dialog stays as
  // it was.
  fake.outcome = [] { throw api::ApiException(403, "forbidden", "appareil non autorisé"); };
  auto closed = run(approveDeviceDialog(page, fake.ops(), newDevice(true)));
  field("approval-code-field").entry().set_text(kPairCode);
  dynamic_cast<Gtk::Button&>(widget("approval-check")).clicked();
  ASSERT_TRUE(runLoopUntil([&] { return host->messageBars().current() != nullptr; }));
  settle();
  EXPECT_EQ(host->modalCount(), 1u);
  EXPECT_TRUE(widget("approval-check").get_sensitive()) << "another try";
  EXPECT_TRUE(widget("approval-close").get_sensitive());
  // The bar runs on the fake clock, so its 4 s pass at once.
  clock.advance(4s);
  settle();
  EXPECT_EQ(host->messageBars().current(), nullptr) << "shown for 4 s";
  host->dismissTop();
  ASSERT_TRUE(runLoopUntil([&] { return closed->done; }));
  EXPECT_EQ(fake.revoked, 0);
}

// Uses the overload that takes the real AppState, with an account that is signed in but has set up
// no encryption keys. The approval must therefore fail on this side.
TEST_F(E2EEViews, ADeviceNotReadyToApproveSaysSoAndSendsNothing) {
  testserver::TestServer server;
  server.listen();
  auto session = server.createAccount("alice");
  api::ApiClient api{server.origin()};
  api.token = session.token;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::AppState app(api, prefs, state::AppStateServices{.secure = secure});
  show(1100);
  auto closed = run(approveDeviceDialog(page, app, newDevice(true)));
  field("approval-code-field").entry().set_text(kPairCode);
  dynamic_cast<Gtk::Button&>(widget("approval-check")).clicked();
  ASSERT_TRUE(runLoopUntil([&] { return host->messageBars().current() != nullptr; }));
  EXPECT_EQ(host->modalCount(), 1u) << "the dialog stays for another try";
  // Other requests are allowed; a POST would mean that something had been sent for the approval.
  for (const auto& request : server.requests()) EXPECT_NE(request.method, "POST") << request.path;
  host->dismissTop();
  ASSERT_TRUE(runLoopUntil([&] { return closed->done; }));
  app.dispose();
  drainLoop();
}

TEST_F(E2EEViews, TheButtonBarIsARowWhenWideAndAColumnWhenNarrow) {
  // One width well above the switch from row to column and one well below it. The exact point in
  // between is not tested here.
  for (const auto& [width, row] : {std::pair{1100, true}, std::pair{300, false}}) {
    SCOPED_TRACE(width);
    show(width);
    FakeApproval fake;
    auto closed = run(approveDeviceDialog(page, fake.ops(), newDevice(true)));
    settle();
    auto& bar = dynamic_cast<ApprovalButtons&>(widget("approval-buttons"));
    // Makes sure that the window really got this width. A window held wider by its content would
    // make the layout checks below meaningless.
    EXPECT_EQ(window->get_allocated_width(), width);
    EXPECT_EQ(bar.layout().row, row);
    // The buttons change their own layout with the bar: inline in the column, not inline in the
    // row.
    for (ApprovalButton* button : bar.buttons()) EXPECT_EQ(button->inlineLayout(), !row);
    if (row) {
      const auto buttons = bar.buttons();
      EXPECT_LT(buttons.front()->get_allocation().get_x(), buttons.back()->get_allocation().get_x());
    } else {
      bothThemes("e2ee_approval_narrow");
      const auto buttons = bar.buttons();
      // In the column the order runs from top to bottom, and each button is expected to fill the
      // bar, checked on the first.
      EXPECT_LT(buttons.front()->get_allocation().get_y(), buttons.back()->get_allocation().get_y());
      EXPECT_EQ(buttons.front()->get_allocated_width(), bar.get_allocated_width());
    }
    // The dialog must end within this round, since `fake` dies with it. The host and the window
    // are then dropped so that show() can start afresh.
    host->dismissTop();
    ASSERT_TRUE(runLoopUntil([&] { return closed->done; }));
    host.reset();
    window.reset();
  }
}

// Between the two: equal shares no longer fit but the own widths do; the buttons keep their own
// widths and spread to both ends.
TEST_F(E2EEViews, WhenEqualSharesDoNotFitTheOwnWidthsSpreadToBothEnds) {
  bool seen = false;
  // The width at which this layout appears depends on the fonts, so the test searches from 300 to
  // 360 in steps of 2 and stops at the first match.
  for (int width = 300; width <= 360 && !seen; width += 2) {
    show(width);
    FakeApproval fake;
    auto closed = run(approveDeviceDialog(page, fake.ops(), newDevice(true)));
    auto& bar = dynamic_cast<ApprovalButtons&>(widget("approval-buttons"));
    if (bar.layout().row && !bar.layout().equalShares) {
      SCOPED_TRACE(width);
      seen = true;
      const auto buttons = bar.buttons();
      const auto first = buttons.front()->get_allocation();
      const auto last = buttons.back()->get_allocation();
      const auto all = bar.get_allocation();
      // The first button starts at the bar's left edge and the last ends at its right edge, so the
      // spare width lies between the buttons.
      EXPECT_EQ(first.get_x(), all.get_x());
      EXPECT_EQ(last.get_x() + last.get_width(), all.get_x() + all.get_width());
      EXPECT_FALSE(buttons.front()->inlineLayout());
      bothThemes("e2ee_approval_spread");
    }
    host->dismissTop();
    ASSERT_TRUE(runLoopUntil([&] { return closed->done; }));
    host.reset();
    window.reset();
  }
  // Without this the test would pass without checking anything if no width matched.
  EXPECT_TRUE(seen) << "no window width gave a row of own widths";
}

TEST_F(E2EEViews, RevealMovesAViewIntoSightByTheLeastDistance) {
  Gtk::ScrolledWindow scroller;
  scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  std::vector<std::unique_ptr<Gtk::Label>> rows;
  for (int i = 0; i < 40; ++i) {
    rows.push_back(std::make_unique<Gtk::Label>("row " + std::to_string(i)));
    // At 50 px a row and no spacing, row n covers 50n to 50n + 50, and the whole column is 2000 px
    // high. The expected positions below follow from that.
    rows.back()->set_size_request(-1, 50);
    column.pack_start(*rows.back(), Gtk::PACK_SHRINK);
  }
  scroller.add(column);
  page.pack_start(scroller, Gtk::PACK_EXPAND_WIDGET);
  show(400, 500);
  const auto v = scroller.get_vadjustment();
  // The visible height, which hides the fixture's `page` from here on.
  const double page = v->get_page_size();
  ASSERT_GT(page, 0);
  reveal(*rows[3]);
  settle();
  EXPECT_EQ(v->get_value(), 0) << "already in sight: nothing moves";
  reveal(*rows[20]);
  settle();
  // Row 20 ends at 21 * 50 = 1050. With a visible height of 500 the view would stop at 550, the
  // smallest move that shows the whole row.
  EXPECT_EQ(v->get_value(), 21 * 50 - page) << "moved until its bottom edge shows";
  reveal(*rows[2]);
  settle();
  // Row 2 now lies above the visible part, so its top edge decides: 100.
  EXPECT_EQ(v->get_value(), 2 * 50) << "moved back until its top edge shows";
  reveal(*rows[39]);
  settle();
  // The last row ends where the content ends, so the view stops at the largest value the
  // adjustment allows.
  EXPECT_EQ(v->get_value(), v->get_upper() - page);
}

}  // namespace
}  // namespace zunt::screens
