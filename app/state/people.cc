// Typing and people: my typing signal at a bounded rate, the typing line of others, names, badges
// and pictures from what the store holds, the one-to-one conversation with someone, ranked and
// sorted contacts, held messages, and the one-shot requests left for the conversation screen.
#include <glib.h>

#include <algorithm>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "state/people_lookup.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

// 5,184,000 seconds are 60 days of 86,400 seconds.
constexpr auto kFrequentWindow = std::chrono::seconds(5184000);
constexpr std::size_t kFrequentCount = 5;

// Lowercases by Unicode rules, not just ASCII. GLib allocates the result, so it is copied out and
// freed here.
std::string lower(std::string text) {
  gchar* folded = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(folded ? folded : "");
  g_free(folded);
  return out;
}

}  // namespace

void AppState::sendTyping(std::int64_t conversationId, bool isRecording) {
  // Runs before the privacy and rate checks, so a keystroke counts as activity even when no signal
  // goes out.
  if (activityHook) activityHook();
  if (privacy && !privacy->typing()) return;
  const engine::Duration now = clock_.monotonic();
  auto sentAt = _typingSentAt.find(conversationId);
  auto sentRecording = _typingSentRecording.find(conversationId);
  // Held back only if the last signal for this conversation is recent and of the same kind. Going
  // from typing to recording therefore gets through at once, without waiting for kTypingResend.
  if (sentAt != _typingSentAt.end() && now - sentAt->second < kTypingResend &&
      sentRecording != _typingSentRecording.end() && sentRecording->second == isRecording) {
    return;
  }
  _typingSentAt[conversationId] = now;
  _typingSentRecording[conversationId] = isRecording;
  if (!realtime_) return;
  json::object signal{{"type", "typing"}, {"conversation_id", conversationId}};
  // Plain typing carries no "activity" field; only recording adds one.
  if (isRecording) signal.emplace("activity", "recording");
  realtime_->send(signal);
}

std::optional<std::string> AppState::typingKey(std::int64_t conversationId) const {
  auto entries = typing.find(conversationId);
  if (entries == typing.end()) return std::nullopt;
  const engine::Duration now = clock_.monotonic();
  const auto recordingSet = recording.find(conversationId);
  const auto isRecording = [&](std::int64_t user) {
    return recordingSet != recording.end() && recordingSet->second.contains(user);
  };
  std::vector<std::int64_t> live;
  // Expired entries are skipped, not erased, as the method is const. An entry whose time equals
  // now is already over.
  for (const auto& [user, until] : entries->second)
    if (until > now) live.push_back(user);
  if (live.empty()) return std::nullopt;
  // With several people active, the recording wording needs all of them to be recording: one
  // recording and one typing give "typing_many".
  if (live.size() >= 2) return std::all_of(live.begin(), live.end(), isRecording) ? "recording_many" : "typing_many";
  const auto held = conversations.find(conversationId);
  const bool direct = held != conversations.end() && held->second.kind == "direct";
  // A single person recording in a direct conversation gives "recording_direct". If the
  // conversation is not held, the suffix is "_one".
  return std::string(isRecording(live.front()) ? "recording" : "typing") + (direct ? "_direct" : "_one");
}

std::vector<std::string> AppState::typingNames(std::int64_t conversationId) const {
  std::vector<std::string> names;
  const auto held = conversations.find(conversationId);
  const auto entries = typing.find(conversationId);
  if (held == conversations.end() || entries == typing.end()) return names;
  const engine::Duration now = clock_.monotonic();
  for (const auto& [user, until] : entries->second) {
    // The same cut-off as in typingKey, so the names match the people it counted at the same
    // instant.
    if (until <= now) continue;
    const api::Member* m = held->second.member(user);
    names.push_back(m ? m->displayName : "?");
  }
  return names;
}

std::string AppState::memberName(std::int64_t conversationId, std::optional<std::int64_t> userId) const {
  if (!userId) return "?";
  // The own account comes first, then the conversation's member, then the contact. The
  // conversation wins over the contact list, and "?" stands for anyone found nowhere.
  if (me && *userId == me->id) return me->displayName;
  if (auto held = conversations.find(conversationId); held != conversations.end()) {
    if (const api::Member* m = held->second.member(*userId)) return m->displayName;
  }
  if (auto contact = contacts.find(*userId); contact != contacts.end()) return contact->second.displayName;
  return "?";
}

std::string AppState::callTitle(const Call& call) const {
  if (!call.group) {
    const auto held = conversations.find(call.conversationId);
    const api::Member* peer = held == conversations.end() ? nullptr : held->second.other(myId());
    // The caller's id is the fallback when the conversation is not held or has no other member;
    // memberName may still find that person among the contacts.
    return memberName(call.conversationId,
                      peer ? std::optional<std::int64_t>(peer->userId) : std::optional<std::int64_t>(call.callerId));
  }
  const auto held = conversations.find(call.conversationId);
  return held == conversations.end() ? "?" : held->second.displayTitle(myId());
}

std::int64_t AppState::avatarVersionOf(std::int64_t userId) const {
  // The state:: prefix is needed: unqualified, the name would find this member function instead of
  // the free one. PeopleSources only holds references, so it must not outlive the call.
  return state::avatarVersionOf(PeopleSources{me, contacts, conversations}, userId);
}

std::string AppState::badgeOf(std::int64_t userId) const {
  return state::badgeOf(PeopleSources{me, contacts, conversations}, userId);
}

