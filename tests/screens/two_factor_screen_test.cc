// The two-factor page in a real window against the loopback server: the off view with and
// without encryption, turning on from the QR code and the secret the dialog shows (codes computed
// from that secret by the server's RFC 6238 code and by oathtool), a wrong code, a double press,
// the on view with and without its dates, the administrator's texts, and turning off with a code
// or with the recovery key.
#include <boost/json.hpp>
#include <unicode/timezone.h>

#include <cstdio>
#include <ctime>

#include "crypto/codes.h"
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/e2ee_screen.h"
#include "screens/e2ee_screen_page.h"
#include "screens/two_factor_screen.h"
#include "state/app_state.h"
#include "tests/screens/qr_scan.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "testserver/auth_store.h"
#include "toolkit/list_tile.h"
#include "toolkit/message_bar.h"
#include "toolkit/text_field.h"

namespace zunt::screens::testing {
namespace {

using e2ee::E2EEStatus;
using l10n::tr;
using state::testing::requestsTo;

// Drives the page as a person would, through named buttons and fields, then checks the widgets
// shown, the client's `s.me` and the loopback server's account and request counts. Changes made on
// the server's account after a Device has started reach the client through the refreshMe() the
// test runs. Codes come from nowCode(), which wants the raw secret, so a secret read from the
// dialog goes through base32Decode() first, while oathtoolCode() takes the base32 text as it
// stands. Turning off sits behind an identity check, so a lock code must be set before
// proveIdentity() can pass it.
constexpr const char* kLockCode = "480213";

// RFC 4648 base32 without padding, as the set-up dialog shows the secret.
std::string base32Decode(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  // Keeps the pending bits at its low end. Older bits are not cleared; they drift out of the top
  // as the unsigned value shifts. `bits` says how many low ones still count: at most 7 between
  // characters, 12 just after one is added.
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const auto at = kAlphabet.find(c);
    // Characters outside the alphabet, such as blanks, '=' or lower-case letters, add no bits.
    if (at == std::string::npos) continue;
    buffer = buffer << 5 | static_cast<std::uint32_t>(at);
    bits += 5;
    if (bits >= 8) {
      // Takes the oldest 8 pending bits. For "MF", M is 12 and F is 5, so the buffer is 12 * 32 +
      // 5 = 389 with 10 bits pending; 389 >> 2 is 97, the letter 'a', and 2 bits wait for the next
      // character.
      out.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xFF));
      bits -= 8;
    }
  }
  // Fewer than 8 bits left at the end are dropped. A 32-character secret is 160 bits, so it gives
  // exactly 20 bytes and leaves nothing over.
  return out;
}

// What another implementation of RFC 6238 computes for that secret now.
std::string oathtoolCode(const std::string& base32Secret) {
  // -b makes oathtool read the key as base32. Its error output is thrown away, so a missing tool
  // shows up as an empty string, and the test that compares the codes fails rather than skipping
  // the check.
  const std::string command = "oathtool --totp -b " + base32Secret + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[32] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  // fgets keeps the line end, so "123456\n" has to lose it before it can equal a computed code. No
  // output at all gives an empty string.
  std::string code = read ? line : "";
  while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
  return code;
}

class TwoFactorTest : public ScreensTest {
 protected:
  // Takes the raw bytes of the secret, not its base32 text. The time is the system's, not the
  // fixture's fake clock, because oathtool reads the system's time too.
  static std::string nowCode(const std::string& secret) { return testserver::totpCode(secret, std::time(nullptr)); }
};

