// The incremental sync: the server's changes since the cursor, page after page, and the appliers
// that the snapshot load and the realtime events share.
#include <glib.h>

#include <charconv>

#include "api/api_exception.h"
#include "e2ee/e2ee_service.h"
#include "engine/worker.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

const json::object* objectMember(const json::object& page, std::string_view key) {
  const json::value* v = page.if_contains(key);
  return v ? v->if_object() : nullptr;
}

const json::array& requiredArray(const json::object& page, std::string_view key) {
  const json::value* v = page.if_contains(key);
  if (!v || !v->is_array())
    throw api::ApiException(200, "invalid_reply", "sync : \"" + std::string(key) + "\" manquant ou invalide");
  return v->get_array();
}

}  // namespace

std::set<std::int64_t> AppState::_ids(const json::value& value) {
  std::set<std::int64_t> out;
  const json::array* list = value.if_array();
  if (!list) return out;
  for (const json::value& v : *list) {
    if (v.is_int64()) {
      out.insert(v.get_int64());
    } else if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
      out.insert(static_cast<std::int64_t>(v.get_uint64()));
    } else if (v.is_double()) {
      const double d = v.get_double();
      if (d > -9.2e18 && d < 9.2e18) out.insert(static_cast<std::int64_t>(d));
    }
  }
  return out;
}

std::map<std::int64_t, api::Time> AppState::_mutes(const json::object& map) {
  std::map<std::int64_t, api::Time> out;
  for (const auto& [key, value] : map) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error != std::errc() || end != key.data() + key.size() || key.empty()) continue;
    if (!value.is_string()) continue;
    const std::optional<api::Time> until = api::parseIsoTime(std::string_view(value.get_string()));
    if (until) out[id] = *until;
  }
  return out;
}

void AppState::_setRequests(const json::object& requests) {
  const auto parse = [&](std::string_view key) {
    std::vector<api::ContactRequest> out;
    const json::value* list = requests.if_contains(key);
    if (list && list->is_array()) {
      for (const json::value& v : list->get_array()) out.push_back(api::ContactRequest::fromJson(v));
    }
    return out;
  };
  std::vector<api::ContactRequest> incoming = parse("incoming");
  std::vector<api::ContactRequest> outgoing = parse("outgoing");
  incomingRequests = std::move(incoming);
  outgoingRequests = std::move(outgoing);
}

void AppState::_upsertConversation(api::Conversation conversation) {
  ++storeChanges_;
  const std::int64_t id = conversation.id;
  const api::Member* mine = conversation.member(myId());
  const std::int64_t cleared = mine ? mine->clearedMessageId : 0;
  // My own read mark never goes back: a record made before my last mark reached the server would
  // show messages I read as unread.
  if (auto held = conversations.find(id); mine && held != conversations.end()) {
    const api::Member* before = held->second.member(myId());
    if (before && before->lastReadMessageId.value_or(0) > mine->lastReadMessageId.value_or(0)) {
      for (api::Member& m : conversation.members)
        if (m.userId == myId()) m.lastReadMessageId = before->lastReadMessageId;
    }
  }
  conversations.insert_or_assign(id, std::move(conversation));
  if (cleared <= 0) return;
  auto held = _messages.find(id);
  if (held == _messages.end()) return;
  std::vector<api::Message>& list = held->second;
  std::vector<api::Message> gone;
  std::erase_if(list, [&](api::Message& m) {
    if (m.id < 1 || m.id > cleared) return false;
    gone.push_back(std::move(m));
    return true;
  });
  if (gone.empty()) return;
  _forgetMedia(gone);
  _markConv(id);
}

void AppState::_dropHidden(const std::set<std::int64_t>& ids) {
  if (ids.empty()) return;
  _hiddenIds.insert(ids.begin(), ids.end());
  bool removed = false;
  for (auto& [conversationId, list] : _messages) {
    std::vector<api::Message> gone;
    std::erase_if(list, [&](api::Message& m) {
      if (m.id < 1 || !ids.contains(m.id)) return false;
      gone.push_back(std::move(m));
      return true;
    });
    if (gone.empty()) continue;
    _forgetMedia(gone);
    _markConv(conversationId);
    removed = true;
  }
  if (removed) notifyListeners();
}

