// Sign-up, invited registration, the password reset, the terms and legal pages and the onboarding
// steps, in a real window against the loopback server.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <ctime>

#include "l10n/tr.h"
#include "platform/passkey_exception.h"
#include "platform/passkeys.h"
#include "plugins/url_launcher/url_launcher.h"
#include "screens/auth_screens.h"
#include "screens/e2ee_setup_screen.h"
#include "screens/legal_page.h"
#include "screens/onboarding.h"
#include "screens/terms_screen.h"
#include "screens/zunt_app.h"
#include "platform/desktop_service.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "testserver/auth_store.h"
#include "testserver/legal_texts.h"
#include "testserver/server_state.h"
#include "toolkit/button.h"

namespace zunt::screens::testing {
namespace {

namespace json = boost::json;
using state::testing::requestsTo;

// At 14 characters of mixed kinds it passes both the 10-character minimum and the simplicity
// check, so a test that uses it can fail only for the reason under test.
const std::string kPassword = "Qmzx-bvn7-Hrk!";

class SignUpTest : public ScreensTest {
 protected:
  // The page goes first because it holds a reference to the state inside the device. A test that
  // records launched links registers a launcher living on its own stack, which is already
  // destroyed when this runs, so the global pointer is cleared here before another test can follow
  // it.
  ~SignUpTest() override {
    screen_.reset();
    device_.reset();
    url_launcher::setUrlLauncher(nullptr);
  }

  // A new device means empty preferences and an empty secure store, so no session is carried over.
  // The returned reference lasts until the next call of this method or of restart, since both
  // replace the state object behind it.
  state::AppState& signedOut(platform::Passkeys* passkeys = nullptr) {
    device_ = std::make_unique<Device>(server, clock);
    return restart(passkeys);
  }
  // A new start of the client on the same device: what was held in memory is gone.
  state::AppState& restart(platform::Passkeys* passkeys = nullptr) {
    // The order matters: the page refers to the state, so it is dropped before the state is
    // disposed and freed. On a new device there is no state yet, which is why dispose is guarded.
    screen_.reset();
    if (device_->state) device_->state->dispose();
    device_->state.reset();
    // The secure store, the preferences and the store directory belong to the device and are
    // handed to each new state. That is what lets a restarted client find its session again while
    // values held only in memory, such as the onboarding password, are lost.
    state::AppStateServices s{device_->secure};
    s.clock = &clock;
    s.platform = &device_->platform;
    s.activity = &device_->activity;
    // Fixing the system languages to French makes the literal French texts in these tests
    // independent of the machine that runs them.
    s.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8", "fr", "C"}; };
    s.localStoreDirectory = device_->dir.path();
    s.passkeys = passkeys;
    device_->state = std::make_unique<state::AppState>(device_->api, device_->prefs, std::move(s));
    runUntilDone(device_->state->init());
    return *device_->state;
  }

  // Builds the page in a new window, 480 wide and of the given height; several pages change their
  // layout with the height, so tests choose it on purpose. The previous window is destroyed first,
  // which makes a page reference from an earlier call invalid.
  template <typename Page, typename... Args>
  Page& open(int height, Args&&... args) {
    screen_.reset();
    screen_ = std::make_unique<Screen>(clock, 480, height);
    Page& page = screen_->show<Page>(std::forward<Args>(args)...);
    // As the root view does: a page with steps of its own takes the back request.
    if constexpr (std::is_base_of_v<BackGuard, Page>) screen_->navigator.setBackHandler([&page] { return page.onBackRequest(); });
    // The work queued by building the page runs before the window is settled, so a test starts on
    // a drawn page. Answers from the server may still be on their way; a test that needs them
    // waits for them itself.
    drain();
    screen_->settle();
    return page;
  }
  // Stands in for the router: the location is noted and the page stays open, so a test can go on
  // using a page that has just asked to leave. An extra of a type other than string leaves the
  // handed value as it was, because the pointer form of any_cast then gives null.
  Navigate recorder() {
    return [this](const std::string& to, std::any extra) {
      navigated.push_back(to);
      if (const auto* text = std::any_cast<std::string>(&extra)) handed = *text;
    };
  }

  // Reaches the inner entry of either kind of form field. A missing name and a widget of another
  // type both end in the exception, since a dynamic_cast of null is null too.
  Gtk::Entry& entry(const std::string& name) {
    Gtk::Widget* field = screen_->find(name);
    if (auto* password = dynamic_cast<widgets::PasswordField*>(field)) return password->field().entry();
    if (auto* text = dynamic_cast<toolkit::TextField*>(field)) return text->entry();
    throw std::runtime_error("no field " + name);
  }
  // A hidden label and a missing widget both read as empty, so comparing with an empty string
  // means that no such text is shown. For a label only its own visible flag counts, not that of
  // its parents.
  std::string text(const std::string& name) {
    Gtk::Widget* w = screen_->find(name);
    if (auto* label = dynamic_cast<Gtk::Label*>(w)) return label->get_visible() ? label->get_text() : "";
    return w != nullptr ? textsOf(*w) : "";
  }
  // Unlike the label check in text, is_visible also takes the parents into account, so a field
  // inside a hidden step counts as not visible even if its own flag is set.
  bool visible(const std::string& name) {
    Gtk::Widget* w = screen_->find(name);
    return w != nullptr && w->is_visible();
  }
  // The widget must exist when this is called. The result includes the parents, so a button inside
  // a disabled group reads as disabled.
  bool sensitive(const std::string& name) { return screen_->find(name)->is_sensitive(); }
  std::string counter() { return screen_->get<Gtk::Label>("step-counter").get_text(); }
  // Sends real key events, so that focus, handlers and submission on the last digit behave as for
  // a user, which set_text would not show. The cursor is put at the end first, so keys append to
  // the text. An empty string only moves the focus, which some tests use to aim a following Enter.
  // Each char becomes one key, so the text must be ASCII.
  void typeKeys(Gtk::Entry& field, const std::string& keys) {
    field.grab_focus();
    field.set_position(-1);
    for (char c : keys) zunt::testing::pressKey(screen_->window, gdk_unicode_to_keyval(static_cast<guint32>(c)));
    drain();
  }
  void settle() {
    drain();
    screen_->settle();
  }
  // Two fields typed, a button pressed: the error text shown after.
  using Typed = std::pair<std::string, std::string>;
  // Returns the error visible once the local work has settled. That is enough for rules checked on
  // the page; when the click sends a request, the answer may come later and the caller has to wait
  // for it.
  std::string submitPair(const Typed& first, const Typed& second, const std::string& button, const std::string& error) {
    entry(first.first).set_text(first.second);
    entry(second.first).set_text(second.second);
    screen_->click(button);
    settle();
    return text(error);
  }
  // The window in light and in dark.
  void shootBoth(const std::string& name) {
    // Ends in the light theme again, so taking pictures does not change what the rest of the test
    // sees.
    screen_->shoot(name + "_light");
    useTheme(true);
    settle();
    screen_->shoot(name + "_dark");
    useTheme(false);
    settle();
  }
  // Reads the code from the newest mail of that kind, so after a second sending it is the second
  // code that comes back. Without such a mail the result is empty, which lets callers use it in a
  // wait condition.
  std::string mailed(const std::string& to, const std::string& kind) {
    const auto* mail = server.state().auth.lastMail(to, kind);
    return mail != nullptr ? mail->code : "";
  }
  // Puts the same password in both fields; a test that wants a mismatch overwrites the
  // confirmation afterwards. The phone field is left alone, so a number typed earlier stays there.
  void fillProfile(const std::string& user, const std::string& password = kPassword) {
    entry("profile-display-name").set_text("Nouvelle Personne");
    entry("profile-username").set_text(user);
    entry("profile-password").set_text(password);
    entry("profile-confirmation").set_text(password);
    settle();
  }

