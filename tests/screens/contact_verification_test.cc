// The contact verification pages in a real window against the loopback server: the key check's
// ticks on the fake clock, its steps and words per result, the choice page with and without a
// number, the number page's mark, and the QR code read back from the picture.
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/contact_verification.h"
#include "state/app_state.h"
#include "tests/screens/qr_scan.h"
#include "tests/screens/screens_fixture.h"
#include "widgets/formatters.h"

namespace zunt::screens::testing {
namespace {

using l10n::tr;
using std::chrono::milliseconds;

// The name is built from the icon's integer value, so an icon whose value is 2 is looked up as
// "verify-step-icon-2". Renumbering the enum changes the names on both sides only if the page
// derives them from the same values.
std::string iconName(StepIcon icon) { return "verify-step-icon-" + std::to_string(static_cast<int>(icon)); }

// Alice looks at a peer from device `a`; Bob's device only has to exist and own keys. Both devices
// run on the fake clock, while the loopback server answers in real time. That is why the tests
// first wait for the answer and then advance the clock: the two times don't move together.
class VerificationTest : public ScreensTest {
 protected:
  // Bob's device starts with keys too, so that the key check has something to find for him. An
  // account that is only created, as Carol's is further down, has none.
  void SetUp() override {
    ScreensTest::SetUp();
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    a.startWithKeys(alice);
    b.startWithKeys(bob);
  }
  std::int64_t bobId() const { return bob.account->id; }
  // The step icons the page shows, in order.
  std::vector<StepIcon> shownIcons(Screen& screen) {
    // The icons of the three rows go into one flat list. A row without a known icon adds nothing
    // and a row with two adds both, so a single missing or doubled icon changes the length and
    // fails the comparison with a three-element vector.
    std::vector<StepIcon> icons;
    for (int i = 0; i < 3; ++i) {
      Gtk::Widget& row = screen.get<Gtk::Widget>("verify-step-" + std::to_string(i));
      // An icon value left out of this list would go unseen, and its row would look empty.
      for (StepIcon icon : {StepIcon::failed, StepIcon::skipped, StepIcon::done, StepIcon::spinning, StepIcon::pending}) {
        // Only direct children of the row are searched, and the cast throws std::bad_cast if the
        // row is not a container.
        for (Gtk::Widget* child : dynamic_cast<Gtk::Container&>(row).get_children())
          if (child->get_name() == iconName(icon)) icons.push_back(icon);
      }
    }
    return icons;
  }
  std::string title(Screen& screen) { return screen.get<Gtk::Label>("verify-title").get_text(); }
  std::string description(Screen& screen) { return screen.get<Gtk::Label>("verify-description").get_text(); }

  testserver::TestServer::Session alice, bob;
  Device a{server, clock};
  Device b{server, clock};
};

// The page tells its result by ticks of 550 ms, not by the arrival of the answer: one step is done
// at 550 ms, two at 1100 ms, and the result shows at 1650 ms.
TEST_F(VerificationTest, AnImmediateAnswerShowsAtTheThirdTick) {
  using enum StepIcon;
  Screen screen(clock);
  auto& page = screen.show<ContactVerificationPage>(*a.state, bobId(), "Bob");
  // The answer is awaited before the clock moves at all, so the checks below see a page that knows
  // its result and still shows the first step spinning.
  ASSERT_TRUE(waitFor([&] { return page.progress().answered(); }));
  EXPECT_EQ(title(screen), tr("e2ee_checking"));
  EXPECT_EQ(description(screen), tr("e2ee_checking_desc", {{"name", "Bob"}}));
  EXPECT_EQ(shownIcons(screen), (std::vector<StepIcon>{spinning, pending, pending}));
  EXPECT_TRUE(page.illustration().spinning());
  EXPECT_NE(screen.find("verify-user"), nullptr) << "offered as soon as the number is known";
  clock.advance(milliseconds(550));
  screen.settle();
  EXPECT_EQ(shownIcons(screen), (std::vector<StepIcon>{done, spinning, pending}));
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("verify_checking_") + (dark ? "dark" : "light"));
  }
  // Back to the light theme before the test goes on.
  useTheme(false);
  clock.advance(milliseconds(550));
  screen.settle();
  EXPECT_EQ(shownIcons(screen), (std::vector<StepIcon>{done, done, spinning}));
  EXPECT_EQ(title(screen), tr("e2ee_checking"));
  // 550 + 550 + 549 = 1649 ms, one short of the third tick, so the page must still be checking.
  // The next millisecond brings the result, which pins the tick's exact length.
  clock.advance(milliseconds(549));
  EXPECT_TRUE(page.progress().checking());
  clock.advance(milliseconds(1));  // 1650 ms after opening
  screen.settle();
  EXPECT_EQ(shownIcons(screen), (std::vector<StepIcon>{done, done, done}));
  EXPECT_EQ(title(screen), tr("e2ee_first_seen_title", {{"name", "Bob"}}));
  EXPECT_EQ(description(screen), tr("e2ee_first_seen"));
  EXPECT_NE(textsOf(screen.host).find(tr("e2ee_step_first_seen")), std::string::npos);
  // Once the result is shown nothing is left to animate, so both the ticks and the spinning
  // picture must have stopped.
  EXPECT_FALSE(page.ticking());
  EXPECT_FALSE(page.illustration().spinning());
  EXPECT_FALSE(page.illustration().failed());
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("verify_first_seen_") + (dark ? "dark" : "light"));
  }
}