namespace {

// Each contact as the server states it, without presence: presence changes all the time, and a
// page is not older than a contact for it.
std::map<std::int64_t, json::object> contactRecords(const std::map<std::int64_t, api::UserInfo>& contacts) {
  std::map<std::int64_t, json::object> out;
  for (const auto& [id, user] : contacts) {
    json::object record = user.toJson();
    record.erase("last_seen_at");
    out.emplace(id, std::move(record));
  }
  return out;
}

}  // namespace

AppState::SyncAsked AppState::_syncAsked() const {
  SyncAsked asked;
  asked.locks = lockChanges();
  for (const auto& [id, conversation] : conversations) asked.conversationIds.insert(id);
  asked.contacts = contactRecords(contacts);
  asked.blockedIds = blockedIds;
  asked.blockedByIds = blockedByIds;
  asked.archivedIds = archivedIds;
  asked.favoriteIds = favoriteIds;
  asked.starredIds = starredIds;
  asked.keptIds = keptIds;
  asked.mutes = mutes;
  if (privacy) asked.privacy = privacy->raw;
  return asked;
}

// One page, without its key wraps (handed over before) and without its cursor. Throws on a reply
// of the wrong shape; what was applied before the failing read stays. Each account-wide field is
// replaced only when it is still as it was when the page was asked for (`asked`).
void AppState::_applySyncPage(const json::object& page, std::vector<api::Message> parsed, const SyncAsked& asked) {
  const json::array& conversationList = requiredArray(page, "conversations");
  const json::array& contactList = requiredArray(page, "contacts");
  const json::object* requests = objectMember(page, "contact_requests");
  if (!requests) throw api::ApiException(200, "invalid_reply", "sync : \"contact_requests\" manquant ou invalide");

  std::set<std::int64_t> received;
  for (const json::value& v : conversationList) {
    api::Conversation conversation = api::Conversation::fromJson(v);
    received.insert(conversation.id);
    _upsertConversation(std::move(conversation));
  }
  for (api::Message& m : parsed) _upsertMessage(std::move(m));

  std::map<std::int64_t, api::UserInfo> people;
  for (const json::value& v : contactList) {
    api::UserInfo user = api::UserInfo::fromJson(v);
    const std::int64_t id = user.id;
    people.insert_or_assign(id, std::move(user));
  }
  if (contactRecords(contacts) == asked.contacts) contacts = std::move(people);
  _setRequests(*requests);
  const auto required = [&](std::string_view key, std::set<std::int64_t>& field, const std::set<std::int64_t>& then) {
    if (field != then) return;
    const json::value* v = page.if_contains(key);
    field = v ? _ids(*v) : std::set<std::int64_t>{};
  };
  required("blocked_user_ids", blockedIds, asked.blockedIds);
  required("blocked_by_user_ids", blockedByIds, asked.blockedByIds);

  if (const json::object* m = objectMember(page, "mutes"); m && mutes == asked.mutes) mutes = _mutes(*m);
  if (const json::value* locks = page.if_contains("locks")) _applySyncLocks(*locks, asked.locks);
  const auto setOf = [&](std::string_view key, std::set<std::int64_t>& field, const std::set<std::int64_t>& then) {
    const json::value* v = page.if_contains(key);
    if (v && v->is_array() && field == then) field = _ids(*v);
  };
  setOf("archived_ids", archivedIds, asked.archivedIds);
  setOf("favorite_ids", favoriteIds, asked.favoriteIds);
  setOf("starred_ids", starredIds, asked.starredIds);
  if (const json::object* p = objectMember(page, "privacy")) {
    const std::optional<json::object> held = privacy ? std::optional<json::object>(privacy->raw) : std::nullopt;
    if (held == asked.privacy) privacy.emplace(*p);
  }
  setOf("kept_ids", keptIds, asked.keptIds);
  if (const json::value* v = page.if_contains("purged_file_ids"); v && v->is_array()) _onPurged(_ids(*v));
  if (const json::value* v = page.if_contains("hidden_ids"); v && v->is_array()) _dropHidden(_ids(*v));
  if (const json::value* v = page.if_contains("conversation_ids"); v && v->is_array()) {
    const std::set<std::int64_t> still = _ids(*v);
    std::set<std::int64_t> gone;
    for (const std::int64_t id : asked.conversationIds)
      if (!still.contains(id) && !received.contains(id)) gone.insert(id);
    if (!gone.empty()) _forgetConversations(gone);
  }
}

