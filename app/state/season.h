// The seasons the decorations follow.
#pragma once

#include <string>
#include <vector>

#include "engine/clock.h"

namespace zunt::state {

// December, and 1 to 6 January, in local time.
bool isChristmasSeason(engine::WallTime time);

// 🎄 🎅 ❄️ 🎁, the snowflake with its emoji presentation selector.
const std::vector<std::string>& seasonalReactions();

// The first two entries that are not seasonal (compared as exact strings), then the four
// seasonal reactions: 4 to 6 entries. The input is not changed.
std::vector<std::string> withSeasonalReactions(const std::vector<std::string>& reactions);

}  // namespace zunt::state
