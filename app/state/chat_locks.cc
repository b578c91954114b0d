// The chat lock's share of the state: which conversations are locked, the account's verifier, the
// locked area's open flag, and the count of wrong codes with the waits it imposes.
//
// The lock state comes whole from the server (answers of the two PUTs, the "locks" member of each
// sync page, the realtime "locks" event) and replaces what was held. The code check runs PBKDF2 on
// a worker (ChatLockCodeTasks): a verifier from the server may ask for seconds of work.
#include <glib.h>

#include <boost/json.hpp>

#include <array>

#include "state/app_state.h"
#include "state/chat_lock_code_tasks.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

std::int64_t epochMillis(engine::WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// A preference write that fails leaves the value changed in memory: the count and the wait still
// hold for this run, so the failure is only logged.
engine::Task<void> storeQuietly(engine::Task<void> write, const char* key) {
  try {
    co_await std::move(write);
  } catch (const platform::PreferencesWriteError& e) {
    g_warning("%s : %s", key, e.what());
  }
}

}  // namespace

engine::Task<void> AppState::lockStateReady() {
  while (!lockStateKnown_) {
    const engine::Signal signal = lockStateSignal_;
    co_await signal.wait();
  }
}

void AppState::openLocks() {
  if (locksOpen) return;
  locksOpen = true;
  notifyListeners();
}

void AppState::closeLocks() {
  ++lockEpoch;
  if (!locksOpen && chatsKeptOpen == 0) return;
  locksOpen = false;
  notifyListeners();
}

void AppState::keepChatShown(std::int64_t conversationId) {
  if (!_keptShown.contains(conversationId)) ++chatsKeptOpen;
  _keptShown[conversationId] = lockEpoch;
}

void AppState::releaseChatShown(std::int64_t conversationId) {
  if (_keptShown.erase(conversationId) > 0) --chatsKeptOpen;
}

bool AppState::chatKeptShown(std::int64_t conversationId) const {
  const auto kept = _keptShown.find(conversationId);
  return kept != _keptShown.end() && kept->second == lockEpoch;
}

void AppState::keepChatsShownOnly(std::optional<std::int64_t> conversationId) {
  for (auto it = _keptShown.begin(); it != _keptShown.end();) {
    if (conversationId && it->first == *conversationId) {
      ++it;
      continue;
    }
    it = _keptShown.erase(it);
    --chatsKeptOpen;
  }
}

void AppState::_setLocks(const json::object* locks) {
  lockedIds.clear();
  lockVerifier.reset();
  if (locks) {
    if (const json::value* ids = locks->if_contains("conversation_ids"); ids && ids->is_array()) {
      for (const json::value& id : ids->get_array())
        if (id.is_int64()) lockedIds.insert(id.get_int64());
    }
    if (const json::value* verifier = locks->if_contains("verifier");
        verifier && verifier->is_string() && !verifier->get_string().empty()) {
      lockVerifier = std::string(verifier->get_string());
    }
  }
  lockStateKnown_ = true;
  lockStateSignal_.complete();
  std::vector<std::string> texts;
  texts.reserve(lockedIds.size());
  for (const std::int64_t id : lockedIds) texts.push_back(std::to_string(id));
  background(storeQuietly(prefs.setStringList(kLockedConversationsKey, std::move(texts)), kLockedConversationsKey),
             kLockedConversationsKey);
}

void AppState::_applyLocks(const json::value& locks) {
  ++lockChanges_;
  if (locks.is_null()) {
    _setLocks(nullptr);
  } else if (locks.is_object()) {
    _setLocks(&locks.get_object());
  } else {
    g_warning("verrous : état inattendu, ignoré");
    return;
  }
  notifyListeners();
}

void AppState::_applySyncLocks(const json::value& locks, std::uint64_t askedAt) {
  if (askedAt != lockChanges_) return;
  _applyLocks(locks);
  // A page's state is as new as the page: the next page of this sync must not count it as newer.
  lockChanges_ = askedAt;
}

void AppState::_resetLocks() {
  lockedIds.clear();
  archivedIds.clear();
  lockVerifier.reset();
  locksOpen = false;
  lockStateKnown_ = false;
  keepChatsShownOnly(std::nullopt);
  // Whoever waits for the state of the ended session waits again for the next one's.
  engine::Signal ended = std::exchange(lockStateSignal_, engine::Signal{});
  ended.complete();
}

engine::Task<void> AppState::setLocked(std::int64_t conversationId, bool locked) {
  const SessionToken session = sessionToken();
  const json::value reply =
      co_await api.put("/api/conversations/" + std::to_string(conversationId) + "/lock", json::object{{"locked", locked}});
  if (!session.current()) co_return;
  if (!reply.is_object()) throw api::ApiException(200, "invalid_reply", "verrou : réponse inattendue");
  _applyLocks(reply);
}

engine::Task<void> AppState::setLockCode(std::string code) {
  const SessionToken session = sessionToken();
  std::string verifier = co_await ChatLockCodeTasks::verifier(std::move(code));
  if (!session.current()) co_return;
  const json::value reply = co_await api.put("/api/me/chat-lock-code", json::object{{"verifier", std::move(verifier)}});
  if (!session.current()) co_return;
  if (!reply.is_object()) throw api::ApiException(200, "invalid_reply", "code secret : réponse inattendue");
  _applyLocks(reply);
}

engine::Duration AppState::lockWaitAfter(std::int64_t failures) {
  static constexpr std::array<std::int64_t, 5> kWaits{30, 60, 300, 900, 3600};
  if (failures < 5) return engine::Duration{0};
  const auto step = static_cast<std::size_t>(std::min<std::int64_t>(failures - 5, kWaits.size() - 1));
  return std::chrono::seconds(kWaits[step]);
}

engine::Duration AppState::lockCodeWait() const {
  if (_lockWaitEnd) return std::max(*_lockWaitEnd - clock_.monotonic(), engine::Duration{0});
  const std::optional<std::int64_t> until = prefs.getInt(kLockWaitUntilKey);
  if (!until) return engine::Duration{0};
  const std::int64_t left = *until - epochMillis(clock_.now());
  const std::int64_t most = std::chrono::duration_cast<std::chrono::milliseconds>(
                                lockWaitAfter(prefs.getInt(kLockFailuresKey).value_or(0)))
                                .count();
  return std::chrono::milliseconds{std::clamp<std::int64_t>(left, 0, most)};
}

engine::Task<bool> AppState::checkLockCode(std::string code) {
  if (!lockVerifier || lockCodeWait().count() > 0) co_return false;
  const SessionToken session = sessionToken();
  const bool match = co_await ChatLockCodeTasks::check(std::move(code), *lockVerifier);
  // A check that outlived its session proves nothing and counts nothing.
  if (!session.current()) co_return false;
  if (match) {
    _lockWaitEnd.reset();
    co_await storeQuietly(prefs.remove(kLockFailuresKey), kLockFailuresKey);
    co_await storeQuietly(prefs.remove(kLockWaitUntilKey), kLockWaitUntilKey);
    co_return true;
  }
  const std::int64_t failures = prefs.getInt(kLockFailuresKey).value_or(0) + 1;
  co_await storeQuietly(prefs.setInt(kLockFailuresKey, failures), kLockFailuresKey);
  const engine::Duration wait = lockWaitAfter(failures);
  if (wait.count() > 0) {
    _lockWaitEnd = clock_.monotonic() + wait;
    co_await storeQuietly(prefs.setInt(kLockWaitUntilKey, epochMillis(clock_.now()) + wait.count()), kLockWaitUntilKey);
  }
  co_return false;
}

}  // namespace zunt::state
