// Messages entering the store: the one merge every message goes through, the opening of sealed
// bodies, the repair of messages held without content, the notification of an incoming message,
// the account's cache maximum, and forgetting conversations, media and purged files.
#include <glib.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "api/api_exception.h"
#include "crypto/errors.h"
#include "e2ee/e2ee_records.h"
#include "e2ee/e2ee_service.h"
#include "engine/loop_slices.h"
#include "state/app_state.h"
#include "storage/local_db.h"

namespace zunt::state {

namespace json = boost::json;
using api::E2EEState;
using api::Message;

namespace {

bool hasContent(const Message& m) { return !m.text.empty() || !m.attachments.empty(); }

std::string openKeyOf(const Message& m) {
  return std::to_string(m.id) + ":" + std::to_string(m.e2ee ? m.e2ee->version : 0);
}

// The held copy of `m`: the same id, or a local copy (negative id) with its client id and sender.
// Two server messages never stand for each other, even when they share a client id.
std::vector<Message>::iterator findHeld(std::vector<Message>& list, const Message& m) {
  // Confirmed messages stand in id order before the pending ones.
  const auto confirmedEnd = std::partition_point(list.begin(), list.end(), [](const Message& h) { return h.id >= 0; });
  if (m.id >= 0) {
    auto it = std::lower_bound(list.begin(), confirmedEnd, m.id,
                               [](const Message& h, std::int64_t id) { return h.id < id; });
    if (it != confirmedEnd && it->id == m.id) return it;
  }
  for (auto it = confirmedEnd; it != list.end(); ++it) {
    if (it->id == m.id) return it;
    if (m.clientId && it->clientId == m.clientId && it->senderId == m.senderId) return it;
  }
  return list.end();
}

// The held message with this id (above 0), found by its place among the confirmed ones.
Message* findConfirmed(std::vector<Message>& list, std::int64_t id) {
  const auto confirmedEnd = std::partition_point(list.begin(), list.end(), [](const Message& h) { return h.id >= 0; });
  auto it = std::lower_bound(list.begin(), confirmedEnd, id, [](const Message& h, std::int64_t v) { return h.id < v; });
  return it != confirmedEnd && it->id == id ? &*it : nullptr;
}

bool waitsForOpening(const Message& m) { return m.e2ee && m.e2eeState == E2EEState::pending && !m.deletedAt; }

// Held messages looked at per step of the walk that reopens pending ones.
constexpr int kReopenScanStep = 256;

engine::Task<void> forgetNames(std::shared_ptr<storage::LocalDb> db, std::vector<std::string> names) {
  for (std::string& name : names) {
    try {
      co_await db->forget(std::move(name));
    } catch (const std::exception&) {
      // A cached part that stays is evicted in its turn.
    }
  }
}

}  // namespace

void AppState::_upsertMessage(Message message, bool notify) {
  ++storeChanges_;
  if (message.isExpired(nowTime())) return;
  if (message.id > 0 && _hiddenIds.contains(message.id)) return;
  const std::int64_t conversationId = message.conversationId;
  // What I cleared stays cleared, whatever later change of it arrives.
  if (message.id > 0) {
    auto conversation = conversations.find(conversationId);
    if (conversation != conversations.end()) {
      const api::Member* mine = conversation->second.member(myId());
      if (mine && mine->clearedMessageId >= message.id) return;
    }
  }
  std::vector<Message>& list = _messages[conversationId];
  auto held = findHeld(list, message);
  bool open = false;
  if (message.e2ee && message.e2eeState == E2EEState::pending && !message.deletedAt) {
    open = true;
    if (held != list.end() && held->id < 0 && message.id > 0 && message.e2ee->version == 0 && held->clientId &&
        _takeSentContent(message, *held->clientId)) {
      // The server's copy of my own send before its reply (its echo, or a sync after the reply
      // was lost): it holds what the kept body says, and opening it would only spend a signature
      // check and a decryption on what this client sealed itself.
      open = false;
    } else if (held != list.end() && hasContent(*held) && held->e2eeState == E2EEState::open && held->e2ee &&
        held->e2ee->version == message.e2ee->version) {
      message.text = held->text;
      message.attachments = held->attachments;
      message.e2eeState = E2EEState::open;
      message.e2eeUnverified = held->e2eeUnverified;
      open = false;
    } else if (held != list.end() && hasContent(*held) && !held->e2ee && !held->deletedAt &&
               message.e2ee->migratedBy) {
      // A plain message sealed later by a migration keeps showing its text while it is checked.
      message.text = held->text;
      message.attachments = held->attachments;
      message.e2eeState = E2EEState::open;
    }
  }
  _rememberFileKeys(message);
  const std::int64_t id = message.id;
  if (held == list.end()) {
    if (open) _scheduleOpen(message, notify);
    list.insert(std::upper_bound(list.begin(), list.end(), message, _compareMessages), std::move(message));
  } else {
    if (held->id > 0 && message.id > 0 && message.seq < held->seq) return;
    if (message.deletedAt && !held->deletedAt) _forgetMedia({*held});
    // The server holds this send now: it is never offered for retry nor posted again.
    if (held->id < 0 && message.id > 0 && held->clientId) _sendConfirmed(*held->clientId);
    if (open) _scheduleOpen(message, notify);
    if (held->id == message.id) {
      *held = std::move(message);
    } else {
      if (held->id > 0) _markMessage(conversationId, held->id);
      list.erase(held);
      list.insert(std::upper_bound(list.begin(), list.end(), message, _compareMessages), std::move(message));
    }
  }
  if (id > 0) _markMessage(conversationId, id);
}

void AppState::_rememberFileKeys(const Message& message) {
  for (const api::AttachmentRef& attachment : message.attachments) {
    if (attachment.key) {
      if (auto bytes = api::base64Decode(*attachment.key)) _fileKeys[attachment.id] = std::move(*bytes);
    }
    if (attachment.thumbnailKey && attachment.thumbnailId != 0) {
      if (auto bytes = api::base64Decode(*attachment.thumbnailKey)) _fileKeys[attachment.thumbnailId] = std::move(*bytes);
    }
  }
}

void AppState::_scheduleOpen(const Message& message, bool notify) {
  std::string key = openKeyOf(message);
  if (!_openKeys.insert(key).second) return;
  // The opening starts later, once the merge that asked for it is done, from the held copy.
  _openQueue.push_back(
      {std::move(key), message.conversationId, message.id, notify, message.e2eeState == E2EEState::open});
  _startOpenings();
}

void AppState::_reopenPending() {
  // From the start again: messages tried before may open with what arrived since.
  _reopenFrom.emplace(INT64_MIN, INT64_MIN);
  _startOpenings();
}

void AppState::_startOpenings() {
  if (_openStarting) return;
  _openStarting = true;
  background(
      [](AppState* self, std::uint64_t generation) -> engine::Task<void> {
        co_await engine::runInSlices([self, generation] {
          // The session end empties what is left and frees the flag for the next session.
          return generation == self->sessionGeneration_ && self->_openStep();
        });
        if (generation == self->sessionGeneration_) self->_openStarting = false;
      }(this, sessionGeneration_),
      "openings");
}

bool AppState::_openStep() {
  if (!_openQueue.empty()) {
    OpenRequest request = std::move(_openQueue.front());
    _openQueue.pop_front();
    auto list = _messages.find(request.conversationId);
    const Message* held = list == _messages.end() ? nullptr : findConfirmed(list->second, request.messageId);
    // Gone, deleted, replaced by another version or opened meanwhile: nothing to open any more.
    if (!held || !held->e2ee || held->deletedAt || openKeyOf(*held) != request.key ||
        !(held->e2eeState == E2EEState::pending || request.mergedOpen)) {
      _openKeys.erase(request.key);
      return true;
    }
    background(_openOne(*held, std::move(request.key), request.notify, request.mergedOpen, sessionGeneration_),
               "open");
    return true;
  }
  if (!_reopenFrom) return false;
  // The walk goes by ids, so that what changes between its steps (merges, removals) never leaves
  // it pointing into a list that moved.
  const auto [fromConversation, fromMessage] = *_reopenFrom;
  auto list = _messages.lower_bound(fromConversation);
  if (list == _messages.end()) {
    _reopenFrom.reset();
    return false;
  }
  std::vector<Message>& messages = list->second;
  const auto confirmedEnd =
      std::partition_point(messages.begin(), messages.end(), [](const Message& h) { return h.id >= 0; });
  auto it = list->first == fromConversation
                ? std::lower_bound(messages.begin(), confirmedEnd, fromMessage,
                                   [](const Message& h, std::int64_t v) { return h.id < v; })
                : messages.begin();
  for (int looked = 0; it != confirmedEnd && looked < kReopenScanStep; ++it, ++looked) {
    if (!waitsForOpening(*it)) continue;
    std::string key = openKeyOf(*it);
    if (!_openKeys.insert(key).second) continue;
    _reopenFrom.emplace(list->first, it->id + 1);
    background(_openOne(*it, std::move(key), false, false, sessionGeneration_), "open");
    return true;
  }
  if (it != confirmedEnd) {
    _reopenFrom.emplace(list->first, it->id);
  } else if (std::next(list) != _messages.end()) {
    _reopenFrom.emplace(std::next(list)->first, INT64_MIN);
  } else {
    _reopenFrom.reset();
  }
  return true;
}

engine::Task<void> AppState::_openOne(Message message, std::string key, bool notify, bool mergedOpen,
                                      std::uint64_t generation) {
  E2EEState state = E2EEState::pending;
  std::optional<json::object> body;
  std::optional<std::int64_t> lostBy;
  if (generation == sessionGeneration_) {
    try {
      body = co_await opener(message);
      if (body) state = E2EEState::open;
    } catch (const e2ee::KeysReplacedException& e) {
      state = E2EEState::lost;
      lostBy = e.userId;
    } catch (const crypto::FormatError& e) {
      state = E2EEState::failed;
      _storeDebug("message " + std::to_string(message.id) + " illisible : " + e.what());
    } catch (const std::exception& e) {
      _storeDebug("message " + std::to_string(message.id) + " : ouverture remise à plus tard : " + e.what());
    }
  }
  // An opening of an ended session brings nothing into the next one: its keys went with it.
  if (generation != sessionGeneration_) co_return;
  _openKeys.erase(key);
  if (state == E2EEState::pending || !me) co_return;

  std::string text;
  std::vector<api::AttachmentRef> attachments;
  if (body) {
    try {
      if (const json::value* t = body->if_contains("text"); t && t->is_string()) text = std::string(t->get_string());
      if (const json::value* list = body->if_contains("attachments"); list && list->is_array()) {
        for (const json::value& entry : list->get_array()) attachments.push_back(api::AttachmentRef::fromJson(entry));
      }
    } catch (const std::exception& e) {
      state = E2EEState::failed;
      text.clear();
      attachments.clear();
      _storeDebug("message " + std::to_string(message.id) + " illisible : " + e.what());
    }
  }

  // The content goes on the copy held now, so that what arrived meanwhile (a reaction, a higher
  // sequence number of the same version) is kept; another version is opened on its own.
  auto found = _messages.find(message.conversationId);
  if (found == _messages.end()) co_return;
  Message* held = findConfirmed(found->second, message.id);
  if (held == nullptr || !held->e2ee || held->e2ee->version != message.e2ee->version || held->deletedAt) co_return;
  if (state == E2EEState::failed && message.e2ee->migratedBy && (mergedOpen || held->e2eeState == E2EEState::open) &&
      hasContent(*held)) {
    // Its plain text stays readable, but nothing says it was sealed by its sender.
    held->e2eeUnverified = true;
    held->e2eeState = E2EEState::open;
  } else {
    *held = held->withContent(state, std::move(attachments), std::move(text), lostBy);
    held->e2eeUnverified = false;
    _rememberFileKeys(*held);
  }
  if (held->id > 0) _markMessage(held->conversationId, held->id);
  if (!held->attachments.empty()) _scheduleAutoFill();
  if (notify && state == E2EEState::open) _notifyIncoming(*held);
  notifyListeners();
}

engine::Task<void> AppState::_repairEmptyMessages() {
  if (_repaired) co_return;
  _repaired = true;
  const std::uint64_t generation = sessionGeneration_;
  std::map<std::int64_t, std::vector<std::int64_t>> empty;
  for (const auto& [conversationId, list] : _messages) {
    for (const Message& m : list) {
      if (m.id < 1 || m.isSystem() || m.deletedAt) continue;
      if (m.e2ee && m.e2eeState != E2EEState::open) continue;
      if (m.text.empty() && m.attachments.empty()) empty[conversationId].push_back(m.id);
    }
  }
  // A conversation whose stored messages were lost is fetched whole, from the newest page back.
  constexpr std::int64_t kFromNewest = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t id : _lostConversations) {
    if (conversations.contains(id)) empty[id] = {0, kFromNewest - 1};
  }
  const std::set<std::int64_t> lost = std::exchange(_lostConversations, {});
  bool refetched = false;
  for (const auto& [conversationId, ids] : empty) {
    const std::int64_t low = *std::min_element(ids.begin(), ids.end());
    std::int64_t next = *std::max_element(ids.begin(), ids.end()) + 1;
    const std::string where = std::to_string(conversationId);
    try {
      while (low < next) {
        api::Query query;
        if (next != kFromNewest) query.emplace_back("before", std::to_string(next));
        query.emplace_back("limit", "200");
        json::value reply;
        try {
          reply = co_await api.get("/api/conversations/" + where + "/messages", query);
        } catch (const api::ApiException& e) {
          // A conversation I no longer belong to has nothing left to fetch.
          if (generation != sessionGeneration_ || !lost.contains(conversationId) || (e.status != 403 && e.status != 404))
            throw;
          break;
        }
        if (generation != sessionGeneration_) co_return;
        const json::array* page = reply.if_array();
        if (!page) throw api::ApiException(200, "invalid_reply", "messages : réponse inattendue");
        if (page->empty()) break;
        std::vector<Message> got;
        got.reserve(page->size());
        for (const json::value& entry : *page) got.push_back(Message::fromJson(entry));
        for (Message& m : got) _upsertMessage(std::move(m));
        const std::int64_t first = got.front().id;
        if (first >= next) {
          // The same page would come again: the server does not go further back.
          _storeDebug("réparation de la discussion " + where + " : la page ne recule pas (" + std::to_string(first) +
                      ")");
          break;
        }
        next = first;
      }
      if (lost.contains(conversationId))
        _storeDebug("réparation : messages illisibles rechargés dans la discussion " + where);
      else
        _storeDebug("réparation : " + std::to_string(ids.size()) +
                    " message(s) vide(s) rechargé(s) dans la discussion " + where);
      refetched = refetched || lost.contains(conversationId);
    } catch (const std::exception& e) {
      if (generation != sessionGeneration_) co_return;
      _storeDebug("réparation de la discussion " + where + " : " + e.what());
      _repaired = false;
      if (lost.contains(conversationId)) _lostConversations.insert(conversationId);
    }
  }
  // The ids still to fetch are saved with the snapshot; those fetched leave it.
  if (refetched) {
    _metaDirty = true;
    _saveSoon();
  }
  if (!empty.empty()) notifyListeners();
}

