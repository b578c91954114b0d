/*
 * Pins the decisions behind the setup, encryption and verification screens as tables of inputs and
 * expected outcomes, without opening a window. The setup and encryption cases call free functions
 * that turn a status or a few flags into a step, a header, sections or device rows. The key-check
 * cases drive a small state object instead: an answer or a failure goes in, ticks move the
 * animation on, and the icons, words and buttons are read from it afterwards. The sample safety
 * number kNumber is shared by the verification cases.
 */
#include <gtest/gtest.h>

#include "screens/e2ee_screen_model.h"
#include "screens/e2ee_setup_model.h"
#include "screens/verification_model.h"

namespace zunt::screens {
namespace {

using e2ee::E2EEDevice;
using e2ee::E2EEStatus;

// The rows fix a priority: waiting for approval, then onboarding, then the remaining steps by
// status. An unconfirmed key and a required code count only on a ready device: with the same two
// flags set, notActivated still gives create.
TEST(SetupStep, GatesInTheirOrder) {
  struct Case {
    const char* name;
    SetupGates gates;
    SetupStep step;
  };
  const Case cases[] = {
      {"waiting beats onboarding", {true, true, false, E2EEStatus::waitingApproval}, SetupStep::waiting},
      {"onboarding first otherwise", {true, true, true, E2EEStatus::notActivated}, SetupStep::onboarding},
      {"onboarding over a ready device", {true, false, false, E2EEStatus::ready}, SetupStep::onboarding},
      {"key unconfirmed and a code required: the key first",
       {false, true, true, E2EEStatus::ready}, SetupStep::saveKey},
      {"key confirmed, a code required", {false, false, true, E2EEStatus::ready}, SetupStep::code},
      {"no keys, a code required: create first", {false, true, true, E2EEStatus::notActivated}, SetupStep::create},
      {"waiting, a code required: waiting first", {false, true, true, E2EEStatus::waitingApproval},
       SetupStep::waiting},
      {"not activated", {false, true, false, E2EEStatus::notActivated}, SetupStep::create},
      {"unknown falls to create", {false, false, false, E2EEStatus::unknown}, SetupStep::create},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(setupStep(c.gates), c.step);
  }
}

TEST(SetupStep, TheWaitingStepShowsTheQrOnlyWithAPairCode) {
  // Without a code neither the box nor the QR text may appear, so the view never offers an empty
  // code to scan.
  EXPECT_FALSE(waitingView(std::nullopt).stepBox);
  EXPECT_FALSE(waitingView(std::nullopt).pairQrText);
  const WaitingView view = waitingView("ABCD-EFGH-JKMN-PQRS");
  EXPECT_TRUE(view.stepBox);
  // The code follows the prefix with its dashes kept, unlike the safety number's QR text, which
  // drops its spaces.
  EXPECT_EQ(view.pairQrText, "talvo-pair:1:ABCD-EFGH-JKMN-PQRS");
}

// The green closed lock belongs to the ready status alone; the three others share the open lock
// without green. The unknown status shows the loading title with an empty text key.
TEST(EncryptionScreen, HeaderAndSectionsOfEachStatus) {
  struct Case {
    E2EEStatus status;
    const char* icon;
    bool green;
    const char* title;
    const char* text;
    ScreenSections sections;
  };
  const Case cases[] = {
      {E2EEStatus::unknown, "lock_open", false, "loading", "", {}},
      {E2EEStatus::notActivated, "lock_open", false, "e2ee_status_off", "e2ee_status_off_sub", {true, false, false, false}},
      {E2EEStatus::waitingApproval, "lock_open", false, "e2ee_status_waiting", "e2ee_status_waiting_sub",
       {false, true, false, true}},
      {E2EEStatus::ready, "lock", true, "e2ee_status_ready", "e2ee_status_ready_sub", {false, false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(e2ee::e2eeStatusName(c.status));
    const StatusHeader header = statusHeader(c.status);
    EXPECT_EQ(header.icon, c.icon);
    EXPECT_EQ(header.green, c.green);
    EXPECT_EQ(header.titleKey, c.title);
    EXPECT_EQ(header.textKey, c.text);
    // Compared flag by flag, so that a failure names the section that differs while the trace
    // names the status.
    const ScreenSections s = screenSections(c.status);
    EXPECT_EQ(s.activate, c.sections.activate);
    EXPECT_EQ(s.waiting, c.sections.waiting);
    EXPECT_EQ(s.recovery, c.sections.recovery);
    EXPECT_EQ(s.reset, c.sections.reset);
  }
}

// The first flag wins: with it set, the second changes nothing. The old-kind notice needs the
// first flag off, and the renew row needs both off.
TEST(EncryptionScreen, OnlyTheRejectedKeyWarningWhenBothAreSet) {
  EXPECT_EQ(recoveryView(true, true), RecoveryView::rejectedNotice);
  EXPECT_EQ(recoveryView(true, false), RecoveryView::rejectedNotice);
  EXPECT_EQ(recoveryView(false, true), RecoveryView::oldKindNotice);
  EXPECT_EQ(recoveryView(false, false), RecoveryView::renewRow);
}

// Builds a device from the fields that the row rules are tested on. The defaults describe a device
// that is neither removed nor the current one, so a row spells out only what makes it special.
E2EEDevice device(std::int64_t id, std::string name, std::string platform, bool isSigned, bool revoked = false,
                  bool current = false) {
  E2EEDevice d;
  d.id = id;
  d.name = std::move(name);
  d.platform = std::move(platform);
  // The field ends in an underscore because `signed` is a C++ keyword.
  d.signed_ = isSigned;
  d.revoked = revoked;
  d.current = current;
  return d;
}

// Covers each reason for a device to be listed or left out, seen by a ready device and by one that
// waits itself. Rows keep the order of the input list.
TEST(EncryptionScreen, DeviceRows) {
  const std::vector<E2EEDevice> devices = {
      device(1, "Ce PC", "linux", false, false, true),  // this device: never listed
      device(2, "Pixel", "android", false),              // waiting
      device(3, "Bureau", "windows", true),              // signed and valid: not listed
      device(4, "Vieux", "ios", true),                   // bad signature
      device(5, "", "linux", false),                     // waiting, no name
      device(6, "Parti", "web", false, true),            // removed: not listed
  };
  e2ee::InsertionSet<std::int64_t> bad;
  // Device 4 claims to be signed, yet its id is in this set. That is what separates it from device
  // 3, which is signed too but stays hidden: the set outweighs the flag.
  bad.insert(4);

  struct Expected {
    std::int64_t id;
    const char* icon;
    bool warning;
    const char* title;
    const char* subtitle;
    DeviceAction action;
    bool confirm;
  };
  struct Case {
    const char* name;
    E2EEStatus status;
    std::vector<Expected> rows;
  };
  // The viewer's status changes only what a pending device offers: approve from a ready device,
  // decline from one still waiting. The badly signed device is offered for removal, with a
  // confirmation, in both views. Device 5 has no name, so its platform stands in as the title.
  const Case cases[] = {
      {"seen from a ready device",
       E2EEStatus::ready,
       {{2, "smartphone", false, "Pixel", "e2ee_device_pending", DeviceAction::approve, false},
        {4, "warning", true, "Vieux", "e2ee_device_unsigned", DeviceAction::remove, true},
        {5, "computer", false, "linux", "e2ee_device_pending", DeviceAction::approve, false}}},
      {"seen from a device that waits itself",
       E2EEStatus::waitingApproval,
       {{2, "smartphone", false, "Pixel", "e2ee_device_pending", DeviceAction::decline, false},
        {4, "warning", true, "Vieux", "e2ee_device_unsigned", DeviceAction::remove, true},
        {5, "computer", false, "linux", "e2ee_device_pending", DeviceAction::decline, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = deviceRows(devices, bad, c.status);
    // A wrong count has to stop the test here: the loop runs over the actual rows and would read
    // past the end of the expected ones if there were more.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].id, c.rows[i].id);
      EXPECT_EQ(rows[i].icon, c.rows[i].icon);
      EXPECT_EQ(rows[i].warning, c.rows[i].warning);
      EXPECT_EQ(rows[i].title, c.rows[i].title);
      EXPECT_EQ(rows[i].subtitleKey, c.rows[i].subtitle);
      EXPECT_EQ(rows[i].action, c.rows[i].action);
      EXPECT_EQ(rows[i].confirm, c.rows[i].confirm);
    }
  }
  // Indexes 0, 2 and 5 are devices 1, 3 and 6: the current one, the signed one and the removed
  // one.
  EXPECT_TRUE(deviceRows({devices[0], devices[2], devices[5]}, {}, E2EEStatus::ready).empty())
      << "every other device signed and valid: no section";
  // Taking element 0 relies on this unsigned device giving a row; it also covers the web icon,
  // which the table above lacks.
  EXPECT_EQ(deviceRows({device(7, "", "web", false)}, {}, E2EEStatus::ready)[0].icon, "language");
}

// The second argument marks a password, whose outer spaces may be part of it and are kept. An
// answer of nothing but blanks counts as none even then, so three spaces are not accepted as a
// password.
TEST(EncryptionScreen, PromptsKeepPasswordsAsTypedAndTrimCodes) {
  EXPECT_EQ(promptAnswer("  mot de passe ", true), "  mot de passe ");
  EXPECT_EQ(promptAnswer(" 123456\n", false), "123456");
  EXPECT_EQ(promptAnswer("   ", true), std::nullopt);
  EXPECT_EQ(promptAnswer("", false), std::nullopt);
  EXPECT_EQ(resetCodePromptKey("totp"), "e2ee_reset_code_totp");
  EXPECT_EQ(resetCodePromptKey("email"), "e2ee_reset_code_email");
  // A kind without a prompt of its own falls back to the email text.
  EXPECT_EQ(resetCodePromptKey("sms"), "e2ee_reset_code_email");
}

// Twelve groups of five digits, 60 in all, separated by single spaces.
const std::string kNumber = "12345 67890 12345 67890 12345 67890 12345 67890 12345 67890 12345 67890";


// An early answer does not cut the animation short: the steps still advance one per tick. tick()
// returns true while the check goes on and false on the tick that ends it.
TEST(KeyCheck, AnImmediateAnswerShowsOnTheThirdTick) {
  KeyCheckProgress p;
  p.answer({PeerCheckResult::ok, kNumber});
  EXPECT_TRUE(p.checking());
  EXPECT_EQ(verifyButton(p, false), VerifyButton::verify) << "offered while the steps still animate";
  EXPECT_TRUE(p.tick());
  EXPECT_EQ(p.steps(), 1);
  EXPECT_TRUE(p.tick());
  EXPECT_EQ(p.steps(), 2);
  EXPECT_TRUE(p.checking());
  EXPECT_FALSE(p.tick()) << "the third tick ends the check: 3 × 550 ms = 1650 ms";
  EXPECT_TRUE(p.ended());
}

TEST(KeyCheck, ALateAnswerKeepsTheThirdStepSpinningUntilTheNextTick) {
  KeyCheckProgress p;
  // Without an answer the count stops at 2 however many ticks pass, which leaves the third step,
  // index 2, as the one that spins.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(p.tick());  // 4950 ms
  EXPECT_EQ(p.steps(), 2);
  EXPECT_EQ(stepIcon(p, 0), StepIcon::done);
  EXPECT_EQ(stepIcon(p, 2), StepIcon::spinning);
  p.answer({PeerCheckResult::firstSeen, kNumber});  // at 5 s
  // The answer alone ends nothing. The tenth tick does, at 10 × 550 = 5500 ms, half a second after
  // the answer came in.
  EXPECT_TRUE(p.checking());
  EXPECT_FALSE(p.tick());  // 5500 ms
  EXPECT_TRUE(p.ended());
}

// Each bad result fails at one step and skips those after it: a failed check or missing keys at
// the first, an invalid identity at the second, changed keys at the third. A first-seen key passes
// all three.
TEST(KeyCheck, StepIconsAndWordsOfEachResult) {
  using enum StepIcon;
  struct Case {
    const char* name;
    std::optional<PeerCheck> check;  // none: the check failed
    // Needs exactly three entries, because the loop below reads indexes 0 to 2.
    std::vector<StepIcon> icons;
    const char* title;
    const char* description;
    // In these rows the verify button is missing just where there is no number to compare. Invalid
    // and changed keys still offer it, although they lead to the failed page.
    VerifyButton button;
    bool failedPage;
  };
  const Case cases[] = {
      {"failed check", std::nullopt, {failed, skipped, skipped}, "e2ee_verify_failed_title", "e2ee_verify_error",
       VerifyButton::none, true},
      {"no keys", PeerCheck{PeerCheckResult::noKeys, std::nullopt}, {failed, skipped, skipped},
       "e2ee_verify_failed_title", "e2ee_verify_no_keys", VerifyButton::none, true},
      {"invalid", PeerCheck{PeerCheckResult::invalid, kNumber}, {done, failed, skipped}, "e2ee_invalid_title",
       "e2ee_invalid", VerifyButton::verify, true},
      {"changed", PeerCheck{PeerCheckResult::changed, kNumber}, {done, done, failed}, "e2ee_keys_changed_title",
       "e2ee_keys_changed", VerifyButton::verify, true},
      {"first seen", PeerCheck{PeerCheckResult::firstSeen, kNumber}, {done, done, done}, "e2ee_first_seen_title",
       "e2ee_first_seen", VerifyButton::verify, false},
      {"ok, not marked", PeerCheck{PeerCheckResult::ok, kNumber}, {done, done, done}, "e2ee_verified_auto",
       "e2ee_checked_at", VerifyButton::verify, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyCheckProgress p;
    if (c.check) {
      p.answer(*c.check);
    } else {
      p.fail();
    }
    // Runs the animation to its end. An answer or a failure must be in place first: without one
    // tick() keeps returning true, as the late-answer test shows, and this loop would not finish.
    while (p.tick()) {
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stepIcon(p, i), c.icons[i]) << "step " << i;
    const CheckWords words = checkWords(p, false);
    EXPECT_EQ(words.titleKey, c.title);
    EXPECT_EQ(words.descriptionKey, c.description);
    EXPECT_EQ(verifyButton(p, false), c.button);
    EXPECT_EQ(p.failedPage(), c.failedPage);
  }
  KeyCheckProgress seen;
  seen.answer({PeerCheckResult::firstSeen, kNumber});
  // Read before any tick: the answer alone already decides the wording of this step.
  EXPECT_EQ(identityStepKey(seen), "e2ee_step_first_seen");
  KeyCheckProgress ok;
  ok.answer({PeerCheckResult::ok, kNumber});
  while (ok.tick()) {
  }
  EXPECT_EQ(identityStepKey(ok), "e2ee_step_identity");
  // The second argument says that the user has marked the contact as verified. It changes the
  // title and turns the button from verify into again for the same result.
  EXPECT_EQ(checkWords(ok, true).titleKey, "e2ee_verified_by_you");
  EXPECT_EQ(verifyButton(ok, true), VerifyButton::again);
}

// The body is loading until an answer or a failure arrives. A result that carries a number can
// still fail: invalid and changed do so despite kNumber.
TEST(VerificationChoice, FailsOnlyAfterItsOwnCheck) {
  struct Case {
    const char* name;
    std::optional<PeerCheck> check;
    ChoiceBody body;
  };
  const Case cases[] = {
      {"failed check", std::nullopt, ChoiceBody::failed},
      {"no number", PeerCheck{PeerCheckResult::noKeys, std::nullopt}, ChoiceBody::failed},
      {"invalid", PeerCheck{PeerCheckResult::invalid, kNumber}, ChoiceBody::failed},
      {"changed", PeerCheck{PeerCheckResult::changed, kNumber}, ChoiceBody::failed},
      {"first seen", PeerCheck{PeerCheckResult::firstSeen, kNumber}, ChoiceBody::choices},
      {"ok", PeerCheck{PeerCheckResult::ok, kNumber}, ChoiceBody::choices},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChoiceState s;
    EXPECT_EQ(s.body(), ChoiceBody::loading);
    if (c.check) {
      s.answer(*c.check);
    } else {
      s.fail();
    }
    EXPECT_EQ(s.body(), c.body);
  }
  // A state that starts with a number needs no check of its own and offers the choices at once.
  ChoiceState given{kNumber};
  EXPECT_EQ(given.body(), ChoiceBody::choices);
}

TEST(SafetyNumber, QrTextAndGroups) {
  // The spaces go and the 60 digits run together after the prefix.
  EXPECT_EQ(safetyQrText(kNumber), "talvo-safety:1:123456789012345678901234567890123456789012345678901234567890");
  const auto groups = safetyGroups(kNumber);
  // Asserted rather than expected, since the next line indexes into the groups.
  ASSERT_EQ(groups.size(), 12u);
  EXPECT_EQ(groups[1], "67890");
}

}  // namespace
}  // namespace zunt::screens
