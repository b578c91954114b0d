// Operations on single messages that are not sends: my reactions and the quick-reaction row,
// stars, hiding for my account, deletion for everyone, and the receipts of a message.
#include <boost/json.hpp>

#include <algorithm>

#include "api/api_exception.h"
#include "state/app_state.h"
#include "state/season.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

std::string messagePath(std::int64_t id) { return "/api/messages/" + std::to_string(id); }

}  // namespace

const std::vector<std::string>& AppState::defaultReactions() {
  static const std::vector<std::string> kRow{"\U0001F44D", "\u2764\uFE0F", "\U0001F602",
                                             "\U0001F62E", "\U0001F622", "\U0001F64F"};
  return kRow;
}

// Returns the counts with the most used first. Missing, unparsable or non-object text gives an
// empty list, and an entry whose count is not a whole number is skipped.
std::vector<std::pair<std::string, std::int64_t>> AppState::_reactionUsage() const {
  std::vector<std::pair<std::string, std::int64_t>> usage;
  const std::optional<std::string> stored = prefs.getString(kReactionUsageKey);
  if (!stored) return usage;
  boost::system::error_code error;
  const json::value parsed = json::parse(*stored, error);
  if (error || !parsed.is_object()) return usage;
  for (const auto& [emoji, count] : parsed.get_object()) {
    if (count.is_int64()) usage.emplace_back(std::string(emoji), count.get_int64());
  }
  std::stable_sort(usage.begin(), usage.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return usage;
}

// Counts one use by rewriting the whole stored object in sorted order. Stored as a:3, b:3, a use
// of b gives b:4, a:3; an emoji not yet stored enters with 1.
engine::Task<void> AppState::_countReaction(std::string emoji) {
  std::vector<std::pair<std::string, std::int64_t>> usage;
  // Stored order first, so that equal counts keep it through the sort.
  if (const std::optional<std::string> stored = prefs.getString(kReactionUsageKey)) {
    boost::system::error_code error;
    const json::value parsed = json::parse(*stored, error);
    if (!error && parsed.is_object()) {
      for (const auto& [key, count] : parsed.get_object())
        if (count.is_int64()) usage.emplace_back(std::string(key), count.get_int64());
    }
  }
  auto entry = std::find_if(usage.begin(), usage.end(), [&](const auto& e) { return e.first == emoji; });
  if (entry == usage.end()) {
    usage.emplace_back(emoji, 1);
  } else {
    ++entry->second;
  }
  std::stable_sort(usage.begin(), usage.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // The cut must follow the sort, so that the entries dropped are those with the lowest counts.
  if (usage.size() > kMaxReactionUsage) usage.resize(kMaxReactionUsage);
  // The object keeps its insertion order, so the sorted order survives in the stored text.
  json::object out;
  for (const auto& [key, count] : usage) out.emplace(key, count);
  co_await prefs.setString(kReactionUsageKey, json::serialize(out));
}

// A row chosen by the user is returned as it is, without seasonal additions. Otherwise six places
// are filled by usage first, then by defaults not yet present: with two used emojis, one of them a
// default, the first four of the other defaults follow.
std::vector<std::string> AppState::frequentReactions() const {
  // device() cannot be called on a const object, hence the cast.
  if (std::optional<std::vector<std::string>> chosen = const_cast<AppState*>(this)->device().quickReactions()) {
    return *chosen;
  }
  std::vector<std::string> row;
  for (const auto& [emoji, count] : _reactionUsage()) {
    if (row.size() == 6) break;
    row.push_back(emoji);
  }
  for (const std::string& emoji : defaultReactions()) {
    if (row.size() == 6) break;
    if (std::find(row.begin(), row.end(), emoji) == row.end()) row.push_back(emoji);
  }
  return christmas() ? withSeasonalReactions(row) : row;
}

engine::Task<void> AppState::toggleReaction(api::Message message, std::string emoji) {
  const std::int64_t myself = myId();
  // Whether this adds or removes is judged from the message passed in, so a caller should hand
  // over its current state.
  const bool mine = std::ranges::any_of(message.reactions, [&](const api::Reaction& r) {
    return r.emoji == emoji && std::ranges::find(r.userIds, myself) != r.userIds.end();
  });
  // Only adding counts as a use; taking a reaction back leaves the count alone.
  if (!mine) co_await _countReaction(emoji);
  const SessionToken session = sessionToken();
  const std::string path = messagePath(message.id) + "/reactions";
  const json::value reply = co_await reactionPace.run<json::value>([this, mine, path, emoji]() {
    return mine ? api.del(path, api::Query{{"emoji", emoji}}) : api.post(path, json::value(json::object{{"emoji", emoji}}));
  });
  // A reply that arrives after the session ended must not enter the store of whoever is signed in
  // next.
  if (!session.current() || !reply.is_object()) co_return;
  _upsertMessage(api::Message::fromJson(reply));
  notifyListeners();
}

engine::Task<void> AppState::setStarred(std::int64_t messageId, bool starred) {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.put(messagePath(messageId) + "/star", json::object{{"starred", starred}});
  if (!session.current()) co_return;
  const json::object* object = reply.if_object();
  const json::value* ids = object ? object->if_contains("message_ids") : nullptr;
  // The reply's list replaces the whole local set, so the set follows the server's answer and not
  // the change asked for.
  starredIds = ids ? _ids(*ids) : std::set<std::int64_t>{};
  notifyListeners();
}

// Searches the messages held in memory, so a starred number whose message is not loaded yields
// nothing. Locked conversations are skipped when no conversation is named.
std::vector<api::Message> AppState::starredMessages(std::optional<std::int64_t> conversationId) const {
  std::vector<api::Message> out;
  if (starredIds.empty()) return out;
  const auto collect = [&](std::int64_t id) {
    for (const api::Message& m : messages(id))
      if (starredIds.contains(m.id) && !m.deletedAt) out.push_back(m);
  };
  if (conversationId) {
    collect(*conversationId);
  } else {
    for (const auto& [id, list] : _messages)
      if (!lockedIds.contains(id)) collect(id);
  }
  // Newest first; messages with equal times keep the order in which they were collected.
  std::stable_sort(out.begin(), out.end(), [](const api::Message& a, const api::Message& b) {
    return a.createdAt > b.createdAt;
  });
  return out;
}

engine::Task<void> AppState::hideMessage(api::Message message) {
  const SessionToken session = sessionToken();
  co_await api.post(messagePath(message.id) + "/hide");
  if (!session.current()) co_return;
  // Reached only after the server accepted the request; a failure throws earlier and the message
  // stays visible.
  _dropHidden({message.id});
}

engine::Task<void> AppState::deleteMessage(api::Message message) {
  // The deleted message comes back as a realtime event, which the store merges.
  co_await api.del(messagePath(message.id));
}

engine::Task<std::vector<api::MessageReceipt>> AppState::messageReceipts(std::int64_t messageId) {
  const json::value reply = co_await api.get(messagePath(messageId) + "/receipts");
  const json::array* list = reply.if_array();
  // The request itself succeeded, hence the status 200 in the exception; an empty list is valid
  // and gives no receipts.
  if (!list) throw api::ApiException(200, "invalid_reply", "accusés : liste attendue");
  std::vector<api::MessageReceipt> out;
  for (const json::value& entry : *list) out.push_back(api::MessageReceipt::fromJson(entry));
  co_return out;
}

}  // namespace zunt::state