TEST_F(TwoFactorTest, OffAsksForEncryptionFirstThenOffersTheSetUp) {
  auto session = server.createAccount("alice");
  Device device(server, clock);
  state::AppState& s = device.start(session);
  ASSERT_EQ(s.e2ee().status, E2EEStatus::notActivated);
  Screen screen(clock);
  auto& page = screen.show<TwoFactorScreen>(s);
  const std::string header = textsOf(screen.get<Gtk::Widget>("totp-header"));
  EXPECT_NE(header.find(tr("totp_state_off")), std::string::npos);
  EXPECT_NE(header.find(tr("totp_state_off_desc")), std::string::npos);
  EXPECT_NE(screen.find("totp-need-e2ee"), nullptr);
  EXPECT_EQ(screen.find("totp-enable"), nullptr);
  EXPECT_EQ(screen.find("section-totp_admin_title"), nullptr) << "not an administrator";
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("two_factor_off_need_e2ee_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  // The outlined shield in orange.
  const auto picture = screen.shoot("two_factor_off_need_e2ee_probe");
  // Scans the top 200 rows and stops at the first pixel close enough to the colour. The light
  // theme was put back just before, since the loop over the themes ends in dark.
  bool orange = false;
  for (int y = 0; y < 200 && !orange; ++y)
    for (int x = 0; x < picture->get_width() && !orange; ++x)
      orange = zunt::testing::near(zunt::testing::pixelAt(picture, x, y), {0xEF, 0x6C, 0x00}, 6);
  EXPECT_TRUE(orange) << "the shield's orange";

  screen.click("totp-need-e2ee-button");
  ASSERT_TRUE(waitFor([&] { return screen.find("e2ee-screen") != nullptr; }));
  screen.navigator.pop();
  ASSERT_TRUE(waitFor([&] { return screen.find("e2ee-screen") == nullptr; }));

  // A device waiting for approval has set encryption up.
  s.e2ee().status = E2EEStatus::waitingApproval;
  // The status was assigned straight on the state, so the page is told by hand to read it again.
  page.refresh();
  EXPECT_NE(screen.find("totp-enable"), nullptr);
  EXPECT_EQ(screen.find("totp-need-e2ee"), nullptr);
  // An administrator is told what the console needs.
  session.account->role = "admin";
  // The role changed on the server's account only; this brings it into the client before the page
  // is refreshed.
  runUntilDone(s.refreshMe());
  page.refresh();
  EXPECT_NE(textsOf(page).find(tr("totp_admin_off")), std::string::npos);
}

TEST_F(TwoFactorTest, TurningOnWithACodeFromTheShownSecret) {
  auto session = server.createAccount("alice");
  Device device(server, clock);
  state::AppState& s = device.start(session);
  // The page offers totp-enable once encryption is set up; without this step the lookup of the
  // button below would throw.
  runUntilDone(s.activateE2EE());
  Screen screen(clock);
  auto& page = screen.show<TwoFactorScreen>(s);

  // A double press makes one set-up and one dialog.
  auto& enable = screen.get<Gtk::Button>("totp-enable");
  enable.clicked();
  // Pressed again before the loop has run, so the first press cannot have had its answer yet.
  enable.clicked();
  ASSERT_TRUE(waitFor([&] { return screen.find("totp-setup-code") != nullptr; }));
  // Lets a second request or dialog, had the second press started one, show itself before the
  // counts are taken.
  drain();
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/setup"), 1);
  EXPECT_EQ(screen.host.modalCount(), 1u);
  EXPECT_EQ(screen.get<Gtk::Widget>("dialog").get_allocated_width(), 360);

  const std::string secret = screen.get<Gtk::Label>("totp-secret").get_text();
  // The label's text goes into the address unchanged, so the comparison with the decoded picture
  // also shows that label and QR code carry the same secret.
  const std::string uri = "otpauth://totp/Parlivox:alice?secret=" + secret + "&issuer=Parlivox";
  auto& qr = screen.get<QrBox>("totp-qr");
  EXPECT_EQ(qr.side(), 200);
  EXPECT_EQ(qr.margin(), 8);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    const auto picture = screen.shoot(std::string("two_factor_setup_dialog_") + (dark ? "dark" : "light"));
    // Comparing whole lists asks for exactly one readable symbol, in the dark theme as well as in
    // the light one.
    EXPECT_EQ(zunt::testing::decodeQr(picture), std::vector<std::string>{uri}) << (dark ? "dark" : "light");
  }
  useTheme(false);

  // The server's codes agree with another implementation of RFC 6238.
  const std::string raw = base32Decode(secret);
  ASSERT_EQ(raw.size(), 20u);
  const std::string ours = nowCode(raw);
  const std::string theirs = oathtoolCode(secret);
  // If ours was computed at second 29 and theirs at second 30, they belong to neighbouring steps
  // and differ rightly. The pair is then computed once more, just after the turn.
  if (theirs != ours) {
    // A 30-second step may have turned between the two.
    EXPECT_EQ(oathtoolCode(secret), nowCode(raw));
  }

  // A wrong code: the red bar, and the next attempt starts from the set-up again.
  screen.type("totp-setup-code", "000000");
  // The secret's current code can happen to be "000000", and then the attempt would not be a wrong
  // one.
  if (nowCode(raw) == "000000") screen.type("totp-setup-code", "000001");
  screen.click("totp-setup-enable");
  ASSERT_TRUE(waitFor([&] { return !screen.messageBarText().empty(); }));
  EXPECT_EQ(screen.messageBarText(), tr("err_invalid_totp"));
  EXPECT_FALSE(s.me->totpEnabled);
  // messageBarText() gives the text of all the bars shown, so an error left here could spoil the
  // exact match on the success message further down.
  screen.host.messageBars().clear();
  screen.click("totp-enable");
  ASSERT_TRUE(waitFor([&] { return screen.find("totp-setup-code") != nullptr; }));
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/setup"), 2);
  // Read from the dialog just opened, so that the code fits whatever secret this second set-up
  // handed out.
  const std::string second = base32Decode(screen.get<Gtk::Label>("totp-secret").get_text());

  // Typed with blanks around it, the code goes trimmed; Enter confirms.
  screen.type("totp-setup-code", "  " + nowCode(second) + " ");
  screen.get<toolkit::TextField>("totp-setup-code").entry().activate();
  ASSERT_TRUE(waitFor([&] { return s.me->totpEnabled; })) << screen.messageBarText();
  const auto body = lastBody(server, "POST", "/api/me/totp/enable");
  // Nine characters were typed: two blanks, the six digits and one blank. Six in the body shows
  // that the blanks were cut before sending.
  EXPECT_EQ(body.at("code").as_string().size(), 6u);
  // The message and the page's new content are waited for separately, as neither has to be there
  // at the moment totpEnabled turns true.
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText() == tr("totp_enabled_msg"); }));
  ASSERT_TRUE(waitFor([&] { return screen.find("totp-disable") != nullptr; }));
  EXPECT_EQ(textsOf(screen.get<Gtk::Widget>("totp-header")).find(tr("totp_state_off")), std::string::npos);
  EXPECT_TRUE(page.get_mapped());
}

