// What happens to a message after its post, and to a conversation for one account, as a real
// server checks it: edits by the sender only under the current key epoch and a higher payload
// version; deletion for everyone by the sender or a group's owner or admin; reactions, stars,
// hiding and receipts for members only; clearing, mute, archive, favourite; the disappearing time
// (in a group, owner or admin only); forwarding a completed attachment into another conversation
// of the caller (a copy with bytes of its own, never of a purged file, within the forwarder's
// quota). Each change raises the message's sequence number and is pushed as its event.
//
// Also the checks of a message post beyond membership: an approved device of the sender, the
// conversation's current epoch made for its current members, completed attachments of the
// conversation, and the sender's rate.
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include <glib.h>

#include "testserver/auth_store.h"
#include "testserver/body.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// A mute without end, as the server states it.
constexpr const char* kMutedForever = "9999-12-31T00:00:00.000000Z";

// An empty `except` equals no id, so by default nobody is left out; a set one leaves out that
// account alone. Each recipient gets the same `data`, so it must hold nothing that is meant for a
// single account.
void pushToMembers(ServerState& state, const ServerConversation& c, const std::string& type, const json::value& data,
                   std::optional<std::int64_t> except = {}) {
  // Without a push hook the change itself still stands and the route still replies; only the
  // events are dropped.
  if (!state.push) return;
  for (const std::int64_t user : c.activeMemberIds())
    if (user != except) state.push(user, type, data);
}

// For state that belongs to one account, such as its stars, mutes or hidden messages: the other
// members of the conversation are sent nothing.
void pushToAccount(ServerState& state, std::int64_t account, const std::string& type, const json::value& data) {
  if (state.push) state.push(account, type, data);
}

json::array idList(const std::vector<std::int64_t>& ids) {
  json::array out;
  for (const std::int64_t id : ids) out.push_back(id);
  return out;
}

// The message and its conversation, when the caller is an active member who may see it.
struct Target {
  // Both pointers lead into the server's stores and own nothing. In a Target returned by
  // visibleMessage neither is null, so the routes use them without a further test.
  ServerMessage* message = nullptr;
  ServerConversation* conversation = nullptr;
};

// Goes from the path's id to the message, from there to its conversation, then tests membership
// and visibility. A malformed id, an unknown message and one the caller may not see all end in the
// same empty result, which the routes answer with one 404. It reads request.account untested, so a
// route that calls it needs a signed-in caller.
std::optional<Target> visibleMessage(Request& request, ServerState& state) {
  const auto id = request.intParam("id");
  ServerMessage* m = id ? state.messages.find(*id) : nullptr;
  if (m == nullptr) return std::nullopt;
  ServerConversation* c = state.conversations.find(m->conversationId);
  if (c == nullptr || !c->isActiveMember(request.account->id) ||
      !state.messages.visibleTo(state, *m, request.account->id)) {
    return std::nullopt;
  }
  return Target{m, c};
}

// The counterpart of visibleMessage for routes whose `id` is a conversation: null both for an
// unknown conversation and for a caller who is not an active member of it. It also needs
// request.account to be set.
ServerConversation* memberConversation(Request& request, ServerState& state) {
  const auto id = request.intParam("id");
  ServerConversation* c = id ? state.conversations.find(*id) : nullptr;
  return c != nullptr && c->isActiveMember(request.account->id) ? c : nullptr;
}

// The role counts only while the membership lasts: an admin who left has no rights here even
// though the record still names the role. The kind of conversation is not looked at, so callers
// that mean groups alone test it themselves.
bool administers(const ServerConversation& c, std::int64_t user) {
  const ServerMember* m = c.member(user);
  return m && !m->leftAt && (m->role == "owner" || m->role == "admin");
}

