// One-to-one conversations and groups: creation, title and description, the group picture,
// members, roles and ownership. Only the owner or an admin renames, changes the picture and adds;
// an admin removes plain members, the owner anyone but itself; only the owner promotes, demotes
// and hands over ownership; any active member may leave, but the owner only once nobody else is
// left (409 "last_admin"). A person who cannot join (a block either way) is refused with 403
// "group_refused". Every change is pushed as "conversation" to each member, a removed member
// included.
#include <algorithm>
#include <boost/json/array.hpp>
#include <set>
#include <variant>

#include "testserver/body.h"
#include "testserver/people_store.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// 5 MiB, or 5,242,880 bytes; a picture of exactly this size still passes.
constexpr std::size_t kMaxGroupPictureBytes = 5 * 1024 * 1024;
// Both text limits count bytes, not characters: an "é" in UTF-8 takes two of the 100.
constexpr std::size_t kMaxTitle = 100;
constexpr std::size_t kMaxDescription = 500;

// Builds the JSON once and sends the same to each active member. `also` names someone no longer
// among them, such as a member just removed, who would otherwise not hear of it. Without a push
// function nothing happens.
void pushConversation(ServerState& state, const ServerConversation& c, std::optional<std::int64_t> also = {}) {
  if (!state.push) return;
  const json::object data = c.toJson(state);
  for (const std::int64_t user : c.activeMemberIds()) state.push(user, "conversation", data);
  if (also) state.push(*also, "conversation", data);
}

// The common end of the routes that change a conversation: tells the message store, pushes to the
// members, then answers the caller. The change must be complete in `c` before the call, since push
// and reply are both built from it.
Reply stored(ServerState& state, const ServerConversation& c, std::optional<std::int64_t> also = {}) {
  state.messages.conversationChanged(c.id);
  pushConversation(state, c, also);
  return Reply::json(200, c.toJson(state));
}

// The group the caller administers (owner or admin), or the reply that refuses it.
std::variant<ServerConversation*, Reply> administered(Request& request, ServerState& state) {
  const auto id = request.intParam("id");
  ServerConversation* c = id ? state.conversations.find(*id) : nullptr;
  // A stranger to the conversation gets the same 404 as for an id that does not exist, so that the
  // reply does not reveal it.
  if (c == nullptr || !c->isActiveMember(request.account->id)) {
    return Reply::error(404, "not_found", "No such conversation");
  }
  if (c->kind != "group") return Reply::error(400, "not_group", "Not a group");
  // The member is there for certain: isActiveMember was tested just above.
  const std::string& role = c->activeMember(request.account->id)->role;
  if (role != "owner" && role != "admin") return Reply::error(403, "forbidden", "Owner or admin only");
  return c;
}

// A route on a group the caller administers; the others are refused before `handler` runs.
void onGroup(Router& router, std::string method, std::string pattern,
             std::function<Reply(Request&, ServerState&, ServerConversation&)> handler) {
  router.add(std::move(method), std::move(pattern), Access::SignedIn,
             [handler = std::move(handler)](Request& request, ServerState& state) {
               // Kept in a named variable because `refusal` points into it. The handler runs only
               // with a group in which the caller is an active owner or admin, so it may use
               // activeMember() of the caller without a null check.
               auto found = administered(request, state);
               if (auto* refusal = std::get_if<Reply>(&found)) return *refusal;
               return handler(request, state, *std::get<ServerConversation*>(found));
             });
}

// Users that may join the caller's conversation: existing, not the caller, no block either way
// (refused with `blockedCode`).
std::optional<Reply> refuseMembers(ServerState& state, std::int64_t me, const std::vector<std::int64_t>& users,
                                   std::string_view blockedCode = "group_refused") {
  // The first unsuitable user refuses the whole list, and nothing is changed here, so callers run
  // this before their first change. An empty list passes.
  for (const std::int64_t user : users) {
    if (state.account(user) == nullptr) return Reply::error(404, "not_found", "No such user");
    if (state.people.blockedEitherWay(me, user)) {
      // For a group the reply does not say who is meant, nor that a block is the reason; only the
      // one-to-one route passes "blocked" and names it.
      return blockedCode == "blocked" ? Reply::error(403, "blocked", "Blocked")
                                      : Reply::error(403, "group_refused", "Someone chosen cannot join the group");
    }
  }
  return std::nullopt;
}

// All or nothing: one item that is not an integer, such as "7" or 7.0, voids the list. An empty
// array gives an empty list, which is different from none: creating a group accepts it, adding
// members does not. Duplicates are kept for the callers to deal with.
std::optional<std::vector<std::int64_t>> idList(const json::object& body, std::string_view key) {
  const json::value* v = body.if_contains(key);
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<std::int64_t> ids;
  for (const json::value& item : v->get_array()) {
    if (!item.is_int64()) return std::nullopt;
    ids.push_back(item.get_int64());
  }
  return ids;
}

