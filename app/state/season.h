// The seasons the decorations follow.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/clock.h"

namespace zunt::state {

// The greeting effects a conversation can play.
enum class SeasonEffect { fireworks, snow };

// A stream of (conversation id, effect) events: each listener hears them until its subscription
// is dropped.
class SeasonEffects {
 public:
  using Listener = std::function<void(std::int64_t conversationId, SeasonEffect effect)>;
  using Subscription = std::shared_ptr<Listener>;
  Subscription listen(Listener listener);
  void emit(std::int64_t conversationId, SeasonEffect effect);

 private:
  std::vector<std::weak_ptr<Listener>> listeners_;
};

// December, and 1 to 6 January, in local time.
bool isChristmasSeason(engine::WallTime time);

// 🎄 🎅 ❄️ 🎁, the snowflake with its emoji presentation selector.
const std::vector<std::string>& seasonalReactions();

// The first two entries that are not seasonal (compared as exact strings), then the four
// seasonal reactions: 4 to 6 entries. The input is not changed.
std::vector<std::string> withSeasonalReactions(const std::vector<std::string>& reactions);

}  // namespace zunt::state