engine::Task<void> AppState::sync() {
  if (!api.token) co_return;
  // A snapshot still applying its later frames would bring back what a page removes.
  if (_snapshotRest && !_snapshotRest->isCompleted()) {
    const engine::Signal rest = *_snapshotRest;
    const std::uint64_t asked = sessionGeneration_;
    co_await rest.wait();
    if (asked != sessionGeneration_) co_return;
  }
  if (_syncing) {
    // Changes made after the running page was fetched need a run of their own: one more, for
    // every call made meanwhile.
    if (!syncAgain_) syncAgain_.emplace();
    const engine::Completer<std::monostate> again = *syncAgain_;
    co_await again.wait();
    co_return;
  }
  const std::uint64_t generation = sessionGeneration_;
  _syncing = true;
  std::exception_ptr failure;
  try {
    co_await _runSync();
  } catch (...) {
    failure = std::current_exception();
  }
  // A run that outlived its session leaves the next one's flags alone.
  if (generation != sessionGeneration_) co_return;
  if (syncAgain_) {
    background(_syncFollowUps(generation), "sync");
  } else {
    _syncing = false;
  }
  notifyListeners();
  if (failure) std::rethrow_exception(failure);
}

engine::Task<void> AppState::_syncFollowUps(std::uint64_t generation) {
  while (syncAgain_ && generation == sessionGeneration_) {
    engine::Completer<std::monostate> done = std::move(*syncAgain_);
    syncAgain_.reset();
    std::exception_ptr failure;
    try {
      co_await _runSync();
    } catch (...) {
      failure = std::current_exception();
    }
    if (generation != sessionGeneration_) {
      // The session ended meanwhile: whoever waited is let go with nothing.
      done.complete(std::monostate{});
      co_return;
    }
    notifyListeners();
    if (failure) {
      done.fail(failure);
    } else {
      done.complete(std::monostate{});
    }
  }
  if (generation == sessionGeneration_) _syncing = false;
}

engine::Task<void> AppState::_runSync() {
  const std::uint64_t generation = sessionGeneration_;
  for (;;) {
    // What arrives while the page is on its way is newer than the page's: noted before asking.
    const SyncAsked asked = _syncAsked();
    json::value reply = co_await api.get("/api/sync", api::Query{{"since", std::to_string(_cursor)}});
    // A page that outlived its session applies nothing to the next one.
    if (generation != sessionGeneration_) co_return;
    json::object* page = reply.if_object();
    if (!page) throw api::ApiException(200, "invalid_reply", "sync : réponse inattendue");
    // The messages are read into the model on a worker: a page of 500 would hold the loop.
    requiredArray(*page, "messages");
    json::array list = std::move(page->at("messages").as_array());
    std::vector<api::Message> parsed = co_await engine::onWorker([list = std::move(list)] {
      std::vector<api::Message> out;
      out.reserve(list.size());
      for (const json::value& v : list) out.push_back(api::Message::fromJson(v));
      return out;
    });
    if (generation != sessionGeneration_) co_return;
    const json::value* wraps = page->if_contains("key_wraps");
    if (wraps && wraps->is_array() && !wraps->get_array().empty()) {
      try {
        co_await e2ee().addWraps(wraps->get_array());
      } catch (const std::exception& e) {
        _storeDebug(std::string("clés de conversation : ") + e.what());
      }
      if (generation != sessionGeneration_) co_return;
    }
    const json::value* cursor = page->if_contains("cursor");
    if (!cursor || !cursor->is_number()) throw api::ApiException(200, "invalid_reply", "sync : \"cursor\" manquant");
    _applySyncPage(*page, std::move(parsed), asked);
    const std::int64_t before = _cursor;
    const std::int64_t next = cursor->is_int64() ? cursor->get_int64() : static_cast<std::int64_t>(cursor->to_number<double>());
    _cursor = std::max(_cursor, next);
    const json::value* more = page->if_contains("has_more");
    if (!(more && more->is_bool() && more->get_bool())) break;
    if (_cursor == before) {
      // "More" from where we already are would bring the same page for ever.
      _storeDebug("sync : le curseur n'avance pas (" + std::to_string(_cursor) + "), fin de la synchronisation");
      break;
    }
  }
  _scheduleAutoFill();
}

}  // namespace zunt::state
