// What the home page and the two secondary chat lists show, decided without a display: which
// layout the home page takes for its route and window, which layout the locked section takes,
// the rows of the locked and archived lists with their note, empty text and footer placement, the
// encryption footer's texts by status, and the chats "mark everything read" goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2ee/e2ee_records.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The home page's layouts, in the order they are decided.
enum class HomeLayout {
  locked,         // the route's chat is chat-locked: the locked section with it
  split,          // the shell around the pane, the divider and the right side
  assistantPage,  // the assistant as a page of its own
  pane,           // the shell around the pane alone
  chat,           // the conversation filling the window, with its back button
};
HomeLayout homeLayout(std::optional<std::int64_t> id, bool idLocked, bool assistant, int width, int height);

// The locked section's layouts.
enum class LockedLayout {
  gate,   // the area is closed: the lock-code gate (in the shell with the rail)
  split,  // the shell around the locked list, the divider and the open chat or the placeholder
  pane,   // the locked list alone (in the shell with the rail)
  chat,   // the open chat filling the window, with its back button
};
LockedLayout lockedLayout(bool open, std::optional<std::int64_t> openId, int width, int height);

// A secondary chat list (locked or archived): its rows as keys ("chat-<id>", "note", "footer"),
// the note's and the empty text's keys, and whether the encryption footer is the page's bottom bar.
struct SideListRows {
  std::vector<std::string> keys;
  std::string noteKey;
  std::optional<std::string> emptyKey;  // set when there is no chat (and so no row)
  bool footerPinned = false;
};
// The chat-locked conversations, newest activity first; the footer pinned from 500 px tall, else
// after the note.
SideListRows lockedListRows(const state::AppState& state, int height);
// The archived conversations (chat-locked ones never count), newest first; its note follows the
// account's `keep_archived` choice; no footer.
SideListRows archivedListRows(const state::AppState& state);
// The window is tall enough for the footer as the page's bottom bar.
bool pinFooter(int height);

// The encryption footer by status: nothing while unknown; else the text (none when ready), the
// link and the colour (green when ready, else the error colour with the link underlined).
struct E2EEFooterView {
  bool shown = false;
  std::optional<std::string> textKey;
  std::string linkKey;
  bool ready = false;
};
E2EEFooterView e2eeFooterView(e2ee::E2EEStatus status);

// The chats the menu's "mark everything read" goes through: neither chat-locked nor archived, in
// list order.
std::vector<std::int64_t> readAllIds(const state::AppState& state);

}  // namespace zunt::screens
