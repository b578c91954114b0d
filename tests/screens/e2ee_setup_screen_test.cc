// The encryption setup screen: its steps as the state moves, the create and save-key flows with
// the unconfirmed flag, the recovery with its two kinds of failure, and the QR code of the
// waiting step read back from the picture.
#include <gdk/gdkkeysyms.h>

#include "crypto/codes.h"
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/e2ee_setup_screen.h"
#include "state/app_state.h"
#include "storage/local_db.h"
#include "storage/test_support.h"
#include "tests/screens/qr_scan.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"

namespace zunt::screens::testing {
namespace {

using e2ee::E2EEStatus;
using l10n::tr;
using state::testing::requestsTo;

// Each test brings a device to one status and then shows the screen, which picks its step from the
// state. An account without keys gives the create step, one whose keys were made on another device
// gives the waiting step, an unconfirmed recovery key gives the save-key step, and a required
// secret code comes last.
class SetupScreenTest : public ScreensTest {
 protected:
  // The account's first device, with keys; returns the recovery key it was given.
  std::string activateFirst(Device& first, const testserver::TestServer::Session& session) {
    // The start has to come first, because it sets up the state that the next line uses.
    first.start(session);
    return runUntilDone(first.state->activateE2EE());
  }
  // Types back the last group of the key the dialog shows, and closes it.
  void confirmShownKey(Screen& screen) {
    const std::string key = screen.get<Gtk::Label>("recovery-key-text").get_text();
    // The text after the last dash is the last group: AA-BB-CC gives CC. It must be typed before
    // the click, as the done button is insensitive while the field is empty.
    screen.type("recovery-key-field", key.substr(key.rfind('-') + 1));
    screen.click("recovery-key-done");
  }
};

TEST_F(SetupScreenTest, TheWaitingStepShowsThePairCodeAsAQrCodeAndNeverGoesBack) {
  auto session = server.createAccount("alice");
  session.account->e2eeRequired = true;
  Device first(server, clock);
  activateFirst(first, session);
  Device second(server, clock);
  state::AppState& s = second.start(testserver::TestServer::Session{
      session.account, server.state().issueToken(*session.account), session.password});
  ASSERT_EQ(s.e2ee().status, E2EEStatus::waitingApproval);
  // The expected code is taken from the state and not from the page, so the picture is checked
  // against an independent value.
  const std::string code = *s.e2ee().pairCode();

  Screen screen(clock);
  auto& setup = screen.show<E2EESetupScreen>(s);
  EXPECT_EQ(setup.step(), SetupStep::waiting);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    const auto picture = screen.shoot(std::string("e2ee_setup_waiting_") + (dark ? "dark" : "light"));
    // Comparing with a list of one entry checks two things: the text is the prefix followed by the
    // code, and the picture holds exactly one readable QR code. Doing it in both themes shows that
    // the dark colours keep it scannable.
    EXPECT_EQ(zunt::testing::decodeQr(picture), std::vector<std::string>{"talvo-pair:1:" + code});
  }
  useTheme(false);
  ASSERT_NE(screen.find("setup-steps"), nullptr);

  // Back and Escape stay on the step.
  zunt::testing::pressKey(setup, GDK_KEY_Escape);
  zunt::testing::pressKey(setup, GDK_KEY_Back);
  // Any navigation the keys might have started gets time to happen before the test concludes that
  // nothing moved.
  screen.settle();
  // The pointers are compared, so a new page of the same type would fail here too.
  EXPECT_EQ(screen.navigator.get_child(), &setup);
  EXPECT_EQ(setup.step(), SetupStep::waiting);

  // Without a pair code (the device's keys not made yet): no step box, no QR code, the recovery way
  // kept.
  s.e2ee().pairSecret.reset();
  // The status is still waitingApproval; only the secret behind the pair code has gone, so the
  // step remains and just its code-dependent parts vanish.
  setup.refresh();
  EXPECT_EQ(screen.find("setup-steps"), nullptr);
  EXPECT_EQ(screen.find("setup-pair-code"), nullptr);
  EXPECT_NE(screen.find("setup-recover"), nullptr);
  EXPECT_TRUE(zunt::testing::decodeQr(screen.shoot("e2ee_setup_waiting_no_code")).empty());
}

TEST_F(SetupScreenTest, ASignOutThatCouldNotEraseTheLocalCopySaysSo) {
  auto session = server.createAccount("alice");
  Device device(server, clock);
  storage::testing::FaultyBlobStore* faulty = nullptr;
  // The opener is replaced before start, which calls it. The raw pointer is taken before the store
  // is moved into the database; from then on the database owns the store, and the pointer serves
  // only to switch the fault on.
  device.openLocalStore = [&]() -> engine::Task<std::shared_ptr<storage::LocalDb>> {
    auto store = std::make_unique<storage::testing::FaultyBlobStore>(storage::openBlobStore(device.dir.path()));
    faulty = store.get();
    co_return co_await storage::LocalDb::openOn(std::move(store), device.prefs, device.secure, true, clock);
  };
  state::AppState& s = device.start(session);
  ASSERT_TRUE(faulty);
  // Listing fails only from here on, so that opening the store during start succeeds and the fault
  // strikes when the sign-out erases the local copy.
  faulty->failListing = true;

  Screen screen(clock);
  screen.show<E2EESetupScreen>(s);
  screen.click("setup-logout");
  ASSERT_NE(screen.find("confirm-ok"), nullptr);
  screen.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return !screen.messageBarText().empty(); }));
  // The sign-out itself goes through although the erasure failed: the user is gone from the state,
  // and the message reports what stayed behind.
  EXPECT_FALSE(s.me);
  EXPECT_NE(screen.messageBarText().find(tr("local_copy_not_erased")), std::string::npos) << screen.messageBarText();
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("sign_out_not_erased_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
}

