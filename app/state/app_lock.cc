// The app lock: on when asked, closing over the application when the user comes back after the
// chosen delay away.
#include "state/app_state.h"

namespace zunt::state {

engine::Task<void> AppState::setAppLock(bool on) {
  appLock = on;
  co_await prefs.setBool("app_lock", on);
  notifyListeners();
}

engine::Task<void> AppState::setAppLockDelay(std::int64_t seconds) {
  appLockDelay = seconds;
  co_await prefs.setInt("app_lock_delay", seconds);
  notifyListeners();
}

void AppState::unlockApp() {
  if (!appLocked) return;
  appLocked = false;
  notifyListeners();
}

void AppState::_leftApp() {
  // A file picker or save dialog hides the window without the user leaving.
  if (activity_.active()) return;
  if (store.closeLocks) store.closeLocks();
  // The first departure counts: a hide followed by a pause keeps the earlier time. Timed since boot:
  // a suspended laptop counts as away, and a wall clock moved back cannot shorten the absence.
  if (!_leftAt) _leftAt = clock_.sinceBoot();
}

void AppState::_lockAppIfAway() {
  const std::optional<engine::Duration> left = std::exchange(_leftAt, std::nullopt);
  if (!appLock || appLocked || !left || !me) return;
  const auto away = std::chrono::duration_cast<std::chrono::microseconds>(clock_.sinceBoot() - *left).count();
  if (away / 1000000 < appLockDelay) return;
  appLocked = true;
  notifyListeners();
}

}  // namespace zunt::state