// The epoch rule of sealed writes: a current epoch made for the members of now, and the payload
// sealed under it.
std::optional<Reply> checkEpoch(ServerState& state, const ServerConversation& c, const json::object& payload) {
  // Epoch 0 means no key has been set up yet, so the client is told to rotate before its own epoch
  // is even read.
  if (!c.e2ee || c.keyEpoch == 0) return Reply::error(409, "key_rotation_needed", "key_rotation_needed");
  const auto epoch = body::integer(payload, "epoch");
  // Another epoch than the current one gets its own code, so a client can tell a payload sealed
  // under the wrong key from a conversation that needs a new key. A payload without an epoch is
  // treated alike.
  if (!epoch || *epoch != c.keyEpoch) return Reply::error(409, "epoch_conflict", "epoch_conflict");
  std::set<std::int64_t> recipients;
  // Gathers the users who got a wrap of the current epoch. Being a set, it counts a user with
  // several wraps once, so this compares users and not devices.
  for (const ServerWrap& w : state.keys.wraps)
    if (w.conversationId == c.id && w.epoch == c.keyEpoch) recipients.insert(w.userId);
  // Held in a variable so that begin and end below come from the same list.
  const auto active = c.activeMemberIds();
  // The sets must be equal, which catches both directions. With wraps for 1 and 2, a conversation
  // of 1, 2 and 3 is refused because 3 could not read the message; one where only 1 remains is
  // refused because 2 still holds the key.
  if (recipients != std::set<std::int64_t>(active.begin(), active.end())) {
    return Reply::error(409, "key_rotation_needed", "key_rotation_needed");
  }
  return std::nullopt;
}

// Tests the device that the payload names, which must belong to the sender, be signed and not be
// revoked. A missing id, an unknown device and another user's device all get the same 403. An
// empty result means the write may go on.
std::optional<Reply> checkDevice(ServerState& state, std::int64_t sender, const json::object& payload) {
  const auto deviceId = body::integer(payload, "device_id");
  const ServerDevice* device = deviceId ? state.keys.device(*deviceId) : nullptr;
  if (device == nullptr || device->userId != sender || device->revokedAt || !device->signature) {
    return Reply::error(403, "device_not_approved", "device_not_approved");
  }
  return std::nullopt;
}

// The id comes straight from client JSON, so its type is tested before get_int64, which requires
// an int64. An attachment of another conversation does not count, even if the sender could read it
// there; the forward route makes a copy for that case.
bool completedIn(const ServerState& state, std::int64_t conversationId, const json::value& id) {
  if (!id.is_int64()) return false;
  const StoredAttachment* a = state.attachments.find(id.get_int64());
  return a != nullptr && a->complete && a->conversationId == conversationId;
}

// A change of a message goes only to the members who may see it: not to one who hid it.
void pushMessageChange(ServerState& state, const ServerMessage& m, const ServerConversation& c,
                       const std::string& type, const json::value& data, std::optional<std::int64_t> except = {}) {
  if (!state.push) return;
  for (const std::int64_t user : c.activeMemberIds())
    if (user != except && state.messages.visibleTo(state, m, user)) state.push(user, type, data);
}

// Shared ending of edits, deletions and reactions. The store is told of the change before the JSON
// is built, so the event and the reply both show the message as it is after that step.
Reply messageChanged(ServerState& state, ServerMessage& m, const ServerConversation& c) {
  state.messages.changed(m.id);
  const json::object data = m.toJson();
  pushMessageChange(state, m, c, "message", data);
  return Reply::json(200, data);
}

// A member's reaction with `emoji` added or taken away.
Reply react(Request& request, ServerState& state, bool add) {
  auto target = visibleMessage(request, state);
  if (!target) return Reply::error(404, "not_found", "No such message");
  std::string emoji;
  // The emoji comes from the JSON body when adding and from the request's parameters when
  // removing. An unreadable body or an absent parameter leaves it empty, which the next check
  // refuses.
  if (add) {
    // The variable shares its name with the `body` namespace. `body::` still works, since a name
    // before `::` is looked up among namespaces and types only.
    const auto body = request.jsonObject();
    emoji = body ? body::textOr(*body, "emoji") : "";
  } else if (auto it = request.params.find("emoji"); it != request.params.end()) {
    emoji = it->second;
  }
  // The limit is 64 bytes and not 64 characters, as size() counts the bytes of the string.
  if (emoji.empty() || emoji.size() > 64) return Reply::error(400, "invalid_body", "emoji expected");
  const std::int64_t me = request.account->id;
  ServerMessage& m = *target->message;
  json::array kept;
  bool found = false;
  bool changed = false;
  // Rebuilds the list by moving entries into `kept`, so the order of the other emojis stays.
  // Example: with one emoji held by users 4 and 9, a removal by 9 leaves it with 4; a later
  // removal by 4 empties it and the entry is dropped.
  for (json::value& entry : m.reactions) {
    json::object& r = entry.as_object();
    if (r.at("emoji").as_string() != emoji) {
      kept.push_back(std::move(entry));
      continue;
    }
    found = true;
    json::array& users = r["user_ids"].as_array();
    const auto mine = std::find(users.begin(), users.end(), json::value(me));
    // Adding twice or removing what is not there changes nothing, so a user stands at most once
    // under an emoji and a repeated request does no harm.
    if (add && mine == users.end()) {
      users.push_back(me);
      changed = true;
    } else if (!add && mine != users.end()) {
      users.erase(mine);
      changed = true;
    }
    // `users` refers into `entry`, so it must be tested before the entry is moved away.
    if (!users.empty()) kept.push_back(std::move(entry));
  }
  if (add && !found) {
    kept.push_back(json::object{{"emoji", emoji}, {"user_ids", json::array{me}}});
    changed = true;
  }
  // Needed even when nothing changed: the loop has moved the entries out of the old list, and
  // returning without this would leave the message with emptied reactions.
  m.reactions = std::move(kept);
  if (!changed) return Reply::json(200, m.toJson());
  // Two events follow a real change: a small "reaction" to the others, saying who reacted with
  // what, then the whole message to everyone who may see it, the caller included. The first does
  // not say whether the reaction was added or removed; the second shows the outcome.
  pushMessageChange(state, m, *target->conversation, "reaction",
                    json::object{{"conversation_id", m.conversationId}, {"message_id", m.id}, {"user_id", me},
                                 {"emoji", emoji}},
                    me);
  return messageChanged(state, m, *target->conversation);
}

