// What the chat list's rows show and offer, decided without a display: a conversation row's values
// and preview, its context sheet's actions, the messages its peek shows, a search hit's sender
// prefix, and where the list goes after the sheet's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"
#include "widgets/context_sheet.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

struct ConversationRowView {
  std::string title;
  // What a screen reader hears for the row: the title, or a fallback for a group without one.
  std::string spokenTitle;
  bool system = false;
  bool group = false;
  // The other member of a direct chat; none for groups and the system conversation.
  std::optional<std::int64_t> otherId;
  std::string otherName;
  // The online dot: none when the other member is not among my contacts (or unknown).
  std::optional<bool> online;
  // The disappearing-message timer badge shows when above 0.
  std::int64_t disappearSeconds = 0;
  std::int64_t count = 0;
  bool muted = false;

  bool showTime = false;
  std::string time;
  // The time in the primary colour, semi-bold: unread and not muted.
  bool timeEmphasis = false;

  enum class Preview { typing, empty, message };
  Preview preview = Preview::empty;
  // The typing line, or the message's sender prefix ("Alice : ") and text.
  std::string typing;
  // The delivery status icon shows before the text: the message is mine and not deleted.
  bool ownStatus = false;
  std::string senderPrefix;
  std::optional<std::string> previewIcon;
  std::string text;
  // The message the preview shows, for the status icon (null when none).
  const api::Message* shown = nullptr;
};

// A chat's title as a screen reader hears it: a group with no title (nor anything to show in its
// place) still has a name.
std::string spokenChatTitle(const std::string& title);

ConversationRowView conversationRowView(const state::AppState& state, const api::Conversation& conversation);

// What the context sheet reads when it opens.
struct ChatSheetFacts {
  std::int64_t count = 0;
  bool archived = false;
  bool locked = false;
  bool favorite = false;
  bool muted = false;
  bool group = false;
  bool canSelect = false;
  // The other member of a direct chat when it can be blocked (not me, not blocked by me).
  std::optional<std::string> blockableName;
};
ChatSheetFacts chatSheetFacts(const state::AppState& state, const api::Conversation& conversation, bool canSelect);
// The sheet's actions in order, translated.
std::vector<widgets::SheetAction> chatSheetActions(const ChatSheetFacts& facts);

// The success text of locking a chat: where it went depends on whether the rail shows the locked
// section.
std::string chatLockedKey(bool railLayout);
// Where the list goes after "delete" was answered: none leaves the route alone.
std::optional<std::string> routeAfterDelete(bool deleted, bool open, bool stillShown, bool wasLocked);

// The held messages the peek shows: the last 6 that are not blank system messages, oldest first.
std::vector<const api::Message*> peekMessages(const state::AppState& state, std::int64_t conversationId);
inline constexpr std::size_t kPeekMessages = 6;

// The sender prefix of a search hit: "Vous : " for mine, the sender's name and " : " in a group,
// nothing for the other member of a direct chat. The fixed " : " in every language.
std::string hitPrefix(const state::AppState& state, const api::Conversation& conversation,
                      const api::Message& message);

}  // namespace zunt::screens
