// The change of e-mail page in a real window against the loopback server: the send condition with
// and without two-factor sign-in, the two steps, edits of the address that keep or drop the second
// step, the account's own address, an address another account holds, and a change that completes
// with a typed or pasted code and signs in with the new address.
#include <boost/json.hpp>

#include "api/api_client.h"
#include "l10n/tr.h"
#include "screens/change_email_page.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "testserver/auth_store.h"
#include "toolkit/message_bar.h"
#include "toolkit/text_field.h"

namespace zunt::screens::testing {
namespace {

using l10n::tr;
using state::testing::requestsTo;

TEST(ChangeEmailRules, SendCondition) {
  struct Case {
    const char* name;
    const char* email;
    const char* password;
    bool totpOn;
    const char* totp;
    bool ready;
  };
  const Case cases[] = {
      {"a password of blanks", "new@example.org", "   ", false, "", true},
      {"no password", "new@example.org", "", false, "", false},
      {"an invalid address", "new@example", "secret", false, "", false},
      {"blanks around the address", "  new@example.org ", "secret", false, "", true},
      {"two-factor without code", "new@example.org", "secret", true, "", false},
      {"two-factor, five digits", "new@example.org", "secret", true, "12345", false},
      {"two-factor, six digits", "new@example.org", "secret", true, "123456", true},
      {"a code is not asked without two-factor", "new@example.org", "secret", false, "12", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changeEmailReady(c.email, c.password, c.totpOn, c.totp), c.ready);
  }
}

class ChangeEmailTest : public ScreensTest {
 protected:
  bool sendEnabled(Screen& screen) {
    Gtk::Widget* send = screen.find("email-change-send");
    if (send == nullptr) send = screen.find("email-change-resend");
    return send != nullptr && send->is_sensitive();
  }
};

TEST_F(ChangeEmailTest, TwoStepsEndingWithTheNewAddress) {
  auto session = server.createAccount("alice");
  server.createAccount("bob");
  Device device(server, clock);
  state::AppState& s = device.start(session);
  Screen screen(clock);
  screen.setHome(std::make_unique<Gtk::Label>("home"));
  engine::spawn(screen.navigator.push(std::make_unique<ChangeEmailPage>(s)), "page");
  ASSERT_TRUE(waitFor([&] { return screen.find("change-email-page") != nullptr; }));
  auto& page = screen.get<ChangeEmailPage>("change-email-page");
  EXPECT_NE(textsOf(page).find("Adresse actuelle : " + session.account->email), std::string::npos);
  EXPECT_EQ(screen.find("email-change-totp"), nullptr) << "no two-factor code without two-factor sign-in";
  EXPECT_FALSE(screen.get<Gtk::Widget>("email-change-code").is_sensitive());

  // A password of blanks with a valid address enables the send button.
  EXPECT_FALSE(sendEnabled(screen));
  screen.type("email-change-new", "alice.new@example.org");
  EXPECT_FALSE(sendEnabled(screen));
  screen.type("email-change-password", "   ");
  EXPECT_TRUE(sendEnabled(screen));
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("change_email_first_step_") + (dark ? "dark" : "light"));
  }
  useTheme(false);

  // The account's own address: the server's word, under the fields.
  screen.type("email-change-password", session.password);
  screen.type("email-change-new", session.account->email);
  screen.click("email-change-send");
  ASSERT_TRUE(waitFor([&] { return !page.error().empty(); }));
  EXPECT_EQ(screen.get<Gtk::Label>("email-change-error").get_text(), "Cette adresse est déjà celle de votre compte");
  EXPECT_FALSE(page.sentTo());

  // An address another account holds answers as any other and gets no code.
  const std::string taken = server.state().account(session.account->id + 1)->email;
  screen.type("email-change-new", taken);
  EXPECT_TRUE(page.error().empty()) << "an edit clears the error";
  screen.click("email-change-send");
  ASSERT_TRUE(waitFor([&] { return page.sentTo().has_value(); }));
  EXPECT_EQ(server.state().auth.lastMail(taken, "email_change"), nullptr);
  EXPECT_NE(screen.find("email-change-no-code"), nullptr);