// Replaces one id set of the account from a flag of the body and pushes it as `event`.
Reply setFlag(Request& request, ServerState& state, std::vector<std::int64_t>& set, std::int64_t id,
              const char* flag, const char* event, const char* member) {
  const auto body = request.jsonObject();
  const auto on = body ? body::flag(*body, flag) : std::nullopt;
  if (!on) return Reply::error(400, "invalid_body", std::string(flag) + " expected");
  // Erasing first keeps the id unique and makes a repeated request harmless. Setting 7 in 5, 7, 9
  // gives 5, 9, 7, so the latest one set stands last. Clearing an absent id leaves the set as it
  // was, and the event is still sent.
  std::erase(set, id);
  if (*on) set.push_back(id);
  // The whole set is sent and not the one change, so a client can replace its copy without having
  // seen earlier events.
  const json::object data{{member, idList(set)}};
  pushToAccount(state, request.account->id, event, data);
  return Reply::json(200, data);
}

// JSON object keys are strings, so conversation 42 appears as "42" with the end of its mute as the
// value.
json::object mutesOf(const AccountSets& sets) {
  json::object out;
  for (const auto& [id, end] : sets.mutes) out.emplace(std::to_string(id), end);
  return out;
}

}  // namespace

// An empty result lets the post go on; otherwise the Reply is the refusal to send. The rate comes
// last, so a post refused for its device, epoch or attachments uses up none of the sender's
// allowance.
std::optional<Reply> checkMessagePost(const Request& request, ServerState& state, const ServerConversation& c,
                                      const json::object& body) {
  const std::int64_t sender = request.account->id;
  // at() and as_object() throw when "e2ee" is absent or not an object, so the caller must have
  // checked that first.
  const json::object& payload = body.at("e2ee").as_object();
  if (auto refused = checkDevice(state, sender, payload)) return refused;
  if (auto refused = checkEpoch(state, c, payload)) return refused;
  if (const json::value* list = body.if_contains("attachments")) {
    if (!list->is_array()) return Reply::error(400, "invalid_attachments", "A list of attachments expected");
    for (const json::value& entry : list->get_array()) {
      const json::object* a = entry.if_object();
      const json::value* id = a ? a->if_contains("id") : nullptr;
      if (id == nullptr || !completedIn(state, c.id, *id)) {
        return Reply::error(400, "invalid_attachments", "Unknown attachment");
      }
      // The thumbnail may be left out, but a key that is present must name a completed attachment
      // of this conversation; an explicit null is refused.
      if (const json::value* thumbnail = a->if_contains("thumbnail_id"); thumbnail && !completedIn(state, c.id, *thumbnail)) {
        return Reply::error(400, "invalid_attachments", "Unknown thumbnail");
      }
    }
  }
  // A limit of 0 or below turns the check off, and no post times are recorded then.
  if (state.sendRateLimit > 0) {
    const auto now = std::chrono::steady_clock::now();
    auto& recent = state.recentPosts[sender];
    while (!recent.empty() && now - recent.front() >= state.sendRateWindow) recent.pop_front();
    // `recent` now holds only posts inside the window, oldest first. The limit is above 0 here, so
    // when this is true the list has a front to read.
    if (recent.size() >= static_cast<std::size_t>(state.sendRateLimit)) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(state.sendRateWindow - (now - recent.front()));
      // Rounds up to whole seconds, so a client that waits as told does not return too early: 2300
      // ms gives 3299 / 1000 = 3. The minimum of 1 covers a wait that was cut to 0 ms.
      const auto seconds = std::max<std::int64_t>(1, (wait.count() + 999) / 1000);
      Reply refused = Reply::error(429, "too_fast", "too_fast");
      refused.headers.emplace_back("Retry-After", std::to_string(seconds));
      return refused;
    }
    // Only accepted posts are recorded, so retrying while refused does not lengthen the wait.
    recent.push_back(now);
  }
  return std::nullopt;
}

