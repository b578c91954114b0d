// Messages on the loopback server: ciphertext only. Each keeps the sender's client id, so that a
// repeated post is answered with the message already stored, and a sequence number that every
// change to it raises.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zunt::testserver {

class Router;

struct ServerMessage {
  std::int64_t id = 0;
  std::int64_t conversationId = 0;
  std::int64_t senderId = 0;
  std::string clientId;
  std::string kind = "text";
  boost::json::object e2ee;  // the sealed payload as posted
  std::string createdAt;
  std::int64_t seq = 1;

  boost::json::object toJson() const;
};

struct MessageStore {
  std::map<std::int64_t, ServerMessage> items;  // by id, so in order
  std::int64_t nextId = 1;

  ServerMessage* find(std::int64_t id);
  ServerMessage* byClientId(std::int64_t conversationId, std::int64_t senderId, const std::string& clientId);
};

// POST "/api/conversations/{id}/messages", ".../delivered" and ".../read".
void addMessageRoutes(Router& router);

}  // namespace zunt::testserver
