// The outgoing pipeline: the pending copy and its client id, the body split into the plain keys
// the server reads and the sealed content, the key-epoch rule, pacing, the failed state, retry
// and discard, sending text and editing.
//
// A send's fields are written on the copy the store holds under the send's local id, looked up
// after every wait: once the server's copy replaced it (its reply, its echo, or a sync after a
// lost reply) there is nothing left to mark, and the send counts as done.
#include <glib.h>

#include <algorithm>
#include <chrono>

#include "api/api_exception.h"
#include "crypto/errors.h"
#include "crypto/primitives.h"
#include "e2ee/e2ee_service.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;
using api::E2EEState;
using api::Message;
using api::SendState;

namespace {

std::string conversationPath(std::int64_t id) { return "/api/conversations/" + std::to_string(id); }

// A missing or non-string text counts as empty, as for a message made of attachments alone.
std::string textOf(const json::object& body) {
  const json::value* text = body.if_contains("text");
  return text && text->is_string() ? std::string(text->get_string()) : std::string();
}

// The full attachment entries of a kept body, empty when there are none. They travel only inside
// the sealed content.
json::array attachmentListOf(const json::object& body) {
  const json::value* list = body.if_contains("_attachments");
  return list && list->is_array() ? list->get_array() : json::array{};
}

std::vector<api::AttachmentRef> attachmentsOf(const json::object& body) {
  std::vector<api::AttachmentRef> out;
  for (const json::value& entry : attachmentListOf(body)) out.push_back(api::AttachmentRef::fromJson(entry));
  return out;
}

// The server's copy as its sender shows it: the content it was sealed from needs no opening.
Message withSentContent(const Message& serverCopy, const json::object& body) {
  return serverCopy.withContent(E2EEState::open, attachmentsOf(body), textOf(body));
}

// 0 stands for no thumbnail, and postSealed then leaves the key out.
std::int64_t thumbnailIdOf(const json::object& entry) {
  const json::value* id = entry.if_contains("thumbnail_id");
  return id && id->is_int64() ? id->get_int64() : 0;
}

// Seals the content and posts the message: the plain keys in body order, the attachment ids, then
// the sealed payload.
engine::Task<json::value> postSealed(AppState* self, api::Conversation conversation, json::object plain,
                                     json::array attachments, std::string text) {
  // Both values are copied out before plain is moved into the request, because the seal needs them
  // too.
  const json::value* clientId = plain.if_contains("client_id");
  const json::value* kind = plain.if_contains("kind");
  std::string clientIdText = clientId && clientId->is_string() ? std::string(clientId->get_string()) : "";
  std::string kindText = kind && kind->is_string() ? std::string(kind->get_string()) : "text";
  // Outside the seal the server gets only the ids: an entry with id 42, thumbnail 43 and a name
  // becomes id 42 and thumbnail 43. This must run before the entries are moved into the content.
  json::array ids;
  for (const json::value& entry : attachments) {
    const json::object& map = entry.as_object();
    json::object id{{"id", map.at("id")}};
    if (const std::int64_t thumbnail = thumbnailIdOf(map); thumbnail != 0) id.emplace("thumbnail_id", thumbnail);
    ids.push_back(std::move(id));
  }
  json::object content{{"text", std::move(text)}, {"attachments", std::move(attachments)}};
  // The closing 0 is the version of a new message; patchSealed passes the stored version plus one.
  json::object payload = co_await self->e2ee().seal(conversation, std::move(content), std::move(clientIdText),
                                                    std::move(kindText), 0);
  json::object request = std::move(plain);
  request.emplace("attachments", std::move(ids));
  request.emplace("e2ee", std::move(payload));
  co_return co_await self->api.post(conversationPath(conversation.id) + "/messages", json::value(std::move(request)));
}

// Seals an edited text again under the message's own client id and kind, with its attachments
// unchanged. The client id and the e2ee part must be present, which editMessage checks first.
engine::Task<json::value> patchSealed(AppState* self, api::Conversation conversation, Message message,
                                      std::string text) {
  json::array attachments;
  for (const api::AttachmentRef& a : message.attachments) attachments.push_back(a.toJson());
  json::object content{{"text", std::move(text)}, {"attachments", std::move(attachments)}};
  // The first edit of a message at version 0 is sealed as version 1.
  json::object payload = co_await self->e2ee().seal(std::move(conversation), std::move(content), *message.clientId,
                                                    message.kind, message.e2ee->version + 1);
  co_return co_await self->api.patch("/api/messages/" + std::to_string(message.id),
                                     json::object{{"e2ee", std::move(payload)}});
}

}  // namespace