// Each handler first finds its message or conversation through visibleMessage or
// memberConversation, so an outsider gets 404 before any role or body is examined.
void addMessageActionRoutes(Router& router) {
  router.add("PATCH", "/api/messages/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    auto target = visibleMessage(request, state);
    if (!target) return Reply::error(404, "not_found", "No such message");
    ServerMessage& m = *target->message;
    if (m.senderId != request.account->id) return Reply::error(403, "forbidden", "Only the sender edits");
    if (m.deletedAt) return Reply::error(409, "deleted", "The message was deleted");
    const auto body = request.jsonObject();
    const json::value* payload = body ? body->if_contains("e2ee") : nullptr;
    if (payload == nullptr || !payload->is_object()) return Reply::error(400, "e2ee_required", "A sealed payload is required");
    const json::object& sealed = payload->get_object();
    const json::value* ciphertext = sealed.if_contains("ciphertext");
    if (!ciphertext || !ciphertext->is_string() || ciphertext->get_string().empty()) {
      return Reply::error(400, "e2ee_required", "A sealed payload is required");
    }
    // The lambda's return type is deduced, so each return must yield a Reply; the value is
    // therefore taken out of the optional.
    if (auto refused = checkDevice(state, m.senderId, sealed)) return std::move(*refused);
    if (auto refused = checkEpoch(state, *target->conversation, sealed)) return std::move(*refused);
    const auto version = body::integer(sealed, "version");
    // A message without a payload or a version counts as version 0. With 3 stored, an edit must
    // carry 4 or more, so of two edits made from the same state the later one is refused and does
    // not overwrite the first.
    const std::int64_t stored = m.payload ? body::integer(*m.payload, "version").value_or(0) : 0;
    if (!version || *version <= stored) return Reply::error(409, "version_conflict", "A newer version expected");
    m.payload = sealed;
    m.editedAt = isoNow();
    return messageChanged(state, m, *target->conversation);
  });

  router.add("DELETE", "/api/messages/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    auto target = visibleMessage(request, state);
    if (!target) return Reply::error(404, "not_found", "No such message");
    ServerMessage& m = *target->message;
    const std::int64_t me = request.account->id;
    // Outside a group only the sender may delete for everyone, whatever role the other member has.
    const bool allowed = m.senderId == me || (target->conversation->kind == "group" && administers(*target->conversation, me));
    if (!allowed) return Reply::error(403, "forbidden", "Not allowed to delete this message");
    // A repeated deletion gets the same 204 but keeps the first deletion time and sends no second
    // event.
    if (!m.deletedAt) {
      m.deletedAt = isoNow();
      // The record stays as a marker with its id, while its content is emptied before
      // messageChanged, so the pushed event no longer carries it.
      m.payload.reset();
      m.text = "";
      m.attachments.clear();
      m.reactions.clear();
      messageChanged(state, m, *target->conversation);
    }
    return Reply::noContent();
  });

  router.add("POST", "/api/messages/{id}/reactions", Access::SignedIn,
             [](Request& request, ServerState& state) { return react(request, state, true); });
  router.add("DELETE", "/api/messages/{id}/reactions", Access::SignedIn,
             [](Request& request, ServerState& state) { return react(request, state, false); });

  router.add("PUT", "/api/messages/{id}/star", Access::SignedIn, [](Request& request, ServerState& state) {
    auto target = visibleMessage(request, state);
    if (!target) return Reply::error(404, "not_found", "No such message");
    return setFlag(request, state, state.messages.of(request.account->id).starred, target->message->id, "starred",
                   "stars", "message_ids");
  });

  router.add("POST", "/api/messages/{id}/hide", Access::SignedIn, [](Request& request, ServerState& state) {
    auto target = visibleMessage(request, state);
    if (!target) return Reply::error(404, "not_found", "No such message");
    state.messages.of(request.account->id).hidden.insert(target->message->id);
    pushToAccount(state, request.account->id, "hidden", json::object{{"message_ids", json::array{target->message->id}}});
    return Reply::noContent();
  });

  router.add("GET", "/api/messages/{id}/receipts", Access::SignedIn, [](Request& request, ServerState& state) {
    auto target = visibleMessage(request, state);
    if (!target) return Reply::error(404, "not_found", "No such message");
    json::array out;
    for (const ServerMember& member : target->conversation->members) {
      // The sender has no receipt for their own message, and members who left are skipped.
      if (member.leftAt || member.userId == target->message->senderId) continue;
      // One position per member covers all earlier messages: with a last delivered id of 12,
      // messages 10 and 12 count as delivered and 13 does not. A member without a position counts
      // as 0.
      const bool delivered = member.lastDeliveredMessageId.value_or(0) >= target->message->id;
      const bool read = member.lastReadMessageId.value_or(0) >= target->message->id;
      out.push_back(json::object{{"user_id", member.userId},
                                 {"delivered_at", delivered ? json::value(isoNow()) : json::value(nullptr)},
                                 {"read_at", read ? json::value(isoNow()) : json::value(nullptr)}});
    }
    return Reply::json(200, out);
  });

  router.add("POST", "/api/conversations/{id}/clear", Access::SignedIn, [](Request& request, ServerState& state) {
    ServerConversation* c = memberConversation(request, state);
    if (c == nullptr) return Reply::error(404, "not_found", "No such conversation");
    bool keep = false;
    // The body is optional: none at all means `keep` is false, but one that is present must be a
    // JSON object.
    if (!request.body.empty()) {
      const auto body = request.jsonObject();
      if (!body) return Reply::error(400, "invalid_body", "A JSON object expected");
      keep = body::flag(*body, "keep").value_or(false);
    }
    std::int64_t newest = 0;
    for (const auto& [id, m] : state.messages.items)
      if (m.conversationId == c->id) newest = std::max(newest, id);
    ServerMember* me = c->activeMember(request.account->id);
    // The mark only moves forward. In a conversation without messages `newest` is 0, and the
    // maximum leaves the old mark in place.
    me->clearedMessageId = std::max(me->clearedMessageId, newest);
    auto& kept = state.messages.of(request.account->id).kept;
    // Each clear decides anew: without `keep`, a conversation kept by an earlier clear leaves the
    // list.
    std::erase(kept, c->id);
    if (keep) kept.push_back(c->id);
    pushToAccount(state, request.account->id, "kept", json::object{{"conversation_ids", idList(kept)}});
    return Reply::noContent();
  });

  router.add("PUT", "/api/conversations/{id}/mute", Access::SignedIn, [](Request& request, ServerState& state) {
    ServerConversation* c = memberConversation(request, state);
    if (c == nullptr) return Reply::error(404, "not_found", "No such conversation");
    const auto body = request.jsonObject();
    const auto seconds = body ? body::integer(*body, "seconds") : std::nullopt;
    // -1 mutes without end, 0 ends the mute and a positive number sets an end that many seconds
    // ahead; lower values have no meaning and are refused.
    if (!seconds || *seconds < -1) return Reply::error(400, "invalid_body", "seconds expected");
    AccountSets& sets = state.messages.of(request.account->id);
    if (*seconds == 0) {
      sets.mutes.erase(c->id);
    } else {
      sets.mutes[c->id] = *seconds == -1 ? kMutedForever : nowIso(*seconds);
    }
    const json::object mutes = mutesOf(sets);
    pushToAccount(state, request.account->id, "mutes", mutes);
    return Reply::json(200, json::object{{"mutes", mutes}});
  });

  router.add("PUT", "/api/conversations/{id}/archive", Access::SignedIn, [](Request& request, ServerState& state) {
    ServerConversation* c = memberConversation(request, state);
    if (c == nullptr) return Reply::error(404, "not_found", "No such conversation");
    return setFlag(request, state, state.messages.of(request.account->id).archived, c->id, "archived", "archives",
                   "conversation_ids");
  });

  router.add("PUT", "/api/conversations/{id}/favorite", Access::SignedIn, [](Request& request, ServerState& state) {
    ServerConversation* c = memberConversation(request, state);
    if (c == nullptr) return Reply::error(404, "not_found", "No such conversation");
    return setFlag(request, state, state.messages.of(request.account->id).favorites, c->id, "favorite", "favorites",
                   "conversation_ids");
  });

  router.add("PUT", "/api/conversations/{id}/ephemeral", Access::SignedIn, [](Request& request, ServerState& state) {
    ServerConversation* c = memberConversation(request, state);
    if (c == nullptr) return Reply::error(404, "not_found", "No such conversation");
    // The role matters in groups only; elsewhere any active member may set the time.
    if (c->kind == "group" && !administers(*c, request.account->id)) {
      return Reply::error(403, "forbidden", "Only the owner or an admin sets this");
    }
    const auto body = request.jsonObject();
    const auto seconds = body ? body::integer(*body, "seconds") : std::nullopt;
    if (!seconds || *seconds < 0) return Reply::error(400, "invalid_body", "seconds expected");
    c->ephemeralSeconds = *seconds;
    state.messages.conversationChanged(c->id);
    const json::object data = c->toJson(state);
    pushToMembers(state, *c, "conversation", data);
    return Reply::json(200, data);
  });

  router.add("POST", "/api/conversations/{id}/attachments/{file}/forward", Access::SignedIn,
             [](Request& request, ServerState& state) {
               // `id` in the path is the conversation that receives the copy and `file` the source
               // attachment. The caller must be an active member on both sides.
               ServerConversation* target = memberConversation(request, state);
               if (target == nullptr) return Reply::error(404, "not_found", "No such conversation");
               const auto fileId = request.intParam("file");
               const StoredAttachment* source = fileId ? state.attachments.find(*fileId) : nullptr;
               const ServerConversation* from = source ? state.conversations.find(source->conversationId) : nullptr;
               if (source == nullptr || from == nullptr || !from->isActiveMember(request.account->id)) {
                 return Reply::error(404, "not_found", "No such attachment");
               }
               // A purged file is gone: no copy of it is made, as none of it is served.
               if (source->purged) return Reply::error(404, "not_found", "No such attachment");
               if (!source->complete) return Reply::error(409, "incomplete", "The attachment is not complete");
               // The copy is the forwarder's file and counts against the forwarder's quota.
               const Account& forwarder = *request.account;
               if (!state.attachments.withinQuota(forwarder.id, forwarder.quotaBytes, source->storedSize)) {
                 return Reply::error(403, "storage_full", "Storage space full");
               }
               // A new record is made for the target because a post accepts only attachments of
               // its own conversation; the client then posts with the id returned here.
               const StoredAttachment& copy = state.attachments.copy(*source, target->id, forwarder.id);
               return Reply::json(200, json::object{{"id", copy.id}});
             });
}

