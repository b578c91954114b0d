// What the message actions offer, decided without a display: the entries of the actions sheet,
// who may delete for everyone, the delete dialog's choices, the alert sheet's entries, the
// conversation menu's entries and the reaction picker's form by window width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// One entry of a sheet or menu: the token its choice returns ("reply", "dl:12", …), the label
// already in the current language, the icon, and whether it is drawn in the error colour.
struct ActionEntry {
  std::string token;
  std::string label;
  std::string icon;
  bool destructive = false;
  bool operator==(const ActionEntry&) const = default;
};

// The actions sheet's entries below its reaction row; `reactionRow` tells whether the row shows.
struct MessageActions {
  bool reactionRow = false;
  std::vector<ActionEntry> entries;
};
MessageActions messageActionEntries(const state::AppState& state, const api::Message& message);

// Whether the user may delete the message for everyone (the caller tests the message's own state).
bool canDeleteMessage(const state::AppState& state, const api::Message& message);

struct DeleteChoices {
  bool everyone = false;
  // "Delete for me" in the error colour: when deleting for everyone is not offered.
  bool meDestructive = true;
};
DeleteChoices deleteChoices(const state::AppState& state, const api::Message& message);

// "copy" only when the alert reads in the current language, then "delete".
std::vector<ActionEntry> alertActionEntries(const api::Message& message, bool inSystemConversation);

// The reaction picker: a dialog of 9 columns from 600 px of window width, else a sheet of 8.
struct PickerForm {
  bool dialog = false;
  int columns = 8;
  int height = 360;
};
PickerForm emojiPickerForm(int windowWidth);

// The conversation menu's entries, the divider as an entry with an empty token.
std::vector<ActionEntry> conversationMenuEntries(const state::AppState& state, const api::Conversation& conversation);

}  // namespace zunt::widgets