const api::Conversation* AppState::directWith(std::int64_t userId) const {
  const std::int64_t mine = myId();
  for (const auto& [id, conversation] : conversations) {
    if (conversation.isGroup()) continue;
    const api::Member* other = conversation.other(mine);
    const api::Member* self = conversation.member(mine);
    if (other && other->userId == userId && self && !self->leftAt) return &conversation;
  }
  return nullptr;
}

engine::Task<api::UserInfo> AppState::loadUser(std::int64_t userId) {
  const json::value reply = co_await api.get("/api/users/" + std::to_string(userId));
  co_return api::UserInfo::fromJson(reply);
}

// Keeps a sorted list per conversation so that ranking does not rescan every message each time. It
// is rebuilt when the message revision or the signed-in account differs, hence both are stored
// beside the times. The reference is good only until the entry is rebuilt or erased.
const std::vector<api::Time>& AppState::_sentTimesIn(std::int64_t conversationId) const {
  const std::int64_t mine = myId();
  const std::uint64_t revision = _messages.revision(conversationId);
  _SentTimes& held = _sentTimes[conversationId];
  if (held.revision == revision && held.me == mine) return held.times;
  held = _SentTimes{.revision = revision, .me = mine, .times = {}};
  for (const api::Message& m : messages(conversationId))
    if (m.senderId == mine && !m.isSystem()) held.times.push_back(m.createdAt);
  // frequentContacts runs a binary search on this list, which requires ascending times.
  std::sort(held.times.begin(), held.times.end());
  return held.times;
}

std::vector<api::UserInfo> AppState::frequentContacts() const {
  // What was kept for conversations since gone.
  std::erase_if(_sentTimes, [&](const auto& entry) { return !conversations.contains(entry.first); });

  const api::Time start = nowTime() - std::chrono::duration_cast<std::chrono::microseconds>(kFrequentWindow);
  const std::int64_t mine = myId();
  std::map<std::int64_t, std::int64_t> counts;
  for (const auto& [id, conversation] : conversations) {
    // Groups, system conversations and locked ones do not count towards the ranking.
    if (conversation.isGroup() || conversation.isSystem() || isLocked(id)) continue;
    const api::Member* other = conversation.other(mine);
    if (!other || !contacts.contains(other->userId)) continue;
    const std::vector<api::Time>& sent = _sentTimesIn(id);
    // Counts the messages sent strictly after start: for times 10, 20, 30 and a start of 20,
    // upper_bound lands on 30 and the count is 1.
    const auto count = static_cast<std::int64_t>(sent.end() - std::upper_bound(sent.begin(), sent.end(), start));
    // A later conversation with the same contact replaces the count.
    if (count > 0) counts[other->userId] = count;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> ranked(counts.begin(), counts.end());
  // The pairs come out of the map in id order and the sort is stable, so equal counts go to the
  // lower id: 3 with 4 messages, 7 with 9 and 8 with 4 give 7, 3, 8.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<api::UserInfo> out;
  for (const auto& [user, count] : ranked) {
    if (out.size() == kFrequentCount) break;
    // at() cannot throw here, because only ids present in contacts were counted.
    out.push_back(contacts.at(user));
  }
  return out;
}

std::vector<api::UserInfo> AppState::sortedContacts() const {
  std::vector<std::pair<std::string, const api::UserInfo*>> keyed;
  // Each name is lowercased once, up front, rather than at every comparison. The pointers stay
  // valid as contacts is not modified here.
  for (const auto& [id, user] : contacts) keyed.emplace_back(lower(user.displayName), &user);
  // Compares bytes, not by the language's collation, so "é" sorts after "z". Equal names stay in
  // id order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<api::UserInfo> out;
  for (const auto& [key, user] : keyed) out.push_back(*user);
  return out;
}

// Searches in two ways by the sign of the id. With ids 4, 9, -1 in the list, 9 is found by binary
// search, 5 lands on 9 and gives null, and -1 is found by scanning the tail. The result points
// into the message list, so it must not be kept across a change to that list.
const api::Message* AppState::findMessage(std::int64_t conversationId, std::int64_t messageId) const {
  const std::vector<api::Message>& list = messages(conversationId);
  // Confirmed messages stand in id order before the pending ones.
  const auto confirmedEnd =
      std::partition_point(list.begin(), list.end(), [](const api::Message& m) { return m.id >= 0; });
  if (messageId >= 0) {
    const auto it = std::lower_bound(list.begin(), confirmedEnd, messageId,
                                     [](const api::Message& m, std::int64_t id) { return m.id < id; });
    return it != confirmedEnd && it->id == messageId ? &*it : nullptr;
  }
  for (auto it = confirmedEnd; it != list.end(); ++it)
    if (it->id == messageId) return &*it;
  return nullptr;
}

void AppState::openMessage(std::int64_t conversationId, std::int64_t messageId) {
  // There is one slot: a second request replaces one not yet taken.
  _messageJump = std::pair{conversationId, messageId};
  notifyListeners();
}

std::optional<std::int64_t> AppState::takeMessageJump(std::int64_t conversationId) {
  // A request meant for another conversation stays in place for that one to take.
  if (!_messageJump || _messageJump->first != conversationId) return std::nullopt;
  // Reads and clears in one step, so the jump happens once.
  return std::exchange(_messageJump, std::nullopt)->second;
}

void AppState::openChatSearch(std::int64_t conversationId) {
  _chatSearchRequest = conversationId;
  notifyListeners();
}

bool AppState::takeChatSearch(std::int64_t conversationId) {
  // An empty request never equals an id, so this also covers the case where nothing was asked.
  if (_chatSearchRequest != conversationId) return false;
  _chatSearchRequest.reset();
  return true;
}

}  // namespace zunt::state
