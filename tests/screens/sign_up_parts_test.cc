// The sign-up pages' building blocks in a real window: the strength bar read from its pixels, the
// e-mail check mark, the profile form, the phone entry typed key by key, the hands-free dialog and
// the step frame.
#include <gtest/gtest.h>

#include "l10n/tr.h"
#include "screens/auth_screens.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/progress.h"
#include "widgets/brand.h"
#include "widgets/email_tick.h"
#include "widgets/password_strength.h"
#include "widgets/phone_format.h"

namespace zunt::screens::testing {
namespace {

using std::chrono::milliseconds;

// Holds the window that the page tests share. A test calls open() first, because typeKeys() sends
// its keys to that window, and timed widgets get the same clock the test advances by hand.
class SignUpPartsTest : public ScreensTest {
 protected:
  // Takes ownership of the page, so a test that needs it later keeps a reference made before the
  // move; the widget itself stays at the same address. That reference lasts as long as this
  // Screen, which a second call would replace.
  Screen& open(std::unique_ptr<Gtk::Widget> page, int width = 440, int height = 900) {
    screen_ = std::make_unique<Screen>(clock, width, height);
    screen_->setHome(std::move(page));
    return *screen_;
  }
  // Goes through real key presses so that insert handlers run once per character, as they do for a
  // user. It walks bytes, not characters, so keys must be ASCII: an accented letter would be split
  // in two. With shown, the text after each key is kept, which exposes intermediate states that a
  // final check would miss.
  void typeKeys(Gtk::Entry& field, const std::string& keys, std::vector<std::string>* shown = nullptr) {
    field.grab_focus();
    field.set_position(-1);  // the focus selected the text: type after it
    for (char c : keys) {
      // The key goes to the window, not to the field, so the focus grabbed above decides where it
      // lands.
      zunt::testing::pressKey(screen_->window, gdk_unicode_to_keyval(static_cast<guint32>(c)));
      if (shown) shown->push_back(field.get_text());
    }
  }
  std::unique_ptr<Screen> screen_;
};

// The profile form on inputs its test owns, as a page owns them.
struct ProfilePage : Gtk::Box {
  // Members are initialised in declaration order, so the five inputs exist before the form is
  // given them, and on destruction the form goes first. Moving fields above them would hand it
  // unbuilt widgets.
  ProfilePage()
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
        password(widgets::PasswordFieldSpec{.help = Glib::ustring(l10n::tr("password_rules")), .strength = true}),
        confirmation(widgets::PasswordFieldSpec{}),
        fields({displayName, username, phone, password, confirmation}, [this] { ++submitted; }) {
    set_margin_start(16);
    set_margin_end(16);
    set_margin_top(16);
    pack_start(fields, Gtk::PACK_SHRINK);
  }
  toolkit::TextField displayName, username, phone;
  widgets::PasswordField password, confirmation;
  ProfileFields fields;
  int submitted = 0;
};

// Static rules, checked without a window. The first pair is both too short and different, which
// shows that the mismatch is reported before the length, and that a trailing space counts as a
// difference.
TEST(ProfileRules, PasswordAndUserName) {
  EXPECT_EQ(ProfileFields::problem("short", "short "), "Les mots de passe ne correspondent pas");
  // Length is counted in characters: this is nine of them, but well over ten bytes in UTF-8, so a
  // byte count would let it through.
  EXPECT_EQ(ProfileFields::problem("éééééééé€", "éééééééé€"), "10 caractères minimum");
  EXPECT_EQ(ProfileFields::problem("abcdefghij", "abcdefghij"),
            "Mot de passe trop simple : allongez-le ou mêlez lettres, chiffres et signes.");
  // Ten lower-case letters are enough when they follow no obvious sequence; mixing in digits and
  // signs isn't compulsory. The strength test below scores the refused password 1 and this one 2.
  EXPECT_EQ(ProfileFields::problem("qmzxbvnhrk", "qmzxbvnhrk"), std::nullopt);
  // Both limits are tested from each side: 2 and 33 characters fail, 3 and 32 pass.
  EXPECT_FALSE(ProfileFields::usernameOk("ab"));
  EXPECT_FALSE(ProfileFields::usernameOk(std::string(33, 'a')));
  EXPECT_TRUE(ProfileFields::usernameOk("a.b"));
  EXPECT_TRUE(ProfileFields::usernameOk(std::string(32, 'a')));
}

// Checks the sign-in decisions as plain functions, without a page. The expected strings are
// translation keys, not the displayed text.
TEST(SignInStages, WhatEachStageShowsAndSends) {
  struct Case {
    LoginStage stage;
    std::string prompt, codeLabel, link;
    bool resend, recovery;
  };
  // In the last two rows the recovery flag wins over the mailed one: the code label and the resend
  // action go away, and only the prompt and link still tell the two apart.
  const Case cases[] = {
      {{false, false, false}, "", "", "", false, false},
      {{true, false, false}, "totp_prompt", "totp_code", "totp_lost_link", false, false},
      {{true, true, false}, "login_email_prompt", "login_email_code", "login_email_lost", true, false},
      {{true, false, true}, "totp_recovery_prompt", "", "totp_use_code_link", false, true},
      {{true, true, true}, "login_email_recovery", "", "login_email_use_code", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const LoginStageView view = loginStageView(c.stage);
    EXPECT_EQ(view.prompt, c.prompt);
    EXPECT_EQ(view.codeLabel, c.codeLabel);
    EXPECT_EQ(view.link, c.link);
    EXPECT_EQ(view.resend, c.resend);
    EXPECT_EQ(view.recoveryField, c.recovery);
    // Read-only and without the seasonal look in every second-factor stage.
    EXPECT_EQ(view.credentialsEditable, !c.stage.secondFactor);
    EXPECT_EQ(view.seasonal, !c.stage.secondFactor);
    // Both leading arguments must be true and the second factor not yet reached; the next two
    // lines switch off one argument at a time.
    EXPECT_EQ(passkeyButtonShown(true, true, c.stage), !c.stage.secondFactor);
    EXPECT_FALSE(passkeyButtonShown(false, true, c.stage));
    EXPECT_FALSE(passkeyButtonShown(true, false, c.stage));
  }
  const LoginStage totp{true, false, false}, mailed{true, true, false}, recovery{true, false, true};
  // A blank user name counts as missing, while a password made of spaces is accepted two lines
  // below, since spaces may be part of it.
  EXPECT_EQ(loginMissing({}, {" ", "pw"}, false), "login_missing");
  EXPECT_EQ(loginMissing({}, {"a@b.fr", ""}, false), "login_missing");
  EXPECT_EQ(loginMissing({}, {"a@b.fr", "  "}, false), std::nullopt);
  EXPECT_EQ(loginMissing(totp, {"a@b.fr", "pw", " "}, false), "login_code_missing");
  // With the last argument true, the mailed stage accepts an empty code, and loginRequest further
  // down leaves emailCode empty even if one was typed.
  EXPECT_EQ(loginMissing(mailed, {"a@b.fr", "pw", ""}, true), std::nullopt);
  // The recovery stage looks at the fourth field, so the "123" left in the code field doesn't
  // satisfy it.
  EXPECT_EQ(loginMissing(recovery, {"a@b.fr", "pw", "123", " "}, false), "login_recovery_missing");
  // One typed code goes to the request field of the current stage and leaves the other empty;
  // before the second factor it isn't sent as a TOTP code at all.
  EXPECT_EQ(loginRequest(totp, "123456", false).totpCode, "123456");
  EXPECT_EQ(loginRequest(totp, "123456", false).emailCode, "");
  EXPECT_EQ(loginRequest(mailed, "123456", false).emailCode, "123456");
  EXPECT_EQ(loginRequest(mailed, "123456", true).emailCode, "");
  EXPECT_EQ(loginRequest(mailed, "123456", false).totpCode, "");
  EXPECT_EQ(loginRequest({}, "99", false).totpCode, "");
  EXPECT_TRUE(loginRequest(recovery, "", false).withRecoveryKey);
  EXPECT_EQ(signupLineKey(true, false), "create_account");
  EXPECT_EQ(signupLineKey(false, true), "invite_only");
  EXPECT_EQ(signupLineKey(false, false), "signup_all_closed");
  EXPECT_EQ(digitsOnly(" 12a3 4 "), "1234");
}

TEST_F(SignUpPartsTest, StrengthBarReadFromItsPixels) {
  auto owned = std::make_unique<ProfilePage>();
  ProfilePage& page = *owned;
  Screen& screen = open(std::move(owned));
  EXPECT_EQ(screen.find("password-strength"), nullptr) << "an empty password shows no bar";

  struct Case {
    std::string password;
    int score;
    std::string label;
  };
  // One password per score. The first is a character short of the minimum; the fourth keeps ten
  // characters but mixes in a capital, a digit and a sign; the last adds three more characters to
  // it.
  const Case cases[] = {{"abcdefghi", 0, "Trop court"},
                        {"abcdefghij", 1, "Faible"},
                        {"qmzxbvnhrk", 2, "Moyen"},
                        {"qmZxb7v#hr", 3, "Bon"},
                        {"qmZxb7v#hrpwj", 4, "Très solide"}};
  for (bool dark : {false, true}) {
    useTheme(dark);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.password);
      page.password.field().setText(c.password);
      screen.settle();
      auto& shown = screen.get<widgets::PasswordStrengthBar>("password-strength");
      EXPECT_EQ(shown.score(), c.score);
      EXPECT_EQ(shown.label().get_text(), c.label);
      // get_label() returns the markup, where get_text() strips it. Either quoting style of the
      // weight attribute passes.
      EXPECT_NE(shown.label().get_label().find("weight=\"600\"") == std::string::npos &&
                    shown.label().get_label().find("weight='600'") == std::string::npos,
                true);
      auto picture = zunt::testing::renderWidget(shown);
      auto& segments = screen.get<Gtk::DrawingArea>("password-strength-segments");
      const int width = segments.get_allocated_width();
      EXPECT_EQ(segments.get_allocated_height(), 5);
      // Four segments share the width left by three gaps of 4 pixels. At a width of 408, each is
      // (408 - 12) / 4 = 99 wide and they start 103 apart, so segment 1 is probed at x = 152 and
      // the first gap at 101.
      const double segment = (width - 12) / 4.0;
      // The colour is packed as ARGB, and the shifts drop the alpha byte: 0xFFF57C00 gives 245,
      // 124, 0.
      const std::uint32_t colour = widgets::strengthColor(shown, c.score);
      const zunt::testing::Rgb on{static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                                  static_cast<int>(colour & 0xFF)};
      Gtk::Allocation area = segments.get_allocation();
      Gtk::Allocation whole = shown.get_allocation();
      // The picture starts at the bar's own corner, while allocations are in the parent's
      // coordinates, hence the subtraction. Adding 2 hits the middle row of the 5.
      const int y = area.get_y() - whole.get_y() + 2;
      for (int i = 0; i < 4; ++i) {
        const int x = area.get_x() - whole.get_x() + static_cast<int>(i * (segment + 4) + segment / 2);
        // Score 0 still lights one segment, so a password that is too short shows a bar; score 3
        // lights segments 0 to 2.
        const bool lit = i < std::max(c.score, 1);
        EXPECT_EQ(zunt::testing::near(zunt::testing::pixelAt(picture, x, y), on, 8), lit) << "segment " << i;
      }
      // The gap between two segments is 4 pixels of nothing.
      const int gap = area.get_x() - whole.get_x() + static_cast<int>(segment + 2);
      EXPECT_FALSE(zunt::testing::near(zunt::testing::pixelAt(picture, gap, y), on, 8));
      // Score 2 keeps the same colour in both themes, whereas score 4 takes a green that depends
      // on the theme.
      if (c.score == 2) EXPECT_EQ(colour, 0xFFF57C00u);
      if (c.score == 4) EXPECT_EQ(colour, widgets::e2eeGreen(dark));
      // The label in the score's colour, read from its pixels.
      Gtk::Allocation text = shown.label().get_allocation();
      bool inColour = false;
      // One close pixel is enough. The tolerance is wider than for the segments because
      // antialiased strokes blend with the background and may never reach the full colour.
      for (int x = text.get_x() - whole.get_x(); x < text.get_x() - whole.get_x() + text.get_width() && !inColour; ++x) {
        for (int yy = text.get_y() - whole.get_y(); yy < text.get_y() - whole.get_y() + text.get_height(); ++yy) {
          if (zunt::testing::near(zunt::testing::pixelAt(picture, x, yy), on, 24)) inColour = true;
        }
      }
      EXPECT_TRUE(inColour);
      // 6 pixels under what stands above the bar (the help line).
      Gtk::Widget* above = zunt::testing::findByName(page.password, "password-help");
      ASSERT_NE(above, nullptr);
      EXPECT_EQ(whole.get_y() - (above->get_allocation().get_y() + above->get_allocated_height()), 6);
      screen.shoot("strength-" + std::to_string(c.score) + (dark ? "-dark" : "-light"));
    }
  }
  useTheme(false);
}

TEST_F(SignUpPartsTest, ProfileFormFollowsTheDisplayNameAndShowsItsErrors) {
  auto owned = std::make_unique<ProfilePage>();
  ProfilePage& page = *owned;
  Screen& screen = open(std::move(owned));
  // The suggestion drops the accent, lowers the case and turns the space into a dot.
  page.displayName.setText("Élise Dupont");
  EXPECT_EQ(page.username.text(), "elise.dupont");
  page.username.setText("lise");
  page.displayName.setText("Élise Martin");
  EXPECT_EQ(page.username.text(), "lise") << "typed in: no longer follows";
  page.username.setText("");
  page.displayName.setText("Élise Roy");
  EXPECT_EQ(page.username.text(), "elise.roy") << "cleared: follows again";

  // The name is recognised as reserved despite the space inside it. Reserved names show their
  // message at once, unlike the too-short user name below, which waits for setShowProblems().
  page.displayName.setText("Parli Vox");
  EXPECT_EQ(page.displayName.supportingLabel().get_text(), "Nom réservé à l'équipe Parlivox");
  page.username.setText("support");
  EXPECT_EQ(page.username.supportingLabel().get_text(), "Pseudo réservé à l'équipe Parlivox");
  page.displayName.setText("Ana");
  page.username.setText("a");
  EXPECT_FALSE(page.username.hasError()) << "an invalid user name waits for the show-problems flag";
  page.fields.setShowProblems(true);
  EXPECT_EQ(page.username.supportingLabel().get_text(),
            "Le pseudo doit comporter 3 à 32 caractères (lettres, chiffres, _ et .)");
  // Only the user name's characters get in.
  page.username.setText("");
  // The hyphen and the space are dropped one by one as they are typed, and the characters around
  // them close up.
  typeKeys(page.username.entry(), "a-b c_d");
  EXPECT_EQ(page.username.text(), "abc_d");

  // The empty phone field takes "+" with the focus, and gives it back.
  page.phone.entry().grab_focus();
  screen.settle();
  EXPECT_EQ(page.phone.text(), "+");
  page.password.field().entry().grab_focus();
  screen.settle();
  EXPECT_EQ(page.phone.text(), "");
  page.password.field().setText("qmzxbvnhrk");
  screen.shoot("profile-form-light");
  useTheme(true);
  screen.shoot("profile-form-dark");
  useTheme(false);
}

TEST_F(SignUpPartsTest, PhoneEntryTypedKeyByKey) {
  auto owned = std::make_unique<toolkit::TextField>("phone");
  toolkit::TextField& field = *owned;
  widgets::attachPhoneNumberFormatter(field.entry());
  open(std::move(owned));
  std::vector<std::string> shown;
  typeKeys(field.entry(), "004179", &shown);
  // While typing, the leading 00 stays visible and counts as part of the prefix, so the first
  // space comes after "+004". The paste at the end, by contrast, turns 0041 into +41.
  EXPECT_EQ(shown, (std::vector<std::string>{"+0", "+00", "+004", "+004 1", "+004 17", "+004 179"}));
  field.setText("");
  shown.clear();
  typeKeys(field.entry(), "41079", &shown);
  // The 0 typed after the country code 41 is a trunk zero and is swallowed: the third key leaves
  // the text unchanged.
  EXPECT_EQ(shown, (std::vector<std::string>{"+4", "+41", "+41", "+41 7", "+41 79"}));
  // Deleting the space with the caret after it deletes the digit in front of it.
  field.entry().set_position(4);
  // In "+41 79" position 4 is just after the space. Removing only the space would see the
  // formatter put it back, and the key would seem dead; so the 1 goes and the digits 4, 7, 9
  // remain.
  zunt::testing::pressKey(screen_->window, GDK_KEY_BackSpace);
  EXPECT_EQ(field.text(), "+479");
  // A pasted number keeps its digits, formatted.
  field.setText("");
  int position = 0;
  // 17 is the length of the text in bytes. The loop is drained before the result is read.
  field.entry().insert_text("tel 0041791234567", 17, position);
  zunt::testing::drainLoop();
  EXPECT_EQ(field.text(), "+41 79 123 45 67");
}

// The mark returns 400 ms after the last key, and each key restarts the wait. When the 399 ms have
// passed, "x" is 699 ms old but "y" only 399, so the mark is still hidden; one more millisecond
// shows it.
TEST_F(SignUpPartsTest, EmailTickAfterTheLastKeystroke) {
  auto owned = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  // Set before the mark is created, since the first check is about an address already present at
  // that moment.
  entry->set_text("ana@example.org");
  auto* tick = Gtk::make_managed<widgets::EmailTick>(*entry, clock);
  owned->pack_start(*entry);
  owned->pack_start(*tick, Gtk::PACK_SHRINK);
  open(std::move(owned));
  EXPECT_TRUE(tick->shown()) << "a valid address at creation shows at once";
  typeKeys(*entry, "x");
  EXPECT_FALSE(tick->shown());
  clock.advance(milliseconds(300));
  typeKeys(*entry, "y");
  clock.advance(milliseconds(399));
  EXPECT_FALSE(tick->shown());
  clock.advance(milliseconds(1));
  EXPECT_TRUE(tick->shown());
  // A one-letter ending makes the address invalid. The full second waited is far beyond the delay,
  // so the absent mark can't be put down to a pending timer.
  entry->set_text("ana@example.o");
  clock.advance(milliseconds(1000));
  EXPECT_FALSE(tick->shown()) << "an invalid address stays without the mark";
}

// Runs the dialog once per variant. The task ends only after the button is clicked and the loop
// drained, so the first dialog is finished before the second opens in the same host.
TEST_F(SignUpPartsTest, HandsfreeInfoWithAndWithoutItsHiddenNumberPart) {
  open(std::make_unique<Gtk::Label>("page"), 720, 900);
  for (bool hidden : {false, true}) {
    auto task = widgets::showHandsfreeInfo(screen_->host, hidden);
    task.start();
    drain();
    const std::string texts = textsOf(screen_->host);
    EXPECT_NE(texts.find("Pourquoi indiquer un numéro ?"), std::string::npos);
    EXPECT_NE(texts.find("Pendant un appel Parlivox"), std::string::npos);
    // The separator comes from l10n::colon() because spacing around a colon depends on the
    // language. This part must appear in the hidden variant and be absent from the other.
    const std::string hiddenPart = "Rester anonyme" + std::string(l10n::colon()) + "Numéro enregistré";
    EXPECT_EQ(texts.find(hiddenPart) != std::string::npos, hidden);
    for (bool dark : {false, true}) {
      useTheme(dark);
      screen_->shoot(std::string("handsfree-info") + (hidden ? "-hidden" : "") + (dark ? "-dark" : "-light"));
    }
    useTheme(false);
    screen_->click("handsfree-ok");
    drain();
    EXPECT_TRUE(task.done());
  }
}

TEST_F(SignUpPartsTest, StepFrame) {
  std::vector<Gtk::Widget*> body;
  // Thirty lines overflow the 600-pixel window. With a body that fits, the scroll position would
  // be held at 0 and the last scroll check would prove nothing.
  for (int i = 0; i < 30; ++i) body.push_back(Gtk::make_managed<Gtk::Label>("Ligne " + std::to_string(i)));
  auto owned = std::make_unique<StepPage>(StepPageSpec{.step = 2, .total = 5, .icon = "person_add", .title = "Profil",
                                                       .lead = "Votre nom et votre mot de passe.", .body = body});
  StepPage& page = *owned;
  Screen& screen = open(std::move(owned), 600, 600);
  EXPECT_EQ(screen.get<Gtk::Label>("step-counter").get_text(), "Étape 2/5");
  ASSERT_TRUE(page.bar().value());
  // Step 2 of 5 fills 2 / 5 = 0.4 of the bar.
  EXPECT_DOUBLE_EQ(*page.bar().value(), 0.4);
  screen.settle();
  EXPECT_EQ(page.bar().get_allocated_height(), 5);
  EXPECT_LE(page.column().get_allocated_width(), StepPage::kMaxWidth);
  // Without a back action an empty slot keeps the counter centred.
  EXPECT_EQ(screen.find("step-back"), nullptr);
  auto& counter = screen.get<Gtk::Label>("step-counter");
  auto& back = *screen.find("step-back-slot");
  EXPECT_EQ(back.get_allocated_width(), StepPage::kSlot);
  Gtk::Allocation a = counter.get_allocation();
  // Compares the midpoints of counter and page, allowing one pixel for rounding.
  EXPECT_NEAR(a.get_x() + a.get_width() / 2.0, page.get_allocation().get_x() + page.get_allocated_width() / 2.0, 1);
  screen.shoot("step-page-light");
  useTheme(true);
  screen.shoot("step-page-dark");
  useTheme(false);

  page.body().get_vadjustment()->set_value(200);
  page.showStep({.step = 2, .total = 5, .icon = "person_add", .title = "Profil", .lead = "", .busy = true});
  EXPECT_FALSE(page.bar().value()) << "busy runs the bar indeterminately";
  std::vector<Gtk::Widget*> more;
  // Managed labels belong to the container that takes them, so each showStep() call gets a fresh
  // set.
  for (int i = 0; i < 30; ++i) more.push_back(Gtk::make_managed<Gtk::Label>("Ligne " + std::to_string(i)));
  page.showStep({.step = 2, .total = 5, .icon = "person_add", .title = "Profil", .body = more});
  // The new body needs its size before it can scroll: an adjustment clamps its value to the known
  // range, so setting 200 earlier could leave it at 0.
  screen.settle();
  page.body().get_vadjustment()->set_value(200);
  std::vector<Gtk::Widget*> next;
  for (int i = 0; i < 30; ++i) next.push_back(Gtk::make_managed<Gtk::Label>("Ligne " + std::to_string(i)));
  // Changes the step number and supplies a back action together, so this one call must both reset
  // the scroll position and bring up the back button that was absent at first.
  page.showStep({.step = 3, .total = 5, .icon = "key", .title = "Clés", .body = next, .back = [] {}});
  screen.settle();
  EXPECT_EQ(page.body().get_vadjustment()->get_value(), 0) << "a new step starts at the top";
  EXPECT_NE(screen.find("step-back"), nullptr);
}

}  // namespace
}  // namespace zunt::screens::testing
