// Posting sealed messages and the receipts of what a member received and read. Only active
// members post or mark; plain text is refused, a sealed payload is required, and marks never move
// back. Each change is pushed to every socket of every member, the sender's included.
#include "testserver/body.h"
#include "testserver/message_store.h"
#include "testserver/people_store.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// Handles message posting and the delivered and read receipts. Each route first finds the
// conversation through memberConversation, so someone who is not an active member gets the same
// 404 as for an unknown id. A post is checked in full before it reaches state.messages; the JSON
// built from the stored message is then both the pushed event and the reply. Receipts change the
// member record inside the conversation, report the change to the message store and push the
// resulting marks.
constexpr std::size_t kMaxClientId = 64;

// The pointer leads into state.conversations, so what a handler changes through it is changed in
// the store. A missing or malformed id, an unknown conversation and a former member all give
// nullptr.
ServerConversation* memberConversation(Request& request, ServerState& state) {
  const auto id = request.intParam("id");
  ServerConversation* c = id ? state.conversations.find(*id) : nullptr;
  return c != nullptr && c->isActiveMember(request.account->id) ? c : nullptr;
}

// Does nothing while no push function is set, so the routes work without sockets. Members who are
// no longer active are left out.
void pushToMembers(ServerState& state, const ServerConversation& c, const std::string& type, const json::value& data) {
  if (!state.push) return;
  for (const std::int64_t user : c.activeMemberIds()) state.push(user, type, data);
}

// Checks the outer shape alone: a ciphertext that is a non-empty string and an epoch that is an
// integer. An epoch of 3 passes; "3" or 3.5 does not. The ciphertext itself is not examined.
bool isSealed(const json::object& payload) {
  const json::value* text = payload.if_contains("ciphertext");
  const json::value* epoch = payload.if_contains("epoch");
  return text && text->is_string() && !text->get_string().empty() && epoch && epoch->is_int64();
}

// A receipt route: moves the member's mark forward to a message of the conversation.
Handler receipt(bool read) {
  // The flag is captured by value because the handler outlives this call. One body serves both
  // routes, which differ in the mark they move.
  return [read](Request& request, ServerState& state) {
    ServerConversation* c = memberConversation(request, state);
    if (c == nullptr) return Reply::error(404, "not_found", "No such conversation");
    const auto body = request.jsonObject();
    const auto messageId = body ? body::integer(*body, "message_id") : std::nullopt;
    if (!messageId) return Reply::error(400, "invalid_body", "message_id expected");
    const ServerMessage* m = state.messages.find(*messageId);
    // A message of another conversation is answered as missing, so a mark cannot point outside its
    // own conversation.
    if (m == nullptr || m->conversationId != c->id) return Reply::error(404, "not_found", "No such message");
    ServerMember* me = c->activeMember(request.account->id);
    // A reference into the member record: assigning to mark below writes the stored field. An
    // empty mark means nothing was marked yet.
    std::optional<std::int64_t>& mark = read ? me->lastReadMessageId : me->lastDeliveredMessageId;
    // With the mark at 12, a receipt for 10 or 12 succeeds without a change or a push, so repeated
    // and late receipts are harmless. Reading 15 while delivered stands at 12 moves both to 15.
    if (mark && *messageId <= *mark) return Reply::noContent();
    mark = *messageId;
    // What is read was received.
    if (read && me->lastDeliveredMessageId.value_or(0) < *mark) me->lastDeliveredMessageId = *mark;
    state.messages.conversationChanged(c->id);
    json::object event{{"conversation_id", c->id}, {"user_id", me->userId}};
    // The event carries both marks as they now stand, not just the one moved; a mark that was
    // never set is left out.
    if (me->lastReadMessageId) event.emplace("last_read_message_id", *me->lastReadMessageId);
    if (me->lastDeliveredMessageId) event.emplace("last_delivered_message_id", *me->lastDeliveredMessageId);
    pushToMembers(state, *c, "receipt", event);
    return Reply::noContent();
  };
}

}  // namespace

