// The encryption page in a real window against the loopback server: the header of each status,
// the device list seen from a ready device and from a waiting one, the approval dialog that keeps
// the page busy, and the start-over flow with an authenticator and a password kept as typed.
#include <boost/json.hpp>

#include <ctime>

#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/e2ee_screen_page.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "testserver/auth_store.h"
#include "toolkit/list_tile.h"

namespace zunt::screens::testing {
namespace {

using e2ee::E2EEStatus;
using l10n::tr;

// Sessions made by the helper share the account object with the first one, so keys or a password
// set on the account hold for every device signed in with them. Tests change state either through
// the server or by writing straight into e2ee(); a direct write is followed by page.refresh(), so
// the widgets are rebuilt before they are looked up.
class EncryptionPageTest : public ScreensTest {
 protected:
  testserver::TestServer::Session anotherSession(const testserver::TestServer::Session& s) {
    // Only the token is new, which lets a second Device sign in while the first stays signed in.
    return {s.account, server.state().issueToken(*s.account), s.password};
  }
};

// The first half overwrites the status locally to check each header; the second half activates for
// real, because the ready header needs keys and a recovery key dialog that a written status would
// not bring.
TEST_F(EncryptionPageTest, HeaderOfEachStatus) {
  auto session = server.createAccount("alice");
  Device device(server, clock);
  state::AppState& s = device.start(session);
  Screen screen(clock);
  auto& page = screen.show<E2EEScreen>(s);
  struct Case {
    E2EEStatus status;
    const char* title;
    bool activate;
    bool reset;
  };
  // Ready has no row because the activation below reaches it. Reading one row: waitingApproval
  // must show the waiting title, offer no activate button and offer the reset button.
  const Case cases[] = {
      {E2EEStatus::unknown, "loading", false, false},
      {E2EEStatus::notActivated, "e2ee_status_off", true, false},
      {E2EEStatus::waitingApproval, "e2ee_status_waiting", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    s.e2ee().status = c.status;
    page.refresh();
    // The title is searched for within all the header's text, so a description or button label
    // beside it does not fail the check.
    EXPECT_NE(textsOf(screen.get<Gtk::Widget>("e2ee-header")).find(tr(c.title)), std::string::npos);
    EXPECT_EQ(screen.find("e2ee-activate") != nullptr, c.activate);
    EXPECT_EQ(screen.find("e2ee-reset") != nullptr, c.reset);
  }
  // The table's last row left the status at waitingApproval, whose header has no activate button;
  // without this write the click on e2ee-activate below would have no target.
  s.e2ee().status = E2EEStatus::notActivated;
  page.refresh();
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("e2ee_screen_off_") + (dark ? "dark" : "light"));
  }
  // The loop ends on the dark theme, so light is put back before the test goes on.
  useTheme(false);
  screen.click("e2ee-activate");
  ASSERT_TRUE(waitFor([&] { return screen.find("recovery-key-done") != nullptr; }));
  EXPECT_FALSE(s.recoveryKeyUnconfirmed()) << "the page leaves the set-up screen's flag alone";
  const std::string key = screen.get<Gtk::Label>("recovery-key-text").get_text();
  // Only the text after the last dash is typed: for a key reading AA-BB-CC, rfind gives 5 and
  // substr(6) gives CC.
  screen.type("recovery-key-field", key.substr(key.rfind('-') + 1));
  screen.click("recovery-key-done");
  // The header is read only after the dialog has gone.
  ASSERT_TRUE(waitFor([&] { return screen.find("recovery-key-done") == nullptr; }));
  EXPECT_NE(textsOf(screen.get<Gtk::Widget>("e2ee-header")).find(tr("e2ee_status_ready")), std::string::npos);
  EXPECT_NE(screen.find("e2ee-renew"), nullptr);

  // With both warnings only the rejected key's.
  s.e2ee().recoveryUnsigned = true;
  s.e2ee().recoveryUntagged = true;
  page.refresh();
  // Both flags are set here, and the rejected notice wins: the old-key notice is held back and the
  // header's renew button disappears.
  EXPECT_NE(screen.find("notice-e2ee_recovery_rejected_title"), nullptr);
  EXPECT_EQ(screen.find("notice-e2ee_recovery_old_title"), nullptr);
  EXPECT_EQ(screen.find("e2ee-renew"), nullptr);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("e2ee_screen_ready_warning_") + (dark ? "dark" : "light"));
  }
  // Clearing just this flag leaves recoveryUntagged set, so the old-key notice must now appear.
  // That proves it was hidden by the stronger warning and not simply absent.
  s.e2ee().recoveryUnsigned = false;
  page.refresh();
  EXPECT_NE(screen.find("notice-e2ee_recovery_old_title"), nullptr);
}

