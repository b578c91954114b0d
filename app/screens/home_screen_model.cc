/*
 * Turns the store's conversations into the ordered rows of one pane. `paneBase` reads the store,
 * `foldTitles` can add search titles to that base, `paneLists` applies filter, query and
 * selection, and `paneRows` lays the result out for one window size. The lists hold pointers, not
 * copies, so neither a base nor a result may outlive the conversations it points to.
 * `LockedReveal` is the stateful part: it keeps drag distances from one scroll report to the next.
 */
#include "screens/home_screen_model.h"

#include <algorithm>

#include "l10n/tr.h"
#include "screens/shell_layout.h"
#include "state/app_state.h"
#include "toolkit/motion.h"
#include "widgets/chat_list_parts_model.h"

namespace zunt::screens {

namespace {

// Both the cap given to the message search and the count that sets `limited`; the two uses must
// stay equal.
constexpr std::size_t kHitLimit = 100;

// Inner spaces stay and a blank text becomes empty, so a search of three spaces counts as no
// query.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

// The all filter returns archived chats too, because a query must find them; `paneLists` drops
// them when there is no query. `unread` is read by index, so it must be as long as `list`.
std::vector<const api::Conversation*> filteredChats(const state::AppState& state,
                                                    const std::vector<const api::Conversation*>& list,
                                                    state::ChatFilter filter, std::optional<std::int64_t> openId,
                                                    const std::vector<std::int64_t>* unread) {
  std::vector<const api::Conversation*> out;
  switch (filter) {
    case state::ChatFilter::all: return list;
    case state::ChatFilter::unread:
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* c = list[i];
        const std::int64_t count = unread ? (*unread)[i] : state.unreadCount(c->id);
        // An empty `openId` equals no id. The open chat passes even when it is archived or has
        // nothing unread.
        if (openId == c->id || (!state.isArchived(c->id) && count >= 1)) out.push_back(c);
      }
      return out;
    case state::ChatFilter::favorites:
      // These come from the store and not from `list`, so locked chats can be among them until
      // `paneLists` erases them.
      for (const auto* c : state.favoriteChats())
        if (!state.isArchived(c->id)) out.push_back(c);
      return out;
    case state::ChatFilter::groups:
      for (const auto* c : list)
        if (!state.isArchived(c->id) && c->isGroup()) out.push_back(c);
      return out;
  }
  return list;
}

PaneBase paneBase(const state::AppState& state) {
  PaneBase b;
  for (const auto* c : state.sortedConversations())
    if (!state.isLocked(c->id)) b.unlocked.push_back(c);
  b.unread.reserve(b.unlocked.size());
  for (const auto* c : b.unlocked) {
    const std::int64_t count = state.unreadCount(c->id);
    b.unread.push_back(count);
    if (state.isArchived(c->id)) {
      b.archived.push_back(c);
      // Counts chats, not messages: an archived chat with 7 unread messages adds 1 here and
      // nothing to `unreadChats`.
      if (count >= 1) ++b.archivedUnread;
    } else if (count >= 1) {
      ++b.unreadChats;
    }
  }
  return b;
}

// Does nothing once the map is filled, so a title changed later needs a new base.
void foldTitles(const state::AppState& state, PaneBase& base) {
  if (!base.foldedTitles.empty() || base.unlocked.empty()) return;
  const std::int64_t me = state.myId();
  base.foldedTitles.reserve(base.unlocked.size());
  for (const auto* c : base.unlocked)
    base.foldedTitles.emplace(c, state::foldForSearch(std::string_view(c->displayTitle(me))));
}

PaneLists paneLists(const state::AppState& state, const std::string& search, state::ChatFilter filter,
                    std::optional<std::int64_t> openId, const std::optional<std::set<std::int64_t>>& selection) {
  // The temporary base has no folded titles, so a query folds each title as it goes.
  return paneLists(state, paneBase(state), search, filter, openId, selection);
}

PaneLists paneLists(const state::AppState& state, const PaneBase& base, const std::string& search,
                    state::ChatFilter filter, std::optional<std::int64_t> openId,
                    const std::optional<std::set<std::int64_t>>& selection) {
  PaneLists l;
  l.unlocked = base.unlocked;
  l.archived = base.archived;
  l.unreadChats = base.unreadChats;
  l.archivedUnread = base.archivedUnread;
  // `l.unlocked` is a copy of `base.unlocked`, which keeps the indexes of `base.unread` valid.
  l.filtered = filteredChats(state, l.unlocked, filter, openId, &base.unread);
  // Locked chats never show, whatever a filter brought back.
  std::erase_if(l.filtered, [&](const api::Conversation* c) { return state.isLocked(c->id); });
  l.query = trim(search);
  if (l.query.empty()) {
    for (const auto* c : l.filtered)
      if (!state.isArchived(c->id)) l.shown.push_back(c);
  } else {
    const std::string folded = state::foldForSearch(std::string_view(l.query));
    const std::int64_t me = state.myId();
    for (const auto* c : l.filtered) {
      // A title missing from the map is folded on the spot, so skipping `foldTitles` costs time
      // but gives the same matches.
      const auto kept = base.foldedTitles.find(c);
      const bool found = kept != base.foldedTitles.end()
                             ? kept->second.find(folded) != std::string::npos
                             : state::foldForSearch(std::string_view(c->displayTitle(me))).find(folded) != std::string::npos;
      if (found) l.shown.push_back(c);
    }
    std::vector<state::SearchList> lists;
    lists.reserve(l.filtered.size());
    // Searches the filtered chats, not the shown ones: a message can match in a chat whose title
    // does not. Locked chats are already out.
    for (const auto* c : l.filtered) lists.push_back({state.messages(c->id), c->isSystem()});
    l.hits = state::searchMessages(lists, l.query, kHitLimit);
    l.limited = l.hits.size() == kHitLimit;
  }
  l.selecting = selection.has_value();
  if (selection) {
    // Selected chats that the filter or query hides are left out, so the title counts what the
    // user sees.
    for (const auto* c : l.shown)
      if (selection->contains(c->id)) l.visibleSelection.insert(c->id);
  }
  return l;
}

// The order of the pushes is the order on screen, and later steps test whether earlier ones added
// a row.
PaneRows paneRows(const state::AppState& state, const PaneLists& l, state::ChatFilter filter, int width, int height,
                  bool hasContacts, bool footerKnown) {
  PaneRows r;
  const bool query = !l.query.empty();
  const bool all = filter == state::ChatFilter::all;
  if (query && !l.shown.empty()) r.keys.push_back("search-conversations");
  for (const auto* c : l.shown) r.keys.push_back("chat-" + std::to_string(c->id));
  if (filter == state::ChatFilter::favorites && !query && !l.selecting) {
    r.favoritesKey = l.shown.empty() ? "favorites_add" : "favorites_manage";
    r.keys.push_back("favorites-button");
  }
  if (all && !query && !l.archived.empty()) r.keys.push_back("archived-row");
  std::size_t hits = 0;
  // Counted first so that the heading is added only if at least one hit's conversation is still in
  // the store; the loop below repeats the test.
  for (const auto& hit : l.hits)
    if (state.conversations.contains(hit.message.conversationId)) ++hits;
  if (hits > 0) {
    r.keys.push_back("search-messages");
    for (const auto& hit : l.hits)
      if (state.conversations.contains(hit.message.conversationId))
        r.keys.push_back("hit-" + std::to_string(hit.message.id));
  }
  if (l.limited) r.keys.push_back("search-limited");
  if (!all && !query && l.shown.empty()) r.filterEmptyText = "filter_" + widgets::chatFilterName(filter) + "_empty";

  const bool pinnedWanted = height >= 500 && railLayout(width, height);
  const bool footerAllowed = footerKnown && !query && !l.selecting;
  // Pinning works under any filter. The row needs the all filter and another row before it, so the
  // footer alone never replaces the empty state: 800 x 600 pins it, 800 x 450 makes it a row.
  if (footerAllowed && pinnedWanted) r.footerPinned = true;
  else if (footerAllowed && all && !r.keys.empty()) r.keys.push_back("footer");

  // Other filters without a query have `filterEmptyText` instead. While selecting, the text stays
  // but the button goes.
  if ((all || query) && r.keys.empty()) {
    r.emptyText = query ? "no_results" : (hasContacts ? "no_conversations_contacts" : "no_conversations");
    if (!query && !l.selecting) r.emptyButton = hasContacts ? "empty-new-chat" : "empty-add-contact";
  }
  return r;
}

std::string paneTitle(const PaneLists& l) {
  if (!l.selecting) return l10n::tr("conversations");
  const std::size_t n = l.visibleSelection.size();
  // Zero takes the singular text as well.
  return l10n::tr(n >= 2 ? "chats_selected" : "chats_selected_one", {{"n", std::to_string(n)}});
}

std::optional<std::string> offlineBannerKey(bool connected, bool startedOffline) {
  if (connected) return std::nullopt;
  return startedOffline ? "offline_banner" : "reconnecting";
}

std::optional<std::string> e2eeBannerKey(e2ee::E2EEStatus status, std::size_t pendingDevices) {
  switch (status) {
    case e2ee::E2EEStatus::ready:
      if (pendingDevices > 0) return "e2ee_banner_approve";
      return std::nullopt;
    case e2ee::E2EEStatus::waitingApproval: return "e2ee_banner_waiting";
    case e2ee::E2EEStatus::notActivated: return "e2ee_banner_off";
    case e2ee::E2EEStatus::unknown: return std::nullopt;
  }
  return std::nullopt;
}

std::string searchHintKey(state::ChatFilter filter) {
  if (filter == state::ChatFilter::all) return "search_chats";
  return "filter_" + widgets::chatFilterName(filter) + "_search";
}

// The pull is replaced at each step, not summed: offsets -47 then -48 give 48, not 95.
void LockedReveal::dragUpdate(double delta, double offset, const Conditions& c) {
  // Bounced past the top: the pull is how far; moving on down the list counts as a push back.
  if (offset < 0) pull_ = -offset;
  // The offset must be past the top, or the list springing back from a bounce would count as a
  // push.
  if (delta > 0 && offset > 0) push_ += delta;
  check(c);
}

// One upward event at the top is enough, and a wheel never hides the row.
void LockedReveal::wheel(double delta, double offset, const Conditions& c) {
  if (delta < 0 && offset <= 0) show(c);
}

void LockedReveal::check(const Conditions& c) {
  if (pull_ >= kRevealPull) show(c);
  if (shown_ && push_ >= kHidePush) {
    shown_ = false;
    // The pull that showed it is spent: the same drag does not show it again at its next step.
    pull_ = 0;
    // A new pull in the same drag then starts with no push counted against it.
    push_ = 0;
  }
}

// Returns false when already shown, so the tick comes once per reveal.
bool LockedReveal::show(const Conditions& c) {
  if (shown_) return false;
  if (!c.anyLocked || !c.allFilter || c.selecting || c.query) return false;
  toolkit::hapticTick();
  shown_ = true;
  return true;
}

// Tests the conditions again at drawing time: a query hides a revealed row without resetting
// `shown_`, and the row returns when the query is cleared.
bool lockedRowShown(bool revealed, bool accessibleNavigation, const LockedReveal::Conditions& c, bool railLayout) {
  return c.anyLocked && c.allFilter && !c.query && !c.selecting && !railLayout && (revealed || accessibleNavigation);
}

}  // namespace zunt::screens
