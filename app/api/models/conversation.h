// Conversations and their members.
#pragma once

#include "api/models/json_read.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zunt::api {

struct Member {
  std::int64_t userId = 0;
  std::string username;
  std::string displayName;
  std::int64_t avatarVersion = 0;
  // The newest message id when the member last cleared the conversation; 0 when never.
  std::int64_t clearedMessageId = 0;
  std::string role = "member";
  // Level badge ("team", "vip"); empty for none.
  std::string badge;
  Time joinedAt;
  // Set once the member left or was removed.
  std::optional<Time> leftAt;
  std::optional<std::int64_t> lastReadMessageId;
  std::optional<std::int64_t> lastDeliveredMessageId;

  static Member fromJson(const boost::json::object& map);
  static Member fromJson(const boost::json::value& value);
  boost::json::object toJson() const;
};

// A conversation; replaced whole when the server reports a change.
struct Conversation {
  std::int64_t id = 0;
  // "group", "system" (the service's own conversation), anything else is one-to-one.
  std::string kind;
  std::string title;
  std::string description;
  std::int64_t avatarVersion = 0;
  // Lifetime of new messages; 0 when they do not disappear.
  std::int64_t ephemeralSeconds = 0;
  bool e2ee = false;
  std::int64_t keyEpoch = 0;
  Time createdAt;
  // Every member, former members included.
  std::vector<Member> members;

  static Conversation fromJson(const boost::json::object& map);
  static Conversation fromJson(const boost::json::value& value);
  boost::json::object toJson() const;

  bool isGroup() const { return kind == "group"; }
  bool isSystem() const { return kind == "system"; }

  // The first member with this user id, former members included; nullptr when there is none.
  const Member* member(std::int64_t userId) const;
  // With the signed-in user's id: the first member who is someone else (the other person of a
  // one-to-one conversation), former members included; nullptr when there is none.
  const Member* other(std::int64_t userId) const;
  // The members who have not left, in list order.
  std::vector<Member> activeMembers() const;
  // The title shown for the conversation to the signed-in user `userId`, in appLanguage().
  std::string displayTitle(std::int64_t userId) const;
};

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const Member& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const Conversation& v);

}  // namespace zunt::api
