// What the encryption setup screen shows, decided from the state's gates and the encryption
// status alone, so that tests read it without a window.
#pragma once

#include <optional>
#include <string>

#include "e2ee/e2ee_records.h"

namespace zunt::screens {

enum class SetupStep { onboarding, create, saveKey, waiting, code };

struct SetupGates {
  bool needsOnboarding = false;
  bool needsE2EESetup = false;
  bool needsSecretCode = false;
  e2ee::E2EEStatus status = e2ee::E2EEStatus::unknown;
};

// First match wins: onboarding unless the device waits for approval; the code step only once the
// encryption gate is passed; the waiting step; else the key step (save key when ready, since the
// gate then means the recovery key was never confirmed).
SetupStep setupStep(const SetupGates& gates);

// The waiting step's parts: the step box and QR code only with a pair code (a device whose keys
// are not made yet has none); the recovery way out always.
struct WaitingView {
  bool stepBox = false;
  std::optional<std::string> pairQrText;
};
WaitingView waitingView(const std::optional<std::string>& pairCode);

}  // namespace zunt::screens
