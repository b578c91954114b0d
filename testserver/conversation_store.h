// Conversations on the loopback server, as far as the routes built so far need them: members with
// their join and leave times, the end-to-end flag and the current key epoch.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zunt::testserver {

class Router;
struct ServerState;

struct ServerMember {
  std::int64_t userId = 0;
  std::string role = "member";
  std::string joinedAt;
  std::optional<std::string> leftAt;
  // The newest message id when the member cleared the conversation; 0 when never.
  std::int64_t clearedMessageId = 0;
  std::optional<std::int64_t> lastReadMessageId;
  std::optional<std::int64_t> lastDeliveredMessageId;
  // Earlier spells out of the conversation (left, back again): nothing sent in one is theirs.
  std::vector<std::pair<std::string, std::string>> absences;
};

struct ServerConversation {
  std::int64_t id = 0;
  std::string kind = "group";
  std::string title;
  bool e2ee = false;
  std::int64_t keyEpoch = 0;
  std::string createdAt;
  std::vector<ServerMember> members;  // former members included
  std::string avatar;  // the group's picture bytes; empty for none
  std::int64_t avatarVersion = 0;
  std::string avatarType;
  std::string description;
  // The disappearing-message time; 0 for none.
  std::int64_t ephemeralSeconds = 0;

  // Current or former member; nullptr when the user never was one.
  const ServerMember* member(std::int64_t userId) const;
  bool isActiveMember(std::int64_t userId) const;
  // The member who has not left; nullptr otherwise.
  ServerMember* activeMember(std::int64_t userId);
  std::vector<std::int64_t> activeMemberIds() const;
  // The conversation object of the server's interface, members named from the accounts.
  boost::json::object toJson(ServerState& state) const;
};

struct ConversationStore {
  std::map<std::int64_t, ServerConversation> items;
  std::int64_t nextId = 1;

  // A conversation of the given kind whose members are these users, joined now.
  ServerConversation& add(const std::vector<std::int64_t>& userIds, std::string kind = "group");
  ServerConversation* find(std::int64_t id);
  // Marks the member as gone (kept as a former member).
  void leave(std::int64_t conversationId, std::int64_t userId);
};

// Now, in the interface's time form.
std::string isoNow();

// GET "/api/conversations/{id}" and its picture "/api/conversations/{id}/avatar", for its members.
void addConversationRoutes(Router& router);

}  // namespace zunt::testserver
