/*
 * Turns the app state, the search text and the open selection into the rows, flags and labels of
 * the contacts screen, without drawing anything or changing the state. The matching functions do
 * not trim their query, so the text has to go through contactsQuery first. They then fold it and
 * look for it inside each user's folded name and user name. Selected ids are checked against the
 * state at each call, so one that has left the state drops out of titles and bulk actions. The
 * only data kept between calls is the fold cache in SearchFolds, which the caller owns and passes
 * in.
 */
#include "screens/contacts_screen_model.h"

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "state/message_search.h"
#include "widgets/formatters.h"

namespace zunt::screens {

namespace {

// A plain comparison accepts the negative char values that UTF-8 bytes can have; std::isspace does
// not.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string count(std::size_t n) { return std::to_string(n); }

// `_matches` with the query folded once for a whole list.
bool matchesFolded(const api::UserInfo& user, const std::string& folded) {
  // This is a substring search: an empty `folded` matches every user, and an unfolded one could
  // miss on a capital.
  return state::foldForSearch(user.displayName + " " + user.username).find(folded) != std::string::npos;
}

}  // namespace

std::string contactsQuery(std::string_view text) {
  // Byte offsets of the kept part, `last` being one past its end.
  std::size_t first = 0, last = text.size();
  // ASCII blanks and the no-break spaces (U+00A0, U+202F) a keyboard may give.
  const auto blankAt = [&](std::size_t i, bool back) -> std::size_t {
    // Gives the byte length of the blank starting at `i`, or with `back` of the one ending just
    // before `i`; 0 means there is none.
    if (!back) {
      if (i < text.size() && isBlank(text[i])) return 1;
      // substr shortens near the end of the text, so a cut-off sequence simply compares unequal.
      if (text.substr(i, 2) == "\xC2\xA0") return 2;
      if (text.substr(i, 3) == "\xE2\x80\xAF") return 3;
      return 0;
    }
    if (i >= 1 && isBlank(text[i - 1])) return 1;
    // The size test comes first because `i - 2` would wrap around on an unsigned index.
    if (i >= 2 && text.substr(i - 2, 2) == "\xC2\xA0") return 2;
    if (i >= 3 && text.substr(i - 3, 3) == "\xE2\x80\xAF") return 3;
    return 0;
  };
  while (first < last) {
    const std::size_t n = blankAt(first, false);
    if (n == 0) break;
    first += n;
  }
  while (last > first) {
    const std::size_t n = blankAt(last, true);
    if (n == 0) break;
    last -= n;
  }
  // For a space, U+00A0, a space, "zoé", a tab and a space (10 bytes), `first` stops at 4 and
  // `last` at 8, which leaves the 4 bytes of "zoé". Text made of blanks alone ends with both
  // offsets equal and gives an empty string.
  return std::string(text.substr(first, last - first));
}

bool _matches(const api::UserInfo& user, std::string_view query) {
  return query.empty() || matchesFolded(user, state::foldForSearch(query));
}

std::vector<api::UserInfo> _chosen(const state::AppState& state, const ContactsSelection& selection) {
  std::vector<api::UserInfo> out;
  // The tab decides what the ids mean: contact ids and request ids are both plain integers, and
  // the same number may occur in each.
  if (selection.inRequests() || !selection.selected) return out;
  // Walking the sorted list instead of the id set is what gives the result its display order.
  for (api::UserInfo& user : state.sortedContacts()) {
    if (selection.selected->contains(user.id)) out.push_back(std::move(user));
  }
  return out;
}

std::vector<api::ContactRequest> _chosenRequests(const state::AppState& state, const ContactsSelection& selection) {
  std::vector<api::ContactRequest> out;
  if (!selection.inRequests() || !selection.selected) return out;
  for (const api::ContactRequest& request : state.incomingRequests) {
    if (selection.selected->contains(request.id)) out.push_back(request);
  }
  return out;
}

// "Visible" means still present in the state. The search text plays no part, so a selected contact
// that a query hides is still counted.
std::set<std::int64_t> visibleSelection(const state::AppState& state, const ContactsSelection& selection) {
  std::set<std::int64_t> out;
  if (!selection.selected) return out;
  if (selection.inRequests()) {
    for (const api::ContactRequest& request : state.incomingRequests)
      if (selection.selected->contains(request.id)) out.insert(request.id);
  } else {
    // The contacts map holds each user once: no need to sort it for a set of ids.
    for (const std::int64_t id : *selection.selected)
      if (state.contacts.contains(id)) out.insert(id);
  }
  return out;
}

std::string contactsTitle(const ContactsSelection& selection, std::size_t visible) {
  if (!selection.selecting()) return l10n::tr("contacts");
  std::string key = selection.inRequests() ? "requests_selected" : "contacts_selected";
  // 0 takes the singular key as well, as French does.
  if (visible < 2) key += "_one";
  return l10n::tr(key, {{"n", count(visible)}});
}

std::optional<std::string> selectEntryKey(const state::AppState& state, int tab) {
  if (tab == kRequestsTab) {
    // Outgoing requests do not count here, since a selection works on incoming ones only.
    if (state.incomingRequests.empty()) return std::nullopt;
    return "requests_select";
  }
  if (state.contacts.empty()) return std::nullopt;
  return "contacts_select";
}

int initialContactsTab(const state::AppState& state) {
  return state.incomingRequests.empty() ? kContactsTab : kRequestsTab;
}

bool addPulseActive(const state::AppState& state) {
  return state.contacts.empty() && state.blockedIds.empty() && state.outgoingRequests.empty();
}

// The reference points into the map: later insertions leave it valid, but a later call for the
// same user may change the text behind it. Entries are never removed, so the cache grows with the
// users searched.
const std::string& SearchFolds::of(const api::UserInfo& user) {
  std::string source = user.displayName + " " + user.username;
  Entry& entry = entries_[user.id];
  // A new entry has an empty source, which differs from any real one because that holds at least
  // the joining space.
  if (entry.source != source || entry.folded.empty()) {
    entry.folded = state::foldForSearch(source);
    // Stored after the fold, so that a fold that throws leaves the old source in place and the
    // next call folds again.
    entry.source = std::move(source);
  }
  return entry.folded;
}

ContactsTabView contactsTabView(const state::AppState& state, std::string_view query, bool selectingHere,
                                SearchFolds* folds, const std::vector<api::UserInfo>* sorted) {
  ContactsTabView view;
  std::vector<api::UserInfo> own;
  // `own` keeps the list alive for the rest of the function when the caller passes none.
  if (sorted == nullptr) {
    own = state.sortedContacts();
    sorted = &own;
  }
  if (query.empty()) {
    view.rows = *sorted;
  } else {
    const std::string folded = state::foldForSearch(query);
    for (const api::UserInfo& user : *sorted) {
      const bool found = folds != nullptr ? folds->of(user).find(folded) != std::string::npos : matchesFolded(user, folded);
      if (found) view.rows.push_back(user);
    }
  }
  // Tested before the empty state: with no contacts at all, the query "x" still answers noResults.
  if (!query.empty() && view.rows.empty()) {
    view.content = ContactsTabView::Content::noResults;
  } else if (view.rows.empty() && state.blockedIds.empty()) {
    view.content = ContactsTabView::Content::empty;
  } else {
    // True only with an empty query and somebody blocked, as the two branches above took the other
    // cases without rows.
    view.noContacts = view.rows.empty();
    view.blockedSection = !state.blockedIds.empty() && query.empty() && !selectingHere;
  }
  return view;
}

RequestsTabView requestsTabView(const state::AppState& state, std::string_view query) {
  RequestsTabView view;
  // Comes before the search, so a query over no requests at all reports noRequests and not
  // noResults.
  if (state.incomingRequests.empty() && state.outgoingRequests.empty()) {
    view.content = RequestsTabView::Content::noRequests;
    return view;
  }
  const std::string folded = state::foldForSearch(query);
  // Each list is searched by the other party: the sender of an incoming request, the addressee of
  // an outgoing one.
  for (const api::ContactRequest& request : state.incomingRequests)
    if (query.empty() || matchesFolded(request.from, folded)) view.incoming.push_back(request);
  for (const api::ContactRequest& request : state.outgoingRequests)
    if (query.empty() || matchesFolded(request.to, folded)) view.outgoing.push_back(request);
  // Only a non-empty query gets here with nothing, since an empty one keeps every request and at
  // least one exists.
  if (view.incoming.empty() && view.outgoing.empty()) view.content = RequestsTabView::Content::noResults;
  return view;
}

std::string contactSubtitle(const api::UserInfo& user, api::Time now) {
  if (!user.status.empty()) return user.status;
  // An unknown online state counts as offline and falls through to the last-seen time.
  if (user.online.value_or(false)) return l10n::tr("online");
  if (user.lastSeenAt) {
    return l10n::tr("last_seen", {{"when", widgets::formatRelative(api::appLanguage(), *user.lastSeenAt, now)}});
  }
  return "@" + user.username;
}

std::string incomingSubtitle(const api::ContactRequest& request) { return "@" + request.from.username; }

std::string outgoingSubtitle(const api::ContactRequest& request, api::Time now) {
  std::string text = "@" + request.to.username;
  if (request.lastSentAt) text += " · " + widgets::sentWhen(api::appLanguage(), *request.lastSentAt, now);
  return text;
}

std::vector<api::UserInfo> blockedRows(const state::AppState& state, const std::vector<api::UserInfo>& listed) {
  std::vector<api::UserInfo> out;
  for (const api::UserInfo& user : listed)
    if (state.isBlocked(user.id)) out.push_back(user);
  return out;
}

std::string removeConfirmText(const std::vector<api::UserInfo>& chosen) {
  // An empty list takes the plural text with n = 0, so front() is read only when there is one
  // entry.
  if (chosen.size() == 1) return l10n::tr("remove_contact_confirm", {{"name", chosen.front().displayName}});
  return l10n::tr("contacts_remove_confirm", {{"n", count(chosen.size())}});
}

std::string blockConfirmText(const std::vector<api::UserInfo>& chosen) {
  if (chosen.size() == 1) return l10n::tr("block_confirm", {{"name", chosen.front().displayName}});
  return l10n::tr("contacts_block_confirm", {{"n", count(chosen.size())}});
}

std::string blockedDoneText(const std::vector<api::UserInfo>& chosen) {
  if (chosen.size() == 1) return l10n::tr("blocked_done", {{"name", chosen.front().displayName}});
  return l10n::tr("contacts_blocked_n", {{"n", count(chosen.size())}});
}

std::optional<std::string> declineConfirmText(std::size_t n) {
  // None covers 0 as well as 1.
  if (n < 2) return std::nullopt;
  return l10n::tr("requests_decline_confirm", {{"n", count(n)}});
}

}  // namespace zunt::screens
