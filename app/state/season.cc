/*
 * Decides from the local date whether it is the Christmas season, builds the reaction row for it,
 * and passes greeting effects to listeners. SeasonEffects holds its listeners weakly: the
 * subscription returned by listen is the only lasting owner, so dropping it is how a listener
 * unsubscribes.
 */
#include "state/season.h"

#include <glib.h>

#include <algorithm>

namespace zunt::state {

bool isChristmasSeason(engine::WallTime time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  GDateTime* local = g_date_time_new_from_unix_local(seconds);
  // GLib gives null for a time it cannot represent; that counts as out of season.
  if (!local) return false;
  const int month = g_date_time_get_month(local);
  const int day = g_date_time_get_day_of_month(local);
  g_date_time_unref(local);
  return month == 12 || (month == 1 && day <= 6);
}

const std::vector<std::string>& seasonalReactions() {
  static const std::vector<std::string> kSeasonal{"\U0001F384", "\U0001F385", "\u2744\uFE0F", "\U0001F381"};
  return kSeasonal;
}

std::vector<std::string> withSeasonalReactions(const std::vector<std::string>& reactions) {
  const auto& seasonal = seasonalReactions();
  std::vector<std::string> out;
  for (const std::string& emoji : reactions) {
    // For A, 🎄, B, C this keeps A and B, then the four seasonal ones follow.
    if (out.size() == 2) break;
    if (std::find(seasonal.begin(), seasonal.end(), emoji) == seasonal.end()) out.push_back(emoji);
  }
  out.insert(out.end(), seasonal.begin(), seasonal.end());
  return out;
}

SeasonEffects::Subscription SeasonEffects::listen(Listener listener) {
  auto subscription = std::make_shared<Listener>(std::move(listener));
  listeners_.push_back(subscription);
  return subscription;
}

void SeasonEffects::emit(std::int64_t conversationId, SeasonEffect effect) {
  std::erase_if(listeners_, [](const std::weak_ptr<Listener>& l) { return l.expired(); });
  // A listener added during the round hears the next event first; one dropped before its turn
  // fails to lock and is skipped.
  const auto listeners = listeners_;  // a listener may subscribe or drop its subscription
  for (const auto& weak : listeners)
    if (const auto listener = weak.lock()) (*listener)(conversationId, effect);
}

}  // namespace zunt::state
