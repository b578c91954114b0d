/*
 * Holds the process-wide instance and answers whether an activity runs or has just ended.
 */
#include "platform/external_activity.h"

namespace zunt::platform {

ExternalActivity& ExternalActivity::instance() {
  static ExternalActivity activity;
  return activity;
}

bool ExternalActivity::active() const {
  if (running_ > 0) return true;
  // ended_ matters because endedAt_ starts at zero, which a clock near its own zero would take for
  // a recent end.
  return ended_ && clock_.monotonic() - endedAt_ < kAfterglow;
}

}  // namespace zunt::platform