TEST_F(TwoFactorTest, OnShowsItsDatesAndTheAdministratorsTexts) {
  // ICU hands over a copy that the caller owns, and adoptDefault() takes ownership of what it
  // gets. So `saved` is not deleted here but given back at the end of the test. The zone is fixed
  // because the expected times are local ones.
  const icu::TimeZone* saved = icu::TimeZone::createDefault();
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Paris"));
  auto session = server.createAccount("alice");
  // Set before the device starts, so the client finds two-factor on from its first load. No date
  // goes with it, which is what brings up the "unknown date" text.
  session.account->totpSecret = "12345678901234567890";
  Device device(server, clock);
  state::AppState& s = device.start(session);
  Screen screen(clock);
  auto& page = screen.show<TwoFactorScreen>(s);
  auto& enabledOn = screen.get<toolkit::ListTile>("totp-enabled-on");
  EXPECT_EQ(enabledOn.titleLabel().get_text(), "Activée le");
  EXPECT_EQ(enabledOn.subtitleLabel().get_text(), "Date inconnue (antérieure à la version 2.0.4)");
  EXPECT_EQ(screen.find("totp-last-used"), nullptr);
  EXPECT_EQ(screen.find("section-totp_admin_title"), nullptr);

  session.account->totpEnabledAt = "2027-03-05T08:05:00Z";
  session.account->totpLastUsedAt = "2027-03-06T17:30:00Z";
  session.account->role = "admin";
  runUntilDone(s.refreshMe());
  // No page.refresh() here: the page has to follow the refreshed account by itself.
  ASSERT_TRUE(waitFor([&] { return screen.find("totp-last-used") != nullptr; }));
  // Paris is one hour ahead of UTC in early March, before summer time: 08:05Z reads 09:05, and
  // 17:30Z below reads 18:30.
  EXPECT_EQ(screen.get<toolkit::ListTile>("totp-enabled-on").subtitleLabel().get_text(), "5 mars 2027 · 09:05");
  EXPECT_EQ(screen.get<toolkit::ListTile>("totp-last-used").subtitleLabel().get_text(), "6 mars 2027 · 18:30");
  EXPECT_NE(screen.find("section-totp_admin_title"), nullptr);
  EXPECT_NE(textsOf(page).find(tr("totp_admin_on")), std::string::npos);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("two_factor_on_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  EXPECT_EQ(twoFactorWhen("en", *s.me->totpEnabledAt), "March 5, 2027 · 09:05");

  // The turn-off warning names the console for an administrator.
  runUntilDone(s.setLockCode(kLockCode));
  screen.click("totp-disable");
  proveIdentity(screen, kLockCode);
  ASSERT_TRUE(waitFor([&] { return screen.find("totp-disable-code") != nullptr; }));
  // The dialog is an overlay of the host and not a child of the page, so its text is read from the
  // host.
  EXPECT_NE(textsOf(screen.host).find(tr("totp_disable_warning_admin")), std::string::npos);
  screen.click("totp-disable-cancel");
  ASSERT_TRUE(waitFor([&] { return screen.host.modalCount() == 0; }));
  icu::TimeZone::adoptDefault(const_cast<icu::TimeZone*>(saved));
}

TEST_F(TwoFactorTest, TurningOffWithACodeOrTheRecoveryKey) {
  auto session = server.createAccount("alice");
  // Blanks at both ends tell a password sent as typed from one that was trimmed like the code; the
  // request body is checked for them below.
  session.account->setPassword("  mot de passe  ");
  session.password = "  mot de passe  ";
  // These are the raw key bytes as the server's account holds them, so nowCode() takes them
  // without decoding.
  const std::string secret = "12345678901234567890";
  session.account->totpSecret = secret;
  Device device(server, clock);
  state::AppState& s = device.start(session);
  // Setting encryption up yields the recovery key, kept here for the turn-off that uses it near
  // the end.
  const std::string recoveryKey = runUntilDone(s.activateE2EE());
  runUntilDone(s.setLockCode(kLockCode));
  Screen screen(clock);
  screen.show<TwoFactorScreen>(s);

  // A dismissed identity check and a cancelled dialog send nothing.
  screen.click("totp-disable");
  ASSERT_TRUE(waitFor([&] { return screen.find("lock-code-field") != nullptr; }));
  // Closes the identity check without answering it; after the drain, the dialog asking for the
  // code must not have followed.
  screen.host.dismissTop();
  drain();
  EXPECT_EQ(screen.find("totp-disable-code"), nullptr);
  screen.click("totp-disable");
  proveIdentity(screen, kLockCode);
  ASSERT_TRUE(waitFor([&] { return screen.find("totp-disable-code") != nullptr; }));
  EXPECT_NE(textsOf(screen.host).find(tr("totp_disable_warning")), std::string::npos);
  EXPECT_EQ(textsOf(screen.host).find(tr("totp_disable_warning_admin")), std::string::npos);
  screen.click("totp-disable-cancel");
  drain();
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/disable"), 0);
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/recovery/start"), 0);

  // Each mode keeps what was typed in it; the mode shown at the yes decides.
  const auto openDialog = [&] {
    // The identity check comes before the dialog at each opening, so every attempt has to pass it
    // again.
    screen.click("totp-disable");
    proveIdentity(screen, kLockCode);
    ASSERT_TRUE(waitFor([&] { return screen.find("totp-disable-code") != nullptr; }));
  };
  // The first cannot be parsed as a key. The second is well formed but freshly drawn, so it is not
  // this account's. The second alone reaches the server, hence the single recovery start counted
  // after the loop.
  const std::vector<std::string> badKeys = {"ABCD", crypto::_formatBase32(crypto::newRecoverySecret())};
  for (const std::string& bad : badKeys) {
    SCOPED_TRACE(bad);
    openDialog();
    screen.type("totp-disable-password", "  mot de passe  ");
    screen.type("totp-disable-code", "123456");
    screen.click("totp-disable-switch");
    ASSERT_NE(screen.find("totp-disable-recovery-key"), nullptr);
    EXPECT_EQ(screen.find("totp-disable-code"), nullptr);
    screen.type("totp-disable-recovery-key", bad);
    screen.click("totp-disable-switch");
    EXPECT_EQ(screen.get<toolkit::TextField>("totp-disable-code").text(), "123456");
    screen.click("totp-disable-switch");
    EXPECT_EQ(screen.get<toolkit::TextField>("totp-disable-recovery-key").text(), bad);
    screen.shoot("two_factor_disable_recovery_light");
    // Confirmed in recovery mode while code mode still holds "123456". The zero count on the
    // disable path after the loop shows that this code was not sent.
    screen.click("totp-disable-confirm");
    ASSERT_TRUE(waitFor([&] { return !screen.messageBarText().empty(); }));
    EXPECT_EQ(screen.messageBarText(), "Clé de récupération incorrecte");
    // The next round waits for any message text at all, so a bar left over would end that wait
    // before the new answer came.
    screen.host.messageBars().clear();
  }
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/disable"), 0);
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/recovery/start"), 1) << "the unparsable key asks nothing";
  EXPECT_FALSE(session.account->totpSecret.empty());

  // A code, with blanks around it, in code mode: sent trimmed with the password as typed. A
  // wrong one first, so that the account stays on for the recovery key.
  openDialog();
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("two_factor_disable_dialog_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.type("totp-disable-password", "  mot de passe  ");
  screen.type("totp-disable-code", " 000000 ");
  screen.click("totp-disable-confirm");
  // The count was 0 until now, so reaching 1 means that lastBody() below reads this very attempt.
  ASSERT_TRUE(waitFor([&] { return requestsTo(server, "POST", "/api/me/totp/disable") == 1; }));
  auto body = lastBody(server, "POST", "/api/me/totp/disable");
  EXPECT_EQ(body.at("password").as_string(), "  mot de passe  ");
  EXPECT_EQ(body.at("code").as_string(), "000000");
  ASSERT_TRUE(waitFor([&] { return !screen.messageBarText().empty(); }));
  screen.host.messageBars().clear();

  // The recovery key, end to end.
  openDialog();
  screen.type("totp-disable-password", "  mot de passe  ");
  screen.click("totp-disable-switch");
  screen.type("totp-disable-recovery-key", recoveryKey);
  screen.click("totp-disable-confirm");
  ASSERT_TRUE(waitFor([&] { return !s.me->totpEnabled; })) << screen.messageBarText();
  // The line above saw the client's side; this one checks that the server has dropped the secret
  // as well.
  EXPECT_TRUE(session.account->totpSecret.empty());
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText() == "Double authentification désactivée"; }));
  ASSERT_TRUE(waitFor([&] { return screen.find("totp-enable") != nullptr; }));

  // On again by the server, off with a computed code.
  session.account->totpSecret = secret;
  // The secret was put back on the server's account behind the client's back; the refresh lets the
  // page offer the turn-off again.
  runUntilDone(s.refreshMe());
  ASSERT_TRUE(waitFor([&] { return screen.find("totp-disable") != nullptr; }));
  // Removes the earlier success message, so that text printed by a failure below comes from this
  // attempt.
  screen.host.messageBars().clear();
  openDialog();
  screen.type("totp-disable-password", "  mot de passe  ");
  screen.type("totp-disable-code", nowCode(secret));
  screen.click("totp-disable-confirm");
  ASSERT_TRUE(waitFor([&] { return !s.me->totpEnabled; })) << screen.messageBarText();
  EXPECT_TRUE(session.account->totpSecret.empty());
}

}  // namespace
}  // namespace zunt::screens::testing