void addMessagePostRoutes(Router& router) {
  router.add("POST", "/api/conversations/{id}/messages", Access::SignedIn, [](Request& request, ServerState& state) {
    ServerConversation* c = memberConversation(request, state);
    if (c == nullptr) return Reply::error(404, "not_found", "No such conversation");
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "A JSON object expected");
    // An absent text or an empty string passes. A null, a number or a non-empty string is refused.
    if (const json::value* text = body->if_contains("text");
        text && !(text->is_string() && text->get_string().empty())) {
      return Reply::error(400, "plain_text_refused", "Messages are sent sealed");
    }
    const json::value* payload = body->if_contains("e2ee");
    if (payload == nullptr || !payload->is_object() || !isSealed(payload->get_object())) {
      return Reply::error(400, "e2ee_required", "A sealed payload is required");
    }
    // The client's own id for the message, by which a repeated post is recognised further down.
    // Its length is counted in bytes.
    const std::string clientId = body::textOr(*body, "client_id");
    if (clientId.empty() || clientId.size() > kMaxClientId) return Reply::error(400, "invalid_body", "client_id expected");
    // One-to-one messages do not cross a block, whoever blocked whom.
    if (c->kind == "direct") {
      for (const std::int64_t other : c->activeMemberIds()) {
        if (other != request.account->id && state.people.blockedEitherWay(request.account->id, other)) {
          return Reply::error(403, "blocked", "Blocked");
        }
      }
    }
    // Runs before the search for a repeat, so a repeated post has to pass this check as well.
    if (auto refused = checkMessagePost(request, state, *c, *body)) return std::move(*refused);
    // A repeat by the same sender in the same conversation gets the message stored the first time,
    // with no second message and no second push.
    if (const ServerMessage* known = state.messages.findPosted(c->id, request.account->id, clientId)) {
      return Reply::json(200, known->toJson());
    }
    ServerMessage m;
    m.conversationId = c->id;
    m.senderId = request.account->id;
    m.clientId = clientId;
    m.kind = body::textOr(*body, "kind", "text");
    m.payload = payload->get_object();
    if (const json::value* forwarded = body->if_contains("forwarded"); forwarded && forwarded->is_bool()) {
      m.forwarded = forwarded->get_bool();
    }
    if (const auto replyTo = body::integer(*body, "reply_to_id")) m.replyToId = *replyTo;
    if (const json::value* list = body->if_contains("attachments"); list && list->is_array()) m.attachments = list->get_array();
    // m is moved away here, so the lines below read the message, its id included, from stored.
    const json::object stored = state.messages.post(std::move(m)).toJson();
    // The files the message names (their ids travel beside the sealed body).
    if (const json::value* files = body->if_contains("attachments"); files && files->is_array()) {
      std::vector<std::int64_t> ids;
      for (const json::value& entry : files->get_array()) {
        // An entry that is not an object leaves file null and adds nothing. Entries {"id": 7,
        // "thumbnail_id": 8} and {"id": "x"} yield the ids 7 and 8.
        const json::object* file = entry.if_object();
        for (const char* key : {"id", "thumbnail_id"}) {
          const json::value* v = file ? file->if_contains(key) : nullptr;
          if (v && v->is_int64()) ids.push_back(v->get_int64());
        }
      }
      // Needs the message's id, so it can run only after the post.
      state.attachments.namedBy(stored.at("id").as_int64(), c->id, ids);
    }
    pushToMembers(state, *c, "message", stored);
    return Reply::json(200, stored);
  });

  router.add("POST", "/api/conversations/{id}/delivered", Access::SignedIn, receipt(false));
  router.add("POST", "/api/conversations/{id}/read", Access::SignedIn, receipt(true));
}

}  // namespace zunt::testserver
