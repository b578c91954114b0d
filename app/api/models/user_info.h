// Other people: their public record, contact requests and the invitations the user sent.
#pragma once

#include "api/models/json_read.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zunt::api {

// Another user's public record (contacts, blocked lists, look-ups, contact requests).
struct UserInfo {
  std::int64_t id = 0;
  // Level badge; empty for none.
  std::string badge;
  std::string username;
  std::string displayName;
  std::string status;
  std::int64_t avatarVersion = 0;
  bool isContact = false;
  // Presence as the server shows it to this user; not kept when the record is written.
  std::optional<bool> online;
  std::optional<Time> lastSeenAt;

  static UserInfo fromJson(const boost::json::object& map);
  static UserInfo fromJson(const boost::json::value& value);
  boost::json::object toJson() const;
};

struct ContactRequest {
  std::int64_t id = 0;
  UserInfo from;
  UserInfo to;
  // "pending" while open.
  std::string status = "pending";
  std::optional<Time> lastSentAt;
  // Put aside by the user.
  bool archived = false;

  static ContactRequest fromJson(const boost::json::object& map);
  static ContactRequest fromJson(const boost::json::value& value);
  boost::json::object toJson() const;
};

// An e-mail invitation sent by the signed-in user (read only).
struct Invitation {
  std::int64_t id = 0;
  std::string email;
  std::string status;
  Time createdAt;
  Time expiresAt;  // required: an invitation without its end is refused as malformed
  std::optional<std::string> link;
  bool archived = false;
  std::int64_t resendsLeft = 1;

  static Invitation fromJson(const boost::json::object& map);
  static Invitation fromJson(const boost::json::value& value);
};

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const UserInfo& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ContactRequest& v);

}  // namespace zunt::api