void addMember(ServerConversation& c, std::int64_t user) {
  // Makes adding repeatable: an id given twice, or one already in the group, changes nothing.
  if (c.isActiveMember(user)) return;
  for (ServerMember& m : c.members) {
    if (m.userId == user) {
      // Back again: what was sent while out stays out of reach.
      m.joinedAt = isoNow();
      // Needs the new joinedAt from above and the old leftAt, so it stands between setting the one
      // and clearing the other. Someone who left at 10:00 and returns at 12:00 gets the absence
      // 10:00 to 12:00.
      if (m.leftAt) m.absences.emplace_back(*m.leftAt, m.joinedAt);
      m.leftAt.reset();
      // A former admin returns as a plain member and has to be promoted again.
      m.role = "member";
      return;
    }
  }
  c.members.push_back(ServerMember{user, "member", isoNow(), std::nullopt, 0, std::nullopt, std::nullopt, {}});
}

void addCreation(Router& router) {
  router.add("POST", "/api/conversations/direct", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    const auto user = body ? body::integer(*body, "user_id") : std::nullopt;
    const std::int64_t me = request.account->id;
    if (!user) return Reply::error(400, "invalid_body", "user_id expected");
    if (*user == me) return Reply::error(400, "self", "Not with yourself");
    // Runs before the search below, so a block also keeps this route from handing out a
    // conversation that already exists.
    if (auto refusal = refuseMembers(state, me, {*user}, "blocked")) return *refusal;
    for (auto& [id, c] : state.conversations.items) {
      // The caller must still be active in it, while the other person may have left. An existing
      // conversation is returned without stored(), as nothing changed that the members would have
      // to hear of.
      if (c.kind == "direct" && c.isActiveMember(me) && c.member(*user) != nullptr)
        return Reply::json(200, c.toJson(state));
    }
    ServerConversation& c = state.conversations.add({me, *user}, "direct");
    return stored(state, c);
  });

  router.add("POST", "/api/conversations/group", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "A JSON object expected");
    const auto title = body::text(*body, "title");
    const auto members = idList(*body, "member_ids");
    // The list must be present but may be empty: the group then starts with its creator alone.
    if (!title || title->empty() || title->size() > kMaxTitle || !members) {
      return Reply::error(400, "invalid_body", "title and member_ids expected");
    }
    const std::string description = body::textOr(*body, "description");
    if (description.size() > kMaxDescription) return Reply::error(400, "invalid_body", "description too long");
    const std::int64_t me = request.account->id;
    // The creator goes first, and repeated ids and the creator's own are dropped. With caller 7
    // and member_ids 9, 7, 9, 4 the list becomes 7, 9, 4.
    std::vector<std::int64_t> people{me};
    for (const std::int64_t user : *members) {
      if (user != me && std::find(people.begin(), people.end(), user) == people.end()) people.push_back(user);
    }
    // Skips the first entry, the caller, who is not checked against itself.
    if (auto refusal = refuseMembers(state, me, {people.begin() + 1, people.end()})) return *refusal;
    ServerConversation& c = state.conversations.add(people, "group");
    c.title = *title;
    c.description = description;
    // Counts on the members standing in the order of `people`, with the creator in front.
    c.members.front().role = "owner";
    return stored(state, c);
  });
}

void addGroupChanges(Router& router) {
  onGroup(router, "PATCH", "/api/conversations/{id}", [](Request& request, ServerState& state, ServerConversation& c) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "A JSON object expected");
    const auto title = body::text(*body, "title");
    const auto description = body::text(*body, "description");
    // A member left out keeps its value, but one present with the wrong kind is an error and not
    // ignored. The title cannot be emptied; the description can, with "". Both are checked before
    // either is written.
    if ((body->contains("title") && (!title || title->empty() || title->size() > kMaxTitle)) ||
        (body->contains("description") && (!description || description->size() > kMaxDescription))) {
      return Reply::error(400, "invalid_body", "title and description: texts");
    }
    if (title) c.title = *title;
    if (description) c.description = *description;
    return stored(state, c);
  });

  onGroup(router, "PUT", "/api/conversations/{id}/avatar",
          [](Request& request, ServerState& state, ServerConversation& c) {
            static const std::set<std::string> kTypes{"image/png", "image/jpeg", "image/webp", "image/gif"};
            const std::string type = request.header("Content-Type").value_or("");
            // The type must match exactly: a header with parameters after it, as in "image/png;
            // q=1", is refused.
            if (!kTypes.contains(type) || request.body.empty())
              return Reply::error(400, "invalid_image", "Unsupported picture");
            if (request.body.size() > kMaxGroupPictureBytes) return Reply::error(413, "too_large", "Picture too large");
            c.avatar = request.body;
            c.avatarType = type;
            // Counts each change of the picture, removal included, so that a picture set after a
            // removal does not get the number of the one before.
            ++c.avatarVersion;
            return stored(state, c);
          });

  onGroup(router, "DELETE", "/api/conversations/{id}/avatar",
          [](Request& request, ServerState& state, ServerConversation& c) {
            c.avatar.clear();
            c.avatarType.clear();
            ++c.avatarVersion;
            return stored(state, c);
          });

  onGroup(router, "POST", "/api/conversations/{id}/members",
          [](Request& request, ServerState& state, ServerConversation& c) {
            const auto body = request.jsonObject();
            const auto users = body ? idList(*body, "user_ids") : std::nullopt;
            if (!users || users->empty()) return Reply::error(400, "invalid_body", "user_ids expected");
            // The whole list is checked before the first is added, so a refusal leaves the group
            // as it was. Blocks are looked up between the caller and each new user, not among the
            // other members.
            if (auto refusal = refuseMembers(state, request.account->id, *users)) return *refusal;
            for (const std::int64_t user : *users) addMember(c, user);
            return stored(state, c);
          });
}

