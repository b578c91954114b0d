// What the contact verification pages show, decided without a window: the key check's steps
// advanced by its 550 ms ticks, the result's words and step icons, the choice page's body, and the
// safety number's QR text.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "e2ee/e2ee_records.h"

namespace zunt::screens {

using e2ee::PeerCheck;
using e2ee::PeerCheckResult;

inline constexpr int kVerifyTickMs = 550;

// The key check's animation: two steps pass on the first two ticks whatever happens, the third
// waits for the answer, so the result shows at the earliest on the third tick.
class KeyCheckProgress {
 public:
  void answer(PeerCheck check) { check_ = std::move(check); }
  void fail() { failed_ = true; }
  // One tick of the timer; false once the timer should stop (the check has ended).
  bool tick();

  int steps() const { return steps_; }
  bool answered() const { return check_.has_value() || failed_; }
  bool ended() const { return steps_ >= 3 && answered(); }
  bool checking() const { return !ended(); }
  bool errored() const { return failed_; }
  const std::optional<PeerCheck>& check() const { return check_; }
  // The step that failed once ended: 0 for a failed check or no keys, 1 invalid, 2 changed.
  std::optional<int> failedStep() const;
  bool failedPage() const { return ended() && failedStep().has_value(); }

 private:
  std::optional<PeerCheck> check_;
  bool failed_ = false;
  int steps_ = 0;
};

enum class StepIcon { failed, skipped, done, spinning, pending };
StepIcon stepIcon(const KeyCheckProgress& progress, int index);

// The title and description keys of the key check page.
struct CheckWords {
  std::string titleKey;
  std::string descriptionKey;
  bool titleTakesName = false;
  bool descriptionTakesName = false;
  bool descriptionTakesTime = false;  // "e2ee_checked_at", with the page's opening time
};
CheckWords checkWords(const KeyCheckProgress& progress, bool markedVerified);

// The label key of step 2: first seen, or the identity kept since the first exchange.
std::string identityStepKey(const KeyCheckProgress& progress);

// The verify button under the steps: none before a safety number; "again" for a marked contact.
enum class VerifyButton { none, verify, again };
VerifyButton verifyButton(const KeyCheckProgress& progress, bool markedVerified);

// The verification choice page: after a check of its own (without a number given), a failed
// check, a missing number, `invalid` and `changed` fail it.
enum class ChoiceBody { failed, loading, choices };
struct ChoiceState {
  std::optional<std::string> number;
  bool failed = false;
  void answer(const PeerCheck& check);
  void fail() { failed = true; }
  ChoiceBody body() const;
};

// "talvo-safety:1:" and the 60 digits, no space anywhere.
std::string safetyQrText(const std::string& safetyNumber);
// The number's groups of five, split at its spaces.
std::vector<std::string> safetyGroups(const std::string& safetyNumber);

}  // namespace zunt::screens
