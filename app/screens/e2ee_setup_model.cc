/*
 * Picks the setup step from the gates and the encryption status, and what the waiting step holds
 * from the pair code; nothing is stored.
 */
#include "screens/e2ee_setup_model.h"

#include "crypto/codes.h"

namespace zunt::screens {

using e2ee::E2EEStatus;

SetupStep setupStep(const SetupGates& gates) {
  if (gates.needsOnboarding && gates.status != E2EEStatus::waitingApproval) return SetupStep::onboarding;
  if (!gates.needsE2EESetup && gates.needsSecretCode) return SetupStep::code;
  if (gates.status == E2EEStatus::waitingApproval) return SetupStep::waiting;
  // Both unknown and notActivated end at create, so an unloaded status shows that form.
  return gates.status == E2EEStatus::ready ? SetupStep::saveKey : SetupStep::create;
}

WaitingView waitingView(const std::optional<std::string>& pairCode) {
  if (!pairCode) return {};
  return {true, crypto::pairQr(*pairCode)};
}

}  // namespace zunt::screens