TEST_F(SetupScreenTest, CreateSetsTheFlagFirstAndARestartAsksForANewKey) {
  auto session = server.createAccount("alice");
  session.account->e2eeRequired = true;
  Device device(server, clock);
  state::AppState& s = device.start(session);
  ASSERT_EQ(s.e2ee().status, E2EEStatus::notActivated);
  // This makes the secret code due for the account as well, so the create step below proves which
  // gate comes first, and the code step at the end has a reason to appear.
  runUntilDone(device.prefs.setInt("secret_code_required", session.account->id));

  {
    Screen screen(clock);
    auto& setup = screen.show<E2EESetupScreen>(s);
    EXPECT_EQ(setup.step(), SetupStep::create) << "the encryption gate comes before the code gate";
    zunt::testing::pressKey(setup, GDK_KEY_Escape);
    EXPECT_EQ(screen.navigator.get_child(), &setup) << "no way back";
    for (const bool dark : {false, true}) {
      useTheme(dark);
      screen.shoot(std::string("e2ee_setup_create_") + (dark ? "dark" : "light"));
    }
    useTheme(false);

    // A failed activation keeps the flag and the create form.
    server.script({.method = "POST", .path = "/api/e2ee/identity", .status = 500, .body = "{}", .times = 1});
    screen.click("setup-create");
    ASSERT_TRUE(waitFor([&] { return !setup.busy(); }));
    screen.settle();
    // The flag is set before the request is sent, so it survives the failure. Setting it only
    // after success would leave a gap in which the program could stop with a key on the server
    // that nobody had confirmed.
    EXPECT_TRUE(s.recoveryKeyUnconfirmed());
    EXPECT_EQ(setup.step(), SetupStep::create);
    EXPECT_FALSE(screen.messageBarText().empty());

    screen.click("setup-create");
    ASSERT_TRUE(waitFor([&] { return screen.find("recovery-key-done") != nullptr; }));
    EXPECT_TRUE(s.recoveryKeyUnconfirmed());
    EXPECT_EQ(s.e2ee().status, E2EEStatus::ready);
    // The step changes behind the open dialog, so if the dialog is lost the user is left on the
    // form that makes a new key.
    ASSERT_TRUE(waitFor([&] { return setup.step() == SetupStep::saveKey; })) << "the save-key form behind the dialog";
    screen.shoot("e2ee_setup_recovery_key_dialog");
    // The program closes here, with the first key never confirmed.
  }
  // The window was closed by the end of the block above, as its page uses this state. Then the
  // state is disposed, pending work runs while the object still exists, and only then is it
  // destroyed.
  device.state->dispose();
  drain();
  device.state.reset();
  // The same Device is started again with its stored preferences, which is how the unconfirmed
  // flag comes back after the restart.
  state::AppState& again = device.start(session);
  ASSERT_TRUE(again.recoveryKeyUnconfirmed());
  Screen screen(clock);
  auto& setup = screen.show<E2EESetupScreen>(again);
  EXPECT_EQ(setup.step(), SetupStep::saveKey);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("e2ee_setup_save_key_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.click("setup-save-key");
  ASSERT_NE(screen.find("ask-field"), nullptr);
  // Replacing the recovery key asks for the account password first.
  screen.type("ask-field", session.password);
  screen.click("dialog-ok");
  ASSERT_TRUE(waitFor([&] { return screen.find("recovery-key-done") != nullptr; }));
  EXPECT_EQ(requestsTo(server, "PUT", "/api/e2ee/recovery"), 1) << "a new key replaced the unseen one";
  EXPECT_FALSE(screen.get<Gtk::Button>("recovery-key-done").is_sensitive());
  confirmShownKey(screen);
  ASSERT_TRUE(waitFor([&] { return !again.recoveryKeyUnconfirmed(); }));
  // Encryption needs nothing more at this point, yet the screen stays: the secret code required at
  // the top of the test is still to be set.
  EXPECT_FALSE(again.needsE2EESetup());
  ASSERT_TRUE(waitFor([&] { return setup.step() == SetupStep::code; })) << "then the code step";
  zunt::testing::pressKey(setup, GDK_KEY_Escape);
  EXPECT_EQ(setup.step(), SetupStep::code);
  EXPECT_EQ(screen.navigator.get_child(), &setup);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("e2ee_setup_code_") + (dark ? "dark" : "light"));
  }
}