TEST_F(EncryptionPageTest, DevicesSeenFromAReadyAndFromAWaitingDevice) {
  auto session = server.createAccount("alice");
  Device first(server, clock);
  state::AppState& a1 = first.start(session);
  // The order matters: the first device creates the account's keys before the second signs in,
  // otherwise the second would start as notActivated instead of waitingApproval.
  runUntilDone(a1.activateE2EE());
  Device second(server, clock);
  state::AppState& a2 = second.start(anotherSession(session));
  ASSERT_EQ(a2.e2ee().status, E2EEStatus::waitingApproval);
  // The second device appeared after this activation, so the list is fetched again before the page
  // is built; the row can then be asserted without waiting.
  runUntilDone(a1.refreshE2EE());
  const std::int64_t waiting = *a2.e2ee().deviceId;
  const std::int64_t ready = *a1.e2ee().deviceId;
  const std::string waitingName = "device-" + std::to_string(waiting);

  {
    // From the ready device: approve, and the page is busy while the dialog is open.
    Screen screen(clock);
    auto& page = screen.show<E2EEScreen>(a1);
    ASSERT_NE(screen.find(waitingName), nullptr);
    auto& tile = screen.get<toolkit::ListTile>(waitingName);
    EXPECT_EQ(tile.titleLabel().get_text(), "linux") << "no name: titled by its platform";
    EXPECT_EQ(tile.subtitleLabel().get_text(), tr("e2ee_device_pending"));
    for (const bool dark : {false, true}) {
      useTheme(dark);
      screen.shoot(std::string("e2ee_screen_ready_devices_") + (dark ? "dark" : "light"));
    }
    useTheme(false);
    screen.click("device-approve-" + std::to_string(waiting));
    ASSERT_NE(screen.find("approval-code-field"), nullptr);
    // The page counts as busy for as long as the dialog is open, not just during a request. The
    // progress bar shows, and approve, renew, reset and even the info button go insensitive, so no
    // second action can start underneath.
    EXPECT_TRUE(page.busy());
    EXPECT_TRUE(screen.get<toolkit::LinearProgress>("e2ee-progress").get_visible());
    EXPECT_FALSE(screen.get<Gtk::Button>("device-approve-" + std::to_string(waiting)).is_sensitive());
    EXPECT_FALSE(screen.get<Gtk::Widget>("e2ee-renew").is_sensitive());
    EXPECT_FALSE(screen.get<Gtk::Widget>("e2ee-reset").is_sensitive());
    EXPECT_FALSE(screen.get<Gtk::Button>("info-e2ee_reset_info").is_sensitive());
    screen.shoot("e2ee_screen_approval_dialog");
    // This button ends the dialog without any code having been typed, and the page must become
    // idle again.
    screen.click("approval-schedule");
    ASSERT_TRUE(waitFor([&] { return !page.busy(); }));
  }

  // From the waiting device: a close button that declines without asking.
  Screen screen(clock);
  screen.show<E2EEScreen>(a2);
  const std::string readyRow = "device-" + std::to_string(ready);
  EXPECT_EQ(screen.find(readyRow), nullptr) << "a signed, valid device is not listed";
  EXPECT_EQ(screen.find("e2ee-devices"), nullptr) << "no section at all";
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("e2ee_screen_waiting_") + (dark ? "dark" : "light"));
  }
  useTheme(false);

  // A third device waits too; seen from the waiting one it can only be declined.
  Device third(server, clock);
  state::AppState& a3 = third.start(anotherSession(session));
  const std::int64_t other = *a3.e2ee().deviceId;
  // The page is already open and page.refresh() is not called, so the new row also shows that the
  // page follows the state's own refresh.
  runUntilDone(a2.refreshE2EE());
  const std::string close = "device-remove-" + std::to_string(other);
  ASSERT_NE(screen.find(close), nullptr);
  EXPECT_EQ(screen.find("device-approve-" + std::to_string(other)), nullptr);
  // The same device-remove- button serves for declining and for removing access; the tooltip tells
  // which one applies. Here the device is still pending, so it reads as a decline.
  EXPECT_EQ(screen.get<Gtk::Button>(close).get_tooltip_text(), tr("e2ee_decline"));
  screen.click(close);
  // Confirmation dialogs can be found right after the click in the other tests, so looking at once
  // is enough to show that none opened.
  EXPECT_EQ(screen.find("confirm-ok"), nullptr) << "declining asks nothing";
  ASSERT_TRUE(waitFor([&] { return screen.find(close) == nullptr; }));
  EXPECT_EQ(state::testing::requestsTo(server, "DELETE", "/api/e2ee/devices/" + std::to_string(other)), 1);
}

