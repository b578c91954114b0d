// What the conversation screen shows, decided in plain code: the messages after a jump's cut-off,
// the rows' day chips, runs and key-change notes, the bottom region, the header's subtitle and
// buttons, the work after a drawn frame, and the down button.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// ---- shown messages ----

struct ShownMessages {
  // Oldest first, pointing into the held list.
  std::vector<const api::Message*> messages;
  // The cut-off no longer holds: it and the focus are cleared, and the list goes to its newest
  // end after the frame.
  bool cutCleared = false;
};

// `held` in message order (confirmed by id, pending after them). A cut-off keeps every message up
// to its id, whether or not that message is held; it is cleared when nothing confirmed lies up to
// it, when it would keep everything, or when the newest held message is pending. `blank` messages
// have no row.
ShownMessages shownMessages(const std::vector<api::Message>& held, std::optional<std::int64_t> cutAfter,
                            const std::function<bool(const api::Message&)>& blank);

// The key a message's row goes by: its client id, else its id, so that a pending message and its
// confirmed copy are one row.
std::string rowKey(const api::Message& message);

// ---- key-change notes ----

struct KeyNote {
  api::Time time;
  std::int64_t userId = 0;
  std::string name;
  bool operator==(const KeyNote&) const = default;
};

// One note per recorded change of every active member but me, earliest first; none in the system
// conversation or with the notes switched off. `changes`: user id → times in ms since 1970.
std::vector<KeyNote> keyNotes(const api::Conversation& conversation, std::int64_t myId, bool enabled,
                              const std::function<std::vector<std::int64_t>(std::int64_t)>& changes);

// ---- rows ----

struct RowPlan {
  bool newDay = false;
  bool startsRun = false;
  std::vector<KeyNote> before;  // between the previous message and this one
  std::vector<KeyNote> after;   // later than the newest message (its row only)
};

// The row of `shown[position]` (oldest first). Notes before the oldest message go with it.
RowPlan rowPlan(const std::vector<const api::Message*>& shown, std::size_t position, const std::vector<KeyNote>& notes);

// Both times fall on one local calendar day.
bool sameLocalDay(api::Time a, api::Time b);

// ---- bottom region ----

enum class BottomRegion { readOnly, blocked, blockedByThem, restricted, notContact, composer };

BottomRegion bottomRegion(const state::AppState& state, const api::Conversation& conversation);

// The trailing control of the not-a-contact bar.
enum class NotContactAction { accept, sent, add };
NotContactAction notContactAction(const state::AppState& state, std::int64_t otherId);

// ---- header ----

// The other member of a one-to-one conversation; none for groups and the system conversation.
const api::Member* otherMember(const api::Conversation& conversation, std::int64_t myId);

// The subtitle's text, the first rule that applies: typing, system, members, online, last seen,
// "@username".
std::string subtitleText(const state::AppState& state, const api::Conversation& conversation);

// The verification mark follows the subtitle: nobody types, an other member, encrypted, ready.
bool showsVerificationMark(state::AppState& state, const api::Conversation& conversation);

// Where the header's back leads: "/locked", "/archived" or "/".
std::string backLocation(const state::AppState& state, std::int64_t conversationId);

struct HeaderButtons {
  bool calls = false;          // "chat-calls" shown
  bool callsEnabled = false;
  bool groupCall = false;      // "chat-group-call" shown
  bool groupCallEnabled = false;
  bool menu = false;
};
HeaderButtons headerButtons(const state::AppState& state, const api::Conversation& conversation);

// ---- after the frame ----

struct HandOff {
  bool openSearch = false;
  std::optional<std::int64_t> jump;
  bool markRead = false;
};
// Takes the one-shot requests of the conversation: the search opens, then the jump runs; with
// no jump, the conversation is marked read unless a cut-off is set.
HandOff takeHandOff(state::AppState& state, std::int64_t conversationId, bool cutSet);

// ---- down button ----

bool downShown(double offset, double viewport, bool cutSet);
// A tap far into the history jumps; within three viewports it animates.
bool downJumps(double offset, double viewport);

}  // namespace zunt::screens
