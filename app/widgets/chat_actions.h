// The chat and person actions every page shares (the chat list, the profile, the contacts
// screens, the conversation and its per-chat pages): the mute chooser, clearing or deleting a
// chat's history, blocking a person, and adding a person to one of my groups. They live with the
// building blocks because the profile, itself a building block, runs them; the per-chat pages of
// the screens use the same ones.
#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/models/conversation.h"
#include "engine/task.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// The mute durations offered, in order: 8 hours, a week, no end (sent as -1).
inline constexpr std::int64_t kMuteChoices[] = {28800, 604800, -1};
std::string muteLabel(std::int64_t seconds);

// My groups (owner or admin) where the user is no active member, latest activity first.
std::vector<const api::Conversation*> groupsToAddTo(const state::AppState& state, std::int64_t userId);

// 28800, 604800 or -1; none when dismissed.
engine::Task<std::optional<std::int64_t>> pickMuteDuration(Gtk::Widget& context);
// Asks ("clear_chat_keep_confirm"), then clears the history keeping the chat listed.
engine::Task<void> clearChat(Gtk::Widget& context, state::AppState& state, std::int64_t conversationId);
// Asks ("clear_chat_confirm"), then clears the history for me; the chat leaves the list until a
// message arrives. True when cleared; never throws.
engine::Task<bool> deleteChat(Gtk::Widget& context, state::AppState& state, std::int64_t conversationId);
// Unblocks a blocked user at once; anyone else after the destructive confirmation.
engine::Task<void> toggleBlock(Gtk::Widget& context, state::AppState& state, std::int64_t userId, std::string name);
// Offers my groups the user may join, then adds the user to the chosen one.
engine::Task<void> addToGroup(Gtk::Widget& context, state::AppState& state, std::int64_t userId, std::string name);

}  // namespace zunt::widgets