TEST_F(EncryptionPageTest, ABadSignatureIsRemovedAfterAskingWithItsName) {
  auto session = server.createAccount("alice");
  Device first(server, clock);
  state::AppState& a1 = first.start(session);
  runUntilDone(a1.activateE2EE());
  Screen screen(clock);
  auto& page = screen.show<E2EEScreen>(a1);
  // A signed device whose signature the account did not make.
  e2ee::E2EEDevice stranger;
  // The device exists only in this client's state. The same id has to be in both devices and
  // badDevices: signed_ is true, yet the entry in badDevices makes the row read as unsigned.
  stranger.id = 9001;
  stranger.name = "Tablette";
  stranger.platform = "android";
  stranger.signed_ = true;
  a1.e2ee().devices.push_back(stranger);
  a1.e2ee().badDevices.insert(9001);
  page.refresh();
  auto& tile = screen.get<toolkit::ListTile>("device-9001");
  EXPECT_EQ(tile.subtitleLabel().get_text(), tr("e2ee_device_unsigned"));
  EXPECT_EQ(screen.get<Gtk::Button>("device-remove-9001").get_tooltip_text(), tr("e2ee_remove_access"));
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("e2ee_screen_bad_device_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.click("device-remove-9001");
  ASSERT_NE(screen.find("confirm-ok"), nullptr);
  EXPECT_NE(textsOf(screen.host).find(tr("e2ee_remove_confirm", {{"name", "Tablette"}})), std::string::npos);
  screen.click("confirm-ok");
  // The server knows no such device: a 404 counts as removed, and the refresh forgets it.
  ASSERT_TRUE(waitFor([&] { return screen.find("device-9001") == nullptr && !page.busy(); }));
  EXPECT_EQ(state::testing::requestsTo(server, "DELETE", "/api/e2ee/devices/9001"), 1);
  EXPECT_TRUE(screen.messageBarText().empty());
}

TEST_F(EncryptionPageTest, StartingOverWithAnAuthenticatorKeepsThePasswordAsTyped) {
  auto session = server.createAccount("alice");
  // The spaces at both ends are part of the password, so trimming anywhere between the field and
  // the request would change what is sent and show up in the body check below.
  session.account->setPassword("  mot de passe  ");
  // With a secret on the account, the second question must ask for an authenticator code; the mail
  // variant is covered by the next test.
  session.account->totpSecret = "12345678901234567890";
  Device first(server, clock);
  state::AppState& a1 = first.start(session);
  runUntilDone(a1.activateE2EE());
  Screen screen(clock);
  auto& page = screen.show<E2EEScreen>(a1);
  screen.click("e2ee-reset");
  ASSERT_NE(screen.find("confirm-ok"), nullptr);
  EXPECT_NE(textsOf(screen.host).find(tr("e2ee_reset_confirm")), std::string::npos);
  screen.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return screen.find("ask-field") != nullptr; }));
  screen.type("ask-field", "  mot de passe  ");
  screen.click("dialog-ok");
  // The password and the code are both asked in a field named ask-field, so the field alone could
  // still be the first question. Requiring an idle page as well tells the second from the first.
  ASSERT_TRUE(waitFor([&] { return !page.busy() && screen.find("ask-field") != nullptr; }));
  // The body is read before the code is submitted, because a later request would take its place as
  // the last one.
  const auto body = boost::json::parse(server.lastRequest().body).as_object();
  EXPECT_EQ(body.at("password").as_string(), "  mot de passe  ");
  const std::string texts = textsOf(screen.host);
  EXPECT_NE(texts.find(tr("e2ee_reset_code_totp")), std::string::npos);
  EXPECT_EQ(texts.find(tr("e2ee_reset_code_email")), std::string::npos);
  screen.shoot("e2ee_screen_reset_code");
  // The code is computed from the real time, not the fixture's clock, and just before typing,
  // since a TOTP code holds only for a short time step.
  screen.type("ask-field", testserver::totpCode(session.account->totpSecret, std::time(nullptr)));
  screen.click("dialog-ok");
  // A finished reset gives the account a new recovery key, so its dialog marks success; on failure
  // the message bar's text is printed.
  ASSERT_TRUE(waitFor([&] { return screen.find("recovery-key-done") != nullptr; })) << screen.messageBarText();
  EXPECT_EQ(a1.e2ee().status, E2EEStatus::ready);
  EXPECT_TRUE(screen.messageBarText().empty());
}

TEST_F(EncryptionPageTest, WithoutAnAuthenticatorTheCodeComesByMail) {
  auto session = server.createAccount("alice");
  Device first(server, clock);
  state::AppState& a1 = first.start(session);
  runUntilDone(a1.activateE2EE());
  // The service is called directly, without a page. It returns the challenge id together with the
  // way the code travels, which is email as no authenticator secret was set.
  const auto [challenge, method] = runUntilDone(a1.e2ee().startReset(session.password));
  EXPECT_EQ(method, "email");
  const testserver::Mail* mail = server.state().auth.lastMail(session.account->email, "identity_reset");
  ASSERT_NE(mail, nullptr);
  // The mailed code must be the one stored under the returned challenge. An unknown challenge
  // makes at() throw, which fails the test too.
  EXPECT_EQ(mail->code, server.state().keys.resetChallenges.at(challenge).code);
}

}  // namespace
}  // namespace zunt::screens::testing