void AppState::_notifyIncoming(const Message& message) {
  const std::int64_t conversationId = message.conversationId;
  _maybeEffect(conversationId, message.text);
  if (isMuted(conversationId) || notifOff()) return;
  auto held = conversations.find(conversationId);
  const api::Conversation* conversation = held == conversations.end() ? nullptr : &held->second;
  if (conversation && !conversation->isSystem()) {
    if (conversation->isGroup() ? !device().notifyGroups() : !device().notifyDirect()) return;
  }
  const bool isPrivate = notifPrivate() || isLocked(conversationId);
  const bool quiet = device().quietAt(clock_.now());
  desktop_->notifyMessage(message, conversation, isPrivate, quiet, device().notifySound());
  desktop_->webPushNotifyMessage(message);
}

engine::Task<void> AppState::_applyCacheMax() {
  const std::int64_t limit = storage::LocalDb::accountLimit(me ? me->cacheMaxBytes() : std::nullopt);
  if (prefs.getInt("cache_account_max") != limit) co_await prefs.setInt("cache_account_max", limit);
  // Without a local store there is nothing to evict: the preference alone carries the limit.
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db) co_return;
  const std::int64_t before = db->limitBytes();
  co_await db->setAccountMax(limit);
  if (db->limitBytes() != before) notifyListeners();
}

