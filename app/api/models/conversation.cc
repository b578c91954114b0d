/*
 * Converts conversations and their members to and from JSON, and answers questions about who is in
 * a conversation and what it is called. Reading a conversation reads its member list through
 * Member::fromJson, and writing mirrors this through toJson, with keys in a fixed order. Former
 * members stay in the list, so the lookups see them unless leftAt is tested. displayTitle combines
 * the kind, the application's language and the first other member.
 */
#include "api/models/conversation.h"

#include "api/models/app_language.h"

#include <boost/json/array.hpp>
#include <boost/json/string.hpp>

#include <string_view>
#include <utility>

namespace zunt::api {

namespace json = boost::json;
using namespace json_read;

namespace {

// Writes a missing id as null, so the key is present in the output either way.
json::value orNull(const std::optional<std::int64_t>& v) {
  return v ? json::value(*v) : json::value(nullptr);
}

// The views point at string literals, which live as long as the program.
struct SystemTitle {
  std::string_view language;
  std::string_view title;
};

// The service's own name, a middle dot between blanks, and "system" in each language.
constexpr SystemTitle kSystemTitles[] = {
    {"fr", "Parlivox \u00B7 Syst\u00E8me"},
    {"en", "Parlivox \u00B7 System"},
    {"de", "Parlivox \u00B7 System"},
    {"it", "Parlivox \u00B7 Sistema"},
};

}  // namespace

// ---- Member

Member Member::fromJson(const json::object& map) {
  return asModel("Member", [&] {
    Member m;
    // integer has no fallback and refuses a real such as 2.0, whereas number below takes a default
    // for an absent member.
    m.userId = integer(map, "user_id");
    m.username = text(map, "username", "");
    m.displayName = text(map, "display_name", "");
    m.avatarVersion = number(map, "avatar_version", 0);
    m.clearedMessageId = number(map, "cleared_message_id", 0);
    m.role = text(map, "role", "member");
    m.badge = text(map, "badge", "");
    m.joinedAt = json_read::time(map, "joined_at");
    m.leftAt = _dt(map, "left_at");
    m.lastReadMessageId = _int(map, "last_read_message_id");
    m.lastDeliveredMessageId = _int(map, "last_delivered_message_id");
    return m;
  });
}

Member Member::fromJson(const json::value& value) {
  return asModel("Member", [&] { return fromJson(objectValue(value, "")); });
}

json::object Member::toJson() const {
  json::object o;
  o.reserve(11);
  o.emplace("user_id", userId);
  o.emplace("username", username);
  o.emplace("display_name", displayName);
  o.emplace("avatar_version", avatarVersion);
  o.emplace("cleared_message_id", clearedMessageId);
  o.emplace("role", role);
  // The badge is left out when empty and reads back as empty when absent, so a round trip keeps
  // it.
  if (!badge.empty()) o.emplace("badge", badge);
  o.emplace("joined_at", _iso(joinedAt));
  o.emplace("left_at", _iso(leftAt));
  o.emplace("last_read_message_id", orNull(lastReadMessageId));
  o.emplace("last_delivered_message_id", orNull(lastDeliveredMessageId));
  return o;
}

// ---- Conversation

Conversation Conversation::fromJson(const json::object& map) {
  return asModel("Conversation", [&] {
    Conversation c;
    c.id = integer(map, "id");
    c.kind = text(map, "kind");
    c.title = text(map, "title", "");
    c.description = text(map, "description", "");
    c.avatarVersion = number(map, "avatar_version", 0);
    c.ephemeralSeconds = number(map, "ephemeral_seconds", 0);
    c.e2ee = flag(map, "e2ee");
    c.keyEpoch = number(map, "key_epoch", 0);
    c.createdAt = json_read::time(map, "created_at");
    // An error inside an entry is reported with its position, as in "members"[0]."joined_at",
    // under the name Conversation.
    c.members = records<Member>(map, "members", [](const json::object& o) { return Member::fromJson(o); });
    return c;
  });
}

Conversation Conversation::fromJson(const json::value& value) {
  return asModel("Conversation", [&] { return fromJson(objectValue(value, "")); });
}

json::object Conversation::toJson() const {
  json::object o;
  o.reserve(10);
  o.emplace("id", id);
  o.emplace("kind", kind);
  o.emplace("title", title);
  o.emplace("description", description);
  o.emplace("avatar_version", avatarVersion);
  o.emplace("ephemeral_seconds", ephemeralSeconds);
  o.emplace("e2ee", e2ee);
  o.emplace("key_epoch", keyEpoch);
  o.emplace("created_at", _iso(createdAt));
  json::array people;
  people.reserve(members.size());
  for (const Member& m : members) people.emplace_back(m.toJson());
  o.emplace("members", std::move(people));
  return o;
}

// The result points into members and becomes invalid when that list changes or the conversation is
// destroyed. Someone who left and came back can be listed twice; the earlier entry wins.
const Member* Conversation::member(std::int64_t userId) const {
  for (const Member& m : members) {
    if (m.userId == userId) return &m;
  }
  return nullptr;
}

const Member* Conversation::other(std::int64_t userId) const {
  for (const Member& m : members) {
    if (m.userId != userId) return &m;
  }
  return nullptr;
}

// Returns copies, so the result stays usable after the conversation is replaced.
std::vector<Member> Conversation::activeMembers() const {
  std::vector<Member> active;
  for (const Member& m : members) {
    if (!m.leftAt) active.push_back(m);
  }
  return active;
}

std::string Conversation::displayTitle(std::int64_t userId) const {
  if (isSystem()) {
    for (const SystemTitle& t : kSystemTitles) {
      if (t.language == appLanguage()) return std::string(t.title);
    }
    // A language without an entry in the table gets the title the server sent.
    return title;
  }
  if (isGroup()) return title;
  const Member* person = other(userId);
  // Nobody else in the list gives "?". Someone who has left still gives the conversation its name.
  return person != nullptr ? person->displayName : "?";
}

// value_from finds these by argument-dependent lookup, so they must stay in the namespace of
// Member and Conversation.
void tag_invoke(json::value_from_tag, json::value& out, const Member& v) { out = v.toJson(); }
void tag_invoke(json::value_from_tag, json::value& out, const Conversation& v) { out = v.toJson(); }

}  // namespace zunt::api
