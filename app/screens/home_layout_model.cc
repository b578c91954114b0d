/*
 * Turns state and window size into plain values that describe a page, so the choices can be
 * checked without widgets. The layout functions test their conditions in a fixed order and the
 * first match wins, with splitLayout deciding what counts as wide. The list functions filter the
 * sorted conversations into row keys, then add the note and footer or name an empty text.
 */
#include "screens/home_layout_model.h"

#include "screens/shell_layout.h"
#include "state/app_state.h"

namespace zunt::screens {

namespace {

constexpr int kPinnedFooterHeight = 500;

}  // namespace

// The lock comes before the size check, so id 5 when locked gives locked at 1200 x 800 and at 400
// x 800 alike. Below the split size, the assistant wins over an id.
HomeLayout homeLayout(std::optional<std::int64_t> id, bool idLocked, bool assistant, int width, int height) {
  if (id && idLocked) return HomeLayout::locked;
  if (splitLayout(width, height)) return HomeLayout::split;
  if (assistant) return HomeLayout::assistantPage;
  return id ? HomeLayout::chat : HomeLayout::pane;
}

LockedLayout lockedLayout(bool open, std::optional<std::int64_t> openId, int width, int height) {
  if (!open) return LockedLayout::gate;
  if (splitLayout(width, height)) return LockedLayout::split;
  return openId ? LockedLayout::chat : LockedLayout::pane;
}

bool pinFooter(int height) { return height >= kPinnedFooterHeight; }

SideListRows lockedListRows(const state::AppState& state, int height) {
  SideListRows rows;
  rows.noteKey = "locked_chats_footer";
  for (const auto* c : state.sortedConversations())
    if (state.isLocked(c->id)) rows.keys.push_back("chat-" + std::to_string(c->id));
  // Set before the return for an empty list, so a list without chats reports a pinned footer too.
  rows.footerPinned = pinFooter(height);
  if (rows.keys.empty()) {
    rows.emptyKey = "locked_chats_empty";
    return rows;
  }
  rows.keys.push_back("note");
  if (!rows.footerPinned) rows.keys.push_back("footer");
  return rows;
}

SideListRows archivedListRows(const state::AppState& state) {
  SideListRows rows;
  // Present and false: an archived chat comes back with its next message.
  std::optional<bool> keep;
  try {
    if (state.privacy) keep = state.privacy->keepArchived();
  } catch (const std::exception&) {
    keep.reset();  // a malformed choice reads as absent
  }
  // Three states end in two notes: absent and true share the default one, and a present false
  // alone takes the other.
  rows.noteKey = keep.has_value() && !*keep ? "archived_chats_footer_off" : "archived_chats_footer";
  for (const auto* c : state.sortedConversations())
    if (state.isArchived(c->id)) rows.keys.push_back("chat-" + std::to_string(c->id));
  if (rows.keys.empty()) {
    rows.emptyKey = "archived_chats_empty";
    return rows;
  }
  rows.keys.push_back("note");
  return rows;
}

E2EEFooterView e2eeFooterView(e2ee::E2EEStatus status) {
  E2EEFooterView view;
  switch (status) {
    // Returns at once with shown still false; the other statuses break out and reach the line that
    // sets it.
    case e2ee::E2EEStatus::unknown: return view;
    case e2ee::E2EEStatus::notActivated:
      view.textKey = "e2ee_footer_off";
      view.linkKey = "e2ee_footer_activate";
      break;
    case e2ee::E2EEStatus::waitingApproval:
      view.textKey = "e2ee_footer_waiting";
      view.linkKey = "e2ee_footer_approve";
      break;
    case e2ee::E2EEStatus::ready:
      view.linkKey = "e2ee_footer_on_link";
      view.ready = true;
      break;
  }
  view.shown = true;
  return view;
}

std::vector<std::int64_t> readAllIds(const state::AppState& state) {
  std::vector<std::int64_t> ids;
  for (const auto* c : state.sortedConversations())
    if (!state.isLocked(c->id) && !state.isArchived(c->id)) ids.push_back(c->id);
  return ids;
}

}  // namespace zunt::screens
