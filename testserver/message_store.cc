#include "testserver/message_store.h"

#include <boost/json/array.hpp>

namespace zunt::testserver {

boost::json::object ServerMessage::toJson() const {
  return {
      {"id", id},
      {"conversation_id", conversationId},
      {"sender_id", senderId},
      {"client_id", clientId},
      {"kind", kind},
      {"attachments", boost::json::array()},
      {"reactions", boost::json::array()},
      {"created_at", createdAt},
      {"seq", seq},
      {"e2ee", e2ee},
  };
}

ServerMessage* MessageStore::find(std::int64_t id) {
  const auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

ServerMessage* MessageStore::byClientId(std::int64_t conversationId, std::int64_t senderId, const std::string& clientId) {
  for (auto& [id, m] : items) {
    if (m.conversationId == conversationId && m.senderId == senderId && m.clientId == clientId) return &m;
  }
  return nullptr;
}

}  // namespace zunt::testserver
