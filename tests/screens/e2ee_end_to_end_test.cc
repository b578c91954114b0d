// Three clients of two accounts over the loopback server, each in its own window: the second
// device of A shows its pair code, A's first device approves it by that code, the second device
// leaves the set-up screen; A and B mark each other verified on the number page, and A's mark
// reaches A's second device.
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/contact_verification.h"
#include "screens/e2ee_screen_page.h"
#include "screens/e2ee_setup_screen.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"

namespace zunt::screens::testing {
namespace {

using e2ee::E2EEStatus;
using l10n::tr;

class EndToEndTest : public ScreensTest {};

// Marks the contact verified through the choice and number pages of `screen`.
void markThroughPages(Screen& screen, state::AppState& state, std::int64_t contact, const std::string& name) {
  const std::string number = *runUntilDone(state.e2ee().checkPeer(contact)).safetyNumber;
  engine::spawn(openUserVerification(screen.navigator, state, contact, name, number));
  ASSERT_TRUE(runLoopUntil([&] { return screen.find("verify-choice-number") != nullptr; }));
  screen.click("verify-choice-number");
  ASSERT_TRUE(runLoopUntil([&] { return screen.find("verify-mark") != nullptr; }));
  screen.click("verify-mark");
  ASSERT_TRUE(runLoopUntil([&] { return state.e2ee().isVerified(contact); }));
  screen.navigator.pop();
  ASSERT_TRUE(runLoopUntil(
      [&] { return screen.get<Gtk::Label>("verify-status").get_text() == tr("contact_verified"); }));
}

TEST_F(EndToEndTest, ApprovalByCodeThenMarksThatReachTheOtherDevice) {
  auto alice = server.createAccount("alice");
  alice.account->e2eeRequired = true;
  auto bob = server.createAccount("bob");
  Device a1(server, clock);
  a1.start(alice);
  runUntilDone(a1.state->activateE2EE());
  Device a2(server, clock);
  a2.start({alice.account, server.state().issueToken(*alice.account), alice.password});
  Device b1(server, clock);
  b1.start(bob);
  runUntilDone(b1.state->activateE2EE());

  // A's second device waits, showing its code.
  Screen second(clock);
  auto& setup = second.show<E2EESetupScreen>(*a2.state);
  ASSERT_EQ(setup.step(), SetupStep::waiting);
  ASSERT_TRUE(a2.state->needsE2EESetup());
  const std::string code = second.get<Gtk::Label>("pair-code-text").get_text();

  // A's first device approves it by typing that code.
  Screen first(clock);
  first.show<E2EEScreen>(*a1.state);
  const std::string approve = "device-approve-" + std::to_string(*a2.state->e2ee().deviceId);
  ASSERT_TRUE(waitFor([&] { return first.find(approve) != nullptr; }));
  first.click(approve);
  first.type("approval-code-field", code);
  first.shoot("e2ee_end_to_end_approval");
  first.click("approval-check");
  ASSERT_TRUE(waitFor([&] { return a2.state->e2ee().status == E2EEStatus::ready; }));
  EXPECT_FALSE(a2.state->needsE2EESetup()) << "the router leaves the set-up screen";
  ASSERT_TRUE(waitFor([&] { return first.find(approve) == nullptr; }));

  // A's second device has met B's keys (a conversation with B would have fetched them).
  runUntilDone(a2.state->e2ee().checkPeer(bob.account->id));
  EXPECT_FALSE(a2.state->e2ee().isVerified(bob.account->id));

  // A and B mark each other.
  Screen bobs(clock);
  bobs.show<Gtk::Box>();
  markThroughPages(first, *a1.state, bob.account->id, "bob");
  first.shoot("e2ee_end_to_end_verified");
  markThroughPages(bobs, *b1.state, alice.account->id, "alice");

  // A's mark reaches A's second device through the realtime event.
  ASSERT_TRUE(waitFor([&] { return a2.state->e2ee().isVerified(bob.account->id); }));
}

}  // namespace
}  // namespace zunt::screens::testing
