// The local snapshot: the "meta" record with the account-wide state and one "conv/<id>" record per
// conversation with its confirmed messages, saved two seconds after a change and loaded at start.
//
// Records are encoded and parsed on workers: the loop only copies what a flush takes and applies
// what a load parsed, in the store's order.
#include <glib.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>

#include "engine/worker.h"
#include "state/app_state.h"
#include "storage/local_db.h"

namespace zunt::state {

namespace json = boost::json;
using api::Message;

namespace {

constexpr std::string_view kMeta = "meta";
// Records opened and parsed at the same time during a load.
constexpr int kLoadLanes = 16;
// The longest the load applies parsed records before it lets the loop run.
constexpr auto kApplySlice = std::chrono::milliseconds(4);

std::string conversationRecord(std::int64_t id) { return "conv/" + std::to_string(id); }

json::array idArray(const std::set<std::int64_t>& ids) {
  json::array out;
  out.reserve(ids.size());
  for (const std::int64_t id : ids) out.push_back(id);
  return out;
}

storage::Bytes textBytes(const std::string& text) { return storage::Bytes(text.begin(), text.end()); }

// A conversation record's messages: confirmed, and not expired at `now`.
std::vector<Message> recordMessages(const std::vector<Message>& held, api::Time now) {
  std::vector<Message> out;
  for (const Message& m : held)
    if (m.id >= 1 && !m.isExpired(now)) out.push_back(m);
  return out;
}

std::string encodeMessages(const std::vector<Message>& messages) {
  json::array records;
  records.reserve(messages.size());
  for (const Message& m : messages) records.push_back(m.toJson());
  return json::serialize(records);
}

json::value parseText(const storage::Bytes& bytes) {
  return json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A conversation record as the load uses it; `isArray` false when the record is something else.
struct LoadedConversation {
  std::int64_t id = 0;
  bool isArray = false;
  std::vector<Message> messages;
};

LoadedConversation parseConversation(std::int64_t id, const storage::Bytes& bytes) {
  LoadedConversation out;
  out.id = id;
  const json::value value = parseText(bytes);
  const json::array* list = value.if_array();
  if (!list) return out;
  out.isArray = true;
  out.messages.reserve(list->size());
  for (const json::value& v : *list) out.messages.push_back(Message::fromJson(v));
  return out;
}

// The "meta" record parsed into models, off the loop.
struct LoadedMeta {
  bool usable = false;  // an object whose "v" is 1
  json::object record;
  std::optional<api::Me> me;
  std::vector<api::Conversation> conversations;
  std::vector<api::UserInfo> contacts;
  std::vector<api::AssistantTurn> assistant;
};

LoadedMeta parseMeta(const storage::Bytes& bytes) {
  LoadedMeta out;
  json::value value = parseText(bytes);
  json::object* record = value.if_object();
  if (!record) return out;
  const json::value* v = record->if_contains("v");
  if (!v || !((v->is_int64() && v->get_int64() == 1) || (v->is_uint64() && v->get_uint64() == 1) ||
              (v->is_double() && v->get_double() == 1.0)))
    return out;
  out.usable = true;
  out.me = api::Me::fromJson(record->at("me"));
  if (const json::value* list = record->if_contains("conversations"))
    for (const json::value& c : list->as_array()) out.conversations.push_back(api::Conversation::fromJson(c));
  if (const json::value* list = record->if_contains("contacts"))
    for (const json::value& c : list->as_array()) out.contacts.push_back(api::UserInfo::fromJson(c));
  if (const json::value* list = record->if_contains("assistant"); list && list->is_array())
    for (const json::value& t : list->get_array()) out.assistant.push_back(api::AssistantTurn::fromJson(t));
  out.record = std::move(*record);
  return out;
}

}  // namespace

void AppState::_saveSoon() {
  if (!localDb_ || _saveTimer.active()) return;
  _saveTimer = clock_.startTimer(kSaveDelay, [this] { background(_flushLocal(), "_flushLocal"); });
}

namespace {

// What the "meta" record holds, copied from the store so that it can be encoded on a worker.
struct MetaFields {
  json::value me;
  std::map<std::int64_t, api::Conversation> conversations;
  std::map<std::int64_t, api::UserInfo> contacts;
  std::vector<api::ContactRequest> incoming;
  std::vector<api::ContactRequest> outgoing;
  std::set<std::int64_t> blocked;
  std::set<std::int64_t> blockedBy;
  std::map<std::int64_t, api::Time> mutes;
  std::set<std::int64_t> locked;
  std::optional<std::string> verifier;
  std::set<std::int64_t> archived;
  std::set<std::int64_t> favorites;
  std::set<std::int64_t> starred;
  std::set<std::int64_t> played;
  std::optional<json::object> privacy;
  std::set<std::int64_t> kept;
  std::set<std::int64_t> purged;
  json::array assistant;
  std::set<std::int64_t> lost;
  std::int64_t cursor = 0;
};

MetaFields metaFieldsOf(const AppState& s) {
  MetaFields f;
  f.me = s.me ? json::value(s.me->raw) : json::value(nullptr);
  f.conversations = s.conversations;
  f.contacts = s.contacts;
  f.incoming = s.incomingRequests;
  f.outgoing = s.outgoingRequests;
  f.blocked = s.blockedIds;
  f.blockedBy = s.blockedByIds;
  f.mutes = s.mutes;
  f.locked = s.lockedIds;
  f.verifier = s.lockVerifier;
  f.archived = s.archivedIds;
  f.favorites = s.favoriteIds;
  f.starred = s.starredIds;
  f.played = s.playedVoiceIds;
  if (s.privacy) f.privacy = s.privacy->raw;
  f.kept = s.keptIds;
  f.purged = s.purgedFileIds;
  for (const auto& turn : s.assistantTurns) f.assistant.push_back(turn->toJson());
  f.lost = s._lostConversations;
  f.cursor = s._cursor;
  return f;
}

// The members in the record's order; the four optional ones only when set.
json::object metaJsonOf(const MetaFields& f) {
  json::object meta;
  meta["v"] = 1;
  meta["me"] = f.me;
  json::array list;
  list.reserve(f.conversations.size());
  for (const auto& [id, conversation] : f.conversations) list.push_back(conversation.toJson());
  meta["conversations"] = std::move(list);
  json::array people;
  for (const auto& [id, user] : f.contacts) people.push_back(user.toJson());
  meta["contacts"] = std::move(people);
  json::array incoming;
  for (const api::ContactRequest& r : f.incoming) incoming.push_back(r.toJson());
  json::array outgoing;
  for (const api::ContactRequest& r : f.outgoing) outgoing.push_back(r.toJson());
  meta["contact_requests"] = json::object{{"incoming", std::move(incoming)}, {"outgoing", std::move(outgoing)}};
  meta["blocked_user_ids"] = idArray(f.blocked);
  meta["blocked_by_user_ids"] = idArray(f.blockedBy);
  json::object muteMap;
  for (const auto& [id, until] : f.mutes) muteMap[std::to_string(id)] = api::formatIsoTime(until);
  meta["mutes"] = std::move(muteMap);
  json::object locks{{"conversation_ids", idArray(f.locked)}};
  if (f.verifier) locks["verifier"] = *f.verifier;
  meta["locks"] = std::move(locks);
  meta["archived_ids"] = idArray(f.archived);
  meta["favorite_ids"] = idArray(f.favorites);
  meta["starred_ids"] = idArray(f.starred);
  if (!f.played.empty()) meta["played_voice_ids"] = idArray(f.played);
  if (f.privacy) meta["privacy"] = *f.privacy;
  meta["kept_ids"] = idArray(f.kept);
  if (!f.purged.empty()) meta["purged_file_ids"] = idArray(f.purged);
  if (!f.assistant.empty()) meta["assistant"] = f.assistant;
  // Conversations whose messages could not be read, still to be fetched again from the server.
  if (!f.lost.empty()) meta["refetch_ids"] = idArray(f.lost);
  meta["cursor"] = f.cursor;
  return meta;
}

}  // namespace

json::object AppState::_metaJson() const { return metaJsonOf(metaFieldsOf(*this)); }

engine::Task<void> AppState::_flushLocal() {
  _saveTimer.cancel();
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db || !me) co_return;
  if (_flushing) {
    _saveSoon();
    co_return;
  }
  _flushing = true;
  const std::uint64_t generation = sessionGeneration_;
  const std::vector<std::int64_t> taken(_dirty.begin(), _dirty.end());
  const bool metaDue = _metaDirty || !taken.empty();
  _dirty.clear();
  _metaDirty = false;
  // Everything is taken now, before the first write: a page applied while this flush waits is
  // saved by the next one, and the cursor written here never runs ahead of the messages written.
  std::optional<MetaFields> meta;
  if (metaDue) meta = metaFieldsOf(*this);
  try {
    for (const std::int64_t id : taken) {
      if (generation != sessionGeneration_) break;
      // Each record is copied as it is written: messages newer than the cursor in the "meta"
      // taken above only come again with the next sync.
      std::vector<Message> held = recordMessages(messages(id), nowTime());
      if (held.empty()) {
        co_await db->remove(conversationRecord(id));
        continue;
      }
      std::string text = co_await engine::onWorker([list = std::move(held)] { return encodeMessages(list); });
      if (generation != sessionGeneration_) break;
      co_await db->_writeSealed(conversationRecord(id), textBytes(text));
    }
    if (meta && generation == sessionGeneration_) {
      std::string text =
          co_await engine::onWorker([fields = std::move(*meta)] { return json::serialize(metaJsonOf(fields)); });
      // A save after events that changed nothing kept (typing, presence) writes nothing.
      if (generation == sessionGeneration_ && text != lastMetaText_) {
        co_await db->_writeSealed(std::string(kMeta), textBytes(text));
        lastMetaText_ = std::move(text);
      }
    }
  } catch (const std::exception& e) {
    if (generation == sessionGeneration_) {
      _storeDebug(std::string("base locale : écriture impossible : ") + e.what());
      _dirty.insert(taken.begin(), taken.end());
      _metaDirty = true;
    }
  }
  if (generation == sessionGeneration_) _flushing = false;
}

engine::Task<bool> AppState::_loadLocal() {
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db) co_return false;
  try {
    const std::optional<storage::Bytes> bytes = co_await db->_readSealed(std::string(kMeta));
    if (!bytes) co_return false;

    // The conversation records are read, opened and parsed by a few lanes at once while the
    // "meta" record is parsed; everything is applied afterwards, in the store's order.
    const std::vector<std::int64_t> ids = co_await db->storedConversations();
    std::vector<std::optional<LoadedConversation>> parsed(ids.size());
    std::exception_ptr failure;
    std::size_t nextIndex = 0;
    int lanesLeft = std::min<int>(kLoadLanes, static_cast<int>(ids.size()));
    engine::Signal lanesDone;
    if (lanesLeft == 0) lanesDone.complete();
    struct Shared {
      const std::vector<std::int64_t>* ids;
      std::vector<std::optional<LoadedConversation>>* parsed;
      std::exception_ptr* failure;
      std::size_t* next;
      int* left;
      std::set<std::int64_t>* lost;
      engine::Signal done;
      std::shared_ptr<storage::LocalDb> db;
    };
    const auto lane = [](Shared s) -> engine::Task<void> {
      while (*s.next < s.ids->size() && !*s.failure) {
        const std::size_t index = (*s.next)++;
        const std::int64_t id = (*s.ids)[index];
        try {
          std::optional<storage::Bytes> record = co_await s.db->_readSealed(conversationRecord(id));
          if (record) {
            (*s.parsed)[index] =
                co_await engine::onWorker([id, data = std::move(*record)] { return parseConversation(id, data); });
          } else {
            // Listed, so it existed: it did not open and the store dropped it.
            s.lost->insert(id);
          }
        } catch (...) {
          if (!*s.failure) *s.failure = std::current_exception();
        }
      }
      if (--*s.left == 0) s.done.complete();
    };
    std::set<std::int64_t> lost;
    const int lanes = lanesLeft;
    for (int i = 0; i < lanes; ++i)
      background(lane(Shared{&ids, &parsed, &failure, &nextIndex, &lanesLeft, &lost, lanesDone, db}), "_loadLocal");

    std::optional<LoadedMeta> parsedMeta;
    std::exception_ptr metaFailure;
    try {
      parsedMeta = co_await engine::onWorker([data = *bytes] { return parseMeta(data); });
    } catch (...) {
      metaFailure = std::current_exception();
    }
    // The lanes point into this frame: they end before anything returns.
    co_await lanesDone.wait();
    if (metaFailure) std::rethrow_exception(metaFailure);
    LoadedMeta& loaded = *parsedMeta;
    if (!loaded.usable) co_return false;
    const json::object& record = loaded.record;

    me = std::move(loaded.me);
    for (api::Conversation& c : loaded.conversations) {
      const std::int64_t id = c.id;
      conversations.insert_or_assign(id, std::move(c));
    }
    for (api::UserInfo& u : loaded.contacts) {
      const std::int64_t id = u.id;
      contacts.insert_or_assign(id, std::move(u));
    }
    if (const json::value* requests = record.if_contains("contact_requests")) _setRequests(requests->as_object());
    const auto idsAt = [&](std::string_view key) {
      const json::value* v = record.if_contains(key);
      return v ? _ids(*v) : std::set<std::int64_t>{};
    };
    blockedIds = idsAt("blocked_user_ids");
    blockedByIds = idsAt("blocked_by_user_ids");
    if (const json::value* v = record.if_contains("mutes"); v && v->is_object()) mutes = _mutes(v->get_object());
    if (const json::value* v = record.if_contains("locks"); v && v->is_object()) _setLocks(&v->get_object());
    const auto setIfArray = [&](std::string_view key, std::set<std::int64_t>& field) {
      const json::value* v = record.if_contains(key);
      if (v && v->is_array()) field = _ids(*v);
    };
    setIfArray("archived_ids", archivedIds);
    setIfArray("favorite_ids", favoriteIds);
    setIfArray("starred_ids", starredIds);
    setIfArray("played_voice_ids", playedVoiceIds);
    setIfArray("kept_ids", keptIds);
    if (const json::value* v = record.if_contains("privacy"); v && v->is_object()) privacy.emplace(v->get_object());
    if (const json::value* v = record.if_contains("purged_file_ids"); v && v->is_array()) _onPurged(_ids(*v));
    if (failure) std::rethrow_exception(failure);
    // The sync only brings what changed after the cursor: what the lost records held comes back by
    // pages, for those lost now and those an earlier session had not finished fetching.
    _lostConversations = std::move(lost);
    if (const json::value* v = record.if_contains("refetch_ids"); v && v->is_array())
      for (const std::int64_t id : _ids(*v)) _lostConversations.insert(id);
    if (!_lostConversations.empty()) {
      _storeDebug("base locale : " + std::to_string(_lostConversations.size()) +
                  " discussion(s) illisible(s), rechargée(s) depuis le serveur");
      _metaDirty = true;
    }

    const api::Time now = nowTime();
    // Applied in the store's order, a few milliseconds at a time, so that the loop keeps drawing.
    auto sliceStart = std::chrono::steady_clock::now();
    for (std::optional<LoadedConversation>& entry : parsed) {
      if (std::chrono::steady_clock::now() - sliceStart > kApplySlice) {
        co_await engine::yieldNow();
        sliceStart = std::chrono::steady_clock::now();
      }
      if (!entry || !entry->isArray) continue;
      std::vector<Message> kept;
      std::vector<Message> expired;
      kept.reserve(entry->messages.size());
      for (Message& m : entry->messages) {
        _rememberFileKeys(m);
        (m.isExpired(now) ? expired : kept).push_back(std::move(m));
      }
      _forgetMedia(expired);
      std::sort(kept.begin(), kept.end(), _compareMessages);
      _messages.insert_or_assign(entry->id, std::move(kept));
    }

    _cursor = 0;
    if (const json::value* cursor = record.if_contains("cursor"); cursor && cursor->is_number())
      _cursor = cursor->is_int64() ? cursor->get_int64() : static_cast<std::int64_t>(cursor->to_number<double>());
    assistantTurns.clear();
    for (api::AssistantTurn& turn : loaded.assistant)
      assistantTurns.push_back(std::make_shared<api::AssistantTurn>(std::move(turn)));
    co_return true;
  } catch (const std::exception& e) {
    _storeDebug(std::string("base locale illisible : ") + e.what());
  }
  me.reset();
  conversations.clear();
  contacts.clear();
  _messages.clear();
  _cursor = 0;
  co_return false;
}

void AppState::_flushBeforeExit() {
  GMainContext* context = g_main_context_ref_thread_default();
  // A flush under way finishes first: it holds the dirty marks it took.
  while (_flushing) g_main_context_iteration(context, TRUE);
  ++sessionGeneration_;
  _releaseSync();
  // A session being ended has dropped its saves: there is nothing to write, and turning the loop
  // here would only let that ending run on into a state that is going away.
  if (!me || !localDb_ || signingOut) {
    g_main_context_unref(context);
    return;
  }
  bool done = false;
  background(
      [](AppState* self, bool* flag) -> engine::Task<void> {
        try {
          co_await self->_flushLocal();
        } catch (const std::exception& e) {
          g_warning("base locale : %s", e.what());
        }
        *flag = true;
      }(this, &done),
      "_flushBeforeExit");
  while (!done) g_main_context_iteration(context, TRUE);
  g_main_context_unref(context);
}

}  // namespace zunt::state
