/*
 * Turns a remaining wait into a short label and decides from a route string whether it leads
 * behind the lock, with AppState answering for single conversations.
 */
#include "widgets/chat_lock.h"

#include <charconv>

#include "state/app_state.h"

namespace zunt::widgets {

std::string waitText(engine::Duration remaining) {
  const std::int64_t ms = std::max<std::int64_t>(remaining.count(), 0);
  // Each step rounds up what the one before gave: 59,200 ms makes 60 s and so 1 min, and 3,601,000
  // ms makes 3601 s, 61 min and then 2 h.
  const std::int64_t seconds = (ms + 999) / 1000;
  if (seconds < 60) return std::to_string(seconds) + " s";
  const std::int64_t minutes = (seconds + 59) / 60;
  if (minutes >= 60) return std::to_string((minutes + 59) / 60) + " h";
  return std::to_string(minutes) + " min";
}

bool inLockedArea(const state::AppState& state, std::string_view location) {
  if (location == "/locked") return true;
  constexpr std::string_view kChat = "/c/";
  if (!location.starts_with(kChat)) return false;
  const std::string_view rest = location.substr(kChat.size());
  // What follows the digits is not looked at, so /c/12/info reads as 12.
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return false;
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, id);
  // An id too long for an integer names no conversation we hold.
  if (error != std::errc()) return false;
  return state.isLocked(id);
}

}  // namespace zunt::widgets
