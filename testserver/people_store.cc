/*
 * Keeps the links between accounts in ordered maps and builds the JSON that describes them. The
 * store methods work on plain account ids; the free functions below add the account records from
 * ServerState. userJson is the common step: contact requests, the mirrored sets and the pushed
 * "user" events all carry its result, worked out for one viewer at a time. A change made in the
 * store reaches neither the mirrored sets nor the sockets by itself, so mirrorPeople and
 * pushUserChange have to be called after it.
 */
#include "testserver/people_store.h"

#include <glib.h>

#include "testserver/server_state.h"

namespace zunt::testserver {

// Each side is rendered as the other side sees it, so "is_contact" and the presence time follow
// the pair's own relation. An account that can't be found becomes null rather than dropping the
// request.
boost::json::object ServerContactRequest::toJson(ServerState& state) const {
  const Account* from = state.account(fromId);
  const Account* to = state.account(toId);
  boost::json::object o{
      {"id", id},
      {"from", from ? boost::json::value(userJson(state, *from, toId)) : boost::json::value(nullptr)},
      {"to", to ? boost::json::value(userJson(state, *to, fromId)) : boost::json::value(nullptr)},
      {"status", status},
      {"last_sent_at", lastSentAt},
  };
  if (archived) o.emplace("archived", true);
  return o;
}

// Both GLib results are owned here and released once the text is copied. 86400 gives
// "1970-01-02T00:00:00Z".
std::string isoAt(std::int64_t unixSeconds) {
  GDateTime* at = g_date_time_new_from_unix_utc(unixSeconds);
  gchar* text = g_date_time_format(at, "%Y-%m-%dT%H:%M:%SZ");
  std::string out(text);
  g_free(text);
  g_date_time_unref(at);
  return out;
}

std::string ServerEmailInvitation::currentStatus() const {
  // The clock is in microseconds, so it is divided down to seconds first. The second equal to
  // expiresAt already counts as expired. The stored status stays "pending", so code that reads the
  // field directly doesn't see the expiry.
  if (status == "pending" && g_get_real_time() / G_USEC_PER_SEC >= expiresAt) return "expired";
  return status;
}

boost::json::object ServerEmailInvitation::toJson() const {
  boost::json::object o{
      {"id", id},
      {"email", email},
      {"status", currentStatus()},
      {"created_at", createdAt},
      {"expires_at", isoAt(expiresAt)},
  };
  // The key is left out, not set to null, when the inviter isn't given the link.
  if (withLink) o.emplace("link", "https://parlivox.test/invite/" + code);
  o.emplace("archived", archived);
  o.emplace("resends_left", resendsLeft);
  return o;
}

bool PeopleStore::areContacts(std::int64_t a, std::int64_t b) const {
  const auto it = contacts.find(a);
  return it != contacts.end() && it->second.contains(b);
}

// Writes both directions, which lets areContacts look up just one. Connecting a pair twice changes
// nothing, since the sets hold no duplicates.
void PeopleStore::connect(std::int64_t a, std::int64_t b) {
  contacts[a].insert(b);
  contacts[b].insert(a);
}

void PeopleStore::disconnect(std::int64_t a, std::int64_t b) {
  contacts[a].erase(b);
  contacts[b].erase(a);
}

const std::set<std::int64_t>& PeopleStore::contactsOf(std::int64_t user) const {
  // One shared empty set lets the method return a reference for an unknown account without adding
  // an entry to the map. The result is the live set otherwise: copy it before changing contacts
  // while walking it.
  static const std::set<std::int64_t> kNone;
  const auto it = contacts.find(user);
  return it == contacts.end() ? kNone : it->second;
}

bool PeopleStore::blocked(std::int64_t blocker, std::int64_t user) const {
  const auto it = blocks.find(blocker);
  return it != blocks.end() && it->second.contains(user);
}

bool PeopleStore::blockedEitherWay(std::int64_t a, std::int64_t b) const { return blocked(a, b) || blocked(b, a); }

// Goes through the requests by rising id and returns the first match, or null. The pointer leads
// into the map and holds until that request is erased.
ServerContactRequest* PeopleStore::pendingBetween(std::int64_t a, std::int64_t b) {
  for (auto& [id, r] : requests) {
    if (r.status == "pending" && ((r.fromId == a && r.toId == b) || (r.fromId == b && r.toId == a))) return &r;
  }
  return nullptr;
}

std::string PeopleStore::linkOf(std::int64_t owner, bool renew) {
  for (auto it = links.begin(); it != links.end(); ++it) {
    // The map is keyed by token, so an owner's link is found by a scan. On renewal the old token
    // is erased and the loop left at once, as the iterator is no longer valid.
    if (it->second != owner) continue;
    if (!renew) return it->first;
    links.erase(it);
    break;
  }
  std::string token;
  for (int i = 0; i < 3; ++i) {
    // Eight hex digits and the terminator: 255 is written as "000000ff". Three parts make a token
    // of 24 characters.
    char part[9];
    g_snprintf(part, sizeof part, "%08x", g_random_int());
    token += part;
  }
  links[token] = owner;
  return token;
}

boost::json::object userJson(ServerState& state, const Account& user, std::int64_t viewer) {
  // Viewer 0 stands for nobody in particular and is a contact of no one, so the record then has no
  // presence time.
  const bool contact = viewer != 0 && state.people.areContacts(viewer, user.id);
  boost::json::object out{
      {"id", user.id},
      {"username", user.username},
      {"display_name", user.displayName},
      {"status", user.status},
      {"avatar_version", user.avatarVersion},
      {"is_contact", contact},
  };
  // Presence is told to contacts only.
  if (contact && user.lastSeenAt) out["last_seen_at"] = *user.lastSeenAt;
  return out;
}

// Rebuilds the five sets from the store instead of patching them, so repeated calls give the same
// result. A change between two accounts needs one call for each of them.
void mirrorPeople(ServerState& state, std::int64_t account) {
  AccountSets& sets = state.messages.of(account);
  const auto& mine = state.people.contactsOf(account);
  sets.contacts.assign(mine.begin(), mine.end());
  sets.incomingRequests.clear();
  sets.outgoingRequests.clear();
  // Newest first, as the client lists them.
  for (auto it = state.people.requests.rbegin(); it != state.people.requests.rend(); ++it) {
    const ServerContactRequest& r = it->second;
    if (r.status != "pending") continue;
    if (r.toId == account) sets.incomingRequests.push_back(r.toJson(state));
    if (r.fromId == account) sets.outgoingRequests.push_back(r.toJson(state));
  }
  sets.blocked.clear();
  sets.blockedBy.clear();
  // Blocks are indexed by blocker only, so finding who blocked this account takes a pass over all
  // of them.
  for (const auto& [blocker, users] : state.people.blocks) {
    for (const std::int64_t user : users) {
      if (blocker == account) sets.blocked.push_back(user);
      if (user == account) sets.blockedBy.push_back(blocker);
    }
  }
}

void pushUserChange(ServerState& state, const Account& user) {
  if (!state.push) return;
  // A copy, because the account itself and fellow members are added. Being a set, it sends one
  // event to somebody who is both a contact and a member of several shared conversations.
  std::set<std::int64_t> audience = state.people.contactsOf(user.id);
  audience.insert(user.id);
  for (const auto& [id, c] : state.conversations.items) {
    if (!c.isActiveMember(user.id)) continue;
    for (const std::int64_t member : c.activeMemberIds()) audience.insert(member);
  }
  for (const std::int64_t viewer : audience) state.push(viewer, "user", userJson(state, user, viewer));
}

}  // namespace zunt::testserver