  // Sign-up up to the profile step with a verified address.
  SignupScreen& toProfile(state::AppState& app, const std::string& email) {
    auto& page = open<SignupScreen>(900, app, recorder());
    entry("signup-email").set_text(email);
    screen_->click("signup-send-code");
    // The code can be read from the mail only once the server has handled the request, so the wait
    // must come before the typing.
    waitFor([&] { return page.sentTo().has_value(); });
    // No button follows: the sixth digit alone starts the verification.
    typeKeys(entry("signup-code"), mailed(email, "signup_code"));
    waitFor([&] { return page.verified(); });
    settle();
    return page;
  }

  // An account made by sign-up through the state, onboarding started.
  void signUp(state::AppState& app, const std::string& user) {
    // The address is derived from the user name, so two accounts in one test get different
    // addresses as long as their names differ.
    const std::string email = user + "@example.test";
    runUntilDone(app.signupStart(email));
    runUntilDone(app.signupFinish(email, mailed(email, "signup_code"), user, "Nouvelle Personne", kPassword, ""));
    // The step is not known as soon as the account exists, so a page opened before this wait could
    // find no onboarding to show.
    waitFor([&] { return app.onboardingStep().has_value(); });
  }
  // Looks the page up at each call instead of keeping a pointer, because opening another screen or
  // restarting the client replaces it.
  OnboardingPage& onboarding() {
    auto* page = dynamic_cast<OnboardingPage*>(screen_->find("onboarding-page"));
    if (page == nullptr) throw std::runtime_error("no onboarding page");
    return *page;
  }