// The scripted reply applies once: it waits 1.5 real seconds and then drops the connection, so
// only the client's second request gets a real answer. This leaves time to run the fake clock far
// past the third tick with no answer there.
TEST_F(VerificationTest, ALateAnswerKeepsTheThirdStepSpinning) {
  using enum StepIcon;
  // The answer is held back in real time while the fake clock runs nine ticks (almost 5 s).
  server.script({.method = "GET", .path = "/api/e2ee/users", .delay = milliseconds(1500), .drop = true, .times = 1});
  // (The client asks again after the dropped connection, and that answer comes at once.)
  Screen screen(clock);
  auto& page = screen.show<ContactVerificationPage>(*a.state, bobId(), "Bob");
  for (int i = 0; i < 9; ++i) clock.advance(milliseconds(550));
  screen.settle();
  // This guards the test itself: had the answer come already, the checks below would say nothing
  // about a late one.
  ASSERT_FALSE(page.progress().answered());
  EXPECT_EQ(shownIcons(screen), (std::vector<StepIcon>{done, done, spinning}));
  // Waiting here takes real time only. The fake clock stands still, so the page has its answer but
  // no tick on which to show it.
  ASSERT_TRUE(waitFor([&] { return page.progress().answered(); }));
  screen.settle();
  EXPECT_TRUE(page.progress().checking()) << "the result waits for the next tick";
  EXPECT_EQ(shownIcons(screen), (std::vector<StepIcon>{done, done, spinning}));
  // The tenth tick is the first one after the answer, and it completes the third step at once
  // instead of counting three ticks anew.
  clock.advance(milliseconds(550));
  screen.settle();
  EXPECT_FALSE(page.progress().checking());
  EXPECT_EQ(shownIcons(screen), (std::vector<StepIcon>{done, done, done}));
  EXPECT_EQ(title(screen), tr("e2ee_first_seen_title", {{"name", "Bob"}}));
}

// Carol has an account but no started device, so the server knows no keys for her. That still
// counts as an answer, which is why the wait for answered() succeeds.
TEST_F(VerificationTest, NoKeysFailsTheFirstStepAndOffersNoVerification) {
  using enum StepIcon;
  auto carol = server.createAccount("carol");
  Screen screen(clock);
  auto& page = screen.show<ContactVerificationPage>(*a.state, carol.account->id, "Carol");
  ASSERT_TRUE(waitFor([&] { return page.progress().answered(); }));
  // The same 1650 ms pass as for a good result. The steps after the failed one then read as
  // skipped, not pending.
  for (int i = 0; i < 3; ++i) clock.advance(milliseconds(550));
  screen.settle();
  EXPECT_EQ(shownIcons(screen), (std::vector<StepIcon>{failed, skipped, skipped}));
  EXPECT_EQ(title(screen), tr("e2ee_verify_failed_title"));
  EXPECT_EQ(description(screen), tr("e2ee_verify_no_keys", {{"name", "Carol"}}));
  // With no keys there is no safety number to compare, hence no button.
  EXPECT_EQ(screen.find("verify-user"), nullptr);
  EXPECT_TRUE(page.illustration().failed());
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("verify_no_keys_") + (dark ? "dark" : "light"));
  }
}

TEST_F(VerificationTest, CheckedAtTellsTheOpeningTime) {
  // Seen once already: the second check answers ok.
  runUntilDone(a.state->e2ee().checkPeer(bobId()));
  // Open one second before a minute turns, so that the result's own time would read otherwise.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  // Moves to second 59 of the current minute: at second 20 it adds 39, at second 59 it adds 0. The
  // three ticks then add 1.65 s and end in the next minute.
  clock.advance(std::chrono::seconds(59 - now % 60));
  const auto opened = std::chrono::time_point_cast<std::chrono::microseconds>(clock.now());
  Screen screen(clock);
  auto& page = screen.show<ContactVerificationPage>(*a.state, bobId(), "Bob");
  ASSERT_TRUE(waitFor([&] { return page.progress().answered(); }));
  for (int i = 0; i < 3; ++i) clock.advance(milliseconds(550));
  screen.settle();
  EXPECT_EQ(title(screen), tr("e2ee_verified_auto"));
  EXPECT_EQ(description(screen), tr("e2ee_checked_at", {{"time", widgets::formatTime(opened)}}));
  // Checks the set-up: if both times read the same, the description above could not tell the
  // opening time from the time of the result.
  EXPECT_NE(widgets::formatTime(opened),
            widgets::formatTime(std::chrono::time_point_cast<std::chrono::microseconds>(clock.now())));
  EXPECT_NE(textsOf(screen.host).find(tr("e2ee_step_identity")), std::string::npos);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("verify_ok_") + (dark ? "dark" : "light"));
  }
}

