// The least of the chat list's and the reports' services that the message actions and the
// conversation menu open: the mute chooser, clearing a conversation, the disappearing-messages
// page, and the report page (a placeholder that answers false). Their own
// areas make them whole; callers keep these names.
#pragma once

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/models/message.h"
#include "engine/task.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// 28800 (8 h), 604800 (a week) or -1 (no end); none when dismissed.
engine::Task<std::optional<std::int64_t>> pickMuteDuration(Gtk::Widget& context);

// Asks ("clear_chat_confirm"), then clears the history for this user; true when cleared.
engine::Task<bool> deleteChat(Gtk::Widget& context, state::AppState& state, std::int64_t conversationId);

// The five durations and off; changeable in a one-to-one chat, and in a group by an owner or admin.
inline constexpr std::int64_t kEphemeralChoices[] = {3600, 86400, 604800, 2592000, 7776000, 0};
bool canChangeEphemeral(const state::AppState& state, std::int64_t conversationId);

class EphemeralPage : public Gtk::Box {
 public:
  EphemeralPage(state::AppState& state, std::int64_t conversationId);
};

// The report page for a user (and a message); false when left without a report.
engine::Task<bool> openReport(Gtk::Widget& context, std::optional<std::int64_t> conversationId, std::string name,
                              std::int64_t userId, std::optional<api::Message> message);

}  // namespace zunt::widgets