// Microseconds of the clock, a dash and a random number, such as "1700000000000000-12345". The id
// names the message before the server has given it one, and it is the key of the kept bodies and
// retry actions.
std::string AppState::_newClientId() const {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(clock_.now().time_since_epoch()).count();
  // 31 random bits, drawn again on the one value at or above the bound: uniform below it.
  std::uint32_t draw = 0;
  do {
    const crypto::Bytes bytes = crypto::randomBytes(4);
    draw = (std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
            std::uint32_t{bytes[3]} << 24) &
           0x7fffffffu;
  } while (draw >= 2147483647u);
  return std::to_string(micros) + "-" + std::to_string(draw);
}

// Shows the message at once, before any request. The returned copy carries the local id and client
// id by which the later steps find it again.
Message AppState::_addPending(std::int64_t conversationId, std::string kind, std::string text,
                              std::optional<std::int64_t> replyToId) {
  if (!me) throw api::ApiException(401, "unauthorized", "non connecté");
  // Local ids are negative and count down: with the counter at 4 the next copy gets -5, so it
  // cannot clash with a confirmed message, whose id is above 0.
  ++_pendingCounter;
  Message pending(-_pendingCounter, conversationId, std::move(kind), std::move(text), nowTime());
  pending.senderId = myId();
  pending.clientId = _newClientId();
  pending.replyToId = replyToId;
  pending.sendState = SendState::pending;
  _upsertMessage(pending);
  notifyListeners();
  return pending;
}

// The pointer goes into the conversation's vector and is good only until that list changes, so
// look it up again after a wait instead of keeping it.
Message* AppState::_heldCopy(std::int64_t conversationId, std::int64_t localId) {
  auto list = _messages.find(conversationId);
  if (list == _messages.end()) return nullptr;
  auto it = std::find_if(list->second.begin(), list->second.end(), [&](const Message& m) { return m.id == localId; });
  return it == list->second.end() ? nullptr : &*it;
}

// Forgets everything needed to send the message again, after which canRetry is false for it. An
// unknown id does no harm.
void AppState::_sendConfirmed(const std::string& clientId) {
  _pendingBodies.erase(clientId);
  _retryActions.erase(clientId);
}

// Fills a server copy from the kept body, so the sender's own message needs no opening. It returns
// false and changes nothing once _sendConfirmed has dropped the body.
bool AppState::_takeSentContent(Message& serverCopy, const std::string& clientId) const {
  const auto body = _pendingBodies.find(clientId);
  if (body == _pendingBodies.end()) return false;
  serverCopy = withSentContent(serverCopy, body->second);
  return true;
}

void AppState::_clearSending() {
  _pendingBodies.clear();
  _retryActions.clear();
}

// Marks the held copy, not the caller's. If the copy was replaced or discarded meanwhile, nothing
// is marked and nobody is notified.
void AppState::_sendFailed(const Message& message, std::exception_ptr error) {
  Message* held = _heldCopy(message.conversationId, message.id);
  if (held == nullptr || held->id > 0) return;
  held->sendState = SendState::failed;
  held->sendError = std::move(error);
  held->sendWaiting = false;
  notifyListeners();
}

void AppState::_sendWaits(const Message& message, bool waiting) {
  Message* held = _heldCopy(message.conversationId, message.id);
  if (held == nullptr || held->id > 0) return;
  held->sendWaiting = waiting;
  notifyListeners();
}

// The session is checked after the fetch, so a send begun under one account does not go on under
// the next.
engine::Task<api::Conversation> AppState::_reloadToSend(std::int64_t conversationId) {
  const SessionToken session = sessionToken();
  api::Conversation conversation = co_await _fetchConversation(conversationId);
  session.check();
  co_return conversation;
}

