// How one conversation is held or shown for my account: clearing its history, mute, archive,
// favourite, the disappearing time, whether I may write in it, and the played voice messages.
// Every set is replaced from the server's reply only, so a refusal changes nothing here.
#include <algorithm>

#include "api/api_exception.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

std::string conversationPath(std::int64_t id) { return "/api/conversations/" + std::to_string(id); }

// The result refers into `reply`, or to a shared null when the reply is no object or lacks the
// name. The reply must therefore outlive the reference, which is why callers keep it in a local.
const json::value& memberOf(const json::value& reply, const char* name) {
  static const json::value kNull;
  const json::object* object = reply.if_object();
  const json::value* value = object ? object->if_contains(name) : nullptr;
  return value ? *value : kNull;
}

}  // namespace

// Asks the server first and touches local state after it has answered, so a request that throws
// leaves the messages, marks and kept ids as they were.
engine::Task<void> AppState::clearConversation(std::int64_t conversationId, bool keep) {
  const SessionToken session = sessionToken();
  const std::string path = conversationPath(conversationId) + "/clear";
  if (keep) {
    co_await api.post(path, json::value(json::object{{"keep", true}}));
  } else {
    co_await api.post(path);
  }
  // The token was taken before the wait. If the session has changed since, the state below belongs
  // to another session and must not be edited.
  if (!session.current()) co_return;
  std::set<std::int64_t> kept = keptIds;
  if (keep) {
    kept.insert(conversationId);
  } else {
    kept.erase(conversationId);
  }
  keptIds = std::move(kept);

  std::int64_t last = 0;
  std::vector<api::Message>& list = _messages[conversationId];
  // Starting from 0 keeps ids of zero or less out of the mark: ids 41, 57 and -3 give 57, and an
  // empty list gives 0.
  for (const api::Message& m : list) last = std::max(last, m.id);
  if (auto held = conversations.find(conversationId); held != conversations.end()) {
    api::Conversation changed = held->second;
    for (api::Member& member : changed.members) {
      if (member.userId != myId()) continue;
      // The marks only move forward: with `last` at 57, a mark of 60 stays and one of 40 becomes
      // 57. An unset read mark counts as 0.
      member.clearedMessageId = std::max(member.clearedMessageId, last);
      member.lastReadMessageId = std::max(member.lastReadMessageId.value_or(0), last);
      break;
    }
    held->second = std::move(changed);
  }
  std::vector<api::Message> gone;
  // Entries with ids of zero or less stay in the list. The others are collected, because
  // _forgetMedia needs the messages after they have left it.
  std::erase_if(list, [&](api::Message& m) {
    if (m.id <= 0) return false;
    gone.push_back(std::move(m));
    return true;
  });
  _forgetMedia(gone);
  _markConv(conversationId);
  notifyListeners();
}

engine::Task<void> AppState::setMute(std::int64_t conversationId, std::int64_t seconds) {
  const SessionToken session = sessionToken();
  const json::value reply =
      co_await api.put(conversationPath(conversationId) + "/mute", json::object{{"seconds", seconds}});
  if (!session.current()) co_return;
  const json::value& map = memberOf(reply, "mutes");
  // The whole map is replaced, not just this conversation's entry; a reply without a "mutes"
  // object leaves it empty.
  mutes = map.is_object() ? _mutes(map.get_object()) : std::map<std::int64_t, api::Time>{};
  notifyListeners();
}

engine::Task<void> AppState::setArchived(std::int64_t conversationId, bool archived) {
  const SessionToken session = sessionToken();
  const json::value reply =
      co_await api.put(conversationPath(conversationId) + "/archive", json::object{{"archived", archived}});
  if (!session.current()) co_return;
  // The new set comes from the reply's id list, so the `archived` argument is never applied
  // locally.
  archivedIds = _ids(memberOf(reply, "conversation_ids"));
  notifyListeners();
}

engine::Task<void> AppState::setFavorite(std::int64_t conversationId, bool favorite) {
  const SessionToken session = sessionToken();
  const json::value reply =
      co_await api.put(conversationPath(conversationId) + "/favorite", json::object{{"favorite", favorite}});
  if (!session.current()) co_return;
  favoriteIds = _ids(memberOf(reply, "conversation_ids"));
  notifyListeners();
}

engine::Task<void> AppState::setEphemeral(std::int64_t conversationId, std::int64_t seconds) {
  const SessionToken session = sessionToken();
  const json::value reply =
      co_await api.put(conversationPath(conversationId) + "/ephemeral", json::object{{"seconds", seconds}});
  if (!session.current()) co_return;
  // Here the reply is a whole conversation, stored in place of a locally edited timer.
  _upsertConversation(api::Conversation::fromJson(reply));
  notifyListeners();
}

// The order of the tests decides. A group needs no contact or block test. In a one-to-one
// conversation a block in either direction wins over everything after it; then a member who has
// left still allows writing, and otherwise the other member must be a contact. With no other
// member the answer is yes.
bool AppState::canWriteIn(const api::Conversation& conversation) const {
  if (conversation.isSystem()) return false;
  if (restriction()) return false;
  if (conversation.isGroup()) return true;
  const api::Member* other = conversation.other(myId());
  if (other == nullptr) return true;
  if (isBlocked(other->userId) || blockedMe(other->userId)) return false;
  if (other->leftAt) return true;
  return contacts.contains(other->userId);
}

// Keeps two views of the same ids: the set answers lookups, and `_playedOrder` remembers age so
// that the oldest can be dropped at the limit. Ids of zero or less and repeats change nothing and
// notify nobody.
void AppState::markVoicePlayed(std::int64_t messageId) {
  if (messageId <= 0 || playedVoiceIds.contains(messageId)) return;
  // Ids the snapshot brought back count as older than any added since, in id order.
  if (_playedOrder.size() != playedVoiceIds.size()) {
    std::vector<std::int64_t> order;
    const std::set<std::int64_t> added(_playedOrder.begin(), _playedOrder.end());
    for (const std::int64_t id : playedVoiceIds)
      if (!added.contains(id)) order.push_back(id);
    for (const std::int64_t id : _playedOrder)
      if (playedVoiceIds.contains(id)) order.push_back(id);
    _playedOrder = std::move(order);
  }
  _playedOrder.push_back(messageId);
  if (_playedOrder.size() > kMaxPlayedVoice) {
    _playedOrder.erase(_playedOrder.begin(), _playedOrder.end() - static_cast<std::ptrdiff_t>(kMaxPlayedVoice));
  }
  // Rebuilding the set from the trimmed order makes a dropped id count as unplayed again and keeps
  // both sizes equal for the next call.
  playedVoiceIds = std::set<std::int64_t>(_playedOrder.begin(), _playedOrder.end());
  notifyListeners();
}

}  // namespace zunt::state
