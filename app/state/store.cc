// The conversation store's fields as the screens read them: the held messages in message order,
// the listed conversations, unread counts and the predicates; the selection of the chat list and
// the store's part of the session end.
#include <glib.h>

#include <algorithm>

#include "api/api_exception.h"
#include "e2ee/e2ee_service.h"
#include "state/app_state.h"
#include "storage/local_db.h"

namespace zunt::state {

namespace {

const std::vector<api::Message> kNoMessages;

// My membership of a conversation; nullptr when I am not among its members.
const api::Member* myMembership(const api::Conversation& conversation, std::int64_t me) {
  return conversation.member(me);
}

bool hasNoReceiptsOrClears(const api::Conversation& conversation) {
  return std::all_of(conversation.members.begin(), conversation.members.end(), [](const api::Member& m) {
    return m.lastDeliveredMessageId.value_or(0) == 0 && m.clearedMessageId == 0;
  });
}

}  // namespace

std::string chatFilterText(ChatFilter filter) {
  switch (filter) {
    case ChatFilter::all:
      return "ChatFilter.all";
    case ChatFilter::unread:
      return "ChatFilter.unread";
    case ChatFilter::favorites:
      return "ChatFilter.favorites";
    case ChatFilter::groups:
      return "ChatFilter.groups";
  }
  return "ChatFilter.all";
}

const api::Message& AppState::_none() {
  static const api::Message none = [] {
    // 2000-01-01 00:00, read as the local time it names.
    const std::chrono::sys_days day{std::chrono::year{2000} / 1 / 1};
    api::Message m(0, 0, "text", "", api::Time(day));
    return m;
  }();
  return none;
}

api::Time AppState::nowTime() const { return std::chrono::time_point_cast<std::chrono::microseconds>(clock_.now()); }

void AppState::_storeDebug(const std::string& line) {
  if (storeLog) {
    storeLog(line);
  } else {
    g_debug("%s", line.c_str());
  }
}

// Seasonal effects belong to the decorations area; greetings are offered here once it exists.
void AppState::_maybeEffect(std::int64_t, const std::string&) {}

bool AppState::_compareMessages(const api::Message& a, const api::Message& b) {
  const bool aPending = a.id < 0;
  const bool bPending = b.id < 0;
  if (aPending && bPending) return a.createdAt < b.createdAt;
  if (aPending != bPending) return bPending;
  return a.id < b.id;
}

const std::vector<api::Message>& AppState::messages(std::int64_t conversationId) const {
  auto it = _messages.find(conversationId);
  return it == _messages.end() ? kNoMessages : it->second;
}

const api::Message* AppState::lastMessage(std::int64_t conversationId) const {
  const std::vector<api::Message>& list = messages(conversationId);
  return list.empty() ? nullptr : &list.back();
}

api::Time AppState::lastActivity(const api::Conversation& conversation) const {
  const api::Message* last = lastMessage(conversation.id);
  return last ? last->createdAt : conversation.createdAt;
}

bool AppState::neverWritten(const api::Conversation& conversation) const {
  return !conversation.isGroup() && messages(conversation.id).empty() && !keptIds.contains(conversation.id) &&
         hasNoReceiptsOrClears(conversation);
}

std::vector<const api::Conversation*> AppState::sortedConversations() const {
  const std::int64_t myself = myId();
  std::vector<std::pair<api::Time, const api::Conversation*>> listed;
  listed.reserve(conversations.size());
  for (const auto& [id, conversation] : conversations) {
    const api::Member* mine = myMembership(conversation, myself);
    if (!mine || mine->leftAt) continue;
    const bool held = !messages(id).empty();
    if (mine->clearedMessageId != 0 && !held && !keptIds.contains(id)) continue;
    if (neverWritten(conversation)) continue;
    listed.emplace_back(lastActivity(conversation), &conversation);
  }
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const api::Conversation*> out;
  out.reserve(listed.size());
  for (const auto& entry : listed) out.push_back(entry.second);
  return out;
}

std::vector<const api::Conversation*> AppState::favoriteChats() const {
  const std::int64_t myself = myId();
  std::vector<std::pair<api::Time, const api::Conversation*>> chosen;
  for (const std::int64_t id : favoriteIds) {
    auto it = conversations.find(id);
    if (it == conversations.end() || isLocked(id)) continue;
    const api::Member* mine = myMembership(it->second, myself);
    if (!mine || mine->leftAt) continue;
    chosen.emplace_back(lastActivity(it->second), &it->second);
  }
  std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const api::Conversation*> out;
  for (const auto& entry : chosen) out.push_back(entry.second);
  return out;
}

std::int64_t AppState::unreadCount(std::int64_t conversationId) const {
  if (!me) return 0;
  auto it = conversations.find(conversationId);
  if (it == conversations.end()) return 0;
  const api::Member* mine = myMembership(it->second, me->id);
  const std::int64_t lastRead = mine ? mine->lastReadMessageId.value_or(0) : 0;
  const std::vector<api::Message>& list = messages(conversationId);
  // Confirmed messages come first, in id order, and pending ones never count: only the confirmed
  // ones after the last read one need a look.
  const auto confirmedEnd =
      std::partition_point(list.begin(), list.end(), [](const api::Message& m) { return m.id >= 0; });
  const auto from = std::upper_bound(list.begin(), confirmedEnd, lastRead,
                                     [](std::int64_t id, const api::Message& m) { return id < m.id; });
  std::int64_t count = 0;
  for (auto m = from; m != confirmedEnd; ++m) {
    if (m->senderId == me->id || m->deletedAt || (m->isSystem() && m->fromService(it->second.isSystem()))) continue;
    ++count;
  }
  // Unread messages of the snapshot not applied yet (a load applies them after `ready`).
  if (auto pending = _unreadPending.find(conversationId); pending != _unreadPending.end()) {
    for (const std::int64_t id : pending->second) {
      if (id <= lastRead) continue;
      const auto held = std::lower_bound(list.begin(), confirmedEnd, id,
                                         [](const api::Message& m, std::int64_t value) { return m.id < value; });
      if (held == confirmedEnd || held->id != id) ++count;
    }
  }
  return count;
}

bool AppState::fromService(const api::Message& m) const {
  const auto it = conversations.find(m.conversationId);
  return m.fromService(it != conversations.end() && it->second.isSystem());
}

std::int64_t AppState::totalUnread() const {
  std::int64_t total = 0;
  for (const api::Conversation* conversation : sortedConversations()) {
    if (isLocked(conversation->id) || archivedIds.contains(conversation->id)) continue;
    total += unreadCount(conversation->id);
  }
  return total;
}

bool AppState::isMuted(std::int64_t conversationId) const {
  auto it = mutes.find(conversationId);
  return it != mutes.end() && it->second > nowTime();
}

void AppState::selectChats(std::optional<std::set<std::int64_t>> selection) {
  chatSelection = std::move(selection);
  notifyListeners();
}

void AppState::_markConv(std::int64_t conversationId) {
  _dirty.insert(conversationId);
  _saveSoon();
}

void AppState::_markMessage(std::int64_t conversationId, std::int64_t messageId) {
  _dirtyMessages[conversationId].insert(messageId);
  _saveSoon();
}

void AppState::_wireStore() {
  desktop_ = services_.desktop ? services_.desktop : &ownDesktop_;
  opener = [this](api::Message message) { return e2ee().open(std::move(message)); };
  store.loadLocal = [this] { return _loadLocal(); };
  store.saveSoon = [this] { _saveSoon(); };
  store.flushLocal = [this] { background(_flushLocal(), "_flushLocal"); };
  store.dropPendingSave = [this] {
    _saveTimer.cancel();
    _dirty.clear();
    _dirtyMessages.clear();
    _metaDirty = false;
  };
  store.applyCacheMax = [this] { background(_applyCacheMax(), "_applyCacheMax"); };
  store.reopenPending = [this] { _reopenPending(); };
  store.repairEmptyMessages = [this] { background(_repairEmptyMessages(), "_repairEmptyMessages"); };
  store.scheduleAutoFill = [this] { _scheduleAutoFill(); };
  store.clear = [this] { _clearStore(); };
  store.callTitle = [this](const Call& call) { return callTitle(call); };
}

void AppState::_wireEncryption(e2ee::E2EEService& service) {
  service.conversationOf = [this](std::int64_t id) -> const api::Conversation* {
    auto it = conversations.find(id);
    return it == conversations.end() ? nullptr : &it->second;
  };
  service.reloadConversation = [this](std::int64_t id) { return _reloadConversation(id); };
}

engine::Task<api::Conversation> AppState::_fetchConversation(std::int64_t conversationId) {
  const SessionToken session = sessionToken();
  const boost::json::value reply = co_await api.get("/api/conversations/" + std::to_string(conversationId));
  api::Conversation conversation = api::Conversation::fromJson(reply);
  // Kept only for the session that asked: the next account has nothing to do with it.
  if (session.current() && me) {
    _upsertConversation(conversation);
    notifyListeners();
  }
  co_return conversation;
}

engine::Task<std::optional<api::Conversation>> AppState::_reloadConversation(std::int64_t conversationId) {
  try {
    co_return co_await _fetchConversation(conversationId);
  } catch (const api::ApiException& e) {
    if (e.status != 404 && e.status != 403) throw;
  }
  co_return std::nullopt;
}

// The store's part of the session end; the session end has already advanced the generation, so
// whatever of the old account still waits drops its result.
void AppState::_clearStore() {
  _clearAttachments();
  _clearSending();
  _saveTimer.cancel();
  _dirty.clear();
  _dirtyMessages.clear();
  _metaDirty = false;
  // The next account's first save writes a new base.
  _snapshotFiles.reset();
  _snapshotRest.reset();
  _unreadPending.clear();
  // A flush of the old account stops at its next write and leaves the flag to the next session.
  _flushing = false;
  conversations.clear();
  _messages.clear();
  contacts.clear();
  incomingRequests.clear();
  outgoingRequests.clear();
  listSearch.clear();
  listFilter = ChatFilter::all;
  chatSelection.reset();
  _messageJump.reset();
  _chatSearchRequest.reset();
  blockedIds.clear();
  blockedByIds.clear();
  mutes.clear();
  lockedIds.clear();
  lockVerifier.reset();
  background(
      [](platform::Preferences* preferences) -> engine::Task<void> {
        try {
          co_await preferences->setStringList(kLockedConversationsKey, {});
        } catch (const std::exception& e) {
          g_warning("%s : %s", kLockedConversationsKey, e.what());
        }
      }(&prefs),
      "locked_conversations");
  archivedIds.clear();
  favoriteIds.clear();
  starredIds.clear();
  playedVoiceIds.clear();
  // The order behind the played set: left, the next account's first play would bring these back.
  _playedOrder.clear();
  privacy.reset();
  keptIds.clear();
  purgedFileIds.clear();
  _hiddenIds.clear();
  _repaired = false;
  _lostConversations.clear();
  locksOpen = false;
  typing.clear();
  recording.clear();
  _clearReceipts();
  _fileKeys.clear();
  _openKeys.clear();
  _openQueue.clear();
  _reopenFrom.reset();
  _openStarting = false;
  assistantTurns.clear();
  _cursor = 0;
  _releaseSync();
}

void AppState::_releaseSync() {
  _syncing = false;
  if (syncAgain_) {
    // Who waited for a run of the old session gets nothing from it.
    syncAgain_->complete(std::monostate{});
    syncAgain_.reset();
  }
}

}  // namespace zunt::state
