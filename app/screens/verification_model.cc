/*
 * Turns the progress and result of a key check into icons, text keys, a button choice and QR text.
 * KeyCheckProgress and ChoiceState hold what changes; the free functions only read what they are
 * given. An answer may come at any tick, but the title and the failure icons wait until the check
 * has ended.
 */
#include "screens/verification_model.h"

#include <sstream>

#include "crypto/codes.h"

namespace zunt::screens {

// Without an answer the steps go 1, 2, 2, 2; the first tick after it makes them 3 and returns
// false. With an early answer that is the third tick.
bool KeyCheckProgress::tick() {
  if (steps_ < 2 || answered()) steps_ = std::min(steps_ + 1, 3);
  return !(steps_ >= 3 && answered());
}

// failed_ is tested before the result because a failed check may have no answer to read. Once
// ended, one of the two is present.
std::optional<int> KeyCheckProgress::failedStep() const {
  if (!ended()) return std::nullopt;
  if (failed_) return 0;
  switch (check_->result) {
    case PeerCheckResult::noKeys:
      return 0;
    case PeerCheckResult::invalid:
      return 1;
    case PeerCheckResult::changed:
      return 2;
    case PeerCheckResult::ok:
    case PeerCheckResult::firstSeen:
      return std::nullopt;
  }
  return std::nullopt;
}

// At one step the icons are done, spinning, pending. An ended `invalid` gives done, failed,
// skipped, and a good end, with three steps, gives done for 0 to 2.
StepIcon stepIcon(const KeyCheckProgress& progress, int index) {
  if (progress.failedPage()) {
    const int failed = *progress.failedStep();
    if (index == failed) return StepIcon::failed;
    if (index > failed) return StepIcon::skipped;
  }
  if (index < progress.steps()) return StepIcon::done;
  if (index == progress.steps()) return StepIcon::spinning;
  return StepIcon::pending;
}

// The order protects the switch: past the first two tests the check has ended without failing, so
// an answer exists.
CheckWords checkWords(const KeyCheckProgress& progress, bool markedVerified) {
  if (progress.checking()) return {"e2ee_checking", "e2ee_checking_desc", false, true};
  if (progress.errored()) return {"e2ee_verify_failed_title", "e2ee_verify_error", false, true};
  switch (progress.check()->result) {
    case PeerCheckResult::ok:
      if (markedVerified) return {"e2ee_verified_by_you", "e2ee_verified_by_you_hint", true, false};
      return {"e2ee_verified_auto", "e2ee_checked_at", false, false, true};
    case PeerCheckResult::firstSeen:
      return {"e2ee_first_seen_title", "e2ee_first_seen", true, false};
    case PeerCheckResult::changed:
      return {"e2ee_keys_changed_title", "e2ee_keys_changed", true, true};
    case PeerCheckResult::invalid:
      return {"e2ee_invalid_title", "e2ee_invalid", false, true};
    case PeerCheckResult::noKeys:
      return {"e2ee_verify_failed_title", "e2ee_verify_no_keys", false, true};
  }
  return {"e2ee_verify_failed_title", "e2ee_verify_error", false, true};
}

// Looks at the answer as soon as it is there, so the label can change while the steps still run.
std::string identityStepKey(const KeyCheckProgress& progress) {
  const bool firstSeen = progress.check() && progress.check()->result == PeerCheckResult::firstSeen;
  return firstSeen ? "e2ee_step_first_seen" : "e2ee_step_identity";
}

VerifyButton verifyButton(const KeyCheckProgress& progress, bool markedVerified) {
  // Offered as soon as the number is known, even while the steps still animate.
  if (!progress.check() || !progress.check()->safetyNumber) return VerifyButton::none;
  return markedVerified ? VerifyButton::again : VerifyButton::verify;
}

void ChoiceState::answer(const PeerCheck& check) {
  number = check.safetyNumber;
  failed = !check.safetyNumber || check.result == PeerCheckResult::invalid ||
           check.result == PeerCheckResult::changed;
}

// Failure goes first, because a `changed` answer can leave a number stored beside it.
ChoiceBody ChoiceState::body() const {
  if (failed) return ChoiceBody::failed;
  return number ? ChoiceBody::choices : ChoiceBody::loading;
}

// "12345 67890" becomes the prefix followed by "1234567890".
std::string safetyQrText(const std::string& safetyNumber) {
  std::string text(crypto::kSafetyQrPrefix);
  for (char c : safetyNumber) {
    if (c != ' ') text += c;
  }
  return text;
}

// Reading with >> skips runs of blanks, so no group is empty, and an empty number gives no groups.
std::vector<std::string> safetyGroups(const std::string& safetyNumber) {
  std::vector<std::string> groups;
  std::istringstream in(safetyNumber);
  for (std::string group; in >> group;) groups.push_back(group);
  return groups;
}

}  // namespace zunt::screens
