// The local snapshot: a base and a journal of changes in the local store (see snapshot_journal.h),
// saved two seconds after a change and loaded at start. The per-record layout of earlier versions
// ("meta" and one "conv/<id>" record per conversation) is read once and converted.
//
// The loop only takes what changed and applies what a load parsed, a few milliseconds at a time;
// encoding, parsing, sealing and the disk run on workers.
#include <glib.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <random>

#include "engine/worker.h"
#include "state/snapshot_journal.h"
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

// A conversation record's messages: confirmed, and not expired at `now`.
std::vector<Message> recordMessages(const std::vector<Message>& held, api::Time now) {
  std::vector<Message> out;
  for (const Message& m : held)
    if (m.id >= 1 && !m.isExpired(now)) out.push_back(m);
  return out;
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

LoadedMeta parseMetaObject(json::object* record) {
  LoadedMeta out;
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

LoadedMeta parseMeta(const storage::Bytes& bytes) {
  json::value value = parseText(bytes);
  json::object* record = value.if_object();
  if (!record) return LoadedMeta{};
  return parseMetaObject(record);
}

// Generations are drawn at random: a journal frame sealed for one base never opens for another.
std::uint64_t newGeneration() {
  static std::mt19937_64 draw{std::random_device{}()};
  return (draw() >> 1) | 1;
}

std::string journalContext(std::uint64_t generation) { return std::to_string(generation); }

// Frees a large parsed or copied structure on a worker: thousands of small frees would hold the
// loop. The task touches nothing but what it frees.
template <class T>
void releaseOffLoop(T value) {
  engine::spawn([](std::shared_ptr<T> held) -> engine::Task<void> {
    co_await engine::onWorker([held = std::move(held)]() mutable { held.reset(); });
  }(std::make_shared<T>(std::move(value))), "releaseOffLoop");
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

namespace {

// The account-wide part of a load, applied on the loop: steps shared by both layouts.
void applyMeta(AppState& s, LoadedMeta& loaded) {
  const json::object& record = loaded.record;
  s.me = std::move(loaded.me);
  for (api::Conversation& c : loaded.conversations) {
    const std::int64_t id = c.id;
    s.conversations.insert_or_assign(id, std::move(c));
  }
  for (api::UserInfo& u : loaded.contacts) {
    const std::int64_t id = u.id;
    s.contacts.insert_or_assign(id, std::move(u));
  }
  if (const json::value* requests = record.if_contains("contact_requests")) s._setRequests(requests->as_object());
  const auto idsAt = [&](std::string_view key) {
    const json::value* v = record.if_contains(key);
    return v ? AppState::_ids(*v) : std::set<std::int64_t>{};
  };
  s.blockedIds = idsAt("blocked_user_ids");
  s.blockedByIds = idsAt("blocked_by_user_ids");
  if (const json::value* v = record.if_contains("mutes"); v && v->is_object()) s.mutes = AppState::_mutes(v->get_object());
  if (const json::value* v = record.if_contains("locks"); v && v->is_object()) s._setLocks(&v->get_object());
  const auto setIfArray = [&](std::string_view key, std::set<std::int64_t>& field) {
    const json::value* v = record.if_contains(key);
    if (v && v->is_array()) field = AppState::_ids(*v);
  };
  setIfArray("archived_ids", s.archivedIds);
  setIfArray("favorite_ids", s.favoriteIds);
  setIfArray("starred_ids", s.starredIds);
  setIfArray("played_voice_ids", s.playedVoiceIds);
  setIfArray("kept_ids", s.keptIds);
  if (const json::value* v = record.if_contains("privacy"); v && v->is_object()) s.privacy.emplace(v->get_object());
  if (const json::value* v = record.if_contains("purged_file_ids"); v && v->is_array()) s._onPurged(AppState::_ids(*v));
}

// The cursor and the assistant conversation, applied last: the cursor never runs ahead of the
// messages applied before it.
void applyCursor(AppState& s, LoadedMeta& loaded) {
  const json::object& record = loaded.record;
  s._cursor = 0;
  if (const json::value* cursor = record.if_contains("cursor"); cursor && cursor->is_number())
    s._cursor = cursor->is_int64() ? cursor->get_int64() : static_cast<std::int64_t>(cursor->to_number<double>());
  s.assistantTurns.clear();
  for (api::AssistantTurn& turn : loaded.assistant)
    s.assistantTurns.push_back(std::make_shared<api::AssistantTurn>(std::move(turn)));
}

// Lets the loop run when the current stretch has lasted a slice.
struct Slicer {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool due() const { return std::chrono::steady_clock::now() - start > kApplySlice; }
  void restart() { start = std::chrono::steady_clock::now(); }
};

}  // namespace

std::int64_t AppState::_storedMessageBytes(std::int64_t conversationId) const {
  return _snapshotFiles ? _snapshotFiles->conversationBytes(conversationId) : 0;
}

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
  // A load still applying the base's later frames: what they hold is what this save compares with.
  if (_snapshotRest && !_snapshotRest->isCompleted()) {
    const engine::Signal rest = *_snapshotRest;
    co_await rest.wait();
    if (generation != sessionGeneration_) co_return;
  }
  if (!_snapshotFiles) _snapshotFiles = std::make_shared<journal::Knowledge>();
  const std::shared_ptr<journal::Knowledge> files = _snapshotFiles;
  // A base that could not be read is kept until a sync has filled the store again.
  if (files->held && (_syncing || _cursor == 0)) {
    _flushing = false;
    co_return;
  }
  const bool full = !files->baseKnown || files->held;
  std::set<std::int64_t> taken = std::exchange(_dirty, {});
  std::map<std::int64_t, std::set<std::int64_t>> takenMessages = std::exchange(_dirtyMessages, {});
  const bool metaDue = _metaDirty || !taken.empty() || !takenMessages.empty();
  _metaDirty = false;
  const auto putBack = [&] {
    _dirty.insert(taken.begin(), taken.end());
    for (auto& [id, ids] : takenMessages) _dirtyMessages[id].insert(ids.begin(), ids.end());
    _metaDirty = true;
  };
  if (!metaDue) {
    _flushing = false;
    co_return;
  }
  // The account-wide state is taken first: messages taken after it may be newer than its cursor,
  // never older, so the cursor written never runs ahead of the messages written.
  MetaFields meta = metaFieldsOf(*this);
  const api::Time now = nowTime();
  std::map<std::int64_t, std::vector<Message>> whole;
  journal::Changes changes;
  Slicer slice;
  bool ended = false;
  const auto pause = [&]() -> engine::Task<void> {
    if (!slice.due()) co_return;
    co_await engine::yieldNow();
    slice.restart();
    ended = generation != sessionGeneration_;
  };
  if (full) {
    std::vector<std::int64_t> ids;
    ids.reserve(_messages.size());
    for (const auto& [id, list] : _messages) ids.push_back(id);
    for (const std::int64_t id : ids) {
      co_await pause();
      if (ended) co_return;
      auto held = _messages.find(id);
      if (held != _messages.end()) whole[id] = recordMessages(held->second, now);
    }
  } else {
    for (const std::int64_t id : taken) {
      co_await pause();
      if (ended) co_return;
      journal::ConversationChange& change = changes[id];
      change.whole = true;
      change.messages = recordMessages(messages(id), now);
    }
    for (const auto& [id, ids] : takenMessages) {
      if (taken.contains(id)) continue;
      co_await pause();
      if (ended) co_return;
      journal::ConversationChange& change = changes[id];
      const std::vector<Message>& held = messages(id);
      // Confirmed messages come first, in id order.
      const auto confirmedEnd =
          std::partition_point(held.begin(), held.end(), [](const Message& m) { return m.id >= 0; });
      for (const std::int64_t messageId : ids) {
        const auto found = std::lower_bound(held.begin(), confirmedEnd, messageId,
                                            [](const Message& m, std::int64_t value) { return m.id < value; });
        if (found != confirmedEnd && found->id == messageId && !found->isExpired(now)) {
          change.messages.push_back(*found);
        } else {
          change.gone.push_back(messageId);
        }
      }
    }
  }
  try {
    if (full) {
      const std::uint64_t previous = files->generation;
      journal::Base base = co_await engine::onWorker(
          [fields = std::move(meta), whole = std::move(whole), next = newGeneration(), previous] {
            return journal::baseFrames(journal::imageOf(metaJsonOf(fields), whole), next, previous);
          });
      if (generation != sessionGeneration_) co_return;
      const bool olderLayout = files->olderLayout;
      base.knowledge.baseBytes = co_await db->writeLog(std::string(journal::kBase), "", std::move(base.frames));
      // The new base holds everything: an earlier journal no longer opens under its generation.
      co_await db->remove(std::string(journal::kJournal));
      releaseOffLoop(std::exchange(*files, std::move(base.knowledge)));
      if (olderLayout) {
        const std::vector<std::int64_t> older = co_await db->storedConversations();
        for (const std::int64_t id : older) co_await db->remove(conversationRecord(id));
        co_await db->remove(std::string(kMeta));
      }
    } else {
      std::optional<journal::Frame> frame = co_await engine::onWorker(
          [files, fields = std::move(meta), changes = std::move(changes)]() mutable {
            return journal::journalFrame(*files, metaJsonOf(fields), std::move(changes));
          });
      if (generation != sessionGeneration_) co_return;
      if (frame) {
        files->journalBytes = co_await db->appendLog(std::string(journal::kJournal), files->journalBytes,
                                                      journalContext(files->generation), files->nextFrame,
                                                      std::move(frame->plain));
        ++files->nextFrame;
        journal::apply(*files, std::move(frame->delta));
      }
      if (generation == sessionGeneration_ && files->compactionDue()) co_await _compactSnapshot();
    }
  } catch (const std::exception& e) {
    if (generation == sessionGeneration_) {
      _storeDebug(std::string("base locale : écriture impossible : ") + e.what());
      putBack();
    }
  }
  if (generation == sessionGeneration_) _flushing = false;
}

// The journal folded into a new base on workers: temporary file, flush, rename, folder flush,
// then the journal emptied. Killed anywhere, the old base with its journal or the new base stays.
engine::Task<void> AppState::_compactSnapshot() {
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  const std::shared_ptr<journal::Knowledge> files = _snapshotFiles;
  if (!db || !files) co_return;
  const std::uint64_t generation = sessionGeneration_;
  const storage::LogRead base = co_await db->readLog(std::string(journal::kBase), "");
  const storage::LogRead log =
      co_await db->readLog(std::string(journal::kJournal), journalContext(files->generation));
  // Frames of the base that do not open are left out: their conversations are being fetched again.
  if (generation != sessionGeneration_ || base.frames.empty()) co_return;
  journal::Base next = co_await engine::onWorker(
      [base = base.frames, log = log.frames, now = nowTime(), next = newGeneration(), previous = files->generation] {
        return journal::baseFrames(journal::imageFromFrames(base, log, now), next, previous);
      });
  if (generation != sessionGeneration_) co_return;
  next.knowledge.baseBytes = co_await db->writeLog(std::string(journal::kBase), "", std::move(next.frames));
  co_await db->remove(std::string(journal::kJournal));
  if (generation == sessionGeneration_) releaseOffLoop(std::exchange(*files, std::move(next.knowledge)));
}

engine::Task<bool> AppState::_loadLocal() {
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db) co_return false;
  const std::uint64_t generation = sessionGeneration_;
  auto files = std::make_shared<journal::Knowledge>();
  _snapshotFiles = files;
  _snapshotRest.reset();
  _unreadPending.clear();
  const auto unreadable = [&](const std::string& why) {
    // Not absent: the files stay as they are until a sync has filled the store again.
    _storeDebug("base locale illisible : " + why);
    files->held = true;
    me.reset();
    conversations.clear();
    contacts.clear();
    _messages.clear();
    _cursor = 0;
  };
  storage::LogRead base;
  try {
    // Only the chat list's part before `ready`; the other frames are opened afterwards.
    base = co_await db->readLog(std::string(journal::kBase), "", 0, 1);
  } catch (const std::exception& e) {
    unreadable(e.what());
    co_return false;
  }
  if (generation != sessionGeneration_) co_return false;
  if (!base.exists) {
    // The per-record layout of earlier versions: read once, then the next save writes a base.
    const bool loaded = co_await _loadRecords();
    if (generation != sessionGeneration_) co_return false;
    if (loaded) {
      files->olderLayout = true;
      _metaDirty = true;
      _saveSoon();
    } else if (db->storedBytes(kMeta) > 0) {
      // Still there, so not damaged: unreadable for now, and kept.
      files->held = true;
    }
    co_return loaded;
  }
  if (base.frames.empty()) {
    unreadable("la base ne s'ouvre pas");
    co_return false;
  }
  try {
    const auto headFrame = std::make_shared<const storage::Bytes>(std::move(base.frames.front()));
    journal::Head head = co_await engine::onWorker([headFrame] { return journal::parseHead(*headFrame, false); });
    if (generation != sessionGeneration_) co_return false;
    storage::LogRead log = co_await db->readLog(std::string(journal::kJournal), journalContext(head.generation));
    if (generation != sessionGeneration_) co_return false;
    if (log.exists && log.frames.empty() && log.torn && head.previous != 0) {
      // Left by a compaction stopped after its new base: the base holds all of it already.
      const storage::LogRead stale = co_await db->readLog(std::string(journal::kJournal), journalContext(head.previous));
      if (!stale.frames.empty()) log = storage::LogRead{};
    }
    if (log.torn) {
      _storeDebug("base locale : fin du journal illisible, " + std::to_string(log.validBytes) +
                  " octet(s) gardé(s) ; la synchronisation reprend ce qui suivait");
    }
    std::vector<std::vector<std::int64_t>> parts = std::move(head.parts);
    const std::size_t journalFrameCount = log.frames.size();
    struct Parsed {
      journal::Folded folded;
      LoadedMeta meta;
    };
    auto journalFrames = std::make_shared<std::vector<storage::Bytes>>(std::move(log.frames));
    auto heldHead = std::make_shared<journal::Head>(std::move(head));
    struct Release {
      std::shared_ptr<Parsed> parsed;
      ~Release() {
        if (parsed) releaseOffLoop(std::move(parsed));
      }
    };
    // What was parsed is freed on a worker once applied.
    Release release{co_await engine::onWorker([heldHead, journalFrames] {
      auto out = std::make_shared<Parsed>(Parsed{journal::fold(std::move(*heldHead), *journalFrames), {}});
      out->meta = parseMetaObject(&out->folded.meta);
      return out;
    })};
    Parsed& parsed = *release.parsed;
    if (generation != sessionGeneration_) co_return false;
    if (!parsed.meta.usable) {
      unreadable("version inconnue");
      co_return false;
    }
    applyMeta(*this, parsed.meta);
    // The chat list's part: every conversation's last message and what the journal changed; the
    // unread ones in later frames are counted from their ids until they come. Applied a few
    // milliseconds at a time.
    const api::Time now = nowTime();
    Slicer slice;
    for (auto& [id, list] : parsed.folded.messages) {
      if (slice.due()) {
        co_await engine::yieldNow();
        if (generation != sessionGeneration_) co_return false;
        slice.restart();
      }
      std::vector<Message> kept;
      std::vector<Message> expired;
      kept.reserve(list.list.size());
      for (Message& m : list.list) {
        _rememberFileKeys(m);
        (m.isExpired(now) ? expired : kept).push_back(std::move(m));
      }
      _forgetMedia(expired);
      std::sort(kept.begin(), kept.end(), _compareMessages);
      _messages.insert_or_assign(id, std::move(kept));
    }
    *files = std::move(parsed.folded.knowledge);
    files->baseBytes = db->storedBytes(journal::kBase);
    files->journalBytes = log.validBytes;
    files->nextFrame = journalFrameCount;
    _lostConversations.clear();
    if (const json::value* v = parsed.meta.record.if_contains("refetch_ids"); v && v->is_array())
      for (const std::int64_t id : _ids(*v)) _lostConversations.insert(id);
    if (!_lostConversations.empty()) _metaDirty = true;
    applyCursor(*this, parsed.meta);

    _unreadPending = std::move(parsed.folded.unread);
    _snapshotRest.emplace();
    background(_loadSnapshotRest(headFrame, std::move(parts), std::move(parsed.folded.emptied),
                                 std::move(parsed.folded.touched)),
               "_loadSnapshotRest");
    // Records of the per-record layout left by a conversion that stopped before deleting them.
    background(
        [](std::shared_ptr<storage::LocalDb> store) -> engine::Task<void> {
          const std::vector<std::int64_t> older = co_await store->storedConversations();
          for (const std::int64_t id : older) co_await store->remove(conversationRecord(id));
          co_await store->remove(std::string(kMeta));
        }(db),
        "_loadLocal");
    co_return true;
  } catch (const std::exception& e) {
    if (generation != sessionGeneration_) co_return false;
    unreadable(e.what());
  }
  co_return false;
}

engine::Task<void> AppState::_loadSnapshotRest(std::shared_ptr<const storage::Bytes> headFrame,
                                               std::vector<std::vector<std::int64_t>> parts,
                                               std::set<std::int64_t> emptied,
                                               std::map<std::int64_t, std::set<std::int64_t>> touched) {
  const std::uint64_t generation = sessionGeneration_;
  const std::optional<engine::Signal> done = _snapshotRest;
  const std::shared_ptr<journal::Knowledge> files = _snapshotFiles;
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  // What a base frame holds and is still current: not emptied nor changed by the journal.
  const auto current = [&](std::int64_t conversation, std::int64_t id) {
    if (emptied.contains(conversation)) return false;
    const auto changed = touched.find(conversation);
    return changed == touched.end() || !changed->second.contains(id);
  };
  try {
    // The chat list's part again, hashed this time, for the saves to compare with.
    std::map<std::int64_t, journal::Messages> head =
        co_await engine::onWorker([headFrame] { return journal::parseHead(*headFrame, true).messages; });
    if (generation != sessionGeneration_) throw std::runtime_error("session terminée");
    for (auto& [id, list] : head) {
      for (auto& [messageId, written] : list.written)
        if (current(id, messageId)) files->messages[id][messageId] = written;
    }
    releaseOffLoop(std::move(head));
    storage::LogRead base = co_await db->readLog(std::string(journal::kBase), "", 1);
    if (generation != sessionGeneration_) throw std::runtime_error("session terminée");
    // Frames of the base that did not open: their conversations' messages come back from the
    // server by pages.
    if (base.torn) {
      for (std::size_t i = base.frames.size(); i < parts.size(); ++i)
        _lostConversations.insert(parts[i].begin(), parts[i].end());
      _storeDebug("base locale : une partie de la base ne s'ouvre pas");
      _metaDirty = true;
    }
    for (storage::Bytes& frame : base.frames) {
      std::map<std::int64_t, journal::Messages> part = co_await engine::onWorker(
          [frame = std::make_shared<storage::Bytes>(std::move(frame))] { return journal::parseRest(*frame); });
      if (generation != sessionGeneration_) break;
      const api::Time now = nowTime();
      Slicer slice;
      for (auto& [id, list] : part) {
        if (slice.due()) {
          co_await engine::yieldNow();
          if (generation != sessionGeneration_) break;
          slice.restart();
        }
        _unreadPending.erase(id);
        // What the journal emptied or changed is not brought back from the base.
        if (emptied.contains(id)) continue;
        std::vector<Message>& held = _messages[id];
        std::set<std::int64_t> present;
        for (const Message& m : held) present.insert(m.id);
        std::vector<Message> expired;
        auto& written = files->messages[id];
        for (Message& m : list.list) {
          if (!current(id, m.id)) continue;
          written[m.id] = list.written[m.id];
          if (present.contains(m.id)) continue;
          _rememberFileKeys(m);
          if (m.isExpired(now)) {
            expired.push_back(std::move(m));
          } else {
            held.push_back(std::move(m));
          }
        }
        if (written.empty()) files->messages.erase(id);
        _forgetMedia(expired);
        std::sort(held.begin(), held.end(), _compareMessages);
        if (held.empty()) _messages.erase(id);
      }
      releaseOffLoop(std::move(part));
      if (generation != sessionGeneration_) break;
    }
  } catch (const std::exception& e) {
    if (generation == sessionGeneration_) _storeDebug(std::string("base locale illisible : ") + e.what());
  }
  if (generation == sessionGeneration_) {
    _unreadPending.clear();
    notifyListeners();
  }
  if (done) {
    engine::Signal signal = *done;
    signal.complete();
  }
}

engine::Task<bool> AppState::_loadRecords() {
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
