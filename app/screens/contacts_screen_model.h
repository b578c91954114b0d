// What the contacts screen shows, decided without a display: the search match, the visible
// selection and its title, the header menu's entry, the rows of the contacts tab and of the
// requests tab, the subtitles of rows and tiles, where a request tile puts its buttons, the
// blocked section's rows and the texts of the bulk actions. contacts_screen draws it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/models/user_info.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

inline constexpr int kContactsTab = 0;
inline constexpr int kRequestsTab = 1;
// A request tile puts its buttons beside the name from this content width, under it below.
inline constexpr int kRequestActionsBesideWidth = 560;

// The search text as both tabs query with it: trimmed of surrounding white space.
std::string contactsQuery(std::string_view text);

// True when `query` is empty, or when the folded display name, one space and the user name
// contain the folded query.
bool _matches(const api::UserInfo& user, std::string_view query);

// The screen's own state: the selection (none while no selection is open) and the tab it was
// opened on.
struct ContactsSelection {
  std::optional<std::set<std::int64_t>> selected;
  int tab = kContactsTab;
  bool inRequests() const { return tab == kRequestsTab; }
  bool selecting() const { return selected.has_value(); }
};

// The selected contacts, in the order of `sortedContacts`; none in the requests tab.
std::vector<api::UserInfo> _chosen(const state::AppState& state, const ContactsSelection& selection);
// The selected incoming requests, in the state's order; none in the contacts tab.
std::vector<api::ContactRequest> _chosenRequests(const state::AppState& state, const ContactsSelection& selection);
// The ids of what is still listed among the selected ones.
std::set<std::int64_t> visibleSelection(const state::AppState& state, const ContactsSelection& selection);

// The header's title, translated: "contacts", or while selecting the count of the visible
// selection ("_one" below 2).
std::string contactsTitle(const ContactsSelection& selection, std::size_t visible);

// The header menu's "select" entry of a tab ("contacts_select", "requests_select"), none when the
// tab has nothing to select.
std::optional<std::string> selectEntryKey(const state::AppState& state, int tab);

// The tab the screen opens on: the requests tab while incoming requests exist.
int initialContactsTab(const state::AppState& state);

// The add button's pulse: while the contacts, the blocked set and the outgoing requests are all
// empty.
bool addPulseActive(const state::AppState& state);

// The folded "display name, a space, user name" of each user, kept between keystrokes: folding is
// the costly part of searching thousands of contacts. An entry is folded again when the user's
// texts change.
class SearchFolds {
 public:
  const std::string& of(const api::UserInfo& user);

 private:
  struct Entry {
    std::string source;
    std::string folded;
  };
  std::unordered_map<std::int64_t, Entry> entries_;
};

struct ContactsTabView {
  enum class Content { noResults, empty, list } content = Content::list;
  // "no_contacts" above the (empty) rows.
  bool noContacts = false;
  std::vector<api::UserInfo> rows;
  bool blockedSection = false;
};
// `sorted`: the state's `sortedContacts` when the caller holds them (a keystroke changes no contact).
ContactsTabView contactsTabView(const state::AppState& state, std::string_view query, bool selectingHere,
                                SearchFolds* folds = nullptr, const std::vector<api::UserInfo>* sorted = nullptr);

struct RequestsTabView {
  enum class Content { noRequests, noResults, list } content = Content::list;
  std::vector<api::ContactRequest> incoming;
  std::vector<api::ContactRequest> outgoing;
};
RequestsTabView requestsTabView(const state::AppState& state, std::string_view query);

// A contact row's subtitle: the status text, "online", "last_seen" with the relative time, or
// "@" and the user name.
std::string contactSubtitle(const api::UserInfo& user, api::Time now);
// An incoming tile's subtitle ("@" and the user name) and an outgoing one's (with " · " and when it
// was last sent, when known).
std::string incomingSubtitle(const api::ContactRequest& request);
std::string outgoingSubtitle(const api::ContactRequest& request, api::Time now);

// The blocked section's rows: the server's list, in its order, without those no longer blocked.
std::vector<api::UserInfo> blockedRows(const state::AppState& state, const std::vector<api::UserInfo>& listed);

// The confirmation of a bulk action on `n` items (`name` the only one's name), translated.
std::string removeConfirmText(const std::vector<api::UserInfo>& chosen);
std::string blockConfirmText(const std::vector<api::UserInfo>& chosen);
std::string blockedDoneText(const std::vector<api::UserInfo>& chosen);
// None when one request is declined: it is declined without asking.
std::optional<std::string> declineConfirmText(std::size_t n);

}  // namespace zunt::screens
