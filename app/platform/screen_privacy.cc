#include "platform/screen_privacy.h"

namespace zunt::platform {

namespace {
// Main loop only, like every caller of the platform adapters.
bool gRequested = false;
}  // namespace

void ScreenPrivacy::apply(bool hide) { gRequested = hide; }

bool ScreenPrivacy::requested() { return gRequested; }

}  // namespace zunt::platform
