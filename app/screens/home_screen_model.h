// What the chat list pane shows, decided without a display: the derived lists (filtered, shown,
// archived, message hits), the counts, the empty state, where the encryption footer goes, the
// header's title, the banners' texts, and the rule that reveals the locked chats from the list's
// own scroll reports.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/models/conversation.h"
#include "e2ee/e2ee_records.h"
#include "state/chat_filter.h"
#include "state/message_search.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The conversations a filter keeps of `list`, in its order. The unread filter keeps `openId` even
// once read; the favourites filter replaces the list with the favourites. `unread`, when given,
// holds the unread count of each conversation of `list`, in its order.
std::vector<const api::Conversation*> filteredChats(const state::AppState& state,
                                                    const std::vector<const api::Conversation*>& list,
                                                    state::ChatFilter filter, std::optional<std::int64_t> openId,
                                                    const std::vector<std::int64_t>* unread = nullptr);

// What the lists read of the store whatever the filter and the query: the listed conversations
// that are not locked, newest first, with their unread counts, the archived ones, and the counts.
struct PaneBase {
  std::vector<const api::Conversation*> unlocked, archived;
  std::vector<std::int64_t> unread;  // beside `unlocked`
  int unreadChats = 0;
  int archivedUnread = 0;
  // The titles folded for search, filled by `foldTitles` before the first query needs them.
  std::unordered_map<const api::Conversation*, std::string> foldedTitles;
};
PaneBase paneBase(const state::AppState& state);
void foldTitles(const state::AppState& state, PaneBase& base);

struct PaneLists {
  std::vector<const api::Conversation*> unlocked, archived, filtered, shown;
  std::vector<state::MessageHit> hits;
  std::string query;
  bool selecting = false;
  std::set<std::int64_t> visibleSelection;
  int unreadChats = 0;
  int archivedUnread = 0;
  bool limited = false;  // exactly the limit of hits came back
};
PaneLists paneLists(const state::AppState& state, const std::string& search, state::ChatFilter filter,
                    std::optional<std::int64_t> openId, const std::optional<std::set<std::int64_t>>& selection);
// The same from a base already taken (the pane keeps it while the store is unchanged).
PaneLists paneLists(const state::AppState& state, const PaneBase& base, const std::string& search,
                    state::ChatFilter filter, std::optional<std::int64_t> openId,
                    const std::optional<std::set<std::int64_t>>& selection);

// The rows of the pane in order, as keys: "search-conversations", "chat-<id>", "favorites-button",
// "archived-row", "search-messages", "hit-<message id>", "search-limited", "footer". Empty when the
// empty state fills the view instead.
struct PaneRows {
  std::vector<std::string> keys;
  // The favourites button's text key ("favorites_manage" or "favorites_add"), when shown.
  std::optional<std::string> favoritesKey;
  // The empty state: its text key and its button (key "empty-add-contact" or "empty-new-chat"),
  // when it fills the view.
  std::optional<std::string> emptyText;
  std::optional<std::string> emptyButton;
  // A non-all filter's empty text above the rows.
  std::optional<std::string> filterEmptyText;
  // The encryption footer, pinned as the page's bottom bar.
  bool footerPinned = false;
};
PaneRows paneRows(const state::AppState& state, const PaneLists& lists, state::ChatFilter filter, int width,
                  int height, bool hasContacts, bool footerKnown);

// The header's title while selecting ("chats_selected" / "chats_selected_one") or not.
std::string paneTitle(const PaneLists& lists);
// The banner's key while the realtime link is down; none while it is up.
std::optional<std::string> offlineBannerKey(bool connected, bool startedOffline);
// The encryption banner's key, by status and waiting devices.
std::optional<std::string> e2eeBannerKey(e2ee::E2EEStatus status, std::size_t pendingDevices);
// The search field's hint by filter.
std::string searchHintKey(state::ChatFilter filter);

// Revealing the locked chats: fed with the list's own reports, in list offsets.
class LockedReveal {
 public:
  // Whether the row may show at all: locked chats exist, the all filter, no query, not selecting.
  struct Conditions {
    bool anyLocked = false;
    bool allFilter = true;
    bool query = false;
    bool selecting = false;
  };
  void scrollStart() { pull_ = push_ = 0; }
  void scrollEnd() { pull_ = push_ = 0; }
  // A drag step: how far the offset moved and where it is now.
  void dragUpdate(double delta, double offset, const Conditions& c);
  // A wheel or touchpad event with its vertical delta, the list's offset at that moment.
  void wheel(double delta, double offset, const Conditions& c);
  // Shows it (with the haptic tick) when allowed; true when it became shown.
  bool show(const Conditions& c);
  void hide() { shown_ = false; }
  bool shown() const { return shown_; }
  double pull() const { return pull_; }

 private:
  void check(const Conditions& c);
  bool shown_ = false;
  double pull_ = 0;
  double push_ = 0;
};
inline constexpr double kRevealPull = 48;
inline constexpr double kHidePush = 24;

// The row is drawn: revealed (or the screen reader's navigation is on), allowed, and no rail
// (wide windows reach the locked chats from the rail).
bool lockedRowShown(bool revealed, bool accessibleNavigation, const LockedReveal::Conditions& c, bool railLayout);

}  // namespace zunt::screens
