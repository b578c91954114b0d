// The sign-in screen in a real window against the loopback server: its stages, the input check,
// the codes, the recovery key, the sign-up line, the version line, passkeys and the language.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <ctime>

#include "l10n/tr.h"
#include "plugins/url_launcher/url_launcher.h"
#include "screens/about_page.h"
#include "screens/auth_screens.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "testserver/server_state.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "widgets/language_picker.h"

namespace zunt::screens::testing {
namespace {

namespace json = boost::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A platform whose passkeys work: the assertion names credential {1, 2, 3}, or fails as told.
struct WorkingPasskeys : platform::Passkeys {
  // While set, get() throws a PasskeyException with this code; reset it to let the next sign-in
  // through.
  std::optional<std::string> failure;
  engine::Task<bool> available() override { co_return true; }
  engine::Task<platform::PasskeyCredential> create(json::object) override {
    co_return platform::PasskeyCredential{};
  }
  // The arguments are ignored, so the answer is the same for any challenge. The credential id {1,
  // 2, 3} must match the "AQID" stored on the server, which is the same three bytes in base64.
  engine::Task<platform::PasskeyAssertion> get(std::string, platform::Bytes, std::optional<platform::Bytes>) override {
    if (failure) throw platform::PasskeyException(*failure);
    co_return platform::PasskeyAssertion{{{1, 2, 3}, {4}, {5}, {6}, std::nullopt}, std::nullopt};
  }
};

// Signs in through the page itself, so its device is not started with a token as in the other
// screen tests. signedOut() makes the state, open() shows the page on it, and the helpers below
// work on the page that was opened last.
class SignInTest : public ScreensTest {
 protected:
  // The page refers to the state inside the device, so the screen has to go first.
  ~SignInTest() override {
    screen_.reset();
    device_.reset();
  }

  // Sets up the state much like Device::start() but stores no token, so init() ends without an
  // account and no socket is waited for. Every call makes a new device with empty stores; states
  // and pages from earlier calls are destroyed and must not be used again.
  state::AppState& signedOut(platform::Passkeys* passkeys = nullptr) {
    // A page shown on the state that goes goes first.
    screen_.reset();
    device_ = std::make_unique<Device>(server, clock);
    state::AppStateServices s{device_->secure};
    s.clock = &clock;
    s.platform = &device_->platform;
    s.activity = &device_->activity;
    s.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8", "fr", "C"}; };
    s.localStoreDirectory = device_->dir.path();
    s.passkeys = passkeys;
    device_->state = std::make_unique<state::AppState>(device_->api, device_->prefs, std::move(s));
    runUntilDone(device_->state->init());
    return *device_->state;
  }

  LoginScreen& open(state::AppState& app) {
    screen_.reset();
    screen_ = std::make_unique<Screen>(clock, 480, 1100);
    // Counted before the page is shown, since showing it sends the request. The wait then ends at
    // this page's own request, not at one left from an earlier page.
    const int asked = state::testing::requestsTo(server, "GET", "/api/auth/signup");
    LoginScreen& page = screen_->show<LoginScreen>(app, [this](const std::string& to) { navigated.push_back(to); });
    waitFor([&] { return state::testing::requestsTo(server, "GET", "/api/auth/signup") > asked; });
    // The wait ends once the server has the request; draining and laying out let the page take in
    // what is ready.
    drain();
    screen_->settle();
    return page;
  }

  Screen& screen() { return *screen_; }

  Gtk::Entry& entry(const std::string& name) {
    // find() gives null for a missing name, both casts then fail, and the helper throws instead of
    // handing out a bad reference.
    Gtk::Widget* field = screen_->find(name);
    if (auto* password = dynamic_cast<widgets::PasswordField*>(field)) return password->field().entry();
    if (auto* text = dynamic_cast<toolkit::TextField*>(field)) return text->entry();
    throw std::runtime_error("no field " + name);
  }
  std::string label(const std::string& name) { return screen_->get<Gtk::Label>(name).get_text(); }
  bool shown(const std::string& name) { return screen_->find(name) != nullptr; }