// No number is handed over here, so the choice page has to run the check itself, and it fails
// because Carol has no keys.
TEST_F(VerificationTest, TheChoicePageWithoutANumberFailsAndHandsOverToTheKeyCheck) {
  auto carol = server.createAccount("carol");
  Screen screen(clock);
  screen.show<Gtk::Box>();
  bool closed = false;
  // The lambda captures nothing on purpose. A coroutine's parameters are copied into its frame,
  // whereas captures would live in the temporary lambda and dangle after this statement. The
  // pointers refer to locals of the test, which outlive the wait.
  engine::spawn([](Screen* s, state::AppState* st, std::int64_t id, bool* done) -> engine::Task<void> {
    co_await openUserVerification(s->navigator, *st, id, "Carol");
    *done = true;
  }(&screen, a.state.get(), carol.account->id, &closed));
  ASSERT_TRUE(waitFor([&] { return screen.find("verify-choice-error") != nullptr; }));
  EXPECT_EQ(screen.get<Gtk::Label>("verify-choice-error").get_text(), tr("e2ee_verify_error", {{"name", "Carol"}}));
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("verify_choice_failed_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.click("verify-open-check");
  // The depth counts the key check page but not the box under it; stacking it on the choice page
  // would give 2.
  EXPECT_EQ(screen.navigator.depth(), 1u) << "replaced, not stacked";
  EXPECT_NE(dynamic_cast<ContactVerificationPage*>(screen.navigator.top()), nullptr);
  EXPECT_TRUE(closed) << "the opener's wait ends with its page";
}

TEST_F(VerificationTest, MarkingOnTheNumberPageTurnsTheChoiceGreen) {
  // The optional is read without a test, which relies on Bob having keys. This check also reaches
  // the server, so the requests are counted after it and the count below must stay equal.
  const std::string number = *runUntilDone(a.state->e2ee().checkPeer(bobId())).safetyNumber;
  const int checksBefore = state::testing::requestsTo(server, "GET", "/api/e2ee/users");
  Screen screen(clock);
  screen.show<Gtk::Box>();
  engine::spawn(openUserVerification(screen.navigator, *a.state, bobId(), "Bob", number));
  ASSERT_TRUE(waitFor([&] { return screen.find("verify-choice-qr") != nullptr; }));
  EXPECT_EQ(state::testing::requestsTo(server, "GET", "/api/e2ee/users"), checksBefore) << "a given number: no check";
  EXPECT_EQ(screen.get<Gtk::Label>("verify-status").get_text(), tr("verify_user_status_no", {{"name", "Bob"}}));
  EXPECT_EQ(screen.find("verify-unmark"), nullptr);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("verify_choice_") + (dark ? "dark" : "light"));
  }
  useTheme(false);

  screen.click("verify-choice-qr");
  ASSERT_TRUE(waitFor([&] { return screen.find("verify-qr") != nullptr; }));
  // The number is shown in groups parted by spaces, while the QR code carries the bare 60 digits,
  // so the spaces are dropped before comparing.
  std::string digits;
  for (char c : number)
    if (c != ' ') digits += c;
  ASSERT_EQ(digits.size(), 60u);
  // The code is read from the rendered picture in both themes, so colours a scanner can't tell
  // apart would fail here. Comparing with a one-element vector also demands that exactly one code
  // is found.
  for (const bool dark : {false, true}) {
    useTheme(dark);
    EXPECT_EQ(zunt::testing::decodeQr(screen.shoot(std::string("verify_qr_") + (dark ? "dark" : "light"))),
              std::vector<std::string>{"talvo-safety:1:" + digits});
  }
  useTheme(false);
  screen.navigator.pop();

  screen.click("verify-choice-number");
  ASSERT_TRUE(waitFor([&] { return screen.find("verify-mark") != nullptr; }));
  EXPECT_EQ(screen.get<Gtk::Label>("verify-number-status-text").get_text(), tr("e2ee_not_verified"));
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("verify_number_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.click("verify-mark");
  ASSERT_TRUE(waitFor([&] { return a.state->e2ee().isVerified(bobId()); }));
  // The mark reaches the state first and the label afterwards, hence two waits. The test for null
  // comes first because the label may be missing while the page redraws.
  ASSERT_TRUE(waitFor([&] {
    return screen.find("verify-number-status-text") != nullptr &&
           screen.get<Gtk::Label>("verify-number-status-text").get_text() == tr("e2ee_verified");
  }));
  screen.shoot("verify_number_marked");
  screen.navigator.pop();
  // The choice page was open underneath the whole time; it must pick up the mark without being
  // opened again.
  ASSERT_TRUE(waitFor([&] { return screen.get<Gtk::Label>("verify-status").get_text() == tr("contact_verified"); }));
  EXPECT_NE(screen.find("verify-unmark"), nullptr);
  screen.shoot("verify_choice_verified");
  screen.click("verify-unmark");
  ASSERT_TRUE(waitFor([&] { return !a.state->e2ee().isVerified(bobId()); }));
}

}  // namespace
}  // namespace zunt::screens::testing
