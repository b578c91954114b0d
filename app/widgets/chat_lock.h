// The chat lock as the screens use it: asking for the secret code, creating and changing it,
// unlocking one chat or the whole locked area, confirming sensitive actions, and the gates shown
// in place of locked chats and of the locked application.
//
// The state behind it is AppState's (chat_locks.cc): the verifier, the locked conversations, the
// open flag of the locked area, the count of wrong codes with its waits, and the app-locked flag.
#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/clock.h"
#include "engine/task.h"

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

// Each operation below opens its dialogs over the overlay host nearest above `context`, and stops
// quietly when `context` left its window meanwhile.
//
// Until the account's lock state is known in this session, a missing verifier does not mean "no
// code": the identity check waits for the state (its caller shows itself busy meanwhile), and no
// first code is offered (saved then, it would replace the account's code on every device).

// True when the user proved to be the owner: device-owner authentication (unless `useCode`), else
// the code dialog; true without asking when the account has no code.
engine::Task<bool> verifyIdentity(Gtk::Widget& context, state::AppState& app,
                                  std::optional<std::string> title = std::nullopt, bool useCode = false);

// True at once when the account has a code; else the first-code dialog's answer.
engine::Task<bool> ensureLockCode(Gtk::Widget& context, state::AppState& app);

// True when a sensitive action may go ahead: the owner proved it, and a code exists (an account
// without one creates it first).
engine::Task<bool> confirmSensitive(Gtk::Widget& context, state::AppState& app);

// After the identity check, unlocks the conversation on the server through the action runner.
engine::Task<void> unlockChat(Gtk::Widget& context, state::AppState& app, std::int64_t conversationId);

// The change-code dialog; a message bar once the new code is stored.
engine::Task<void> changeLockCode(Gtk::Widget& context, state::AppState& app);

// True when the locked area is open (at once when it already was, else after the identity check).
engine::Task<bool> unlockLockedChats(Gtk::Widget& context, state::AppState& app, bool useCode = false);

// Whether device-owner authentication is offered on this device.
engine::Task<bool> deviceAuthOffered(state::AppState& app);

}  // namespace zunt::widgets
