// The seasons the decorations follow.
#pragma once

#include "engine/clock.h"

namespace zunt::state {

// December, and 1 to 6 January, in local time.
bool isChristmasSeason(engine::WallTime time);

}  // namespace zunt::state
