/*
 * Turns the encryption status, the recovery-key flags and the device records into plain values for
 * a page to draw: icon names, text keys, section switches and list rows. The functions keep no
 * state and touch no widget, so the same input gives the same result. Texts come back as keys for
 * the caller to translate, except row titles, which hold the device's own name or platform.
 */
#include "screens/e2ee_screen_model.h"

namespace zunt::screens {

using e2ee::E2EEStatus;

StatusHeader statusHeader(E2EEStatus status) {
  switch (status) {
    case E2EEStatus::unknown:
      return {"lock_open", false, "loading", ""};
    case E2EEStatus::notActivated:
      return {"lock_open", false, "e2ee_status_off", "e2ee_status_off_sub"};
    case E2EEStatus::waitingApproval:
      return {"lock_open", false, "e2ee_status_waiting", "e2ee_status_waiting_sub"};
    case E2EEStatus::ready:
      return {"lock", true, "e2ee_status_ready", "e2ee_status_ready_sub"};
  }
  // Reached only by a value outside the enumerators, which is then shown like unknown.
  return {"lock_open", false, "loading", ""};
}

RecoveryView recoveryView(bool recoveryUnsigned, bool recoveryUntagged) {
  // A key the account did not make outweighs a key of the old kind: renewing answers both.
  if (recoveryUnsigned) return RecoveryView::rejectedNotice;
  if (recoveryUntagged) return RecoveryView::oldKindNotice;
  return RecoveryView::renewRow;
}

ScreenSections screenSections(E2EEStatus status) {
  ScreenSections s;
  s.activate = status == E2EEStatus::notActivated;
  s.waiting = status == E2EEStatus::waitingApproval;
  s.recovery = status == E2EEStatus::ready;
  s.reset = status == E2EEStatus::ready || status == E2EEStatus::waitingApproval;
  return s;
}

std::string deviceDisplayName(const e2ee::E2EEDevice& device) {
  return device.name.empty() ? device.platform : device.name;
}

namespace {

std::string platformIcon(const std::string& platform) {
  if (platform == "web") return "language";
  if (platform == "windows" || platform == "macos" || platform == "linux") return "computer";
  return "smartphone";
}

}  // namespace

std::vector<DeviceRow> deviceRows(const std::vector<e2ee::E2EEDevice>& devices,
                                  const e2ee::InsertionSet<std::int64_t>& badDevices, E2EEStatus status) {
  std::vector<DeviceRow> rows;
  for (const auto& device : devices) {
    const bool bad = badDevices.contains(device.id);
    // A signed device is listed only when its id is in badDevices; an unsigned one is listed
    // either way.
    if (device.current || device.revoked || (device.signed_ && !bad)) continue;
    DeviceRow row;
    row.id = device.id;
    row.warning = bad;
    row.icon = bad ? "warning" : platformIcon(device.platform);
    row.title = deviceDisplayName(device);
    row.subtitleKey = bad ? "e2ee_device_unsigned" : "e2ee_device_pending";
    // An unsigned device gets approve while this one is ready and decline otherwise, bad signature
    // or not. A signed device that got past the filter above is a bad one, so it gets remove with
    // a confirmation.
    if (!device.signed_ && !device.revoked && status == E2EEStatus::ready) {
      row.action = DeviceAction::approve;
    } else if (device.signed_ || device.revoked) {
      row.action = DeviceAction::remove;
      row.confirm = true;
    } else {
      row.action = DeviceAction::decline;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string resetCodePromptKey(const std::string& method) {
  return method == "totp" ? "e2ee_reset_code_totp" : "e2ee_reset_code_email";
}

std::optional<std::string> promptAnswer(const std::string& typed, bool password) {
  constexpr const char* kBlanks = " \t\r\n\f\v";
  const auto first = typed.find_first_not_of(kBlanks);
  // Blank input is no answer for a password either, since this test comes before the password
  // branch.
  if (first == std::string::npos) return std::nullopt;
  if (password) return typed;
  const auto last = typed.find_last_not_of(kBlanks);
  // For " 12 34 " first is 1 and last is 5, so five characters from index 1 remain, "12 34":
  // blanks inside are kept.
  return typed.substr(first, last - first + 1);
}

}  // namespace zunt::screens
