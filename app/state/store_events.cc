// The realtime events that change the store, in the order their names are tested, and the
// conversation events among them: messages, conversations, receipts, typing, presence and the
// account's sets. The people events live in people_events.cc.
#include <glib.h>

#include "api/models/json_read.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;
using api::ModelFormatError;

namespace {

// A required integer member; throws the model error that stops the event.
std::int64_t requiredInt(const json::object& data, std::string_view key) {
  const json::value* v = data.if_contains(key);
  if (!v || !v->is_int64()) throw ModelFormatError("event", std::string(key), "entier attendu");
  return v->get_int64();
}

std::optional<std::int64_t> optionalInt(const json::object& data, std::string_view key) {
  const json::value* v = data.if_contains(key);
  return v && v->is_int64() ? std::optional<std::int64_t>(v->get_int64()) : std::nullopt;
}

const json::value& member(const json::object& data, std::string_view key) {
  static const json::value kNull;
  const json::value* v = data.if_contains(key);
  return v ? *v : kNull;
}

}  // namespace

void AppState::_onStoreEvent(const std::string& type, const json::object& data) {
  try {
    if (type == "message") {
      _onMessageEvent(data);
    } else if (type == "reaction") {
      _notifyReaction(data);
      return;  // the held message is not changed: no notification
    } else if (type == "conversation") {
      _upsertConversation(api::Conversation::fromJson(data));
    } else if (type == "receipt") {
      _onReceiptEvent(data);
    } else if (type == "typing") {
      _onTypingEvent(data);
      notifyTransient();
      return;
    } else if (type == "presence") {
      _onPresenceEvent(data);
    } else if (type == "contact") {
      _onContactEvent(data);
    } else if (type == "contact_request") {
      _onContactRequestEvent(data);
    } else if (type == "blocks") {
      blockedIds = _ids(member(data, "user_ids"));
      blockedByIds = _ids(member(data, "blocked_by_user_ids"));
      background(sync(), "sync");
    } else if (type == "mutes") {
      mutes = _mutes(data);
    } else if (type == "archives") {
      archivedIds = _ids(member(data, "conversation_ids"));
    } else if (type == "privacy") {
      privacy = api::PrivacyChoices(data);
    } else if (type == "favorites") {
      favoriteIds = _ids(member(data, "conversation_ids"));
    } else if (type == "stars") {
      starredIds = _ids(member(data, "message_ids"));
    } else if (type == "kept") {
      keptIds = _ids(member(data, "conversation_ids"));
    } else if (type == "files_purged") {
      _onPurged(_ids(member(data, "ids")));
      _scheduleStorage();
    } else if (type == "hidden") {
      _dropHidden(_ids(member(data, "message_ids")));
    } else if (type == "conversations_removed") {
      _forgetConversations(_ids(member(data, "conversation_ids")));
    } else if (type == "block_status") {
      const std::int64_t user = requiredInt(data, "user_id");
      const json::value& blocked = member(data, "blocked");
      _onBlockStatus(user, blocked.is_bool() && blocked.get_bool());
    } else if (type == "user") {
      _onUserEvent(data);
    } else {
      return;  // not an event of the store
    }
  } catch (const std::exception& e) {
    // A required member missing or of the wrong type: what was applied before stays, and nobody
    // is told of a change that did not finish.
    g_debug("événement %s ignoré : %s", type.c_str(), e.what());
    return;
  }
  notifyListeners();
}

void AppState::_onMessageEvent(const json::object& data) {
  api::Message message = api::Message::fromJson(data);
  const std::int64_t conversationId = message.conversationId;
  const std::int64_t id = message.id;
  // A change of a message I hid (a reaction, an edit) neither brings it back nor notifies.
  if (id > 0 && _hiddenIds.contains(id)) return;
  const bool fresh = findMessage(conversationId, id) == nullptr;
  const std::int64_t myself = myId();
  const bool fromMe = message.senderId && *message.senderId == myself;
  const bool service = message.isSystem() && fromService(message);
  const bool candidate = fresh && !fromMe && !service && !message.deletedAt;
  const bool sealed = message.e2ee.has_value();
  const bool hasAttachments = !message.attachments.empty();
  const std::optional<std::int64_t> sender = message.senderId;
  const std::string kind = message.kind;
  const bool deleted = message.deletedAt.has_value();

  // A sealed message notifies only once its body is opened.
  _upsertMessage(message, candidate && sealed);
  if (candidate && !sealed) _notifyIncoming(message);
  if (fresh && hasAttachments) _scheduleAutoFill();
  if (fromMe && (kind != "text" || deleted)) _scheduleStorage();
  if (sender) {
    if (auto it = typing.find(conversationId); it != typing.end()) {
      it->second.erase(*sender);
      if (it->second.empty()) typing.erase(it);
    }
    if (auto it = recording.find(conversationId); it != recording.end()) {
      std::set<std::int64_t> rest = it->second;
      rest.erase(*sender);
      if (rest.empty()) {
        recording.erase(it);
      } else {
        it->second = std::move(rest);
      }
    }
  }
  if (!fromMe && !service) _scheduleDelivered(conversationId);
}

void AppState::_onReceiptEvent(const json::object& data) {
  // Not among the events whose members are required: one that names no held member changes
  // nothing.
  const std::optional<std::int64_t> conversationId = optionalInt(data, "conversation_id");
  const std::optional<std::int64_t> user = optionalInt(data, "user_id");
  if (!conversationId || !user) return;
  auto held = conversations.find(*conversationId);
  if (held == conversations.end()) return;
  for (api::Member& m : held->second.members) {
    if (m.userId != *user) continue;
    // Absent means none: the server sends both whenever it has them. My own read mark never goes
    // back: the receipt of an earlier mark may come after a later one was set here.
    const std::optional<std::int64_t> read = optionalInt(data, "last_read_message_id");
    if (m.userId != myId() || read.value_or(0) >= m.lastReadMessageId.value_or(0)) m.lastReadMessageId = read;
    m.lastDeliveredMessageId = optionalInt(data, "last_delivered_message_id");
    break;
  }
}

void AppState::_onTypingEvent(const json::object& data) {
  const std::int64_t conversationId = requiredInt(data, "conversation_id");
  const std::int64_t user = requiredInt(data, "user_id");
  // Another device of mine typing is not someone else typing to me.
  if (user == myId()) return;
  const json::value& activity = member(data, "activity");
  // On the monotonic clock: setting the wall clock back does not keep anyone typing.
  typing[conversationId][user] = clock_.monotonic() + kTypingLife;
  std::set<std::int64_t> set = recording[conversationId];
  if (activity.is_string() && activity.get_string() == "recording") {
    set.insert(user);
  } else {
    set.erase(user);
  }
  if (set.empty()) {
    recording.erase(conversationId);
  } else {
    recording[conversationId] = std::move(set);
  }
  if (!_typingTimer.active()) _typingTimer = clock_.startPeriodic(kTypingStep, [this] { _expireTyping(); });
}

void AppState::_onPresenceEvent(const json::object& data) {
  const std::optional<std::int64_t> user = optionalInt(data, "user_id");
  if (!user) return;
  auto contact = contacts.find(*user);
  if (contact == contacts.end()) return;
  const json::value& online = member(data, "online");
  contact->second.online = online.is_bool() ? std::optional<bool>(online.get_bool()) : std::nullopt;
  if (online.is_bool() && !online.get_bool()) {
    const json::value& seen = member(data, "last_seen_at");
    contact->second.lastSeenAt =
        seen.is_string() ? api::parseIsoTime(std::string_view(seen.get_string())) : std::nullopt;
  }
}

}  // namespace zunt::state
