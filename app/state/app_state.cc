#include "state/app_state.h"

#include <stdexcept>

namespace zunt::state {

AppState::AppState(api::ApiClient& api, engine::Clock& clock)
    : messagePace(clock, std::chrono::seconds(180)), reactionPace(clock, std::chrono::seconds(30)), api_(api), clock_(clock) {}

AppState::~AppState() { stopRealtime(); }

void AppState::notify() {
  // Observers may add observers while running; iterate over what was there.
  const auto observers = observers_;
  for (const auto& observer : observers) observer();
}

}  // namespace zunt::state