  // Declared before the screen, so that by the reverse order of destruction the page would still
  // go before the state it uses.
  std::unique_ptr<Device> device_;
  std::unique_ptr<Screen> screen_;
  std::vector<std::string> navigated;
  std::optional<std::string> handed;
};

TEST_F(SignUpTest, EmailStepSendsVerifiesAndForgetsAnEditedAddress) {
  auto& app = signedOut();
  auto& page = open<SignupScreen>(900, app, recorder());
  // The number of steps depends on whether the server asks for terms, so the counter is read only
  // after that answer is stored. Without terms the steps are address, profile, keys, code and
  // two-factor, which gives five.
  waitFor([&] { return app.prefs.getBool("onboarding_terms").has_value(); });
  settle();
  EXPECT_EQ(counter(), "Étape 1/5");
  // An invalid address: no button, no Enter.
  typeKeys(entry("signup-email"), "new@x");
  EXPECT_FALSE(sensitive("signup-send-code"));
  zunt::testing::pressKey(screen_->window, GDK_KEY_Return);
  drain();
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/signup/start"), 0);
  typeKeys(entry("signup-email"), ".example");
  ASSERT_TRUE(sensitive("signup-send-code"));
  zunt::testing::pressKey(screen_->window, GDK_KEY_Return);
  waitFor([&] { return page.sentTo().has_value(); });
  settle();
  shootBoth("signup_email_sent");
  EXPECT_EQ(text("signup-code-sent"),
            "Code envoyé à new@x.example, valable 15 minutes. Vérifiez aussi les courriers indésirables.");
  EXPECT_TRUE(visible("signup-resend"));
  EXPECT_FALSE(visible("signup-send-code"));
  // A wrong code stays with its error; typing clears the error.
  const std::string good = mailed("new@x.example", "signup_code");
  // The mailed code is random, so the wrong one is chosen against it: 000000, unless that happens
  // to be the right code, then 111111.
  const std::string wrong = good == "000000" ? "111111" : "000000";
  typeKeys(entry("signup-code"), wrong);
  waitFor([&] { return !page.verifying(); });
  settle();
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/signup/verify"), 1);
  EXPECT_EQ(text("signup-error"), "Code incorrect ou expiré");
  EXPECT_EQ(entry("signup-code").get_text(), wrong);
  // The focus is still in the code field after the typing, so this removes its last digit. Five
  // digits start no new verification, and the error goes with the edit.
  zunt::testing::pressKey(screen_->window, GDK_KEY_BackSpace);
  drain();
  EXPECT_EQ(text("signup-error"), "");
  // Editing the address forgets the sent state; editing it back does not bring it back.
  typeKeys(entry("signup-email"), "x");
  EXPECT_FALSE(page.sentTo().has_value());
  EXPECT_EQ(entry("signup-code").get_text(), "");
  EXPECT_TRUE(visible("signup-send-code"));
  zunt::testing::pressKey(screen_->window, GDK_KEY_BackSpace);
  drain();
  EXPECT_FALSE(page.sentTo().has_value());
  // The forgotten-password link hands the address over.
  screen_->click("signup-send-code");
  // A second sending replaces the forgotten one, and the code typed later is read from this newer
  // mail.
  waitFor([&] { return page.sentTo().has_value(); });
  settle();
  // The navigation is only recorded, so the sign-up page stays open with its sent state and the
  // same test can go on to type the code.
  screen_->click("signup-forgot");
  EXPECT_EQ(navigated.back(), "/forgot");
  EXPECT_EQ(handed, "new@x.example");
  // The sixth right digit verifies once: the profile step follows.
  typeKeys(entry("signup-code"), mailed("new@x.example", "signup_code"));
  waitFor([&] { return page.verified(); });
  settle();
  EXPECT_EQ(counter(), "Étape 2/5");
  // One request for the wrong code and one for the right code. A higher count would mean that
  // partial input or a later notification also triggers the verification.
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/signup/verify"), 2);
  EXPECT_EQ(text("signup-email-confirmed"), "Adresse confirmée : new@x.example");
  shootBoth("signup_profile");
}

TEST_F(SignUpTest, TermsNumberTheStepsAndBackWalksThemInOrder) {
  // A terms version other than zero adds a step in front of the others, so the address moves from
  // 1/5 to 2/6.
  server.state().signupInfo["terms"] = 2;
  auto& app = signedOut();
  auto& page = open<SignupScreen>(900, app, recorder());
  waitFor([&] { return app.prefs.getBool("onboarding_terms") == true; });
  settle();
  ASSERT_NE(screen_->find("terms"), nullptr);
  EXPECT_EQ(counter(), "Étape 1/6");
  // A new language relabels the step.
  runUntilDone(app.setLocale("de"));
  settle();
  EXPECT_EQ(counter(), l10n::trLang("de", "onb_step", {{"n", "1"}, {"total", "6"}}));
  runUntilDone(app.setLocale("fr"));
  settle();
  EXPECT_NE(screen_->find("terms-row-e2ee"), nullptr);
  shootBoth("signup_terms");
  screen_->click("terms-continue");
  settle();
  EXPECT_EQ(counter(), "Étape 2/6");
  // Back: the terms step, then the sign-in page.
  zunt::testing::pressKey(screen_->window, GDK_KEY_Escape);
  settle();
  // Going back withdraws the acceptance instead of only showing the earlier step, so the terms
  // have to be accepted again before the address step returns.
  EXPECT_FALSE(page.termsAccepted());
  EXPECT_NE(screen_->find("terms"), nullptr);
  zunt::testing::pressKey(screen_->window, GDK_KEY_Escape);
  drain();
  ASSERT_FALSE(navigated.empty());
  EXPECT_EQ(navigated.back(), "/login");
}

TEST_F(SignUpTest, ProfileStepChecksThenCreatesOneAccount) {
  auto& app = signedOut();
  auto& page = toProfile(app, "create@example.test");
  // The rules first, with no request.
  fillProfile("newbie", "short");
  entry("profile-confirmation").set_text("shorter");
  screen_->click("signup-create");
  settle();
  EXPECT_EQ(text("signup-profile-error"), "Les mots de passe ne correspondent pas");
  entry("profile-confirmation").set_text("short");
  screen_->click("signup-create");
  settle();
  EXPECT_EQ(text("signup-profile-error"), "10 caractères minimum");
  fillProfile("newbie");
  entry("profile-phone").set_text("+33 1");
  screen_->click("signup-create");
  settle();
  EXPECT_EQ(text("signup-profile-error"), l10n::tr("err_invalid_phone"));
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/signup/finish"), 0);
  // "+" alone is no number; Enter twice in the confirmation sends one creation.
  entry("profile-phone").set_text("+");
  // Types nothing and only focuses the confirmation, so that the Enter keys below reach this
  // field.
  typeKeys(entry("profile-confirmation"), "");
  // The answer is held back for 300 ms, so the second Enter arrives while the first creation is
  // still under way. Without the delay the first could be finished already and the test would not
  // show that a running request blocks another.
  server.script({.method = "POST", .path = "/api/auth/signup/finish", .delay = std::chrono::milliseconds(300),
                 .times = 1, .runThenDelay = true});
  zunt::testing::pressKey(screen_->window, GDK_KEY_Return);
  zunt::testing::pressKey(screen_->window, GDK_KEY_Return);
  drain();
  waitFor([&] { return app.me.has_value(); });
  drain();
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/signup/finish"), 1);
  EXPECT_EQ(app.me->username, "newbie");
  // A lone plus sign must be left out of the request altogether, not sent as an empty or partial
  // number, so the key itself is looked for in the body.
  for (const auto& request : server.requests()) {
    if (request.path == "/api/auth/signup/finish") {
      EXPECT_FALSE(json::parse(request.body).as_object().contains("handsfree_phone"));
    }
  }
  // The account can appear in the state before the page has finished its action. Waiting for that
  // keeps the page from being destroyed in the middle of it.
  EXPECT_TRUE(waitFor([&] { return !page.busy(); }));
}

TEST_F(SignUpTest, ServerRefusalsAtCreation) {
  auto& app = signedOut();
  auto& page = toProfile(app, "refused@example.test");
  fillProfile("someone");
  // A refused user name leaves the profile step in place with neither a form error nor a mark on
  // the field. The script applies once, so the next press meets the next script.
  server.script({.method = "POST", .path = "/api/auth/signup/finish", .status = 400,
                 .body = R"({"error":"invalid_username","message":"x"})", .times = 1});
  screen_->click("signup-create");
  waitFor([&] { return !page.busy(); });
  settle();
  EXPECT_TRUE(page.verified());
  EXPECT_EQ(text("signup-profile-error"), "");
  EXPECT_EQ(screen_->get<toolkit::TextField>("profile-username").hasError(), false);
  // A code refused at creation makes the verified address worthless, so the page falls back to the
  // address step. The sent state stays, and the user can type a code at once without asking for
  // another mail.
  server.script({.method = "POST", .path = "/api/auth/signup/finish", .status = 400,
                 .body = R"({"error":"invalid_code","message":"x"})", .times = 1});
  screen_->click("signup-create");
  waitFor([&] { return !page.busy(); });
  settle();
  EXPECT_FALSE(page.verified());
  EXPECT_TRUE(page.sentTo().has_value());
  EXPECT_EQ(text("signup-error"), "Code incorrect ou expiré");
  EXPECT_EQ(counter(), "Étape 1/5");
  // Back from the profile step: the e-mail step with no code sent.
  typeKeys(entry("signup-code"), mailed("refused@example.test", "signup_code"));
  waitFor([&] { return page.verified(); });
  // Called directly and checked without a wait, so the step back must take effect at once. It
  // drops the sent state as well as the verification, unlike the fall back after a refused code
  // above.
  page._back();
  EXPECT_FALSE(page.sentTo().has_value());
  EXPECT_FALSE(page.verified());
}

TEST_F(SignUpTest, LinksOnlyOnTallWindowsAndThePrivacyPageInTheLanguage) {
  url_launcher::RecordingUrlLauncher launcher;
  url_launcher::setUrlLauncher(&launcher);
  auto& app = signedOut();
  // At a height of 339 the links are left out of the page altogether, so the search finds no
  // widget; at 700 they are there and can be pressed.
  open<SignupScreen>(339, app, recorder());
  EXPECT_EQ(screen_->find("signup-about-privacy"), nullptr);
  runUntilDone(app.setLocale("de"));
  open<SignupScreen>(700, app, recorder());
  screen_->click("signup-about-privacy");
  drain();
  ASSERT_EQ(launcher.asked.size(), 1u);
  // The address is built from the server's own origin and the language chosen in the client,
  // German here, not from the French system setting.
  EXPECT_EQ(launcher.asked[0], server.origin() + "/privacy?lang=de");
}

TEST_F(SignUpTest, LanguageChangeKeepsTheStepAndTheInputs) {
  auto& app = signedOut();
  auto& page = open<SignupScreen>(900, app, recorder());
  entry("signup-email").set_text("keep@example.test");
  screen_->click("signup-send-code");
  waitFor([&] { return page.sentTo().has_value(); });
  runUntilDone(app.setLocale("de"));
  settle();
  EXPECT_EQ(page.sentTo(), "keep@example.test");
  EXPECT_EQ(entry("signup-email").get_text(), "keep@example.test");
  EXPECT_TRUE(visible("signup-resend"));
  // The expected text is looked up in the current language, which is German by now, so this also
  // proves that the counter was relabelled.
  EXPECT_EQ(counter(), l10n::tr("onb_step", {{"n", "1"}, {"total", "5"}}));
}

TEST_F(SignUpTest, ExistingAddressIsAnsweredAsNewWithANotice) {
  auto alice = server.createAccount("alice");
  auto& app = signedOut();
  // The call succeeds just as for an unknown address; only the kind of mail tells the two apart.
  // The asker therefore learns nothing about the account, while its owner gets the notice.
  runUntilDone(app.signupStart(alice.account->email));
  EXPECT_NE(server.state().auth.lastMail(alice.account->email, "signup_existing"), nullptr);
  EXPECT_EQ(server.state().auth.lastMail(alice.account->email, "signup_code"), nullptr);
}

// ---- invited registration ----

TEST_F(SignUpTest, RegistrationByInvitation) {
  auto inviter = server.createAccount("inviter");
  // The invitation is put straight into the server's store, with the address it was meant for.
  // Because that address counts as confirmed, the registration has no address step.
  server.state().auth.invitations["inv-9"] = {inviter.account->id, false, "guest@example.test"};
  auto& app = signedOut();
  auto& page = open<RegisterScreen>(900, app, std::string("inv-9"), recorder());
  // The step can exist in the widget tree before it is shown, so both its presence and its
  // visibility are waited for.
  waitFor([&] { return screen_->find("register-profile-step") != nullptr && visible("register-profile-step"); });
  settle();
  // Profile, keys, code and two-factor make four steps: one fewer than in an ordinary sign-up,
  // because the address comes with the invitation.
  EXPECT_EQ(counter(), "Étape 1/4");
  EXPECT_EQ(text("step-lead"), l10n::tr("register_invited_by", {{"name", inviter.account->displayName}}));
  EXPECT_EQ(text("signup-email-confirmed"), "Adresse confirmée : guest@example.test");
  shootBoth("register_profile");
  // A wrong user name shows its rule only after a failed submission, with the password problem.
  fillProfile("ab", "short");
  entry("profile-confirmation").set_text("shorter");
  EXPECT_FALSE(screen_->get<toolkit::TextField>("profile-username").hasError());
  screen_->click("register-create");
  settle();
  EXPECT_EQ(text("register-error"), "Les mots de passe ne correspondent pas");
  EXPECT_TRUE(screen_->get<toolkit::TextField>("profile-username").hasError());
  // The phone goes unchecked; Enter twice registers once.
  fillProfile("guest");
  entry("profile-phone").set_text("+33 1");
  typeKeys(entry("profile-confirmation"), "");
  zunt::testing::pressKey(screen_->window, GDK_KEY_Return);
  zunt::testing::pressKey(screen_->window, GDK_KEY_Return);
  waitFor([&] { return app.me.has_value(); });
  drain();
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/register"), 1);
  EXPECT_EQ(app.me->email, "guest@example.test");
  waitFor([&] { return !page.busy(); });
  // The account signs in with its address and password.
  EXPECT_TRUE(server.state().accountByEmail("guest@example.test")->checkPassword(kPassword));
}

TEST_F(SignUpTest, UnknownInvitationShowsOnlyItsErrorAndTheWayBack) {
  auto& app = signedOut();
  open<RegisterScreen>(900, app, std::string("nope"), recorder());
  // The page learns that the invitation is unknown only from the server's answer, so the checks on
  // hidden fields must not run before the error appears.
  waitFor([&] { return screen_->find("register-load-error") != nullptr; });
  settle();
  EXPECT_FALSE(visible("register-create"));
  EXPECT_FALSE(visible("profile-fields"));
  screen_->click("register-back-to-login");
  drain();
  EXPECT_EQ(navigated.back(), "/login");
}

// ---- the password ----

TEST_F(SignUpTest, ForgottenPasswordAndReset) {
  auto alice = server.createAccount("alice");
  auto& app = signedOut();
  // An address handed over that holds nothing but spaces counts as empty, so the page asks for one
  // and sends no request.
  auto& forgot = open<ForgotPasswordScreen>(900, app, std::optional<std::string>("   "), recorder());
  screen_->click("forgot-send");
  settle();
  EXPECT_EQ(text("forgot-error"), "Saisissez l'adresse e-mail.");
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/password/forgot"), 0);
  // A server failure keeps the input, with only the message bar.
  server.script({.method = "POST", .path = "/api/auth/password/forgot", .status = 500, .times = 1});
  entry("forgot-email").set_text(" " + alice.account->email + " ");
  screen_->click("forgot-send");
  waitFor([&] { return !forgot.busy(); });
  settle();
  EXPECT_FALSE(forgot.sent());
  EXPECT_EQ(entry("forgot-email").get_text(), " " + alice.account->email + " ");
  screen_->click("forgot-send");
  waitFor([&] { return forgot.sent(); });
  settle();
  shootBoth("forgot_sent");
  EXPECT_EQ(text("forgot-sent"), "Si un compte existe pour cette adresse, un e-mail a été envoyé.");
  const auto& last = server.requests().back();
  // The field keeps the spaces around the address, but the request carries it trimmed. Both are
  // checked, since trimming the visible text would change the user's input.
  EXPECT_EQ(json::parse(last.body).at("email").as_string(), alice.account->email);
  const std::string token = mailed(alice.account->email, "password_reset");
  ASSERT_FALSE(token.empty());

  auto& reset = open<ResetPasswordScreen>(900, app, token, recorder());
  const auto attempt = [&](const std::string& password, const std::string& confirmation) {
    return submitPair({"reset-password", password}, {"reset-confirmation", confirmation}, "reset-save", "reset-error");
  };
  // The three attempts walk the order of the rules. Nine characters that differ report the
  // mismatch; nine equal ones report the length; ten equal letters pass both and fail as too
  // simple. No request is sent for any of them.
  EXPECT_EQ(attempt("abcdefghi", "abcdefghj"), "Les mots de passe ne correspondent pas");
  EXPECT_EQ(attempt("abcdefghi", "abcdefghi"), "10 caractères minimum");
  shootBoth("reset_input");
  EXPECT_EQ(attempt("abcdefghij", "abcdefghij"),
            "Mot de passe trop simple : allongez-le ou mêlez lettres, chiffres et signes.");
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/password/reset"), 0);
  // The returned text is ignored, because this attempt passes the rules and sends a request whose
  // answer is waited for on the next line.
  attempt(kPassword, kPassword);
  waitFor([&] { return reset.done(); });
  settle();
  shootBoth("reset_done");
  EXPECT_EQ(text("reset-done"), "Mot de passe modifié. Vous pouvez vous connecter.");
  EXPECT_FALSE(visible("reset-save"));
  // The user was not asked about passkeys here, so the request must not mention them at all.
  EXPECT_FALSE(json::parse(server.requests().back().body).as_object().contains("remove_passkeys"));
  // The old password has to fail as well as the new one match; checking only the new one would
  // miss a reset that leaves both valid.
  EXPECT_THROW(runUntilDone(app.login(alice.account->email, alice.password)), api::ApiException);
  EXPECT_EQ(server.state().accountByEmail(alice.account->email)->checkPassword(kPassword), true);
}

// ---- terms ----

TEST_F(SignUpTest, TermsLinkTextsBeginInLowerCaseButInGerman) {
  for (const char* lang : {"fr", "en", "de", "it"}) {
    SCOPED_TRACE(lang);
    const std::string markup = AcceptText::markup(lang);
    const std::string terms = l10n::trLang(lang, "terms_of_use");
    // German nouns keep their capital inside a sentence; in the other languages the first letter
    // is lowered, as the link stands in the middle of the text.
    const bool capital = std::string(lang) == "de";
    const std::string shown =
        capital ? terms : std::string(1, static_cast<char>(std::tolower(terms[0]))) + terms.substr(1);
    EXPECT_NE(markup.find(">" + Glib::Markup::escape_text(shown).raw() + "</a>"), std::string::npos) << markup;
    // A brace left in the markup would mean that a placeholder of the translation was not filled
    // in.
    EXPECT_EQ(markup.find('{'), std::string::npos);
  }
}

TEST_F(SignUpTest, TermsPageAcceptsOnceAndScrollsItsButtonsWhenShort) {
  auto alice = server.createAccount("alice");
  // An unusual version number shows in the request below that the page sends the version the
  // account has to accept, not a fixed 1.
  alice.account->termsRequired = 3;
  auto& app = signedOut();
  runUntilDone(app.login(alice.account->email, alice.password));
  auto& page = open<TermsScreen>(900, app);
  // The encryption row that the sign-up terms step shows is absent for this account, while the row
  // on content is present.
  EXPECT_EQ(screen_->find("terms-row-e2ee"), nullptr);
  EXPECT_NE(screen_->find("terms-row-content"), nullptr);
  shootBoth("terms_page");
  // Tall: the block lies outside the scrolling list.
  EXPECT_FALSE(screen_->find("terms-accept-block")->is_ancestor(screen_->get<Gtk::Widget>("terms-scroll")));
  server.script({.method = "POST", .path = "/api/me/terms", .delay = std::chrono::milliseconds(200), .times = 1,
                 .runThenDelay = true});
  screen_->click("terms-continue");
  drain();
  // Disabled from the first press; a second one, however it comes, sends nothing.
  EXPECT_FALSE(sensitive("terms-continue"));
  // Calls the handler past the disabled button, so the guard inside it is tested too. The answer
  // is held back for 200 ms, which keeps the first request running meanwhile.
  page._accept();
  waitFor([&] { return !page.busy(); });
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/terms"), 1);
  EXPECT_EQ(json::parse(server.requests().back().body).at("version"), 3);
  EXPECT_FALSE(app.needsTerms());
  auto& shortPage = open<TermsScreen>(500, app);
  EXPECT_TRUE(screen_->find("terms-accept-block")->is_ancestor(screen_->get<Gtk::Widget>("terms-scroll")));
  (void)shortPage;
}

TEST_F(SignUpTest, TermsPageKeepsItsPlaceOnAFailureAndEscapeAndAsksBeforeTheDeletionPage) {
  auto alice = server.createAccount("alice");
  alice.account->termsRequired = 2;
  auto& app = signedOut();
  runUntilDone(app.login(alice.account->email, alice.password));
  // With a secret code set, opening the deletion page must ask for it first, which the end of this
  // test relies on.
  runUntilDone(app.setLockCode("2719"));
  auto& page = open<TermsScreen>(900, app);
  server.script({.method = "POST", .path = "/api/me/terms", .status = 500, .times = 1});
  screen_->click("terms-continue");
  // The end of the action and the text in the message bar are separate events, so both are waited
  // for before the page is inspected.
  waitFor([&] { return !page.busy() && !screen_->messageBarText().empty(); });
  settle();
  EXPECT_TRUE(app.needsTerms());
  EXPECT_TRUE(sensitive("terms-continue"));
  // Escape does not leave (nothing is pushed, the page takes the key).
  zunt::testing::pressKey(screen_->window, GDK_KEY_Escape);
  drain();
  EXPECT_NE(screen_->find("terms-screen"), nullptr);
  // The deletion asks for the secret code first; the stand-in page follows.
  screen_->click("terms-delete-account");
  ASSERT_TRUE(waitFor([&] { return screen_->find("lock-code-field") != nullptr; }));
  entry("lock-code-field").set_text("2719");
  screen_->click("lock-code-submit");
  ASSERT_TRUE(waitFor([&] { return screen_->find("delete-account-page") != nullptr; }));
  // Only the deletion page lies above the terms page; the prompt for the code must not stay on the
  // stack, or going back would lead to it.
  EXPECT_EQ(screen_->navigator.depth(), 1u);
}

TEST_F(SignUpTest, TermsStepScrollsItsButtonsInAShortWindow) {
  server.state().signupInfo["terms"] = 1;
  auto& app = signedOut();
  // Fetches the server's sign-up settings before the page is built, so the terms step is there
  // from the start and no wait is needed after opening.
  runUntilDone(app.prepareOnboarding(true));
  open<SignupScreen>(500, app, recorder());
  settle();
  int w = 0, h = 0;
  // A window may come out larger than asked when its content needs the space, so the height it
  // really has is checked; otherwise the short layout might not be the one under test.
  screen_->window.get_size(w, h);
  ASSERT_LT(h, 560);
  ASSERT_NE(screen_->find("terms-accept-block"), nullptr);
  // The step's own scrolling body (the page keeps another frame, hidden, for its later steps).
  const auto termsBody = [this] { return zunt::testing::findByName(*screen_->find("terms"), "step-body"); };
  EXPECT_TRUE(screen_->find("terms-accept-block")->is_ancestor(*termsBody()));
  open<SignupScreen>(900, app, recorder());
  settle();
  EXPECT_FALSE(screen_->find("terms-accept-block")->is_ancestor(*termsBody()));
}

TEST_F(SignUpTest, TermsLinkInsideTheTermsPageStacksASecondPage) {
  auto& app = signedOut();
  auto& first = open<LegalPage>(900, app, std::string("terms"));
  waitFor([&] { return first.loaded(); });
  first._open("/terms");
  drain();
  // The depth counts pushed pages without the first one. Following the link twice gives 2, even
  // though each page shows the same text, and Escape removes one page at a time.
  EXPECT_EQ(screen_->navigator.depth(), 1u);
  auto* second = dynamic_cast<LegalPage*>(screen_->navigator.top());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->kind(), "terms");
  second->_open("/terms");
  drain();
  EXPECT_EQ(screen_->navigator.depth(), 2u);
  zunt::testing::pressKey(screen_->window, GDK_KEY_Escape);
  drain();
  EXPECT_EQ(screen_->navigator.depth(), 1u);
}

// ---- legal texts ----

TEST(LegalMarkup, PiecesAndEntities) {
  using K = LegalSpan::Kind;
  EXPECT_EQ(_spans("Avant <b>gras</b> puis &amp; <a href=\"/privacy\">politique</a> fin."),
            (std::vector<LegalSpan>{{K::plain, "Avant ", ""},
                                    {K::bold, "gras", ""},
                                    {K::plain, " puis & ", ""},
                                    {K::link, "politique", "/privacy"},
                                    {K::plain, " fin.", ""}}));
  // Entities are decoded after the tags are split off, so an escaped tag ends up as visible text
  // and never turns bold.
  EXPECT_EQ(_spans("&lt;b&gt;x&lt;/b&gt;"), (std::vector<LegalSpan>{{K::plain, "<b>x</b>", ""}}));
  // Decoding is a single pass: the result of the first replacement is not decoded again, or an
  // escaped entity would turn into a bare angle bracket.
  EXPECT_EQ(legalPlain("&amp;lt;"), "&lt;");
  // Tags are matched strictly. An upper-case tag, an href in single quotes and bold text across a
  // line break each lose their markup but keep their words as plain text.
  EXPECT_EQ(_spans("<B>x</B>"), (std::vector<LegalSpan>{{K::plain, "x", ""}}));
  EXPECT_EQ(_spans("<a href='/terms'>t</a>"), (std::vector<LegalSpan>{{K::plain, "t", ""}}));
  EXPECT_EQ(_spans("<b>a\nb</b>"), (std::vector<LegalSpan>{{K::plain, "a\nb", ""}}));
  EXPECT_EQ(legalPlain("a&nbsp;b"), "a\u00A0b");
}

TEST(LegalLinks, WhereEachLinkLeads) {
  const std::string o = "http://127.0.0.1:9";
  // The expected result of one link: a legal kind opens a page inside the client, an address goes
  // to the launcher, and with both empty the link leads nowhere.
  struct Case {
    std::string href, kind, address;
  };
  // Links to the server's own pages get the language added. With an existing query it is joined by
  // an ampersand and placed before the fragment, so /help?x=1#top becomes /help?x=1&lang=fr#top.
  // Complete web and mail addresses pass unchanged, while other schemes and relative paths yield
  // nothing.
  const Case cases[] = {
      {"/privacy", "privacy", ""},
      {"/terms", "terms", ""},
      {"/help", "", o + "/help?lang=fr"},
      {"/help?x=1#top", "", o + "/help?x=1&lang=fr#top"},
      {"https://example.org/a", "", "https://example.org/a"},
      {"mailto:team@example.org", "", "mailto:team@example.org"},
      {"file:///etc/passwd", "", ""},
      {"javascript:alert(1)", "", ""},
      {"relative/path", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    const LegalTarget target = legalTarget(c.href, o, "fr");
    EXPECT_EQ(target.legalKind, c.kind);
    EXPECT_EQ(target.address, c.address);
  }
}

TEST_F(SignUpTest, LegalPageDrawsTheServersDocumentAndRetriesAFailure) {
  url_launcher::RecordingUrlLauncher launcher;
  url_launcher::setUrlLauncher(&launcher);
  auto& app = signedOut();
  for (const char* lang : {"fr", "en", "de", "it"}) {
    SCOPED_TRACE(lang);
    runUntilDone(app.setLocale(lang));
    auto& page = open<LegalPage>(900, app, std::string("terms"));
    waitFor([&] { return page.loaded(); });
    settle();
    const std::string shown = textsOf(page);
    // A leftover angle bracket or entity in the drawn text would show that a part of the document
    // went to the screen without being parsed.
    EXPECT_EQ(shown.find('<'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("&amp;"), std::string::npos) << shown;
    EXPECT_NE(shown.find(l10n::tr("legal_updated", {{"date", "2026-01-15"}})), std::string::npos);
    if (std::string(lang) == "fr") shootBoth("legal_terms");
  }
  runUntilDone(app.setLocale("fr"));
  // A section without a title has no heading.
  auto& page = open<LegalPage>(900, app, std::string("privacy"));
  waitFor([&] { return page.loaded(); });
  // Draws a document given by hand, with one section whose title is empty and one without the
  // title key. Neither may leave an empty heading, and a section may hold only items or only
  // paragraphs.
  page.show(json::parse(R"({"lead":"L","updated":"u","sections":[{"title":"","items":["a"]},{"paras":["p"]}]})"));
  settle();
  EXPECT_EQ(screen_->find("legal-heading"), nullptr);
  // "/privacy" from a page stacks a second page; back returns to the first.
  page._open("/privacy");
  settle();
  EXPECT_EQ(screen_->navigator.depth(), 1);
  // The first page is still alive beneath the one stacked on it, so it can be asked to open
  // further links. Of the two only the help address reaches the launcher; the script address is
  // dropped.
  page._open("/help?x=1#top");
  page._open("javascript:alert(1)");
  drain();
  ASSERT_EQ(launcher.asked.size(), 1u);
  EXPECT_EQ(launcher.asked[0], server.origin() + "/help?x=1&lang=fr#top");
  // A failed fetch: its error and "retry", which loads again.
  server.script({.method = "GET", .path = "/api/legal/terms", .status = 500, .times = 1});
  auto& failing = open<LegalPage>(900, app, std::string("terms"));
  waitFor([&] { return screen_->find("legal-retry") != nullptr; });
  settle();
  screen_->click("legal-retry");
  waitFor([&] { return failing.loaded(); });
  // Four loads from the language loop, the failed one and its retry make six. The privacy pages
  // use another path and do not count.
  EXPECT_EQ(requestsTo(server, "GET", "/api/legal/terms"), 6);
}

// ---- onboarding ----

TEST_F(SignUpTest, OnboardingKeysCodeAndTwoFactorAfterSignUp) {
  // Both settings are made before the client starts: the first gives the new account keys to set
  // up, the second puts the terms step in front, so the total is six and the keys are step four.
  server.state().newAccountsE2EE = true;
  server.state().signupInfo["terms"] = 1;
  auto& app = signedOut();
  auto& signup = open<SignupScreen>(900, app, recorder());
  waitFor([&] { return app.prefs.getBool("onboarding_terms") == true; });
  settle();
  screen_->click("terms-continue");
  settle();
  entry("signup-email").set_text("onb@example.test");
  screen_->click("signup-send-code");
  waitFor([&] { return signup.sentTo().has_value(); });
  typeKeys(entry("signup-code"), mailed("onb@example.test", "signup_code"));
  waitFor([&] { return signup.verified(); });
  settle();
  fillProfile("onboarder");
  screen_->click("signup-create");
  waitFor([&] { return app.me.has_value() && app.onboardingStep().has_value(); });

  auto& setup = open<E2EESetupScreen>(900, app);
  waitFor([&] { return screen_->find("onb-recovery-key") != nullptr; });
  settle();
  EXPECT_EQ(counter(), "Étape 4/6");
  EXPECT_TRUE(app.recoveryKeyUnconfirmed());
  auto* page = dynamic_cast<OnboardingPage*>(screen_->find("onboarding-page"));
  ASSERT_NE(page, nullptr);
  // A copy, not a reference, so that the later comparison would notice the page replacing its key.
  const std::string key = *page->recoveryKey();
  // More notifications change nothing: one activation, the same key.
  app.notifyListeners();
  app.notifyListeners();
  settle();
  EXPECT_EQ(*page->recoveryKey(), key);
  EXPECT_EQ(dynamic_cast<OnboardingPage*>(screen_->find("onboarding-page")), page);
  shootBoth("onboarding_keys");
  // The user confirms the key by its last group, the part after the final hyphen.
  const std::string last = key.substr(key.rfind('-') + 1);
  typeKeys(entry("onb-recovery-last"), "ZZZZ");
  EXPECT_FALSE(sensitive("onb-recovery-done"));
  entry("onb-recovery-last").set_text("");
  std::string lower;
  for (char c : last) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The group is accepted in lower case and with spaces around it, as someone may copy it from
  // paper or paste it.
  typeKeys(entry("onb-recovery-last"), " " + lower + " ");
  ASSERT_TRUE(sensitive("onb-recovery-done"));
  screen_->click("onb-recovery-done");
  waitFor([&] { return app.onboardingStep() == state::OnboardingStep::code; });
  settle();
  EXPECT_EQ(counter(), "Étape 5/6");

  // The code's rules in order, with no request.
  const auto tryCode = [&](const std::string& code, const std::string& again) {
    return submitPair({"onb-code", code}, {"onb-code-again", again}, "onb-code-continue", "onb-error");
  };
  // Three digits fail on the length, 1212 passes it and fails as too simple, and 2719 against 2718
  // passes both and fails only on the comparison.
  EXPECT_EQ(tryCode("123", "123"), "Le code doit comporter 4 à 12 chiffres");
  EXPECT_EQ(tryCode("1212", "1212"), "Code trop simple : évitez 1111, 1234 ou 1212");
  EXPECT_EQ(tryCode("2719", "2718"), "Les codes ne correspondent pas");
  shootBoth("onboarding_code");
  tryCode("2719", "2719");
  waitFor([&] { return app.onboardingStep() == state::OnboardingStep::totp; });
  settle();
  // Storing a secret code during onboarding does not switch the app lock on; the two are separate
  // settings.
  EXPECT_FALSE(app.appLock);

  // Two-factor: one set-up request, the QR code, a code from the secret.
  waitFor([&] { return screen_->find("onb-totp-qr") != nullptr; });
  settle();
  EXPECT_EQ(counter(), "Étape 6/6");
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/setup"), 1);
  // This is the last step, so the button that skips it says that onboarding ends here without
  // turning two-factor on.
  EXPECT_EQ(screen_->get<toolkit::Button>("onb-later").labelText(), "Terminer sans activer");
  shootBoth("onboarding_totp");
  // Takes the secret from the server's pending entry, in the place of an authenticator that has
  // scanned the QR code.
  const std::string secret = server.state().auth.totpPending.at(app.me->id);
  typeKeys(entry("onb-totp"), "12345");
  EXPECT_FALSE(sensitive("onb-totp-enable"));
  entry("onb-totp").set_text(testserver::totpCode(secret, std::time(nullptr)));
  settle();
  screen_->click("onb-totp-enable");
  waitFor([&] { return !app.needsOnboarding(); });
  EXPECT_TRUE(app.me->totpEnabled);
  (void)setup;
}

TEST_F(SignUpTest, RestartBeforeTheKeyIsConfirmedAsksThePasswordForANewKey) {
  server.state().newAccountsE2EE = true;
  auto& app = signedOut();
  signUp(app, "restarter");
  open<E2EESetupScreen>(900, app);
  waitFor([&] { return screen_->find("onb-recovery-key") != nullptr; });
  // Copied before the restart, which destroys the page that holds the key.
  const std::string first = *onboarding().recoveryKey();
  auto& again = restart();
  // The password is kept only in memory. Since the activation of the keys needs it, the page has
  // to ask for it before it can make a new key.
  ASSERT_FALSE(again.onboardingPassword.has_value());
  waitFor([&] { return again.onboardingStep().has_value(); });
  open<E2EESetupScreen>(900, again);
  waitFor([&] { return screen_->find("onb-keys-again") != nullptr; });
  settle();
  // The form asking for the password is still the keys step, so it has the same number as the
  // display of the key that follows.
  EXPECT_EQ(counter(), "Étape 3/5");
  shootBoth("onboarding_keys_again");
  entry("onb-password").set_text(kPassword);
  screen_->click("onb-keys-continue");
  waitFor([&] { return screen_->find("onb-recovery-key") != nullptr; });
  // Each activation makes a new key. The one shown before the restart was never confirmed, so it
  // is replaced rather than shown again.
  EXPECT_NE(*onboarding().recoveryKey(), first);
  EXPECT_TRUE(again.recoveryKeyUnconfirmed());
}

TEST_F(SignUpTest, AccountWithoutEncryptionStartsAtTheCodeAndAFailedActivationOffersRetry) {
  auto& app = signedOut();
  signUp(app, "plain");
  open<E2EESetupScreen>(900, app);
  waitFor([&] { return screen_->find("onb-code") != nullptr; });
  settle();
  // The keys step is passed over for this account but keeps its place in the numbering, so the
  // code is step four of five, not three of four.
  EXPECT_EQ(counter(), "Étape 4/5");
  // The logout button asks first; cancelling leaves the step.
  screen_->click("onb-logout");
  settle();
  ASSERT_NE(screen_->find("confirm-cancel"), nullptr);
  screen_->click("confirm-cancel");
  settle();
  EXPECT_TRUE(app.me.has_value());
  EXPECT_NE(screen_->find("onb-code"), nullptr);

  // An account that needs its keys, whose activation fails once.
  server.state().newAccountsE2EE = true;
  auto& other = signedOut();
  signUp(other, "retrier");
  // Fails the first upload of the identity only, so the retry button reaches the real handler and
  // can succeed.
  server.script({.method = "POST", .path = "/api/e2ee/identity", .status = 500, .times = 1});
  open<E2EESetupScreen>(900, other);
  ASSERT_TRUE(waitFor([&] { return screen_->find("onb-keys-retry") != nullptr; }));
  settle();
  EXPECT_FALSE(text("onb-error").empty());
  shootBoth("onboarding_keys_failed");
  screen_->click("onb-keys-retry");
  waitFor([&] { return screen_->find("onb-recovery-key") != nullptr; });
  EXPECT_TRUE(other.recoveryKeyUnconfirmed());
}

TEST_F(SignUpTest, TwoFactorSetUpWaitsForARunningActionAndIsNotRepeatedAfterAFailure) {
  auto& app = signedOut();
  signUp(app, "waiter");
  screen_ = std::make_unique<Screen>(clock, 480, 900);
  screen_->show<OnboardingPage>(app);
  waitFor([&] { return screen_->find("onb-code") != nullptr; });
  // Another guarded action runs when the two-factor step is first drawn (as the app lock's save
  // may after the code is stored).
  onboarding()._run([](engine::Clock& c) -> engine::Task<void> { co_await c.sleep(std::chrono::seconds(1)); }(clock));
  // The code is stored through the state, not through the page, so the two-factor step appears
  // while the page's own action is still running.
  runUntilDone(app.setLockCode("2719"));
  waitFor([&] { return screen_->find("onb-totp-enable") != nullptr; });
  settle();
  // The step is drawn but its set-up has not been asked for, as the page runs one guarded action
  // at a time. Advancing the clock ends the running one, and the set-up must then start by itself.
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/setup"), 0);
  clock.advance(std::chrono::seconds(1));
  waitFor([&] { return screen_->find("onb-totp-qr") != nullptr; });
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/setup"), 1);
  // A failed set-up on a new page is not repeated; the skip ends onboarding.
  server.script({.method = "POST", .path = "/api/me/totp/setup", .status = 500, .times = 1});
  screen_.reset();
  screen_ = std::make_unique<Screen>(clock, 480, 900);
  auto& failing = screen_->show<OnboardingPage>(app);
  waitFor([&] { return !failing.error().empty(); });
  app.notifyListeners();
  app.notifyListeners();
  settle();
  // One request from the first page and the failed one from this page. The two notifications
  // redraw the step, and a third request would mean that each redraw tries the set-up again.
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/totp/setup"), 2);
  EXPECT_EQ(screen_->find("onb-totp-qr"), nullptr);
  EXPECT_TRUE(sensitive("onb-later"));
  screen_->click("onb-later");
  waitFor([&] { return !app.needsOnboarding(); });
  EXPECT_FALSE(app.me->totpEnabled);
}

// Passkeys usable here: the platform says so (the server's part is the loopback's).
struct UsablePasskeys : platform::Passkeys {
  engine::Task<bool> available() override { co_return true; }
  engine::Task<platform::PasskeyCredential> create(json::object) override { co_return platform::PasskeyCredential{}; }
  // Contains no co_await or co_return, so it is an ordinary function: the exception leaves at the
  // call itself, before there is a task to await.
  engine::Task<platform::PasskeyAssertion> get(std::string, platform::Bytes, std::optional<platform::Bytes>) override {
    throw platform::PasskeyException("cancelled");
  }
};

TEST_F(SignUpTest, PasskeyStepWithAnInjectedAdapterClosesOnARefusedPassword) {
  server.state().signupInfo["passkeys"] = true;
  server.state().signupInfo["terms"] = 1;
  UsablePasskeys passkeys;
  auto& app = signedOut(&passkeys);
  runUntilDone(app.prepareOnboarding(true));
  signUp(app, "keyholder");
  runUntilDone(app.prepareOnboarding());
  ASSERT_EQ(app.prefs.getBool("onboarding_passkey"), true);
  // The code step comes before the passkey step, so storing a code is what moves the onboarding
  // on.
  runUntilDone(app.setLockCode("2719"));
  waitFor([&] { return app.onboardingStep() == state::OnboardingStep::passkey; });
  // After a restart no password is held: the server refuses it.
  app.onboardingPassword.reset();
  open<E2EESetupScreen>(900, app);
  waitFor([&] { return screen_->find("onb-passkey-create") != nullptr; });
  settle();
  // Terms and passkey are both offered here, so the total rises to seven and the passkey step
  // comes between the code and two-factor.
  EXPECT_EQ(counter(), "Étape 6/7");
  // Another step follows, so the button only says later; in the two-factor step, which is the
  // last, it says that onboarding ends.
  EXPECT_EQ(screen_->get<toolkit::Button>("onb-later").labelText(), l10n::tr("onb_later"));
  shootBoth("onboarding_passkey");
  screen_->click("onb-passkey-create");
  waitFor([&] { return !onboarding().busy() && !onboarding().error().empty(); });
  settle();
  EXPECT_EQ(onboarding().error(), "Délai dépassé. Ajoutez-la dans Réglages › Sécurité › Clés d'accès.");
  // After the refusal another try here could not succeed, as the password is no longer held. The
  // button stays disabled, and skipping to two-factor is the way on.
  EXPECT_FALSE(sensitive("onb-passkey-create"));
  screen_->click("onb-later");
  waitFor([&] { return app.onboardingStep() == state::OnboardingStep::totp; });
  waitFor([&] { return screen_->find("onb-totp-enable") != nullptr; });
  settle();
  EXPECT_EQ(counter(), "Étape 7/7");
  EXPECT_EQ(screen_->get<toolkit::Button>("onb-later").labelText(), "Terminer sans activer");
}

TEST_F(SignUpTest, InvitedOnboardingIsNumberedAfterTheProfile) {
  server.state().newAccountsE2EE = true;
  server.state().signupInfo["terms"] = 1;
  auto inviter = server.createAccount("inviter");
  server.state().auth.invitations["inv-n"] = {inviter.account->id, false, "invited@example.test"};
  auto& app = signedOut();
  runUntilDone(app.prepareOnboarding(true));
  runUntilDone(app.register_("inv-n", "invited", "Invitée", kPassword, ""));
  waitFor([&] { return app.onboardingStep().has_value(); });
  open<E2EESetupScreen>(900, app);
  waitFor([&] { return screen_->find("onb-recovery-key") != nullptr; });
  settle();
  // Terms, profile, keys, code and two-factor make five. The address step is missing because the
  // invitation already confirmed the address, so the keys are step three.
  EXPECT_EQ(counter(), "Étape 3/5");
}

// An invitation sent by a member reaches a signed-out client through its mailed location: the
// client registers through the terms and profile steps and its onboarding to "/", and the new
// account then signs in with its password.
TEST_F(SignUpTest, MailedInvitationRegistersASecondAccountToTheHomePage) {
  server.state().signupInfo["terms"] = 1;
  auto member = server.createAccount("member");
  // A second device on the same server gives the inviter a separate session and store, so the two
  // clients share nothing but the server.
  Device inviterDevice(server, clock);
  state::AppState& inviter = inviterDevice.start(member);
  runUntilDone(inviter.addByEmail("friend@example.test"));
  const std::string code = mailed("friend@example.test", "invitation");
  ASSERT_FALSE(code.empty());

  auto& app = signedOut();
  {
  // These objects live in a block of their own because the root view refers to the state. They
  // must be gone before the restart below disposes of that state.
  platform::DesktopService desktop;
  Gtk::Window window;
  ZuntApp root(app, desktop);
  zunt::testing::showInWindow(window, root.widget(), 480, 900);
  const auto find = [&](const std::string& name) { return zunt::testing::findByName(window, name); };
  const auto press = [&](const std::string& name) {
    // Lets pending layout and rebuilds finish, so the button looked up next belongs to the step
    // now on screen.
    zunt::testing::settle(window);
    dynamic_cast<Gtk::Button&>(*find(name)).clicked();
  };
  drain();
  // Goes to the location that the invitation mail leads to. The client is signed out, so the
  // router must let this page through without a sign-in.
  root.router().go("/invite/" + code);
  ASSERT_TRUE(waitFor([&] { return find("terms-continue") != nullptr; }));
  zunt::testing::settle(window);
  press("terms-continue");
  ASSERT_TRUE(waitFor([&] { return find("register-create") != nullptr && find("register-create")->is_visible(); }));
  const auto set = [&](const std::string& name, const std::string& value) {
    Gtk::Widget* w = find(name);
    if (auto* password = dynamic_cast<widgets::PasswordField*>(w)) password->field().entry().set_text(value);
    if (auto* text = dynamic_cast<toolkit::TextField*>(w)) text->entry().set_text(value);
  };
  set("profile-display-name", "Ami");
  set("profile-username", "friend");
  set("profile-password", kPassword);
  set("profile-confirmation", kPassword);
  drain();
  press("register-create");
  // Onboarding: the secret code, then two-factor sign-in skipped.
  ASSERT_TRUE(waitFor([&] { return find("onb-code") != nullptr; }));
  set("onb-code", "2719");
  set("onb-code-again", "2719");
  press("onb-code-continue");
  ASSERT_TRUE(waitFor([&] { return find("onb-totp-enable") != nullptr; }));
  zunt::testing::settle(window);
  press("onb-later");
  ASSERT_TRUE(waitFor([&] { return root.router().location() == "/"; }));
  EXPECT_EQ(app.me->email, "friend@example.test");
  EXPECT_FALSE(app.needsOnboarding());
  }

  // Starting anew and signing out first proves that the account and its password are held by the
  // server, not merely by the session that registered it.
  state::AppState& later = restart();
  runUntilDone(later.logout());
  runUntilDone(later.login("friend@example.test", kPassword));
  EXPECT_TRUE(later.me.has_value());
}

// A newcomer from the sign-in page to the shell through every step, then three sign-ins after
// sign-outs (each takes this device's keys): password and authenticator code then the recovery key;
// password, the lost authenticator and the recovery key; password and the mailed code.
TEST_F(SignUpTest, NewcomerSignsUpOnboardsAndSignsInAgainThreeWays) {
  server.state().signupInfo["terms"] = 1;
  server.state().newAccountsE2EE = true;
  auto& app = signedOut();
  platform::DesktopService desktop;
  Gtk::Window window;
  ZuntApp root(app, desktop);
  zunt::testing::showInWindow(window, root.widget(), 480, 900);
  const auto find = [&](const std::string& name) { return zunt::testing::findByName(window, name); };
  // Visible and enabled together: many of these buttons exist early but stay hidden or disabled
  // until their step is ready.
  const auto shown = [&](const std::string& name) {
    Gtk::Widget* w = find(name);
    return w != nullptr && w->is_visible() && w->is_sensitive();
  };
  const auto press = [&](const std::string& name) {
    // An ASSERT inside a lambda ends only the lambda. The name is printed because the test itself
    // runs on after a failure here.
    ASSERT_TRUE(waitFor([&] { return shown(name); })) << name;
    zunt::testing::settle(window);
    dynamic_cast<Gtk::Button&>(*find(name)).clicked();
    drain();
  };
  const auto set = [&](const std::string& name, const std::string& value) {
    ASSERT_TRUE(waitFor([&] { return find(name) != nullptr; })) << name;
    Gtk::Widget* w = find(name);
    if (auto* password = dynamic_cast<widgets::PasswordField*>(w)) password->field().entry().set_text(value);
    if (auto* text = dynamic_cast<toolkit::TextField*>(w)) text->entry().set_text(value);
    drain();
  };
  int shot = 0;
  const auto shoot = [&](const std::string& name) {
    zunt::testing::settle(window);
    // The running number keeps the pictures in the order of the journey: the first is
    // newcomer_1_terms.
    const std::string base = "newcomer_" + std::to_string(++shot) + "_" + name;
    // The root view takes its theme from the state.
    const auto mode = app.themeMode;
    app.themeMode = state::ThemeMode::light;
    app.notifyListeners();
    drain();
    zunt::testing::settle(window);
    zunt::testing::saveScreenshot(root.widget(), base + "_light");
    app.themeMode = state::ThemeMode::dark;
    app.notifyListeners();
    drain();
    zunt::testing::settle(window);
    zunt::testing::saveScreenshot(root.widget(), base + "_dark");
    // Puts back the mode found at the start, so the pictures do not change the setting that the
    // account carries on with.
    app.themeMode = mode;
    app.notifyListeners();
    drain();
  };
  const auto at = [&](const std::string& location) {
    return waitFor([&] { return root.router().location() == location; });
  };
  const std::string email = "newcomer@example.test";

  ASSERT_TRUE(at("/login"));
  press("login-create-account");
  ASSERT_TRUE(at("/signup"));
  ASSERT_TRUE(waitFor([&] { return shown("terms-continue"); }));
  shoot("terms");
  press("terms-continue");
  set("signup-email", email);
  press("signup-send-code");
  ASSERT_TRUE(waitFor([&] { return !mailed(email, "signup_code").empty(); }));
  shoot("email");
  set("signup-code", mailed(email, "signup_code"));
  ASSERT_TRUE(waitFor([&] { return shown("signup-create"); }));
  set("profile-display-name", "Nouvelle Venue");
  set("profile-username", "newcomer");
  set("profile-password", kPassword);
  set("profile-confirmation", kPassword);
  shoot("profile");
  press("signup-create");
  ASSERT_TRUE(at("/setup-encryption"));
  ASSERT_TRUE(waitFor([&] { return find("onb-recovery-key") != nullptr; }));
  shoot("keys");
  // Kept for the rest of the test: it confirms the key now, restores the keys at the second
  // sign-in and stands in for the lost authenticator at the third.
  const std::string key = dynamic_cast<Gtk::Label&>(*find("onb-recovery-key")).get_text();
  set("onb-recovery-last", key.substr(key.rfind('-') + 1));
  press("onb-recovery-done");
  set("onb-code", "2719");
  set("onb-code-again", "2719");
  shoot("code");
  press("onb-code-continue");
  ASSERT_TRUE(waitFor([&] { return find("onb-totp-qr") != nullptr; }));
  shoot("totp");
  // Also kept, because the second sign-in needs a code from the same secret, and the pending entry
  // is read while the set-up is still open.
  const std::string secret = server.state().auth.totpPending.at(app.me->id);
  set("onb-totp", testserver::totpCode(secret, std::time(nullptr)));
  press("onb-totp-enable");
  ASSERT_TRUE(at("/"));
  shoot("shell");
  EXPECT_TRUE(app.me->totpEnabled);

  // Password and the authenticator's code, then the recovery key restores the keys.
  runUntilDone(app.logout());
  ASSERT_TRUE(at("/login"));
  set("login-email", email);
  set("login-password", kPassword);
  press("login-submit");
  ASSERT_TRUE(waitFor([&] { return shown("login-code"); }));
  set("login-code", testserver::totpCode(secret, std::time(nullptr)));
  // The code field submits by itself once it is filled, so no press comes before this. The
  // sign-out removed the keys from the device, so the client goes to the encryption page and not
  // to the home page.
  ASSERT_TRUE(at("/setup-encryption"));
  press("setup-recover");
  set("recovery-entry-field", key);
  press("recovery-entry-ok");
  ASSERT_TRUE(at("/"));
  shoot("restored");

  // Password, the lost authenticator and the recovery key: two-factor sign-in goes off.
  runUntilDone(app.logout());
  ASSERT_TRUE(at("/login"));
  set("login-email", email);
  set("login-password", kPassword);
  press("login-submit");
  ASSERT_TRUE(waitFor([&] { return shown("login-switch"); }));
  press("login-switch");
  set("login-recovery-key", key);
  press("login-submit");
  // The recovery key proves the user and restores the keys in one go, so this sign-in skips the
  // encryption page that the one before it had to pass.
  ASSERT_TRUE(at("/"));
  EXPECT_FALSE(app.me->totpEnabled);

  // Password and the mailed code, then the encryption set-up.
  runUntilDone(app.logout());
  ASSERT_TRUE(at("/login"));
  set("login-email", email);
  set("login-password", kPassword);
  press("login-submit");
  // Two-factor is off since the previous sign-in, so the server mails a code instead. The field
  // and the mail are both waited for, because the code is read from the mail on the next line.
  ASSERT_TRUE(waitFor([&] { return shown("login-code") && !mailed(email, "login_code").empty(); }));
  set("login-code", mailed(email, "login_code"));
  // A mailed code proves the address but brings no keys, so the client asks for the encryption
  // set-up again.
  ASSERT_TRUE(at("/setup-encryption"));
  shoot("mailed_code");
}

}  // namespace
}  // namespace zunt::screens::testing
