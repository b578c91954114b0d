// Unread messages for the shell's badges: a group of the signed-in account and someone else,
// with `count` messages from that someone.
#pragma once

#include <boost/json.hpp>

#include "api/models/conversation.h"
#include "api/models/message.h"
#include "state/app_state.h"

namespace zunt::state::testing {

inline void addUnreadGroup(AppState& state, std::int64_t conversationId, std::int64_t count) {
  const std::int64_t me = state.me->id;
  const boost::json::object member{{"user_id", me}, {"joined_at", "2026-03-01T10:00:00Z"}};
  const boost::json::object other{{"user_id", me + 1}, {"joined_at", "2026-03-01T10:00:00Z"}};
  state.conversations.emplace(conversationId, api::Conversation::fromJson(boost::json::object{
                                                  {"id", conversationId},
                                                  {"kind", "group"},
                                                  {"created_at", "2026-03-01T10:00:00Z"},
                                                  {"members", boost::json::array{member, other}}}));
  // Ids are built from the conversation's: group 7 with count 3 gets 7001, 7002 and 7003. Groups
  // with neighbouring ids stay apart up to 1000 messages, as message 1001 of group 7 would be
  // 8001, the first of group 8.
  for (std::int64_t id = 1; id <= count; ++id)
    state._upsertMessage(api::Message::fromJson(boost::json::object{{"id", conversationId * 1000 + id},
                                                                    {"conversation_id", conversationId},
                                                                    {"sender_id", me + 1},
                                                                    {"kind", "text"},
                                                                    {"text", "salut"},
                                                                    {"created_at", "2026-03-01T10:00:00Z"}}));
}

}  // namespace zunt::state::testing
