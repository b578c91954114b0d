// The realtime events about people: contacts, contact requests, block changes, users, and the
// reaction notification; with the helpers they share with the people operations.
#include <glib.h>

#include "api/models/json_read.h"
#include "l10n/tr.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

constexpr const char* kProductName = "Parlivox";

// Matches on the other party: the sender of an incoming request, the recipient of an outgoing one.
void dropRequestsOf(std::vector<api::ContactRequest>& list, std::int64_t userId, bool incoming) {
  std::erase_if(list, [&](const api::ContactRequest& r) { return (incoming ? r.from.id : r.to.id) == userId; });
}

}  // namespace

void AppState::_onContactEvent(const json::object& data) {
  const json::object& userData = api::json_read::requiredObject(data, "user");
  // Parsed before the status is looked at, so a removal too must carry a complete user, or the
  // parse throws.
  api::UserInfo user = api::UserInfo::fromJson(userData);
  const json::value* status = data.if_contains("status");
  if (status && status->is_string() && status->get_string() == "removed") {
    // A removal touches only contacts; the request lists stay as they are.
    contacts.erase(user.id);
    return;
  }
  const json::value* accepted = data.if_contains("accepted");
  // Only a literal true notifies. It happens before user is moved into the map below.
  if (accepted && accepted->is_bool() && accepted->get_bool() && !notifOff()) {
    desktop_->notifyContactAccepted(user, notifPrivate(), device().quietAt(clock_.now()));
  }
  const std::int64_t id = user.id;
  contacts.insert_or_assign(id, std::move(user));
  // Once someone is a contact, requests in either direction are settled, so both lists lose
  // theirs.
  dropRequestsOf(incomingRequests, id, true);
  dropRequestsOf(outgoingRequests, id, false);
}

void AppState::_onContactRequestEvent(const json::object& data) {
  const json::value* status = data.if_contains("status");
  // A cancellation needs just the id, so it is handled before the full parse, which expects a
  // whole request.
  if (status && status->is_string() && status->get_string() == "cancelled") {
    const json::value* id = data.if_contains("id");
    if (!id || !id->is_int64()) throw api::ModelFormatError("contact_request", "id", "entier attendu");
    std::erase_if(incomingRequests, [&](const api::ContactRequest& r) { return r.id == id->get_int64(); });
    return;
  }
  api::ContactRequest request = api::ContactRequest::fromJson(data);
  // An event repeated for the same request replaces the earlier entry instead of showing it twice,
  // and moves it to the front.
  std::erase_if(incomingRequests, [&](const api::ContactRequest& r) { return r.id == request.id; });
  // Copied because request is moved into the list before the notification is sent.
  const api::UserInfo sender = request.from;
  incomingRequests.insert(incomingRequests.begin(), std::move(request));
  if (!notifOff()) desktop_->notifyContactRequest(sender, notifPrivate(), device().quietAt(clock_.now()));
}

void AppState::_onUserEvent(const json::object& data) {
  const api::UserInfo user = api::UserInfo::fromJson(data);
  // Updates four fields in place and leaves the contact's others as they were. Someone who is not
  // a contact is not added.
  if (auto held = contacts.find(user.id); held != contacts.end()) {
    held->second.displayName = user.displayName;
    held->second.status = user.status;
    held->second.avatarVersion = user.avatarVersion;
    held->second.badge = user.badge;
  }
  // An event about the own account also reloads me; sync starts for any user, whether or not they
  // are a contact.
  if (user.id == myId()) background(refreshMe(), "refreshMe");
  background(sync(), "sync");
}

// Unlike memberName, returns none rather than "?", which lets _blockStatusNamed tell an unknown
// person apart and ask the server.
std::optional<std::string> AppState::_knownName(std::int64_t userId) const {
  if (auto contact = contacts.find(userId); contact != contacts.end()) return contact->second.displayName;
  for (const auto& [id, conversation] : conversations) {
    if (const api::Member* m = conversation.member(userId)) return m->displayName;
  }
  return std::nullopt;
}

void AppState::_onBlockStatus(std::int64_t userId, bool blocked) {
  background(_blockStatusNamed(userId, blocked), "_onBlockStatus");
}

