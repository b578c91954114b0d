// Receipts, read marking and expiry: the delivered receipt a second after the last incoming
// message, the read mark while the user looks (kept until the server accepted it), the typing
// entries that run out and the disappearing messages the watchdog removes.
#include <glib.h>

#include "api/api_exception.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

api::Member* myMember(std::map<std::int64_t, api::Conversation>& conversations, std::int64_t conversationId,
                      std::int64_t me) {
  auto held = conversations.find(conversationId);
  if (held == conversations.end()) return nullptr;
  for (api::Member& m : held->second.members)
    if (m.userId == me) return &m;
  return nullptr;
}

}  // namespace

const api::Message& AppState::_lastConfirmed(std::int64_t conversationId) const {
  const std::vector<api::Message>& list = messages(conversationId);
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->id > 0) return *it;
  return _none();
}

void AppState::_scheduleDelivered(std::int64_t conversationId) {
  _deliveredTimers[conversationId] = clock_.startTimer(kDeliveredDelay, [this, conversationId] {
    const std::int64_t last = _lastConfirmed(conversationId).id;
    const api::Member* mine = myMember(conversations, conversationId, myId());
    if (last <= 0 || !mine || mine->lastDeliveredMessageId.value_or(0) >= last) return;
    background(
        [](AppState* self, std::int64_t id, std::int64_t messageId) -> engine::Task<void> {
          try {
            co_await self->api.post("/api/conversations/" + std::to_string(id) + "/delivered",
                                    json::object{{"message_id", messageId}});
          } catch (const std::exception& e) {
            // The next incoming message sends the then last id.
            g_debug("accusé de réception : %s", e.what());
          }
        }(this, conversationId, last),
        "delivered");
  });
}

engine::Task<void> AppState::markRead(std::int64_t conversationId) {
  if (!desktop_->userIsLooking()) co_return;
  desktop_->pushClearConversation(conversationId);
  desktop_->clearConversation(conversationId);
  api::Member* mine = myMember(conversations, conversationId, myId());
  if (!mine) co_return;
  const std::int64_t last = _lastConfirmed(conversationId).id;
  if (last > 0 && mine->lastReadMessageId.value_or(0) < last) {
    mine->lastReadMessageId = last;
    _readToSend[conversationId] = last;
    notifyListeners();
  }
  co_await _sendReadMark(conversationId);
}

engine::Task<void> AppState::_sendReadMark(std::int64_t conversationId) {
  // The post under way sends the newest mark once it ends.
  if (_readSending.contains(conversationId)) co_return;
  const std::uint64_t generation = sessionGeneration_;
  _readSending.insert(conversationId);
  for (;;) {
    auto pending = _readToSend.find(conversationId);
    if (pending == _readToSend.end()) break;
    if (!conversations.contains(conversationId)) {
      // Nobody will ever accept a mark for a conversation no longer held.
      _readToSend.erase(pending);
      break;
    }
    const std::int64_t messageId = pending->second;
    bool settled = false;
    try {
      co_await api.post("/api/conversations/" + std::to_string(conversationId) + "/read",
                        json::object{{"message_id", messageId}});
      settled = true;
    } catch (const api::ApiException& e) {
      // Refused for good (no longer a member, the conversation gone): sending it again changes
      // nothing. Anything else is kept for the next markRead or "ready", so the other side does not
      // see the messages unread until another one arrives.
      settled = e.status == 403 || e.status == 404;
      g_debug("lecture de la discussion %lld : %s", static_cast<long long>(conversationId), e.what());
    } catch (const std::exception& e) {
      g_debug("lecture de la discussion %lld : %s", static_cast<long long>(conversationId), e.what());
    }
    if (generation != sessionGeneration_) co_return;
    auto now = _readToSend.find(conversationId);
    if (now == _readToSend.end()) break;
    if (now->second == messageId) {
      if (settled) _readToSend.erase(now);
      break;
    }
    // A newer mark was asked while this one was on its way: it goes now.
  }
  _readSending.erase(conversationId);
}

void AppState::_resendReadMarks() {
  for (const auto& [conversationId, messageId] : std::map<std::int64_t, std::int64_t>(_readToSend))
    background(_sendReadMark(conversationId), "read");
}

void AppState::_expireTyping() {
  const engine::Duration now = clock_.monotonic();
  bool gone = false;
  for (auto conversation = typing.begin(); conversation != typing.end();) {
    gone |= std::erase_if(conversation->second, [&](const auto& entry) { return entry.second < now; }) > 0;
    conversation = conversation->second.empty() ? typing.erase(conversation) : std::next(conversation);
  }
  if (typing.empty()) _typingTimer.cancel();
  if (gone) notifyTransient();
}

void AppState::_purgeExpired() {
  const api::Time now = nowTime();
  bool removed = false;
  for (auto& [conversationId, list] : _messages) {
    std::vector<api::Message> expired;
    std::erase_if(list, [&](api::Message& m) {
      if (!m.isExpired(now)) return false;
      expired.push_back(std::move(m));
      return true;
    });
    if (expired.empty()) continue;
    _forgetMedia(expired);
    _markConv(conversationId);
    removed = true;
  }
  if (removed) notifyListeners();
}

void AppState::_clearReceipts() {
  _deliveredTimers.clear();
  _typingTimer.cancel();
  _readToSend.clear();
  _readSending.clear();
  _typingSentAt.clear();
  _typingSentRecording.clear();
}

}  // namespace zunt::state