// The demo runs' hooks (zunt-test-server --demo): a group event or call record written by the
// server in plain, as the service writes them, and the time of a message, so that a seeded history
// spans days. Refused (404) unless the server was started for demo runs.
void addSeedRoutes(Router& router) {
  router.add("POST", "/api/test/conversations/{id}/events", Access::SignedIn, [](Request& request, ServerState& state) {
    // With the hooks off this gives the same 404 as an unknown conversation.
    ServerConversation* c = state.seedHooks ? memberConversation(request, state) : nullptr;
    if (c == nullptr) return Reply::error(404, "not_found", "No such conversation");
    const auto body = request.jsonObject();
    const json::value* payload = body ? body->if_contains("payload") : nullptr;
    if (payload == nullptr || !payload->is_object()) return Reply::error(400, "invalid_body", "payload expected");
    ServerMessage m;
    m.conversationId = c->id;
    m.senderId = request.account->id;
    m.kind = "system";
    m.text = json::serialize(*payload);
    m.createdAt = body::textOr(*body, "created_at");
    // `m` is moved into the store, so the reply and the event are built from the message that post
    // returns.
    const json::object stored = state.messages.post(std::move(m)).toJson();
    pushToMembers(state, *c, "message", stored);
    return Reply::json(200, stored);
  });
  router.add("PUT", "/api/test/messages/{id}/time", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto target = state.seedHooks ? visibleMessage(request, state) : std::nullopt;
    if (!target) return Reply::error(404, "not_found", "No such message");
    const auto body = request.jsonObject();
    const std::string time = body ? body::textOr(*body, "created_at") : "";
    // Only emptiness is tested: the text is stored as given, so the caller must send it in the
    // format the server uses for times.
    if (time.empty()) return Reply::error(400, "invalid_body", "created_at expected");
    target->message->createdAt = time;
    state.messages.changed(target->message->id);
    pushToMembers(state, *target->conversation, "message", target->message->toJson());
    return Reply::json(200, target->message->toJson());
  });
}

}  // namespace zunt::testserver