engine::Task<void> AppState::_blockStatusNamed(std::int64_t userId, bool blocked) {
  std::optional<std::string> name = _knownName(userId);
  if (!name) {
    // Taken before the request, so that the check after it can notice a change of account during
    // the wait.
    const SessionToken session = sessionToken();
    try {
      const json::value reply = co_await api.get("/api/users/" + std::to_string(userId));
      // Only the name is read, without parsing a whole user, so a reply lacking other fields still
      // serves.
      const json::value* shown = reply.is_object() ? reply.get_object().if_contains("display_name") : nullptr;
      if (shown && shown->is_string()) name = std::string(shown->get_string());
    } catch (const std::exception&) {
      // Told without the name.
    }
    // The block concerned the account that asked, not whoever is signed in now.
    if (!session.current()) co_return;
  }
  const std::string shown = name.value_or("?");
  if (!notifOff()) {
    desktop_->notifyBlockStatus(userId, shown, blocked, notifPrivate(), device().quietAt(clock_.now()));
  }
  // The listener is told even when notifications are off; that setting silences only the desktop
  // one.
  if (_blockStatusListener) _blockStatusListener(shown, blocked);
}

void AppState::_notifyReaction(const json::object& data) {
  const json::value* conversationId = data.if_contains("conversation_id");
  const json::value* messageId = data.if_contains("message_id");
  const json::value* userId = data.if_contains("user_id");
  const json::value* emoji = data.if_contains("emoji");
  // An incomplete event is dropped silently, whereas _onContactRequestEvent throws on a bad id.
  if (!conversationId || !conversationId->is_int64() || !messageId || !messageId->is_int64() || !userId ||
      !userId->is_int64() || !emoji || !emoji->is_string()) {
    return;
  }
  const std::int64_t id = conversationId->get_int64();
  if (notifOff() || !device().notifyReactions() || isMuted(id)) return;
  auto held = conversations.find(id);
  // A reaction in a conversation not held here raises nothing, as there is no title to build.
  if (held == conversations.end()) return;
  std::string title;
  std::string body;
  // In private mode or for a locked conversation, the text reveals neither who reacted, nor with
  // what, nor where.
  if (notifPrivate() || isLocked(id)) {
    title = kProductName;
    body = l10n::trLang(locale, "notif_new_reaction");
  } else {
    std::tie(title, body) = reactionNotification(locale, held->second, myId(), memberName(id, userId->get_int64()),
                                                 std::string(emoji->get_string()));
  }
  desktop_->notifyReaction(id, title, body, device().quietAt(clock_.now()), device().notifySound());
  // Receives the conversation id alone, not the title or body built above.
  desktop_->webPushNotifyReaction(id);
}

std::pair<std::string, std::string> reactionNotification(const std::string& language,
                                                         const api::Conversation& conversation, std::int64_t me,
                                                         const std::string& reactorName, const std::string& emoji) {
  // A group notification is titled with the conversation and names the reactor in its body. In a
  // one-to-one conversation the reactor is the title, so the body holds just the emoji.
  if (conversation.isGroup()) {
    return {conversation.displayTitle(me),
            l10n::trLang(language, "notif_reaction_group", {{"name", reactorName}, {"emoji", emoji}})};
  }
  return {reactorName, l10n::trLang(language, "notif_reaction", {{"emoji", emoji}})};
}

engine::Task<void> AppState::_contactRequested(json::value reply) {
  const SessionToken session = sessionToken();
  api::ContactRequest request = api::ContactRequest::fromJson(reply);
  // A pending reply is enough to update the list directly. With any other status the request is
  // not listed, and a sync brings the state up to date instead.
  if (request.status == "pending") {
    _putOutgoing(std::move(request));
  } else {
    co_await sync();
    // The sync may outlast the session; listeners are then left alone.
    if (!session.current()) co_return;
  }
  notifyListeners();
}

void AppState::_putOutgoing(api::ContactRequest request) {
  // Erasing by id first keeps one entry per request; the newest stands in front.
  std::erase_if(outgoingRequests, [&](const api::ContactRequest& r) { return r.id == request.id; });
  outgoingRequests.insert(outgoingRequests.begin(), std::move(request));
}

}  // namespace zunt::state
