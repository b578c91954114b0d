/*
 * Converts users, contact requests and invitations from JSON, and writes the first two back in a
 * form their own fromJson accepts. A contact request embeds two users and reuses their conversion
 * in both directions. Invitations have no writer. The tag_invoke overloads at the end plug the
 * writers into Boost.JSON.
 */
#include "api/models/user_info.h"

#include <boost/json/string.hpp>

namespace zunt::api {

namespace json = boost::json;
using namespace json_read;

// ---- UserInfo

UserInfo UserInfo::fromJson(const json::object& map) {
  return asModel("UserInfo", [&] {
    UserInfo u;
    u.id = integer(map, "id");
    u.badge = text(map, "badge", "");
    u.username = text(map, "username", "");
    u.displayName = text(map, "display_name", "");
    u.status = text(map, "status", "");
    // Read with number, which takes 3.0 as 3, whereas the id goes through integer, which refuses a
    // fractional form.
    u.avatarVersion = number(map, "avatar_version", 0);
    u.isContact = flag(map, "is_contact");
    // Kept optional so that an absent presence stays distinct from an explicit false.
    u.online = optionalFlag(map, "online");
    u.lastSeenAt = _dt(map, "last_seen_at");
    return u;
  });
}

UserInfo UserInfo::fromJson(const json::value& value) {
  return asModel("UserInfo", [&] { return fromJson(objectValue(value, "")); });
}

// Presence is left out on purpose, so a record read back has no online value. The reserve covers
// the eight members written when a badge is present.
json::object UserInfo::toJson() const {
  json::object o;
  o.reserve(8);
  o.emplace("id", id);
  // Leaving out an empty badge loses nothing, since fromJson turns an absent one into an empty
  // string.
  if (!badge.empty()) o.emplace("badge", badge);
  o.emplace("username", username);
  o.emplace("display_name", displayName);
  o.emplace("status", status);
  o.emplace("avatar_version", avatarVersion);
  o.emplace("is_contact", isContact);
  // The key is written even without a time, as null, which reads back as no time.
  o.emplace("last_seen_at", _iso(lastSeenAt));
  return o;
}

// ---- ContactRequest

ContactRequest ContactRequest::fromJson(const json::object& map) {
  return asModel("ContactRequest", [&] {
    ContactRequest r;
    r.id = integer(map, "id");
    // The lookup stays outside inMember so that a missing user is reported as "from", while a bad
    // id within it is reported as "from"."id".
    const json::object& from = requiredObject(map, "from");
    r.from = inMember("from", [&] { return UserInfo::fromJson(from); });
    const json::object& to = requiredObject(map, "to");
    r.to = inMember("to", [&] { return UserInfo::fromJson(to); });
    r.status = text(map, "status", "pending");
    r.lastSentAt = _dt(map, "last_sent_at");
    r.archived = flag(map, "archived");
    return r;
  });
}

ContactRequest ContactRequest::fromJson(const json::value& value) {
  return asModel("ContactRequest", [&] { return fromJson(objectValue(value, "")); });
}

json::object ContactRequest::toJson() const {
  json::object o;
  o.reserve(6);
  o.emplace("id", id);
  o.emplace("from", from.toJson());
  o.emplace("to", to.toJson());
  o.emplace("status", status);
  o.emplace("last_sent_at", _iso(lastSentAt));
  // Written only when true, because an absent flag reads back as false.
  if (archived) o.emplace("archived", true);
  return o;
}

// ---- Invitation

Invitation Invitation::fromJson(const json::object& map) {
  return asModel("Invitation", [&] {
    Invitation i;
    i.id = integer(map, "id");
    i.email = text(map, "email");
    i.status = text(map, "status");
    i.createdAt = json_read::time(map, "created_at");
    i.expiresAt = json_read::time(map, "expires_at");
    i.link = optionalText(map, "link");
    i.archived = flag(map, "archived");
    // An absent or null count becomes 1, but 2.0 is refused because this is read as a strict
    // integer.
    i.resendsLeft = integer(map, "resends_left", 1);
    return i;
  });
}

Invitation Invitation::fromJson(const json::value& value) {
  return asModel("Invitation", [&] { return fromJson(objectValue(value, "")); });
}

// Boost.JSON finds these by argument-dependent lookup, so json::value_from works on both types;
// they must stay in the types' namespace.
void tag_invoke(json::value_from_tag, json::value& out, const UserInfo& v) { out = v.toJson(); }
void tag_invoke(json::value_from_tag, json::value& out, const ContactRequest& v) { out = v.toJson(); }

}  // namespace zunt::api
