// The chat lock as the screens use it: asking for the secret code, creating and changing it,
// unlocking one chat or the whole locked area, confirming sensitive actions, and the gates shown
// in place of locked chats and of the locked application.
//
// The state behind it is AppState's (chat_locks.cc): the verifier, the locked conversations, the
// open flag of the locked area, the count of wrong codes with its waits, and the app-locked flag.
#pragma once

#include <string>
#include <string_view>

#include "engine/clock.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// A waiting time as the code dialog shows it: a started second counts whole; "59 s" below a
// minute, then whole minutes rounded up ("2 min" for 61 s), then whole hours rounded up.
std::string waitText(engine::Duration remaining);

// Whether the router's location lies inside the locked area: "/locked", or a conversation (and
// anything under it) that is locked.
bool inLockedArea(const state::AppState& state, std::string_view location);

}  // namespace zunt::widgets
