/*
 * Decides whether the chat list's data must be built again, by reducing the state it depends on to
 * 64-bit hashes. One walk over the conversations gives a hash per row and one for the lists as a
 * whole. PaneMemo keeps the last result of three stages, fingerprint, lists and rows, each behind
 * a key of its inputs. They are to be called in that order, since rows reads the lists held from
 * the stage before. Equal hashes count as unchanged, so a field that starts to affect the display
 * must be mixed in here too.
 */
#include "screens/home_list_memo.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "state/app_state.h"

namespace zunt::screens {

namespace {

// std::hash may give other values in another run of the program, so these hashes are for comparing
// in memory and not for storing.
std::uint64_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::uint64_t hashTime(const api::Time& time) {
  return static_cast<std::uint64_t>(time.time_since_epoch().count());
}

// The added 1 keeps a time at the epoch (1) apart from no time at all (0).
std::uint64_t hashTime(const std::optional<api::Time>& time) { return time ? hashTime(*time) + 1 : 0; }

template <typename Set>
std::uint64_t hashIds(const Set& ids) {
  std::uint64_t h = ids.size();
  for (const std::int64_t id : ids) h = hashMix(h, static_cast<std::uint64_t>(id));
  return h;
}

// What a message shows in a row's preview, time and status icon. Its text's own changes come with
// a new sequence number (edits, deletions) or opening state, so its fields are not read: the walk
// is bound by memory reads, and a message's fields lie over several cache lines.
std::uint64_t hashMessage(std::uint64_t h, const api::Message& m) {
  h = hashMix(h, static_cast<std::uint64_t>(m.id));
  h = hashMix(h, static_cast<std::uint64_t>(m.seq));
  // The three small values share one word: the encryption state from bit 0, the sending state from
  // bit 8 and the waiting flag at bit 16. This holds as long as each state fits in 8 bits.
  return hashMix(h, static_cast<std::uint64_t>(m.e2eeState) | (static_cast<std::uint64_t>(m.sendState) << 8) |
                        (m.sendWaiting ? 1ULL << 16 : 0));
}

// A service message may be blank, so the preview shows an older one: a few are read then.
constexpr std::size_t kPreviewDepth = 3;
bool mayBeBlank(const api::Message& m) { return m.kind == "system" || m.kind == "alert"; }

}  // namespace

// A binary search, so rows must be in ascending id order; listFingerprint appends them in the
// order of its walk by id. An id that is not there gives 0.
std::uint64_t ListFingerprint::rowHash(std::int64_t conversationId) const {
  const auto it = std::lower_bound(rows.begin(), rows.end(), conversationId,
                                   [](const auto& entry, std::int64_t id) { return entry.first < id; });
  return it != rows.end() && it->first == conversationId ? it->second : 0;
}

ListFingerprint listFingerprint(const state::AppState& state) {
  ListFingerprint f;
  f.rows.reserve(state.conversations.size());
  const std::int64_t me = state.myId();
  const api::Time now = api::timeNow();
  // The conversations, their messages and the mutes are all kept by id: one walk in step.
  auto messages = state._messages.begin();
  auto mute = state.mutes.begin();
  // What a row reads of a contact (presence, picture, tag, name), looked up in a flat list rather
  // than the map.
  std::vector<std::pair<std::int64_t, std::uint64_t>> presence;
  presence.reserve(state.contacts.size());
  for (const auto& [userId, contact] : state.contacts) {
    // Offline and unknown presence both count as 1, so going from one to the other does not change
    // the row.
    std::uint64_t h = hashMix(contact.online.value_or(false) ? 2 : 1, static_cast<std::uint64_t>(contact.avatarVersion));
    h = hashMix(hashMix(h, hashText(contact.badge)), hashText(contact.displayName));
    // Appended in the order of the contacts, which must be ascending by user id for the binary
    // search further down.
    presence.emplace_back(userId, h);
  }
  std::uint64_t all = hashMix(static_cast<std::uint64_t>(me), state.conversations.size());
  for (const auto& [id, c] : state.conversations) {
    std::uint64_t h = hashMix(static_cast<std::uint64_t>(id), c.kind.size());
    h = hashMix(h, hashText(c.title));
    h = hashMix(h, static_cast<std::uint64_t>(c.ephemeralSeconds));
    h = hashMix(h, static_cast<std::uint64_t>(c.avatarVersion));
    h = hashMix(h, hashTime(c.createdAt));
    std::int64_t lastRead = 0;
    std::optional<std::int64_t> other;
    for (const api::Member& m : c.members) {
      h = hashMix(h, static_cast<std::uint64_t>(m.userId));
      h = hashMix(h, hashText(m.displayName));
      h = hashMix(h, hashText(m.badge));
      h = hashMix(h, static_cast<std::uint64_t>(m.avatarVersion));
      h = hashMix(h, static_cast<std::uint64_t>(m.clearedMessageId));
      h = hashMix(h, hashTime(m.leftAt));
      h = hashMix(h, static_cast<std::uint64_t>(m.lastReadMessageId.value_or(-1)));
      h = hashMix(h, static_cast<std::uint64_t>(m.lastDeliveredMessageId.value_or(-1)));
      // The first member who is not me stands for the other side; it is used below for chats that
      // are not groups.
      if (m.userId == me) lastRead = m.lastReadMessageId.value_or(0);
      else if (!other) other = m.userId;
    }
    while (messages != state._messages.end() && messages->first < id) ++messages;
    if (messages != state._messages.end() && messages->first == id) {
      const std::vector<api::Message>& held = messages->second;
      h = hashMix(h, held.size());
      // The preview's message, and every message after my last read one (the unread count).
      std::size_t depth = 0;
      bool previewFound = false;
      // Goes from the newest message back. With a last read id of 40 and ordinary messages 39 to
      // 42 held, 42 and 41 are hashed as unread, and 40 ends the walk because a preview was
      // already found. If the newest ones are read service messages, at most three are hashed.
      for (auto m = held.rbegin(); m != held.rend(); ++m, ++depth) {
        // Messages with a negative id count as unread whatever the last read id is, so they do not
        // end the walk.
        const bool unread = m->id < 0 || m->id > lastRead;
        if (!unread && (previewFound || depth >= kPreviewDepth)) break;
        h = hashMessage(h, *m);
        previewFound = previewFound || !mayBeBlank(*m);
      }
    }
    while (mute != state.mutes.end() && mute->first < id) ++mute;
    // A mute that has run out is left out, so its end changes the row's hash even though the entry
    // is still in the map.
    if (mute != state.mutes.end() && mute->first == id && mute->second > now) h = hashMix(h, 0x6D757465);
    if (other && !c.isGroup()) {
      const auto contact = std::lower_bound(presence.begin(), presence.end(), *other,
                                            [](const auto& entry, std::int64_t user) { return entry.first < user; });
      if (contact != presence.end() && contact->first == *other) h = hashMix(h, contact->second);
    }
    // The row's hash is also mixed into the total below, so a change in one row makes the lists
    // out of date as well.
    f.rows.emplace_back(id, h);
    // The lists hold pointers to the conversations: one put back in another place is a change.
    all = hashMix(hashMix(all, h), reinterpret_cast<std::uintptr_t>(&c));
  }
  all = hashMix(all, hashIds(state.lockedIds));
  all = hashMix(all, hashIds(state.archivedIds));
  all = hashMix(all, hashIds(state.favoriteIds));
  all = hashMix(all, hashIds(state.keptIds));
  for (const auto& [id, pending] : state._unreadPending) all = hashMix(hashMix(all, id), pending.size());
  f.lists = all;
  return f;
}

// Covers every held message, unlike the row hashes, because a query can match old ones. The text
// itself is not read: its length stands in for it, together with the sequence number, the
// encryption state and whether the message is deleted.
std::uint64_t searchFingerprint(const state::AppState& state) {
  std::uint64_t h = 0;
  for (const auto& [id, held] : state._messages) {
    h = hashMix(h, static_cast<std::uint64_t>(id));
    for (const api::Message& m : held) {
      h = hashMix(h, static_cast<std::uint64_t>(m.seq) ^ (static_cast<std::uint64_t>(m.id) << 20));
      h = hashMix(h, m.text.size() ^ (static_cast<std::uint64_t>(m.e2eeState) << 40) ^ (m.deletedAt ? 1ULL << 62 : 0));
    }
  }
  return h;
}

std::uint64_t conversationRowRevision(const state::AppState& state, const ListFingerprint& fingerprint,
                                      std::int64_t conversationId, bool open, std::optional<bool> selected,
                                      std::uint64_t look) {
  std::uint64_t h = hashMix(look, fingerprint.rowHash(conversationId));
  // Three bits keep the cases apart. No selection mode gives 0, an unselected row 2 and a selected
  // row 6 (2 + 4); an open chat adds 1, so open and selected is 7.
  h = hashMix(h, (open ? 1 : 0) | (selected ? 2 : 0) | (selected.value_or(false) ? 4 : 0));
  // Typing is not part of the fingerprint, so it is mixed in here, for this row alone; with nobody
  // typing, the lookups are skipped.
  if (!state.typing.empty()) {
    if (const auto key = state.typingKey(conversationId)) {
      h = hashMix(h, hashText(*key));
      for (const std::string& name : state.typingNames(conversationId)) h = hashMix(h, hashText(name));
    }
  }
  return h;
}

// Finds a user among the members of all conversations through an index that is rebuilt when the
// store's change count or the number of conversations differs. The pointer is good until the next
// rebuild, which clears the map. Null means that no conversation has this user.
const PeopleIndex::Known* PeopleIndex::member(const state::AppState& state, std::int64_t userId) {
  const std::uint64_t key = hashMix(state.storeChanges(), state.conversations.size());
  if (key_ != key) {
    members_.clear();
    // try_emplace keeps the first entry, so a user in several conversations has the version and
    // badge from the one with the lowest id.
    for (const auto& [id, c] : state.conversations)
      for (const api::Member& m : c.members) members_.try_emplace(m.userId, Known{m.avatarVersion, m.badge});
    key_ = key;
  }
  const auto it = members_.find(userId);
  return it != members_.end() ? &it->second : nullptr;
}

// Asks the state for myself and for contacts, and turns to the index for people known just from a
// shared conversation. A user found nowhere has version 0.
std::int64_t PeopleIndex::avatarVersionOf(const state::AppState& state, std::int64_t userId) {
  if (state.me && state.me->id == userId) return state.avatarVersionOf(userId);
  if (state.contacts.contains(userId)) return state.avatarVersionOf(userId);
  const Known* known = member(state, userId);
  return known ? known->avatarVersion : 0;
}

std::string PeopleIndex::badgeOf(const state::AppState& state, std::int64_t userId) {
  if (state.me && state.me->id == userId) return state.badgeOf(userId);
  if (state.contacts.contains(userId)) return state.badgeOf(userId);
  const Known* known = member(state, userId);
  return known ? known->badge : std::string();
}

// The key is much cheaper than the full walk: it takes the change count, some sizes, my id, the id
// sets and the mutes still running. The reference is to a member, so the next rebuild changes what
// it shows.
const ListFingerprint& PaneMemo::fingerprint(const state::AppState& state) {
  std::uint64_t key = hashMix(state.storeChanges(), state.conversations.size());
  key = hashMix(key, state._messages.size());
  key = hashMix(key, static_cast<std::uint64_t>(state.myId()));
  key = hashMix(key, hashIds(state.lockedIds));
  key = hashMix(key, hashIds(state.archivedIds));
  key = hashMix(key, hashIds(state.favoriteIds));
  key = hashMix(key, hashIds(state.keptIds));
  const api::Time now = api::timeNow();
  // Mutes end with time and not through a store change, so the running ones are part of the key;
  // once one ends, the key differs and the walk is done again.
  for (const auto& [id, until] : state.mutes)
    if (until > now) key = hashMix(key, static_cast<std::uint64_t>(id));
  fingerprintReused_ = fingerprintKey_ == key;
  if (!fingerprintReused_) {
    fingerprint_ = listFingerprint(state);
    fingerprintKey_ = key;
  }
  return fingerprint_;
}

const PaneLists& PaneMemo::lists(const state::AppState& state, const ListFingerprint& fingerprint,
                                 const std::string& search, state::ChatFilter filter,
                                 std::optional<std::int64_t> openId,
                                 const std::optional<std::set<std::int64_t>>& selection) {
  ListsKey key{fingerprint.lists, 0, search, filter, openId, selection};
  // Hits read every message: only a query pays for looking at them all.
  const bool query = search.find_first_not_of(" \t\n\r\f\v") != std::string::npos;
  if (query) key.search = searchFingerprint(state);
  listsReused_ = listsKey_ && *listsKey_ == key;
  if (!listsReused_) {
    // The store's part is taken again only when the store changed (not for a filter or a query).
    if (baseKey_ != fingerprint.lists) {
      // Has to come before the titles are folded and the lists are made, since both work on base_.
      // Typing another letter changes the lists' key but not this one, so the base is kept.
      base_ = paneBase(state);
      baseKey_ = fingerprint.lists;
    }
    // Titles are folded once per store state, at the first query.
    if (query) foldTitles(state, base_);
    lists_ = paneLists(state, base_, search, filter, openId, selection);
    listsKey_ = std::move(key);
    // The number stands for the content of lists_ in the key of rows, which saves comparing the
    // lists themselves.
    ++listsVersion_;
  }
  return lists_;
}

// Works on the lists from the last call of lists, so that call must come first for the same state.
// A new window size makes the rows again but leaves the lists as they are.
const PaneRows& PaneMemo::rows(const state::AppState& state, state::ChatFilter filter, int width, int height,
                               bool hasContacts, bool footerKnown) {
  const RowsKey key{listsVersion_, filter, width, height, hasContacts, footerKnown};
  rowsReused_ = rowsKey_ && *rowsKey_ == key;
  if (!rowsReused_) {
    rows_ = paneRows(state, lists_, filter, width, height, hasContacts, footerKnown);
    rowsKey_ = key;
    ++rowsVersion_;
  }
  return rows_;
}

// Drops the keys and not the results, so each stage is built again at its next call. The version
// numbers go on counting, and a number from before the clear does not come back for other content.
void PaneMemo::clear() {
  fingerprintKey_.reset();
  baseKey_.reset();
  listsKey_.reset();
  rowsKey_.reset();
}

}  // namespace zunt::screens