  // The right address: the code goes there; blanks around it keep the second step.
  const std::string fresh = "alice.new@example.org";
  screen.type("email-change-new", "  " + fresh);
  EXPECT_FALSE(page.sentTo()) << "another address returns to the first step";
  screen.click("email-change-send");
  ASSERT_TRUE(waitFor([&] { return page.sentTo() == fresh; }));
  const auto body = lastBody(server, "POST", "/api/me/email/start");
  EXPECT_EQ(body.at("password").as_string(), session.password);
  EXPECT_EQ(body.at("new_email").as_string(), fresh);
  EXPECT_EQ(body.at("locale").as_string(), "fr");
  EXPECT_FALSE(body.contains("totp_code"));
  EXPECT_EQ(screen.get<Gtk::Label>("email-change-sent").get_text(),
            "Code envoyé à " + fresh + ", valable 15 minutes. Vérifiez aussi les courriers indésirables.");
  EXPECT_NE(screen.find("email-change-resend"), nullptr);
  EXPECT_EQ(screen.find("email-change-send"), nullptr);
  EXPECT_TRUE(screen.get<Gtk::Widget>("email-change-code").is_sensitive());
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("change_email_second_step_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.type("email-change-new", fresh + "  ");
  EXPECT_EQ(page.sentTo(), fresh);
  // Any other edit returns to the first step and empties the code; typing the address back does
  // not restore the second.
  screen.type("email-change-code", "12");
  screen.type("email-change-new", fresh + "x");
  EXPECT_FALSE(page.sentTo());
  EXPECT_EQ(screen.get<toolkit::TextField>("email-change-code").text(), "");
  EXPECT_FALSE(screen.get<Gtk::Widget>("email-change-code").is_sensitive());
  screen.type("email-change-new", fresh);
  EXPECT_FALSE(page.sentTo());

  // Sent again; a wrong code shows the error, the sixth typed digit of the mailed one verifies.
  screen.click("email-change-send");
  ASSERT_TRUE(waitFor([&] { return page.sentTo() == fresh; }));
  const testserver::Mail* mail = server.state().auth.lastMail(fresh, "email_change");
  ASSERT_NE(mail, nullptr);
  const std::string wrong = mail->code == "000000" ? "111111" : "000000";
  screen.type("email-change-code", wrong);
  ASSERT_TRUE(waitFor([&] { return !page.error().empty() && !page.verifying(); }));
  EXPECT_TRUE(page.get_mapped());
  screen.type("email-change-code", "");
  EXPECT_TRUE(page.error().empty()) << "a change of the code clears the error";
  auto& code = screen.get<toolkit::TextField>("email-change-code").entry();
  code.grab_focus();
  for (const char digit : mail->code) zunt::testing::pressKey(code, GDK_KEY_0 + (digit - '0'));
  ASSERT_TRUE(waitFor([&] { return screen.find("change-email-page") == nullptr; })) << page.error();
  EXPECT_EQ(session.account->email, fresh);
  EXPECT_EQ(s.me->email, fresh);
  const std::string done = "Adresse modifiée. Connectez-vous désormais avec " + fresh + ".";
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText() == done; }));
  clock.advance(std::chrono::milliseconds(5900));
  drain();
  EXPECT_EQ(screen.messageBarText(), done);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText().empty(); }));

  // Signing in with the new address works.
  api::ApiClient client(server.origin());
  const boost::json::value reply = runUntilDone(client.post(
      "/api/auth/login", boost::json::object{{"email", fresh}, {"password", session.password}, {"email_code", ""}}));
  EXPECT_TRUE(reply.as_object().contains("token"));
}

TEST_F(ChangeEmailTest, WithTwoFactorTheCodeIsNeededAndAPastedMailedCodeVerifies) {
  auto session = server.createAccount("alice");
  const std::string secret = "12345678901234567890";
  session.account->totpSecret = secret;
  Device device(server, clock);
  state::AppState& s = device.start(session);
  Screen screen(clock);
  auto& page = screen.show<ChangeEmailPage>(s);
  ASSERT_NE(screen.find("email-change-totp"), nullptr);
  screen.type("email-change-password", session.password);
  screen.type("email-change-new", "alice.new@example.org");
  EXPECT_FALSE(sendEnabled(screen));
  screen.type("email-change-totp", "12a345");
  EXPECT_EQ(screen.get<toolkit::TextField>("email-change-totp").text(), "12345") << "digits only";
  EXPECT_FALSE(sendEnabled(screen));
  const std::string totp = testserver::totpCode(secret, std::time(nullptr));
  screen.type("email-change-totp", totp);
  EXPECT_TRUE(sendEnabled(screen));
  // Enter in the address sends.
  screen.get<toolkit::TextField>("email-change-new").entry().activate();
  ASSERT_TRUE(waitFor([&] { return page.sentTo().has_value(); })) << page.error();
  EXPECT_EQ(lastBody(server, "POST", "/api/me/email/start").at("totp_code").as_string(), totp);
  const testserver::Mail* mail = server.state().auth.lastMail("alice.new@example.org", "email_change");
  ASSERT_NE(mail, nullptr);
  // Pasted with blanks and letters around it, the six digits verify.
  screen.type("email-change-code", " " + mail->code + " ");
  ASSERT_TRUE(waitFor([&] { return s.me->email == "alice.new@example.org"; })) << page.error();
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/email/verify"), 1);
}

}  // namespace
}  // namespace zunt::screens::testing