// The key typed back is recorded by the state, not by the page: a page rebuilt before the
// confirmation resumes (a new language, a refresh of the route) leaves no flag behind.
TEST_F(SetupScreenTest, AKeyTypedBackIsRecordedWhenThePageWasRebuiltMeanwhile) {
  auto session = server.createAccount("alice");
  session.account->e2eeRequired = true;
  Device device(server, clock);
  state::AppState& s = device.start(session);
  Screen screen(clock);
  screen.show<E2EESetupScreen>(s);
  screen.click("setup-create");
  ASSERT_TRUE(waitFor([&] { return screen.find("recovery-key-done") != nullptr; }));
  ASSERT_TRUE(s.recoveryKeyUnconfirmed());
  const std::string key = screen.get<Gtk::Label>("recovery-key-text").get_text();
  screen.type("recovery-key-field", key.substr(key.rfind('-') + 1));
  // Rebuilt in the same turn as the click, before the confirmation goes on.
  screen.get<Gtk::Button>("recovery-key-done").clicked();
  // The page that opened the dialog is replaced while its confirmation is still pending, so a flag
  // cleared afterwards cannot depend on that page being alive.
  screen.show<E2EESetupScreen>(s);
  ASSERT_TRUE(waitFor([&] { return !s.recoveryKeyUnconfirmed(); }));
  EXPECT_FALSE(s.needsE2EESetup()) << "the next start asks for no new key";
}

TEST_F(SetupScreenTest, RecoveryTellsANetworkFailureFromAWrongKey) {
  auto session = server.createAccount("alice");
  Device first(server, clock);
  const std::string key = activateFirst(first, session);
  Device second(server, clock);
  state::AppState& s = second.start(testserver::TestServer::Session{
      session.account, server.state().issueToken(*session.account), session.password});
  ASSERT_EQ(s.e2ee().status, E2EEStatus::waitingApproval);
  Screen screen(clock);
  auto& setup = screen.show<E2EESetupScreen>(s);

  // For attempts expected to fail: it waits for a message as well as an idle page. The bar must be
  // empty before each call, or an earlier message would satisfy the wait at once. The successful
  // attempt at the end is therefore written out and waits on the status.
  const auto recoverWith = [&](const std::string& text) {
    screen.click("setup-recover");
    screen.type("recovery-entry-field", text);
    screen.click("recovery-entry-ok");
    waitFor([&] { return !setup.busy() && !screen.messageBarText().empty(); });
  };

  // The dropped backup request stands for a lost connection. The key is the right one, so blaming
  // the key here would be wrong.
  server.script({.method = "GET", .path = "/api/e2ee/backup", .drop = true});
  recoverWith(key);
  EXPECT_EQ(screen.messageBarText(), tr("err_network"));
  EXPECT_EQ(setup.step(), SetupStep::waiting);
  // Moving the test clock past the display time empties the bar, which the next attempt relies on.
  clock.advance(std::chrono::seconds(4));
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText().empty(); }));
  server.clearScripts();

  // A newly made secret in the usual format is well formed but belongs to no account, so the
  // failure comes from the key not matching and not from its spelling.
  const std::string other = crypto::_formatBase32(crypto::newRecoverySecret());
  recoverWith(other);
  EXPECT_EQ(screen.messageBarText(), tr("e2ee_recovery_wrong"));
  // 3900 ms is just short of the limit, so the message must still be there; the further 100 ms
  // make 4000 and it must go.
  clock.advance(std::chrono::milliseconds(3900));
  drain();
  EXPECT_EQ(screen.messageBarText(), tr("e2ee_recovery_wrong")) << "shown for 4 s";
  clock.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText().empty(); }));

  screen.click("setup-recover");
  screen.type("recovery-entry-field", key);
  screen.click("recovery-entry-ok");
  // The right key makes this device ready on its own, with no approval from the first device.
  ASSERT_TRUE(waitFor([&] { return s.e2ee().status == E2EEStatus::ready; }));
  EXPECT_FALSE(s.needsE2EESetup()) << "the router leaves the screen";
}

}  // namespace
}  // namespace zunt::screens::testing
