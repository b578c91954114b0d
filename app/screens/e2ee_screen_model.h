// What the encryption screen shows, decided from the encryption service's fields alone: the
// header of each status, which recovery-key view stands under it, and the rows of the device list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2ee/e2ee_records.h"
#include "e2ee/ordered.h"

namespace zunt::screens {

struct StatusHeader {
  std::string icon;      // a closed lock when ready, an open one otherwise
  bool green = false;    // in the encryption green, else the default colour
  std::string titleKey;
  std::string textKey;   // empty: no text
};
StatusHeader statusHeader(e2ee::E2EEStatus status);

// Under the recovery-key section of a ready device: exactly one of them.
enum class RecoveryView { rejectedNotice, oldKindNotice, renewRow };
RecoveryView recoveryView(bool recoveryUnsigned, bool recoveryUntagged);

// The sections the page holds for a status (the device section is decided by the rows).
struct ScreenSections {
  bool activate = false;  // "e2ee_activate"
  bool waiting = false;   // key warnings, pair code, "e2ee_use_recovery"
  bool recovery = false;  // recovery key information and renewal
  bool reset = false;     // start over
};
ScreenSections screenSections(e2ee::E2EEStatus status);

enum class DeviceAction { approve, decline, remove };

struct DeviceRow {
  std::int64_t id = 0;
  std::string icon;
  bool warning = false;  // bad signature: warning icon, subtitle in the error colour
  std::string title;
  std::string subtitleKey;
  DeviceAction action = DeviceAction::decline;
  // A removal asks first (signed or revoked devices); a waiting device is declined at once.
  bool confirm = false;
};

// The devices this device should act on: not itself, not removed, and either waiting for approval
// or carrying a signature the account did not make; in the service's order.
std::vector<DeviceRow> deviceRows(const std::vector<e2ee::E2EEDevice>& devices,
                                  const e2ee::InsertionSet<std::int64_t>& badDevices, e2ee::E2EEStatus status);

// The name a device is shown by: its name, or its platform when it has none.
std::string deviceDisplayName(const e2ee::E2EEDevice& device);

// The start-over code prompt: the authenticator's text only for "totp", the e-mail's otherwise.
std::string resetCodePromptKey(const std::string& method);

// What a text prompt answers: passwords as typed (a blank at either end is part of a password),
// codes trimmed; none when the trimmed text is empty.
std::optional<std::string> promptAnswer(const std::string& typed, bool password);

}  // namespace zunt::screens
