/*
 * Stores messages, records changes in a log and decides what an account may read. New messages
 * enter through post and later edits are reported through changed; both append to the log, whose
 * entries hold only a kind and an id, so readers look up the current state. Conversations and
 * wraps live in other stores, and catchUp adds log entries for those not yet noted. The history
 * route reads the stored messages directly and filters them with visibleTo.
 */
#include "testserver/message_store.h"

#include <algorithm>
#include <charconv>

#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

namespace json = boost::json;

namespace {

// Keeps the key in the JSON with a null value, so clients find the same members in each message.
json::value optionalText(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

}  // namespace

// The whole text must be digits: "12" gives 12, while "12a", "-3", an empty value and a number too
// large for 64 bits all give -1. Callers can so tell a bad value from an absent one.
std::optional<std::int64_t> queryNumber(const Request& request, const char* name) {
  const auto param = request.params.find(name);
  if (param == request.params.end()) return std::nullopt;
  const std::string& text = param->second;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < 0) return -1;
  return value;
}

const ServerConversation* conversationOf(const ServerState& state, std::int64_t id) {
  auto it = state.conversations.items.find(id);
  return it == state.conversations.items.end() ? nullptr : &it->second;
}

json::object ServerMessage::toJson() const {
  json::object out{{"id", id},
                   {"conversation_id", conversationId},
                   {"sender_id", senderId},
                   {"client_id", optionalText(clientId)},
                   {"kind", kind},
                   {"text", text},
                   {"attachments", attachments},
                   {"reply_to_id", replyToId ? json::value(*replyToId) : json::value(nullptr)},
                   {"forwarded", forwarded},
                   {"reactions", reactions},
                   {"created_at", createdAt},
                   {"edited_at", optionalText(editedAt)},
                   {"deleted_at", optionalText(deletedAt)},
                   {"expires_at", optionalText(expiresAt)},
                   {"seq", seq}};
  // Unlike the optional members above, this key is left out entirely for a plain message.
  if (payload) out["e2ee"] = *payload;
  return out;
}

// Overwrites the id and sequence number given by the caller. It does not look for duplicates: a
// repeated client id gets a second message and the index then points to the newer one, so callers
// check findPosted first.
ServerMessage& MessageStore::post(ServerMessage message) {
  message.id = nextId++;
  if (message.createdAt.empty()) message.createdAt = isoNow();
  message.seq = 1;
  const std::int64_t id = message.id;
  // Must come before the move below, which empties the client id.
  if (message.clientId) byClientId[{message.conversationId, message.senderId, *message.clientId}] = id;
  ServerMessage& held = items[id] = std::move(message);
  log.push_back({ChangeEntry::Kind::message, id});
  return held;
}

// An unknown id is ignored and not logged. The first change after posting raises seq from 1 to 2,
// and each further one adds another log entry.
void MessageStore::changed(std::int64_t id) {
  ServerMessage* message = find(id);
  if (!message) return;
  ++message->seq;
  log.push_back({ChangeEntry::Kind::message, id});
}

void MessageStore::conversationChanged(std::int64_t conversationId) {
  // Marks the conversation as noted, so catchUp does not log it again as new.
  loggedConversations.insert(conversationId);
  log.push_back({ChangeEntry::Kind::conversation, conversationId});
}

ServerMessage* MessageStore::findPosted(std::int64_t conversationId, std::int64_t senderId,
                                        const std::string& clientId) {
  auto it = byClientId.find({conversationId, senderId, clientId});
  return it == byClientId.end() ? nullptr : find(it->second);
}

ServerMessage* MessageStore::find(std::int64_t id) {
  auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

void MessageStore::catchUp(ServerState& state) {
  for (const auto& [id, conversation] : state.conversations.items) {
    // insert reports true only for an id not seen before, so each conversation is logged as new
    // just once.
    if (loggedConversations.insert(id).second) log.push_back({ChangeEntry::Kind::conversation, id});
  }
  // The counter is both the resume point and the logged index: with 3 noted and 5 held, entries 3
  // and 4 are added. Wraps must therefore only be appended, never removed or reordered.
  for (; loggedWraps < state.keys.wraps.size(); ++loggedWraps)
    log.push_back({ChangeEntry::Kind::wrap, static_cast<std::int64_t>(loggedWraps)});
}

bool MessageStore::visibleTo(const ServerState& state, const ServerMessage& message, std::int64_t accountId) const {
  const ServerConversation* conversation = conversationOf(state, message.conversationId);
  if (!conversation) return false;
  const ServerMember* member = conversation->member(accountId);
  if (!member) return false;
  // Times share one form, so their texts sort as the times do.
  if (member->leftAt && message.createdAt > *member->leftAt) return false;
  // Both ends are exclusive: for an absence from 10:00 to 12:00, a message of 11:00 is hidden and
  // one of exactly 10:00 is not.
  for (const auto& [left, back] : member->absences) {
    if (message.createdAt > left && message.createdAt < back) return false;
  }
  if (message.id <= member->clearedMessageId) return false;
  // Looked up with find, as of() would create an empty entry for the account.
  auto sets = accounts.find(accountId);
  return sets == accounts.end() || !sets->second.hidden.contains(message.id);
}

void addMessageRoutes(Router& router) {
  router.add("GET", "/api/conversations/{id}/messages", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    const ServerConversation* c = id ? conversationOf(state, *id) : nullptr;
    const std::int64_t me = request.account->id;
    // An unknown conversation and one the caller does not belong to get the same reply, so it does
    // not reveal which ids exist.
    if (!c || !c->member(me)) return Reply::error(404, "not_found", "No such conversation");
    const std::optional<std::int64_t> before = queryNumber(request, "before");
    const std::optional<std::int64_t> limit = queryNumber(request, "limit");
    if ((before && *before < 0) || (limit && *limit < 0))
      return Reply::error(400, "invalid_query", "before and limit: non-negative integers");
    // 50 by default and 200 at most; a limit of 0 gives an empty list.
    const std::int64_t count = std::min<std::int64_t>(limit.value_or(50), 200);
    // The newest `count` messages below "before", sent back in ascending order.
    std::vector<const ServerMessage*> page;
    const auto& items = state.messages.items;
    // lower_bound finds the first id not below "before", and the loop steps back before it reads,
    // so "before" itself is excluded. With visible ids 3, 5 and 8, before=8 and limit=1 give 5.
    auto it = before ? items.lower_bound(*before) : items.end();
    while (it != items.begin() && static_cast<std::int64_t>(page.size()) < count) {
      --it;
      const ServerMessage& message = it->second;
      // Ids are shared by all conversations, so the walk may pass many foreign messages; only
      // matching ones count towards the limit.
      if (message.conversationId == c->id && state.messages.visibleTo(state, message, me)) page.push_back(&message);
    }
    json::array out;
    for (auto m = page.rbegin(); m != page.rend(); ++m) out.push_back((*m)->toJson());
    return Reply::json(200, out);
  });
}

}  // namespace zunt::testserver
