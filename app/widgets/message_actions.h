// What a user can do with one message: the actions sheet and what runs after it closed, the swipe
// actions, the reaction picker, the alert sheet, and the shared helpers (the delete dialog,
// forwarding, sharing an attachment, picking an emoji). The conversation screen passes itself as
// the `MessageActionsHost`; every step after a wait runs only while that screen is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/models/message.h"
#include "engine/task.h"
#include "state/swipe_action.h"

namespace Gtk {
class Widget;
}
namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// What the conversation screen does for the actions: reply and edit in the composer, open another
// conversation.
class MessageActionsHost {
 public:
  virtual ~MessageActionsHost() = default;
  virtual Gtk::Widget& actionsView() = 0;
  virtual void _startReply(const api::Message& message) = 0;
  virtual void startEdit(const api::Message& message) = 0;
  virtual void openConversation(std::int64_t conversationId) = 0;
  // The forward page (the chat list's): where the message went, an empty list when its preview
  // was closed, none when it was left by the back action.
  virtual engine::Task<std::optional<std::vector<std::int64_t>>> forwardPage(api::Message message) = 0;
};

// The sheet, then the chosen action.
engine::Task<void> _showActions(state::AppState& state, MessageActionsHost& host, api::Message message);
// Runs the action a completed swipe chose.
engine::Task<void> _onSwipe(state::AppState& state, MessageActionsHost& host, api::Message message,
                            state::SwipeAction action);
// Any emoji, then toggles that reaction.
engine::Task<void> _pickReaction(state::AppState& state, MessageActionsHost& host, api::Message message);
// The host's forward page; when the message went to exactly one conversation, opens it, and
// when to more, says to how many.
engine::Task<void> _forward(state::AppState& state, MessageActionsHost& host, api::Message message);
// The sheet of an administrator alert: copy (when it reads) and delete.
engine::Task<void> _showAlertActions(state::AppState& state, MessageActionsHost& host, api::Message message,
                                     bool inSystemConversation);
// Runs one token of the sheet ("react:👍", "dl:12", "copy", …) as if it had been chosen.
engine::Task<void> runMessageAction(state::AppState& state, MessageActionsHost& host, api::Message message,
                                    std::string token);

// Asks how to delete and deletes; true when a deletion was done.
engine::Task<bool> deleteMessageDialog(Gtk::Widget& context, state::AppState& state, api::Message message);
// Shares an attachment's file through the desktop.
engine::Task<void> shareAttachment(Gtk::Widget& context, state::AppState& state, api::AttachmentRef attachment,
                                   std::string text);
// The emoji picker for reactions: a dialog of 9 columns on wide windows, else a sheet of 8.
engine::Task<std::optional<std::string>> pickEmoji(Gtk::Widget& context);

// The clipboard's text (tests).
void copyText(Gtk::Widget& context, const std::string& text);

}  // namespace zunt::widgets
