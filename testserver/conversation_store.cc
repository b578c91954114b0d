/*
 * Keeps the loopback server's conversations in a map by id, turns them into the interface's JSON
 * and answers the two GET routes that read them. A member who leaves stays in the list with a
 * leave time, so what a caller may see depends on whether the code asks for a past or present
 * member or for an active one. Both routes look the conversation up first, then test the caller's
 * membership, and only then build the reply.
 */
#include "testserver/conversation_store.h"

#include <glib.h>

#include <boost/json/array.hpp>

#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

// The time is UTC and %f writes six digits of microseconds, so these strings sort as text in time
// order. GLib hands over ownership of both the date object and the text, hence the two releases
// after the copy.
std::string isoNow() {
  GDateTime* now = g_date_time_new_now_utc();
  gchar* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S.%fZ");
  std::string out(text);
  g_free(text);
  g_date_time_unref(now);
  return out;
}

// Returns the first record with that id, whether or not the user has left. Code that needs someone
// still present uses activeMember or isActiveMember.
const ServerMember* ServerConversation::member(std::int64_t userId) const {
  for (const ServerMember& m : members) {
    if (m.userId == userId) return &m;
  }
  return nullptr;
}

ServerMember* ServerConversation::activeMember(std::int64_t userId) {
  for (ServerMember& m : members) {
    if (m.userId == userId && !m.leftAt) return &m;
  }
  return nullptr;
}

// Judges by the first record alone, so it counts on one record per user: a second one appended
// after a leave would not be seen here, though activeMember would find it.
bool ServerConversation::isActiveMember(std::int64_t userId) const {
  const ServerMember* m = member(userId);
  return m != nullptr && !m->leftAt;
}

std::vector<std::int64_t> ServerConversation::activeMemberIds() const {
  std::vector<std::int64_t> ids;
  for (const ServerMember& m : members) {
    if (!m.leftAt) ids.push_back(m.userId);
  }
  return ids;
}

boost::json::object ServerConversation::toJson(ServerState& state) const {
  boost::json::array people;
  // Former members are listed too, told apart by a left_at that is not null. When an account is
  // not found, the member stays in the list with empty names and picture version 0.
  for (const ServerMember& m : members) {
    const Account* account = state.account(m.userId);
    people.push_back(boost::json::object{
        {"user_id", m.userId},
        {"username", account ? account->username : ""},
        {"display_name", account ? account->displayName : ""},
        {"avatar_version", account ? account->avatarVersion : 0},
        {"role", m.role},
        {"joined_at", m.joinedAt},
        {"left_at", m.leftAt ? boost::json::value(*m.leftAt) : boost::json::value(nullptr)},
        {"cleared_message_id", m.clearedMessageId},
        {"last_read_message_id",
         m.lastReadMessageId ? boost::json::value(*m.lastReadMessageId) : boost::json::value(nullptr)},
        {"last_delivered_message_id",
         m.lastDeliveredMessageId ? boost::json::value(*m.lastDeliveredMessageId) : boost::json::value(nullptr)},
    });
  }
  return {
      {"id", id},
      {"kind", kind},
      {"title", title},
      {"description", description},
      {"e2ee", e2ee},
      {"key_epoch", keyEpoch},
      {"created_at", createdAt},
      {"avatar_version", avatarVersion},
      {"ephemeral_seconds", ephemeralSeconds},
      {"members", std::move(people)},
  };
}

// The returned reference points into a std::map, so it stays valid while further conversations are
// added. Seeding code relies on that when it fills in two groups side by side.
ServerConversation& ConversationStore::add(const std::vector<std::int64_t>& userIds, std::string kind) {
  ServerConversation c;
  c.id = nextId++;
  c.kind = std::move(kind);
  c.createdAt = isoNow();
  // Members keep the order of userIds, which lets callers set roles by index. An id given twice
  // gets two records.
  for (const std::int64_t user : userIds) c.members.push_back(ServerMember{user, "member", c.createdAt, std::nullopt, 0, std::nullopt, std::nullopt, {}});
  return items[c.id] = std::move(c);
}

ServerConversation* ConversationStore::find(std::int64_t id) {
  auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

void ConversationStore::leave(std::int64_t conversationId, std::int64_t userId) {
  ServerConversation* c = find(conversationId);
  if (c == nullptr) return;
  for (ServerMember& m : c->members) {
    // Testing leftAt keeps the first leave time when leave is called again.
    if (m.userId == userId && !m.leftAt) m.leftAt = isoNow();
  }
}

void addConversationRoutes(Router& router) {
  router.add("GET", "/api/conversations/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    ServerConversation* c = id ? state.conversations.find(*id) : nullptr;
    // member() accepts former members, so they can still read the conversation object. A malformed
    // id, an unknown one and one the caller was never in get the same 404, which does not reveal
    // whether the conversation exists.
    if (c == nullptr || c->member(request.account->id) == nullptr) {
      return Reply::error(404, "not_found", "No such conversation");
    }
    return Reply::json(200, c->toJson(state));
  });

  // A group's picture is as private as its messages: only those in the group see it.
  router.add("GET", "/api/conversations/{id}/avatar", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    ServerConversation* c = id ? state.conversations.find(*id) : nullptr;
    // Stricter than the route above: a former member gets the 404, and so does an active one when
    // no picture is set.
    if (c == nullptr || !c->isActiveMember(request.account->id) || c->avatar.empty()) {
      return Reply::error(404, "not_found", "No such picture");
    }
    return Reply::bytes("image/png", c->avatar);
  });
}

}  // namespace zunt::testserver