void addMembership(Router& router) {
  // Leaving (my own id) or removing someone else.
  router.add("DELETE", "/api/conversations/{id}/members/{user}", Access::SignedIn,
             [](Request& request, ServerState& state) {
               const auto id = request.intParam("id");
               ServerConversation* c = id ? state.conversations.find(*id) : nullptr;
               const std::int64_t me = request.account->id;
               // Not registered through onGroup, because a plain member must be able to leave; the
               // checks for conversation and kind are therefore repeated here.
               if (c == nullptr || !c->isActiveMember(me)) return Reply::error(404, "not_found", "No such conversation");
               if (c->kind != "group") return Reply::error(400, "not_group", "Not a group");
               const auto user = request.intParam("user");
               ServerMember* member = user ? c->activeMember(*user) : nullptr;
               if (member == nullptr) return Reply::error(404, "not_found", "Not a member");
               const std::string myRole = c->activeMember(me)->role;
               if (*user == me) {
                 // The owner may go only when it is the last active member. With two active the
                 // count is 2 and the reply 409; ownership has to be handed over first.
                 if (myRole == "owner" && c->activeMemberIds().size() > 1)
                   return Reply::error(409, "last_admin",
                                       "Vous êtes le dernier administrateur. Nommez-en un autre d'abord.");
               } else {
                 if (myRole != "owner" && myRole != "admin") return Reply::error(403, "forbidden", "Owner or admin only");
                 // Who may remove whom: an admin a plain member, the owner also an admin, and
                 // nobody the owner. A plain member was turned away above.
                 if (member->role == "owner") return Reply::error(403, "forbidden", "The owner cannot be removed");
                 if (member->role == "admin" && myRole != "owner")
                   return Reply::error(403, "forbidden", "Only the owner removes an admin");
               }
               state.conversations.leave(c->id, *user);
               // After leave() the person is no longer an active member, so the id is passed along
               // for the push to reach them too.
               return stored(state, *c, *user);
             });

  onGroup(router, "PATCH", "/api/conversations/{id}/members/{user}",
          [](Request& request, ServerState& state, ServerConversation& c) {
            // onGroup also lets admins through; this narrows the route to the owner.
            if (c.activeMember(request.account->id)->role != "owner")
              return Reply::error(403, "forbidden", "Only the owner sets roles");
            const auto user = request.intParam("user");
            ServerMember* member = user ? c.activeMember(*user) : nullptr;
            if (member == nullptr) return Reply::error(404, "not_found", "Not a member");
            const auto body = request.jsonObject();
            const std::string role = body ? body::textOr(*body, "role") : std::string();
            // "owner" cannot be given here: that would make a second owner, while the owner route
            // below swaps the two roles.
            if (role != "admin" && role != "member") return Reply::error(400, "invalid_role", "admin or member");
            // Only the owner gets this far, so this stops the owner from demoting itself and
            // leaving the group without one.
            if (member->role == "owner") return Reply::error(403, "forbidden", "Ownership is handed over");
            member->role = role;
            return stored(state, c);
          });

  onGroup(router, "POST", "/api/conversations/{id}/owner",
          [](Request& request, ServerState& state, ServerConversation& c) {
            ServerMember* me = c.activeMember(request.account->id);
            if (me->role != "owner") return Reply::error(403, "forbidden", "Owner only");
            const auto body = request.jsonObject();
            const auto user = body ? body::integer(*body, "user_id") : std::nullopt;
            ServerMember* heir = user ? c.activeMember(*user) : nullptr;
            // The heir must be someone else: with heir and caller the same, the two assignments
            // below would end with "admin" and the group would have no owner.
            if (heir == nullptr || heir == me) return Reply::error(400, "invalid_body", "An other member expected");
            heir->role = "owner";
            me->role = "admin";
            return stored(state, c);
          });
}

}  // namespace

void addGroupRoutes(Router& router) {
  addCreation(router);
  addGroupChanges(router);
  addMembership(router);
}

}  // namespace zunt::testserver
