// What the chat list pane computes again only when what it reads changed. One ordered walk over
// the store (conversations, their held messages and the mutes, all kept by id) gives each
// conversation a hash of what its row shows and the whole list a fingerprint; the derived lists
// and rows are kept while the fingerprint and the pane's own inputs are unchanged, and each row's
// revision is its conversation's hash mixed with what changes without the store (typing, open,
// selection, the look), so a refresh binds again only the rows that show something new. A typing
// event over 10,000 conversations then rebinds one row and recomputes no list.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "screens/home_screen_model.h"
#include "state/chat_filter.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// 64-bit mixing of hashes (boost's combine, widened).
inline std::uint64_t hashMix(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 12) + (seed >> 4));
}

// The store as the chat list reads it.
struct ListFingerprint {
  // Per conversation, by id: a hash of what its row shows that the store holds (title, members
  // with their names, read and delivery marks, the last messages, the unread ones, mute, the other
  // member's presence, picture, tag and name as a contact).
  std::vector<std::pair<std::int64_t, std::uint64_t>> rows;
  // Everything the derived lists read without a query: the rows' hashes and the id sets (locked,
  // archived, favourite, kept), the signed-in user.
  std::uint64_t lists = 0;

  // The hash of a conversation's row; 0 when it is not held.
  std::uint64_t rowHash(std::int64_t conversationId) const;
};
ListFingerprint listFingerprint(const state::AppState& state);

// What a search reads beyond that: every held message's sequence number, deletion, size of text
// and opening state (an edit or a deletion of an old message changes its hits).
std::uint64_t searchFingerprint(const state::AppState& state);

// A conversation row's revision: its hash, whether someone types there, open, selected, and
// `look` (the theme, the language, the text size and the day, which change how every row reads).
std::uint64_t conversationRowRevision(const state::AppState& state, const ListFingerprint& fingerprint,
                                      std::int64_t conversationId, bool open, std::optional<bool> selected,
                                      std::uint64_t look);

// Who a user is for the rows' pictures and level tags, answered as the state's own lookups answer
// (the signed-in user, a contact, else the first member with that id in conversation order) but
// from an index of the members made once per store state: the state walks every conversation for
// someone who is not a contact, and a row asks twice.
class PeopleIndex {
 public:
  std::int64_t avatarVersionOf(const state::AppState& state, std::int64_t userId);
  std::string badgeOf(const state::AppState& state, std::int64_t userId);

 private:
  struct Known {
    std::int64_t avatarVersion = 0;
    std::string badge;
  };
  const Known* member(const state::AppState& state, std::int64_t userId);
  std::optional<std::uint64_t> key_;
  std::unordered_map<std::int64_t, Known> members_;
};

// The pane's derived lists and rows, computed again only when their inputs changed.
class PaneMemo {
 public:
  // The store's fingerprint, walked again only when the store may have changed: its count of
  // changes (`AppState::storeChanges`, which a typing event leaves alone), its sizes, the id sets
  // and the mutes in force.
  const ListFingerprint& fingerprint(const state::AppState& state);
  bool fingerprintReused() const { return fingerprintReused_; }
  const PaneLists& lists(const state::AppState& state, const ListFingerprint& fingerprint, const std::string& search,
                         state::ChatFilter filter, std::optional<std::int64_t> openId,
                         const std::optional<std::set<std::int64_t>>& selection);
  const PaneRows& rows(const state::AppState& state, state::ChatFilter filter, int width, int height,
                       bool hasContacts, bool footerKnown);
  const PaneLists& currentLists() const { return lists_; }
  const PaneRows& currentRows() const { return rows_; }
  // Changes whenever the lists or the rows were computed again.
  std::uint64_t version() const { return listsVersion_ * 0x10000 + rowsVersion_; }
  // Whether the last call of each computed nothing.
  bool listsReused() const { return listsReused_; }
  bool rowsReused() const { return rowsReused_; }
  // Forgets what was computed (the next calls compute).
  void clear();

 private:
  struct ListsKey {
    std::uint64_t lists = 0;
    std::uint64_t search = 0;
    std::string query;
    state::ChatFilter filter = state::ChatFilter::all;
    std::optional<std::int64_t> openId;
    std::optional<std::set<std::int64_t>> selection;
    bool operator==(const ListsKey&) const = default;
  };
  struct RowsKey {
    std::uint64_t listsVersion = 0;
    state::ChatFilter filter = state::ChatFilter::all;
    int width = 0, height = 0;
    bool hasContacts = false, footerKnown = false;
    bool operator==(const RowsKey&) const = default;
  };
  std::optional<std::uint64_t> fingerprintKey_;
  ListFingerprint fingerprint_;
  bool fingerprintReused_ = false;
  std::optional<std::uint64_t> baseKey_;
  PaneBase base_;
  std::optional<ListsKey> listsKey_;
  std::optional<RowsKey> rowsKey_;
  std::uint64_t listsVersion_ = 0;
  std::uint64_t rowsVersion_ = 0;
  PaneLists lists_;
  PaneRows rows_;
  bool listsReused_ = false;
  bool rowsReused_ = false;
};

}  // namespace zunt::screens