// Uses the held conversation when there is one and fetches it only otherwise.
engine::Task<void> AppState::_checkCanSend(std::int64_t conversationId) {
  auto held = conversations.find(conversationId);
  api::Conversation conversation =
      held != conversations.end() ? held->second : co_await _reloadToSend(conversationId);
  co_await e2ee().checkCanSend(std::move(conversation));
}

// Runs the action with a conversation whose chat key this device holds, creating a new epoch where
// needed. The action can run up to three times, so it must not use up what it captured.
engine::Task<json::value> AppState::_withEpoch(std::int64_t conversationId, EpochAction action) {
  const SessionToken session = sessionToken();
  int failures = 0;
  bool forceNew = false;
  for (;;) {
    auto held = conversations.find(conversationId);
    api::Conversation conversation =
        held != conversations.end() ? held->second : co_await _reloadToSend(conversationId);
    std::string retryCode;
    try {
      // The co_await must stay inside the try: returning the task without waiting would let its
      // error pass the catch below.
      if (!forceNew && conversation.e2ee && e2ee().holdsChatKey(conversation.id, conversation.keyEpoch)) {
        co_return co_await action(std::move(conversation));
      }
      const json::value record = co_await e2ee().newEpoch(conversation);
      session.check();
      api::Conversation fresh = api::Conversation::fromJson(record);
      // Stored before the action runs, so other sends find the new epoch at once.
      _upsertConversation(fresh);
      co_return co_await action(std::move(fresh));
    } catch (const api::ApiException& e) {
      // Only the two epoch errors are tried again, and only twice: the third one in a row, with
      // failures at 2, goes to the caller.
      if ((e.error != "key_rotation_needed" && e.error != "epoch_conflict") || failures >= 2) throw;
      retryCode = e.error;
    }
    // Placed after the catch because a handler cannot contain a co_await.
    co_await _reloadToSend(conversationId);
    // A needed rotation forces a new epoch even if the current key is held. After a conflict, the
    // reloaded epoch is used if its key is held.
    forceNew = retryCode == "key_rotation_needed";
    ++failures;
  }
}

// Splits the body: from client_id, kind, text and _attachments, only the first two stay plain. The
// text and the attachments go to the seal, so a new key the server must not read in plain needs a
// leading underscore.
engine::Task<json::value> AppState::_sendBody(std::int64_t conversationId, json::object body) {
  json::object plain;
  for (const auto& [key, value] : body) {
    if (!key.starts_with("_") && key != "text") plain.emplace(key, value);
  }
  const SessionToken session = sessionToken();
  co_await _checkCanSend(conversationId);
  // The check may have waited across a sign-out: the message is not posted in another's name.
  session.check();
  json::array attachments = attachmentListOf(body);
  std::string text = textOf(body);
  // Each run gets its own copies, since _withEpoch may call this again after an epoch error.
  co_return co_await _withEpoch(conversationId, [this, plain, attachments, text](api::Conversation conversation) {
    return postSealed(this, std::move(conversation), plain, attachments, text);
  });
}

// Sends one pending message and settles its copy: replaced by the server's on success, marked
// failed otherwise. A failure is also thrown to the caller, unless the message turns out to have
// landed.
engine::Task<void> AppState::_postMessage(std::int64_t conversationId, Message message, json::object body) {
  const SessionToken session = sessionToken();
  const std::string clientId = message.clientId.value_or("");
  // Kept until the send is confirmed: retry posts it again, and _takeSentContent fills the
  // server's copy from it.
  _pendingBodies[clientId] = body;
  std::exception_ptr failure;
  try {
    // The pace decides when the body goes out; the second callback shows on the held copy whether
    // it is still waiting.
    const json::value reply = co_await messagePace.run<json::value>(
        [this, conversationId, body]() { return _sendBody(conversationId, body); },
        [this, message](bool waiting) { _sendWaits(message, waiting); });
    if (!session.current()) co_return;
    Message sent = Message::fromJson(reply);
    _sendConfirmed(clientId);
    // A sealed reply does not show its content, so text and attachments come from the body just
    // sent.
    if (sent.e2ee) sent = withSentContent(sent, body);
    _upsertMessage(std::move(sent));
  } catch (...) {
    failure = std::current_exception();
  }
  // After a sign-out the failure is still passed on, but no message of the new session is touched.
  if (!session.current()) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (failure) {
    // A post that landed but whose reply was lost: the server's copy came back meanwhile.
    const bool landed = _heldCopy(conversationId, message.id) == nullptr &&
                        std::ranges::any_of(messages(conversationId), [&](const Message& m) {
                          return m.id > 0 && m.clientId == message.clientId && m.senderId == message.senderId;
                        });
    if (!landed) _sendFailed(message, failure);
    notifyListeners();
    if (!landed) std::rethrow_exception(failure);
    co_return;
  }
  notifyListeners();
}