  // Keys typed into the focused field, one event each.
  void typeKeys(Gtk::Entry& field, const std::string& keys) {
    field.grab_focus();
    field.set_position(-1);  // the focus selected the text: type after it
    // Sent to the window, which passes each key to the focused widget. One byte makes one key, so
    // only ASCII text can be typed this way.
    for (char c : keys) zunt::testing::pressKey(screen_->window, gdk_unicode_to_keyval(static_cast<guint32>(c)));
  }

  // Counts since the last clearRequests(), so tests compare with a number taken before or clear
  // first.
  int logins() { return state::testing::requestsTo(server, "POST", "/api/auth/login"); }
  json::object lastLogin() {
    // Newest first, so the first match is the last sign-in sent.
    for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it) {
      if (it->path == "/api/auth/login") return json::parse(it->body).as_object();
    }
    throw std::logic_error("no login");
  }
  // Fills in both fields without submitting.
  void credentials(const testserver::TestServer::Session& session) {
    entry("login-email").set_text(session.account->email);
    entry("login-password").set_text(session.password);
  }
  void waitIdle(LoginScreen& page) {
    // Returns at once when no sign-in is running, so call it after the click or key that starts
    // one.
    waitFor([&] { return !page.busy(); });
    screen_->settle();
  }

  // Declared before screen_ and so destroyed after it.
  std::unique_ptr<Device> device_;
  std::unique_ptr<Screen> screen_;
  std::vector<std::string> navigated;
};

// Stored on an account it turns on the authenticator step. The tests compute valid codes from the
// same value.
const std::string kTotpSecret = "12345678901234567890";

// The icon a row ends with.
std::string markOf(Gtk::Widget& row) {
  if (auto* icon = dynamic_cast<toolkit::Icon*>(&row)) return icon->iconName();
  std::string found;
  if (auto* container = dynamic_cast<Gtk::Container*>(&row)) {
    // A later child's icon replaces an earlier one, so a row that also starts with an icon still
    // reports the one at its end.
    for (Gtk::Widget* child : container->get_children()) {
      if (std::string mark = markOf(*child); !mark.empty()) found = mark;
    }
  }
  return found;
}

// The account has both second factors switched on. The authenticator comes first, and no code is
// mailed at all.
TEST_F(SignInTest, TwoFactorAccountEntersTheAuthenticatorStageAndSignsInWithoutAMailedCode) {
  auto bob = server.createAccount("bob");
  bob.account->totpSecret = kTotpSecret;
  bob.account->loginEmailCode = true;  // made by sign-up
  auto& app = signedOut();
  LoginScreen& page = open(app);
  EXPECT_FALSE(shown("login-code"));
  EXPECT_FALSE(shown("login-passkey")) << "this desktop has no passkeys";
  credentials(bob);
  screen().click("login-submit");
  waitIdle(page);
  // The three flags are: a second factor is asked for, it is the mailed code, and the recovery key
  // is used in its place.
  EXPECT_EQ(page.stage(), (LoginStage{true, false, false}));
  EXPECT_EQ(label("login-prompt"), "Saisissez le code à 6 chiffres de votre application d'authentification.");
  // The credentials are fixed once the server has accepted them; only the code can still be typed.
  EXPECT_FALSE(entry("login-email").get_editable());
  EXPECT_FALSE(entry("login-password").get_editable());
  EXPECT_TRUE(entry("login-code").is_focus());
  EXPECT_EQ(screen().get<toolkit::Button>("login-switch").labelText(), l10n::tr("totp_lost_link"));
  EXPECT_FALSE(shown("login-resend"));
  EXPECT_FALSE(shown("login-passkey"));
  EXPECT_FALSE(dynamic_cast<widgets::AuthScaffold*>(screen().find("auth-scaffold"))->winter());
  screen().shoot("sign-in-authenticator-light");

  // Letters are dropped, a seventh digit cannot be typed, the sixth submits once.
  const int before = logins();
  // Four digits are left after the letter is dropped, too few to submit.
  typeKeys(entry("login-code"), "12a34");
  EXPECT_EQ(entry("login-code").get_text(), "1234");
  EXPECT_EQ(logins(), before);
  // 5 and 6 complete "123456", which submits without a click; the 7 finds the field full. One more
  // request in the count shows that it started no second sign-in.
  typeKeys(entry("login-code"), "567");
  waitIdle(page);
  EXPECT_EQ(logins(), before + 1);
  EXPECT_EQ(entry("login-code").get_text(), "123456");
  EXPECT_EQ(page.error(), "Code de double authentification incorrect");
  EXPECT_EQ(lastLogin().at("totp_code"), "123456");
  EXPECT_EQ(lastLogin().at("email_code"), "");

  // A paste with blanks around the code goes once, its digits kept.
  entry("login-code").set_text("");
  // Computed from the real time, not from the fake clock, which stands still unless a test moves
  // it.
  const std::string code = testserver::totpCode(kTotpSecret, std::time(nullptr));
  int position = 0;
  // The length covers two blanks before the code and one after it: 6 + 3 = 9 for a six-digit code.
  // The blanks must not use up the field's six places.
  entry("login-code").insert_text("  " + code + " ", static_cast<int>(code.size() + 3), position);
  EXPECT_EQ(entry("login-code").get_text(), code);
  ASSERT_TRUE(waitFor([&] { return app.me.has_value(); }));
  // One request for the wrong code and one for the paste, although the paste changes the field in
  // several steps.
  EXPECT_EQ(logins(), before + 2);
  EXPECT_EQ(lastLogin().at("totp_code"), json::value(code));
  EXPECT_EQ(server.state().auth.lastMail(bob.account->email, "login_code"), nullptr);
}

TEST_F(SignInTest, MailedCodeStageResendsAndSignsInWithTheMailedCode) {
  auto bob = server.createAccount("bob");
  bob.account->loginEmailCode = true;
  auto& app = signedOut();
  LoginScreen& page = open(app);
  // The blanks around the address are dropped before it is sent, as the prompt checked below
  // shows.
  entry("login-email").set_text("  " + bob.account->email + " ");
  entry("login-password").set_text(bob.password);
  screen().click("login-submit");
  waitIdle(page);
  EXPECT_EQ(page.stage(), (LoginStage{true, true, false}));
  EXPECT_EQ(label("login-prompt"), "Saisissez le code envoyé à " + bob.account->email + ".");
  EXPECT_TRUE(shown("login-resend"));
  EXPECT_EQ(screen().get<toolkit::Button>("login-switch").labelText(), l10n::tr("login_email_lost"));
  screen().shoot("sign-in-mailed-code-light");

  // The resend goes with an empty code field and empties a typed one.
  entry("login-code").set_text("12");
  // The half-typed "12" must not reach the server: the resend is a sign-in request with an empty
  // email_code.
  const int before = logins();
  screen().click("login-resend");
  waitIdle(page);
  EXPECT_EQ(logins(), before + 1);
  EXPECT_EQ(lastLogin().at("email_code"), "");
  EXPECT_FALSE(lastLogin().contains("totp_code"));
  EXPECT_EQ(entry("login-code").get_text(), "");
  EXPECT_EQ(screen().messageBarText(), "Si nécessaire, un nouveau code a été envoyé.");
  // The bar stays for 4 s. At 3999 ms it must still be there, and one more millisecond takes it
  // away. Only advance() moves this clock, so the limit is exact.
  clock.advance(milliseconds(3999));
  drain();
  EXPECT_FALSE(screen().messageBarText().empty());
  clock.advance(milliseconds(1));
  drain();
  EXPECT_TRUE(screen().messageBarText().empty());
  EXPECT_EQ(page.stage(), (LoginStage{true, true, false}));

  // Read after the resend, so it is the code mailed last.
  const std::string mailed = server.state().auth.lastMail(bob.account->email, "login_code")->code;
  // No click follows: the last digit submits here as well.
  typeKeys(entry("login-code"), mailed);
  ASSERT_TRUE(waitFor([&] { return app.me.has_value(); }));
  EXPECT_EQ(lastLogin().at("email_code"), json::value(mailed));
}

TEST_F(SignInTest, InputCheckAndOneSignInAtATime) {
  auto bob = server.createAccount("bob");
  auto& app = signedOut();
  LoginScreen& page = open(app);
  // Clears what was sent while the page opened, so the counts below start at zero.
  server.clearRequests();
  entry("login-email").set_text("   ");
  entry("login-password").set_text("x");
  // An address of blanks counts as empty, and the check on the page stops the sign-in before any
  // request.
  screen().click("login-submit");
  EXPECT_EQ(label("login-error"), "Saisissez l'adresse e-mail et le mot de passe.");
  EXPECT_EQ(logins(), 0);

  // A password of blanks is sent as typed.
  entry("login-email").set_text(bob.account->email);
  // Unlike the address, the password is not trimmed; the server gets the three blanks and refuses
  // them.
  entry("login-password").set_text("   ");
  screen().click("login-submit");
  waitIdle(page);
  EXPECT_EQ(logins(), 1);
  EXPECT_EQ(lastLogin().at("password"), "   ");
  EXPECT_EQ(page.error(), "E-mail ou mot de passe incorrect");

  // Enter twice while the first sign-in runs sends one; after the refusal Enter sends again.
  Gtk::Entry& password = entry("login-password");
  password.set_text("wrong password");
  password.activate();
  // Comes while the first sign-in is still running and is ignored, so the count goes from 1 to 2
  // and not to 3.
  password.activate();
  waitIdle(page);
  EXPECT_EQ(logins(), 2);
  // The refusal ends the busy state, so the same key sends again without any change to the fields.
  password.activate();
  waitIdle(page);
  EXPECT_EQ(logins(), 3);
  screen().shoot("sign-in-error-light");
}

TEST_F(SignInTest, RecoveryKeyReplacesEitherCode) {
  auto alice = server.createAccount("alice");
  // A first device creates the account's keys, as the recovery key is only handed out when the
  // encryption is activated. It signs out again before the second factor is added.
  Device keys(server, clock);
  state::AppState& first = keys.start(alice);
  const std::string recoveryKey = runUntilDone(first.activateE2EE());
  runUntilDone(first.logout());
  alice.account->totpSecret = kTotpSecret;

  auto& app = signedOut();
  // A pointer, not a reference, because the page is replaced during the test.
  LoginScreen* page = &open(app);
  credentials(alice);
  screen().click("login-submit");
  waitIdle(*page);
  // The second click happens in the code stage with an empty field and is refused on the page.
  screen().click("login-submit");
  EXPECT_EQ(page->error(), "Saisissez le code.");
  // This reference is used again after switching back, which works because the switch hides the
  // field and does not destroy it.
  Gtk::Entry& code = entry("login-code");
  code.set_text("12");

  // Switching keeps both inputs and clears the error.
  screen().click("login-switch");
  EXPECT_EQ(page->stage(), (LoginStage{true, false, true}));
  EXPECT_EQ(page->error(), "");
  EXPECT_FALSE(shown("login-code"));
  EXPECT_EQ(label("login-prompt"), "Saisissez votre clé de récupération. La double authentification sera désactivée et "
                                   "vos messages déverrouillés sur cet appareil.");
  EXPECT_TRUE(entry("login-recovery-key").is_focus());
  screen().click("login-submit");
  EXPECT_EQ(page->error(), "Saisissez la clé de récupération.");
  // Serves twice: as half-typed input that has to survive the switch, and as a key that cannot be
  // parsed.
  entry("login-recovery-key").set_text("ZNT2-ABCD");
  screen().click("login-switch");
  EXPECT_EQ(page->stage(), (LoginStage{true, false, false}));
  EXPECT_EQ(page->error(), "");
  EXPECT_EQ(code.get_text(), "12");
  screen().click("login-switch");
  EXPECT_EQ(entry("login-recovery-key").get_text(), "ZNT2-ABCD");
  screen().shoot("sign-in-recovery-light");

  // A key that does not parse is refused before any request.
  server.clearRequests();
  // The requests were cleared just before, so the empty list checked below proves that the key was
  // turned down on this side.
  screen().click("login-submit");
  waitIdle(*page);
  EXPECT_EQ(page->error(), "Clé de récupération incorrecte");
  EXPECT_TRUE(server.requests().empty());

  entry("login-recovery-key").set_text(recoveryKey);
  screen().click("login-submit");
  // Having an account is not the end of it; the page is busy until the rest of the sign-in is
  // done.
  ASSERT_TRUE(waitFor([&] { return app.me.has_value() && !page->busy(); }));
  drain();
  const std::string notice =
      "Double authentification désactivée. Réactivez-la dans Réglages › Sécurité › Double authentification.";
  EXPECT_EQ(screen().messageBarText(), notice);
  // It stays over the page that follows.
  screen().setHome(std::make_unique<Gtk::Label>("home"));
  // setHome() has destroyed the login page, so the old pointer must not be used until open() gives
  // a new one.
  page = nullptr;
  // This notice stays for 10 s: still there at 9999 ms, gone at 10000.
  clock.advance(milliseconds(9999));
  drain();
  EXPECT_EQ(screen().messageBarText(), notice);
  clock.advance(milliseconds(1));
  drain();
  EXPECT_TRUE(screen().messageBarText().empty());
  // The server has removed the second factor as well, which is why the next round can only ask for
  // the mailed code.
  EXPECT_TRUE(alice.account->totpSecret.empty());

  // On the mailed-code path the key signs in too, with no notice.
  runUntilDone(app.logout());
  alice.account->loginEmailCode = true;
  page = &open(app);
  credentials(alice);
  screen().click("login-submit");
  waitIdle(*page);
  screen().click("login-switch");
  EXPECT_EQ(page->stage(), (LoginStage{true, true, true}));
  EXPECT_EQ(label("login-prompt"), "Votre clé de récupération remplace le code reçu par e-mail.");
  EXPECT_EQ(screen().get<toolkit::Button>("login-switch").labelText(), l10n::tr("login_email_use_code"));
  entry("login-recovery-key").set_text(recoveryKey);
  screen().click("login-submit");
  ASSERT_TRUE(waitFor([&] { return app.me.has_value() && !page->busy(); }));
  drain();
  // No authenticator was turned off this time, so there is nothing to announce.
  EXPECT_TRUE(screen().messageBarText().empty());
}

TEST_F(SignInTest, SignUpLineFollowsTheServer) {
  // The first three fields set the server's answer, the other two say what the page must show for
  // it.
  struct Case {
    bool open, invites, fails;
    std::string line;
    bool button;
  };
  const Case cases[] = {
      {true, true, false, "Pas encore de compte ?", true},
      {false, true, false, "Parlivox est accessible uniquement sur invitation.", false},
      {false, false, false, "Inscriptions fermées actuellement", false},
      // A failing answer never shows the button; the invitation flag keeps its value (on at start).
      {true, true, true, "Parlivox est accessible uniquement sur invitation.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Removes the scripted failure of an earlier case; the flags are set before the page opens and
    // asks for them.
    server.clearScripts();
    server.state().signupInfo["open"] = c.open;
    server.state().signupInfo["invites"] = c.invites;
    if (c.fails) server.script({"GET", "/api/auth/signup", 500, "application/json", R"({"error":"server_error"})"});
    // A new state for each case, so its flags are back at their starting values. The failing case
    // relies on this: without an answer the page falls back on invitation only.
    auto& app = signedOut();
    open(app);
    EXPECT_EQ(label("login-signup-line"), c.line == "Pas encore de compte ?" ? l10n::tr("signup_no_account") : c.line);
    EXPECT_EQ(shown("login-create-account"), c.button);
    if (c.button) {
      screen().click("login-create-account");
      drain();
      EXPECT_EQ(navigated.back(), "/signup");
    }
  }
  // Runs on the page of the last case, whose sign-up request failed; the link to reset a password
  // works all the same.
  screen().click("login-forgot");
  drain();
  EXPECT_EQ(navigated.back(), "/forgot");
}

TEST_F(SignInTest, VersionLineOffersTheUpdateAndAboutOpensOverThePage) {
  auto& app = signedOut();
  url_launcher::RecordingUrlLauncher launcher;
  // Sets a pointer to a local object, so it has to be put back to null before launcher goes out of
  // scope.
  url_launcher::setUrlLauncher(&launcher);
  open(app);
  EXPECT_EQ(label("app-version"), "Parlivox 2.3.2 (87)");
  EXPECT_EQ(label("app-footer"), app.footerText());
  EXPECT_FALSE(shown("update-to"));
  for (const char* address : {"https://downloads.example.org/parlivox.deb", "http://elsewhere.example.org/p.deb",
                              "file:///tmp/parlivox.deb"}) {
    app.updateOffer = state::AppUpdate{.version = "2.4.0", .build = 90, .url = address};
    // updateOffer is a plain field, so the page hears of the change only through this call.
    app.notifyListeners();
    drain();
    ASSERT_TRUE(shown("update-to"));
    EXPECT_EQ(screen().get<toolkit::Button>("update-to").labelText(), "Mettre à jour vers la 2.4.0");
    screen().click("update-to");
    drain();
  }
  url_launcher::setUrlLauncher(nullptr);
  // The button was shown and clicked for all three addresses, but only the https one reached the
  // launcher.
  EXPECT_EQ(launcher.asked, std::vector<std::string>{"https://downloads.example.org/parlivox.deb"});
  screen().shoot("sign-in-version-light");

  screen().click("login-about");
  drain();
  EXPECT_TRUE(shown("about-page"));
  // True because the about page had been pushed over the sign-in page.
  EXPECT_TRUE(screen().navigator.pop());
}

// The server's flag is on throughout. First the platform offers no passkeys, then one that does is
// put in its place.
TEST_F(SignInTest, PasskeyButtonOnlyWithAWorkingPlatformAndTheServersFlag) {
  auto bob = server.createAccount("bob");
  server.state().signupInfo["passkeys"] = true;
  {
    // This desktop's adapter: never a passkey button.
    auto& app = signedOut();
    open(app);
    // The server's offer has arrived, so the missing button is down to the platform alone.
    EXPECT_TRUE(app.passkeysOffered);
    EXPECT_FALSE(shown("login-passkey"));
  }
  WorkingPasskeys passkeys;
  server.state().auth.passkeys[1] = testserver::AccountPasskey{.id = 1, .userId = bob.account->id,
                                                                .credentialId = "AQID", .name = "Laptop",
                                                                .createdAt = "2026-03-01T10:00:00Z"};
  // With this the password leads to a code stage, where the passkey button must be gone. The
  // passkey itself signs in later without a code.
  bob.account->totpSecret = kTotpSecret;
  auto& app = signedOut(&passkeys);
  LoginScreen& page = open(app);
  // The platform's answer comes asynchronously, so the button can appear after open() has
  // returned.
  ASSERT_TRUE(waitFor([&] { return shown("login-passkey"); }));
  screen().shoot("sign-in-passkey-light");

  // The page turns this code into the translated text for a cancelled passkey.
  passkeys.failure = "cancelled";
  screen().click("login-passkey");
  waitIdle(page);
  EXPECT_EQ(page.error(), l10n::tr("err_passkey_cancelled"));

  // Not in a second-factor stage.
  credentials(bob);
  screen().click("login-submit");
  waitIdle(page);
  ASSERT_TRUE(page.stage().secondFactor);
  EXPECT_FALSE(shown("login-passkey"));
  // Leaves the half-finished sign-in; the new page on the same state starts again with the
  // credentials.
  screen_.reset();

  // A sign-in whose keys stay locked tells how to unlock them, for 10 s.
  passkeys.failure.reset();
  LoginScreen& again = open(app);
  ASSERT_TRUE(waitFor([&] { return shown("login-passkey"); }));
  screen().click("login-passkey");
  ASSERT_TRUE(waitFor([&] { return app.me.has_value() && !again.busy(); }));
  drain();
  EXPECT_EQ(screen().messageBarText(), l10n::tr("passkey_needs_approval"));
  // Two steps that meet at 10 s, so the bar is seen just before and just after its end.
  clock.advance(milliseconds(9999));
  drain();
  EXPECT_FALSE(screen().messageBarText().empty());
  clock.advance(milliseconds(1));
  drain();
  EXPECT_TRUE(screen().messageBarText().empty());
}

TEST_F(SignInTest, ChoosingALanguageRelabelsThePageAndKeepsWhatWasTyped) {
  auto bob = server.createAccount("bob");
  bob.account->totpSecret = kTotpSecret;
  auto& app = signedOut();
  LoginScreen& page = open(app);
  EXPECT_EQ(screen().get<widgets::LanguageLink>("language-link").text(), "Français");
  credentials(bob);

  // Dismissing the sheet changes nothing.
  screen().click("language-link");
  drain();
  ASSERT_TRUE(shown("lang-de"));
  for (const char* row : {"lang-fr", "lang-en", "lang-de", "lang-it"}) EXPECT_TRUE(shown(row)) << row;
  // The current language's row ends with the tick, the others with an empty circle.
  EXPECT_EQ(markOf(screen().get<toolkit::ListTile>("lang-fr")), "check_circle");
  EXPECT_EQ(markOf(screen().get<toolkit::ListTile>("lang-de")), "radio_button_unchecked");
  // The sheet stays open while the theme changes, so both pictures show the same state.
  useTheme(false);
  screen().shoot("sign-in-language-sheet-light");
  useTheme(true);
  screen().shoot("sign-in-language-sheet-dark");
  useTheme(false);
  // Closes the sheet without a choice. The language is still the one taken from the device's
  // system locales.
  screen().host.dismissTop();
  drain();
  EXPECT_EQ(app.locale, "fr");

  // From here to the check further down nothing may be sent: choosing a language while signed out
  // stays on the device.
  server.clearRequests();
  screen().click("language-link");
  drain();
  screen().click("lang-de");
  // Waits for both the new language and the closed sheet, as the rows under it are read next.
  ASSERT_TRUE(waitFor([&] { return app.locale == "de" && !shown("lang-de"); }));
  drain();
  screen().settle();
  EXPECT_EQ(screen().get<widgets::LanguageLink>("language-link").text(), "Deutsch");
  // Looked up in German explicitly, so the expected text does not depend on the language in use.
  EXPECT_EQ(label("auth-title"), l10n::trLang("de", "login"));
  EXPECT_EQ(screen().get<toolkit::Button>("login-submit").labelText(), l10n::trLang("de", "login"));
  EXPECT_EQ(screen().get<toolkit::Button>("login-forgot").labelText(), l10n::trLang("de", "forgot_password"));
  EXPECT_EQ(entry("login-email").get_text(), bob.account->email);
  EXPECT_EQ(entry("login-password").get_text(), bob.password);
  EXPECT_TRUE(server.requests().empty()) << server.requests().front().path;

  // In the authenticator stage the stage and its code stay.
  screen().click("login-submit");
  waitIdle(page);
  // Three digits only, so that the code does not submit itself.
  entry("login-code").set_text("123");
  screen().click("language-link");
  drain();
  screen().click("lang-it");
  ASSERT_TRUE(waitFor([&] { return app.locale == "it"; }));
  drain();
  screen().settle();
  EXPECT_EQ(page.stage(), (LoginStage{true, false, false}));
  EXPECT_EQ(entry("login-code").get_text(), "123");
  EXPECT_EQ(label("login-prompt"), l10n::trLang("it", "totp_prompt"));
  EXPECT_EQ(screen().get<widgets::LanguageLink>("language-link").text(), "Italiano");
  // Back to French, the language in which the expected texts of the other tests are written.
  runUntilDone(app.setLocale("fr"));
}

// Takes five pictures per theme, ten in all: the credentials once, then the code and the recovery
// key for each of the two accounts.
TEST_F(SignInTest, ScreenshotsOfEachStageInLightAndDark) {
  auto mailed = server.createAccount("bob");
  mailed.account->loginEmailCode = true;
  auto authenticator = server.createAccount("carla");
  authenticator.account->totpSecret = kTotpSecret;
  for (bool dark : {false, true}) {
    useTheme(dark);
    const std::string shade = dark ? "dark" : "light";
    // Points at the two local sessions, so comparing addresses is enough to tell which account is
    // in turn.
    for (const auto* account : {&authenticator, &mailed}) {
      const std::string path = account == &mailed ? "mailed" : "authenticator";
      // A new signed-out state each time, so every pass starts at the credentials and no input is
      // carried over.
      auto& app = signedOut();
      LoginScreen& page = open(app);
      // This stage looks the same for both accounts, so one of them is enough.
      if (account == &mailed) screen().shoot("sign-in-credentials-" + shade);
      credentials(*account);
      screen().click("login-submit");
      waitIdle(page);
      screen().shoot("sign-in-" + path + "-code-" + shade);
      screen().click("login-switch");
      screen().shoot("sign-in-" + path + "-recovery-" + shade);
    }
  }
  useTheme(false);
}

}  // namespace
}  // namespace zunt::screens::testing