void AppState::_forgetConversations(const std::set<std::int64_t>& ids) {
  bool any = false;
  const std::vector<std::string> channels = prefs.getStringList("own_notification_channels").value_or(std::vector<std::string>{});
  for (const std::int64_t id : ids) {
    const bool hadConversation = conversations.erase(id) > 0;
    auto list = _messages.find(id);
    const bool hadList = list != _messages.end();
    if (hadList) {
      const std::vector<Message> gone = std::move(list->second);
      _messages.erase(list);
      _forgetMedia(gone);
    }
    if (!hadConversation && !hadList) continue;
    any = true;
    _markConv(id);
    if (isLocked(id)) {
      json::array kept;
      for (const std::int64_t locked : lockedIds)
        if (locked != id) kept.push_back(locked);
      json::object locks{{"conversation_ids", std::move(kept)}};
      if (lockVerifier) locks["verifier"] = *lockVerifier;
      _setLocks(&locks);
    }
    archivedIds.erase(id);
    favoriteIds.erase(id);
    keptIds.erase(id);
    mutes.erase(id);
    const std::string channel = "msg_" + std::to_string(id);
    if (std::find(channels.begin(), channels.end(), channel) != channels.end()) desktop_->pushResetOwnChannel(channel);
  }
  if (any) notifyListeners();
}

void AppState::_forgetMedia(const std::vector<Message>& gone) {
  // The plain bytes held in memory go in every case: without them, and without a local copy, an
  // expired file shows as expired.
  std::vector<std::string> names;
  for (const Message& m : gone) {
    for (const api::AttachmentRef& a : m.attachments) {
      _attachmentFutures.erase(a.id);
      _posterFutures.erase(a.id);
      names.push_back("a" + std::to_string(a.id));
      names.push_back("p" + std::to_string(a.id));
      if (a.thumbnailId != 0) {
        _attachmentFutures.erase(a.thumbnailId);
        _posterFutures.erase(a.thumbnailId);
        names.push_back("a" + std::to_string(a.thumbnailId));
      }
    }
  }
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (db && !names.empty()) background(forgetNames(db, std::move(names)), "_forgetMedia");
}

void AppState::_onPurged(const std::set<std::int64_t>& ids) {
  if (ids.empty()) return;
  purgedFileIds.insert(ids.begin(), ids.end());
  if (!localDb_) return;
  std::set<std::string, std::less<>> names;
  for (const std::int64_t id : purgedFileIds) names.insert("a" + std::to_string(id));
  localDb_->serverPurged = std::move(names);
}

}  // namespace zunt::state