engine::Task<void> AppState::sendText(std::int64_t conversationId, std::string text,
                                      std::optional<std::int64_t> replyToId) {
  Message pending = _addPending(conversationId, "text", text, replyToId);
  _maybeEffect(conversationId, text);
  // The body carries the pending copy's client id, by which the server's copy is matched to it.
  json::object body{{"client_id", *pending.clientId}, {"kind", "text"}, {"text", text}};
  if (replyToId) body.emplace("reply_to_id", *replyToId);
  co_await _postMessage(conversationId, std::move(pending), std::move(body));
}

// Only the user's own confirmed and sealed messages can be edited; anything else throws before a
// request is made. The shown text changes only after the server has accepted the edit.
engine::Task<void> AppState::editMessage(Message message, std::string text) {
  if (!me || message.senderId != myId() || !message.clientId || !message.e2ee || message.id <= 0) {
    throw crypto::StateError("message non modifiable");
  }
  const SessionToken session = sessionToken();
  const json::value reply =
      co_await _withEpoch(message.conversationId, [this, message, text](api::Conversation conversation) {
        return patchSealed(this, std::move(conversation), message, text);
      });
  if (!session.current()) co_return;
  // The content comes from what was just sealed: the new text with the old attachments.
  Message edited = Message::fromJson(reply).withContent(E2EEState::open, message.attachments, text);
  _upsertMessage(std::move(edited));
  notifyListeners();
}

// Sends again under the same local id and client id, so no second copy appears in the list. A kept
// body is preferred; the retry action serves messages that have none.
engine::Task<void> AppState::retry(Message message) {
  if (!message.clientId) co_return;
  Message* held = _heldCopy(message.conversationId, message.id);
  // Only a failed copy: a second tap while the first attempt runs finds it pending.
  if (held == nullptr || held->sendState != SendState::failed) co_return;
  const std::string clientId = *message.clientId;
  const auto body = _pendingBodies.find(clientId);
  const auto action = _retryActions.find(clientId);
  if (body == _pendingBodies.end() && action == _retryActions.end()) co_return;
  // Set before the first wait, which is what makes a second tap return above.
  held->sendState = SendState::pending;
  held->sendError = nullptr;
  // Copied because the list may change from here on, which would leave held dangling.
  const Message copy = *held;
  notifyListeners();
  if (body != _pendingBodies.end()) {
    json::object kept = body->second;
    co_await _postMessage(copy.conversationId, copy, std::move(kept));
  } else {
    // A copy of the function, so it survives if its map entry is erased while it runs.
    const RetryAction run = action->second;
    co_await run();
  }
}

// Tells only whether something is kept to send again. That is also true during the first attempt;
// retry itself checks for the failed state.
bool AppState::canRetry(const Message& message) const {
  return message.clientId &&
         (_pendingBodies.contains(*message.clientId) || _retryActions.contains(*message.clientId));
}

// Only local copies, with ids below 0, can be dropped here. The kept body and retry action go with
// the copy, so nothing can send it again later.
void AppState::discardFailed(const Message& message) {
  if (message.id >= 0) return;
  auto list = _messages.find(message.conversationId);
  if (list != _messages.end()) std::erase_if(list->second, [&](const Message& m) { return m.id == message.id; });
  if (message.clientId) _sendConfirmed(*message.clientId);
  notifyListeners();
}

}  // namespace zunt::state
