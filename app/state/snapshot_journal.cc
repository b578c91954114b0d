/*
 * Writes a state record, "meta" plus messages by conversation, as one base and a run of journal
 * frames, and reads it back. baseFrames() puts what a chat list needs in the first frame and the
 * older messages in further ones. journalFrame() compares the current state with the hashes in
 * Knowledge and returns the differences as JSON, with a Delta that apply() then merges into
 * Knowledge. Reading goes the other way: fold() replays the journal over the first base frame,
 * imageFromFrames() over the whole base, both through applyFrame(). The journal frames must come
 * in the order they were written, since a later one overrides an earlier one.
 */
#include "state/snapshot_journal.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "api/models/json_read.h"

namespace zunt::state::journal {

namespace json = boost::json;

namespace {

// This member of "meta" is handled apart from the others: it is hashed and journaled one
// conversation at a time, so a change to one chat does not rewrite the whole list.
constexpr std::string_view kConversations = "conversations";
// Further base frames are cut at about this many bytes of messages, so that each parses quickly.
constexpr std::size_t kPartBytes = 256 * 1024;

storage::Bytes bytesOf(const std::string& text) { return storage::Bytes(text.begin(), text.end()); }

json::value parseBytes(const storage::Bytes& bytes) {
  return json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Doubles, strings and null give nullopt just as a missing member does, so callers test for one
// case.
std::optional<std::int64_t> integer(const json::value* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
  return std::nullopt;
}

// The parser yields a signed value for any number that fits one, so a small generation arrives as
// int64 and a very large one as uint64; both kinds have to be read. Anything else counts as 0.
std::uint64_t unsignedOf(const json::value* v) {
  if (!v) return 0;
  if (v->is_uint64()) return v->get_uint64();
  if (v->is_int64()) return static_cast<std::uint64_t>(v->get_int64());
  return 0;
}

// Throws rather than returning a default, because the result is used as a map key and a made-up id
// would overwrite another entry.
std::int64_t idOf(const json::value& v) {
  const json::object* o = v.if_object();
  const auto id = o ? integer(o->if_contains("id")) : std::nullopt;
  if (!id) throw std::runtime_error("élément sans \"id\"");
  return *id;
}

// stoll stops at the first character it can't use: "12x" gives 12 with used = 2 against a size of
// 3, and is refused here. Text with no digits or out of range makes stoll itself throw.
std::int64_t keyId(std::string_view key) {
  std::size_t used = 0;
  const std::int64_t id = std::stoll(std::string(key), &used);
  if (used != key.size()) throw std::runtime_error("identifiant invalide : " + std::string(key));
  return id;
}

// The texts are JSON already and are copied in as they are, so the bytes written are the very ones
// that were hashed. The pointed-to strings must outlive the call.
void appendJoined(std::string& out, const std::vector<const std::string*>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    out += *texts[i];
  }
  out += ']';
}

// The ids as a JSON array in the container's own order: 3 and 7 give [3,7], an empty container
// gives [].
template <class Ids>
std::string idList(const Ids& ids) {
  std::string out = "[";
  bool first = true;
  for (const std::int64_t id : ids) {
    if (!first) out += ',';
    first = false;
    out += std::to_string(id);
  }
  return out + "]";
}

// Members of "meta" hashed one by one, the conversations one by one.
void knowMeta(Knowledge& k, const json::object& meta) {
  // The hashes of "meta" are replaced, not merged; k.messages is left alone.
  k.meta.clear();
  k.conversations.clear();
  for (const auto& [key, value] : meta) {
    if (key == kConversations) {
      if (const json::array* list = value.if_array())
        for (const json::value& c : *list) k.conversations[idOf(c)] = hashOf(json::serialize(c));
      continue;
    }
    k.meta[std::string(key)] = hashOf(json::serialize(value));
  }
}

// The hash and size come from the JSON as read, not from the parsed Message. Without `hashed`,
// `written` stays empty and the serializing is saved.
Messages messagesOf(const json::array& list, bool hashed) {
  Messages out;
  out.list.reserve(list.size());
  for (const json::value& v : list) {
    api::Message m = api::Message::fromJson(v);
    if (hashed) {
      const std::string text = json::serialize(v);
      out.written[m.id] = Written{hashOf(text), static_cast<std::int64_t>(text.size())};
    }
    out.list.push_back(std::move(m));
  }
  return out;
}

std::map<std::int64_t, Messages> messageMap(const json::object* byConversation, bool hashed = true) {
  std::map<std::int64_t, Messages> out;
  if (!byConversation) return out;
  for (const auto& [key, list] : *byConversation) out[keyId(key)] = messagesOf(list.as_array(), hashed);
  return out;
}

// The conversations of "meta" by id, and back.
std::map<std::int64_t, json::value> conversationsOf(const json::object& meta) {
  // Copies keyed by id: of two entries with the same id, the later one in the list stays.
  std::map<std::int64_t, json::value> out;
  if (const json::value* list = meta.if_contains(kConversations); list && list->is_array())
    for (const json::value& c : list->get_array()) out[idOf(c)] = c;
  return out;
}

// The conversations put back, and the members in the record's own order whatever the journal
// added last.
void setConversations(json::object& meta, std::map<std::int64_t, json::value> conversations) {
  // Members not listed here are kept too; they follow after these, in the order they already had.
  static constexpr std::string_view kOrder[] = {
      "v",         "me",           "conversations", "contacts",         "contact_requests", "blocked_user_ids",
      "blocked_by_user_ids", "mutes", "locks",     "archived_ids",     "favorite_ids",     "starred_ids",
      "played_voice_ids", "privacy", "kept_ids",   "purged_file_ids",  "assistant",        "refetch_ids",
      "cursor"};
  json::array list;
  list.reserve(conversations.size());
  // The map hands the conversations over in ascending id, whatever their order in the list before.
  for (auto& [id, c] : conversations) list.push_back(std::move(c));
  meta[kConversations] = std::move(list);
  json::object ordered;
  ordered.reserve(meta.size());
  for (const std::string_view key : kOrder) {
    if (json::value* v = meta.if_contains(key)) ordered[key] = std::move(*v);
  }
  // The members moved out above still have their keys in `meta`, with emptied values. The test on
  // `ordered` keeps those from being taken a second time.
  for (auto& [key, value] : meta)
    if (!ordered.contains(key)) ordered[key] = std::move(value);
  meta = std::move(ordered);
}

// One journal frame over "meta" and the messages; `onPut` and `onGone` see every message change,
// `onEmptied` every conversation whose messages all went.
struct FrameSink {
  std::function<void(std::int64_t conversation)> onEmptied;
  std::function<void(std::int64_t conversation, std::int64_t id)> onGone;
  std::function<void(std::int64_t conversation, const json::value& message)> onPut;
};

// Changes `meta` and `conversations` in place, but hands message changes to the sink, as the two
// readers hold messages in different forms. All three callbacks must be set, since calling an
// empty std::function throws. The caller puts `conversations` back into `meta` after the last
// frame, with setConversations().
void applyFrame(const json::object& frame, json::object& meta, std::map<std::int64_t, json::value>& conversations,
                const FrameSink& sink) {
  if (const json::value* members = frame.if_contains("meta"))
    for (const auto& [key, value] : members->as_object()) meta[key] = value;
  if (const json::value* gone = frame.if_contains("meta_gone"))
    for (const json::value& key : gone->as_array()) meta.erase(key.as_string());
  if (const json::value* put = frame.if_contains("conversations"))
    for (const json::value& c : put->as_array()) conversations[idOf(c)] = c;
  if (const json::value* gone = frame.if_contains("conversations_gone"))
    for (const json::value& id : gone->as_array()) conversations.erase(*integer(&id));
  // Before "messages", so that messages put by the same frame survive the emptying.
  if (const json::value* emptied = frame.if_contains("emptied"))
    for (const json::value& id : emptied->as_array()) sink.onEmptied(*integer(&id));
  if (const json::value* messages = frame.if_contains("messages")) {
    for (const auto& [key, change] : messages->as_object()) {
      const std::int64_t conversation = keyId(key);
      const json::object& c = change.as_object();
      // Removals come before additions: an id named in both lists would end up held.
      // journalFrame() names an id in one of them at most.
      if (const json::value* gone = c.if_contains("gone"))
        for (const json::value& id : gone->as_array()) sink.onGone(conversation, *integer(&id));
      if (const json::value* put = c.if_contains("put"))
        for (const json::value& m : put->as_array()) sink.onPut(conversation, m);
    }
  }
}

// The two empty results differ: nullopt means `me` is not among the members, and then no unread
// ids are listed; 0 means a member without a read mark, for whom all positive ids lie past it.
std::optional<std::int64_t> myLastRead(const json::value& conversation, std::int64_t me) {
  const json::object* c = conversation.if_object();
  const json::value* members = c ? c->if_contains("members") : nullptr;
  if (!members || !members->is_array()) return std::nullopt;
  for (const json::value& member : members->get_array()) {
    const json::object* m = member.if_object();
    if (!m || integer(m->if_contains("user_id")) != me) continue;
    return integer(m->if_contains("last_read_message_id")).value_or(0);
  }
  return std::nullopt;
}

}  // namespace

// std::hash promises equal results only within one run of the program. That is enough here, as
// hashes stay in Knowledge and Delta and are rebuilt from the text on reading, not written into
// frames.
Hash hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Sum of the serialized JSON sizes of the messages known for the conversation; 0 when none are
// known.
std::int64_t Knowledge::conversationBytes(std::int64_t id) const {
  auto it = messages.find(id);
  if (it == messages.end()) return 0;
  std::int64_t total = 0;
  for (const auto& [messageId, written] : it->second) total += written.bytes;
  return total;
}

// An entry without a hash means the thing is gone and is forgotten; one with a hash is added or
// replaced.
void apply(Knowledge& k, Delta delta) {
  for (auto& [key, hash] : delta.meta) {
    if (hash) k.meta[key] = *hash;
    else k.meta.erase(key);
  }
  for (auto& [id, hash] : delta.conversations) {
    if (hash) k.conversations[id] = *hash;
    else k.conversations.erase(id);
  }
  // Same order as in applyFrame(): emptying first, then the single changes, so Knowledge ends up
  // where a replay of the frame would.
  for (const std::int64_t id : delta.emptied) k.messages.erase(id);
  for (auto& [conversation, changes] : delta.messages) {
    auto& held = k.messages[conversation];
    for (auto& [id, written] : changes) {
      if (written) held[id] = *written;
      else held.erase(id);
    }
    // The lookup above creates an entry even for a conversation that was unknown; an empty one is
    // dropped again, so that a conversation without messages has no entry.
    if (held.empty()) k.messages.erase(conversation);
  }
}

// Returns nullopt when nothing differs from `k`. `k` itself is not changed: until the returned
// delta goes through apply(), the next call finds the same differences and writes them again.
std::optional<Frame> journalFrame(const Knowledge& k, const json::object& meta, Changes changes) {
  Frame frame;
  Delta& delta = frame.delta;
  bool changed = false;

  json::object members;
  std::vector<std::string> metaGone;
  std::vector<std::string> conversationsPut;
  std::vector<std::int64_t> conversationsGone;
  std::set<std::int64_t> present;
  for (const auto& [key, value] : meta) {
    if (key == kConversations) {
      for (const json::value& c : value.as_array()) {
        const std::int64_t id = idOf(c);
        // Noted before the hash test, so unchanged conversations count as present too and are not
        // taken for removed ones below.
        present.insert(id);
        std::string text = json::serialize(c);
        const Hash hash = hashOf(text);
        auto known = k.conversations.find(id);
        if (known != k.conversations.end() && known->second == hash) continue;
        delta.conversations[id] = hash;
        conversationsPut.push_back(std::move(text));
      }
      continue;
    }
    const Hash hash = hashOf(json::serialize(value));
    auto known = k.meta.find(key);
    if (known != k.meta.end() && known->second == hash) continue;
    delta.meta[std::string(key)] = hash;
    members[key] = value;
  }
  // Members known from before but no longer in "meta". "conversations" has no hash of its own in
  // k.meta; if that member is missing altogether, `present` stays empty and the next loop reports
  // each known conversation as gone.
  for (const auto& [key, hash] : k.meta) {
    if (meta.contains(key)) continue;
    delta.meta[key] = std::nullopt;
    metaGone.push_back(key);
  }
  for (const auto& [id, hash] : k.conversations) {
    if (present.contains(id)) continue;
    delta.conversations[id] = std::nullopt;
    conversationsGone.push_back(id);
  }
  changed = !members.empty() || !metaGone.empty() || !conversationsPut.empty() || !conversationsGone.empty();

  std::string messages;
  for (auto& [conversation, change] : changes) {
    static const std::map<std::int64_t, Written> kNone;
    auto knownIt = k.messages.find(conversation);
    const std::map<std::int64_t, Written>& known = knownIt == k.messages.end() ? kNone : knownIt->second;
    // A whole list that is empty is written as one id under "emptied" instead of naming each
    // message. If nothing was known there, nothing is written.
    if (change.whole && change.messages.empty()) {
      if (known.empty()) continue;
      delta.emptied.insert(conversation);
      continue;
    }
    std::vector<std::string> put;
    std::vector<std::int64_t> gone;
    std::set<std::int64_t> kept;
    auto& edits = delta.messages[conversation];
    for (const api::Message& m : change.messages) {
      kept.insert(m.id);
      std::string text = json::serialize(m.toJson());
      const Written written{hashOf(text), static_cast<std::int64_t>(text.size())};
      auto was = known.find(m.id);
      // Unchanged messages are skipped, so a caller may pass a whole list at little cost in bytes.
      // With 1, 2 and 3 known in conversation 7 and a whole list of 1 and 3 unchanged, the frame
      // gets "7":{"put":[],"gone":[2]}.
      if (was != known.end() && was->second.hash == written.hash) continue;
      edits[m.id] = written;
      put.push_back(std::move(text));
    }
    // A whole list implies its removals: what is known and not in it is gone. A partial change has
    // to name them, and silence about a message means it stays.
    if (change.whole) {
      for (const auto& [id, written] : known)
        if (!kept.contains(id)) gone.push_back(id);
    } else {
      // Ids that were never written need no removal, and an id both put and gone in one change
      // counts as put.
      for (const std::int64_t id : change.gone)
        if (known.contains(id) && !kept.contains(id)) gone.push_back(id);
    }
    for (const std::int64_t id : gone) edits[id] = std::nullopt;
    if (edits.empty()) {
      // The reference taken above created an entry in the delta; without this an untouched
      // conversation would stay in it.
      delta.messages.erase(conversation);
      continue;
    }
    if (!messages.empty()) messages += ',';
    messages += '"' + std::to_string(conversation) + "\":{\"put\":[";
    for (std::size_t i = 0; i < put.size(); ++i) {
      if (i) messages += ',';
      messages += put[i];
    }
    messages += "],\"gone\":" + idList(gone) + "}";
  }
  changed = changed || !messages.empty() || !delta.emptied.empty();
  if (!changed) return std::nullopt;

  // The cursor goes with every frame: it covers exactly what this frame and those before hold.
  if (const json::value* cursor = meta.if_contains("cursor")) {
    // Also when the cursor has not moved since the last frame. A cursor that moved is enough by
    // itself to cause a frame, as it is then already among the changed members.
    members["cursor"] = *cursor;
    delta.meta["cursor"] = hashOf(json::serialize(*cursor));
  }
  // The frame is assembled by hand from texts serialized above. "meta" is present even when empty;
  // the other members appear only when they hold something, and applyFrame() takes a missing one
  // as no change.
  std::string text = "{\"meta\":" + json::serialize(members);
  if (!metaGone.empty()) text += ",\"meta_gone\":" + json::serialize(json::value_from(metaGone));
  if (!conversationsPut.empty()) {
    std::vector<const std::string*> texts;
    for (const std::string& c : conversationsPut) texts.push_back(&c);
    text += ",\"conversations\":";
    appendJoined(text, texts);
  }
  if (!conversationsGone.empty()) text += ",\"conversations_gone\":" + idList(conversationsGone);
  if (!delta.emptied.empty()) text += ",\"emptied\":" + idList(delta.emptied);
  if (!messages.empty()) text += ",\"messages\":{" + messages + "}";
  text += "}";
  frame.plain = bytesOf(text);
  return frame;
}

// Conversations without messages get no entry. Keying by message id sorts the texts, which
// baseFrames() relies on to find the last one; of two messages with one id, the later in the list
// stays.
Image imageOf(json::object meta, const std::map<std::int64_t, std::vector<api::Message>>& messages) {
  Image image;
  image.meta = std::move(meta);
  for (const auto& [conversation, list] : messages) {
    if (list.empty()) continue;
    auto& texts = image.messages[conversation];
    for (const api::Message& m : list) texts[m.id] = json::serialize(m.toJson());
  }
  return image;
}

// The first frame holds version, generations, "meta", the part list, the unread ids and each
// conversation's last message. Entry i of "parts" lists the conversations whose earlier messages
// are in frame i + 1. The returned Knowledge covers all of these frames, so journalFrame() can go
// on from it directly.
Base baseFrames(Image image, std::uint64_t generation, std::uint64_t previous) {
  Base base;
  Knowledge& k = base.knowledge;
  k.baseKnown = true;
  k.generation = generation;
  knowMeta(k, image.meta);

  const json::value* meValue = image.meta.if_contains("me");
  // 0 when "me" is missing or has no integer id; it serves to find one's own read mark and to
  // leave out one's own messages.
  const std::int64_t me = meValue && meValue->is_object() ? integer(meValue->get_object().if_contains("id")).value_or(0) : 0;
  const std::map<std::int64_t, json::value> conversations = conversationsOf(image.meta);

  // The chat list's part: per conversation its last message, and the ids of the unread ones.
  std::string head;
  std::string unread;
  std::vector<std::vector<std::int64_t>> parts;
  std::vector<std::string> rest;
  std::string current;
  std::vector<std::int64_t> currentIds;
  // The frame and its id list are added together, which keeps "parts" in step with the frames.
  // Does nothing when no conversation is waiting, so the last call below can't add an empty frame.
  const auto closePart = [&] {
    if (currentIds.empty()) return;
    rest.push_back("{\"messages\":{" + current + "}}");
    parts.push_back(std::move(currentIds));
    current.clear();
    currentIds.clear();
  };
  for (const auto& [conversation, texts] : image.messages) {
    if (texts.empty()) continue;
    auto c = conversations.find(conversation);
    const std::optional<std::int64_t> lastRead =
        c == conversations.end() ? std::nullopt : myLastRead(c->second, me);
    // The last message is the one with the highest id; times are not looked at.
    const std::int64_t last = texts.rbegin()->first;
    std::vector<const std::string*> first;
    std::vector<const std::string*> later;
    std::vector<std::int64_t> unreadIds;
    auto& known = k.messages[conversation];
    for (const auto& [id, text] : texts) {
      known[id] = Written{hashOf(text), static_cast<std::int64_t>(text.size())};
      // The last message is in the first frame in full, so it is not listed as unread. With ids 5,
      // 8 and 9 and a read mark of 5, message 9 goes to the first frame, 5 and 8 to a later one,
      // and 8 is listed as unread if it counts.
      if (id == last) {
        first.push_back(&text);
        continue;
      }
      later.push_back(&text);
      // Tested before parsing, so the text is parsed again just for messages past the read mark.
      if (!lastRead || id <= *lastRead) continue;
      // The unread count's own rule: not mine, not a system message, not deleted.
      const json::value m = json::parse(text);
      const json::object& o = m.as_object();
      // A "deleted_at" of null means not deleted, so being present is not enough.
      const json::value* deleted = o.if_contains("deleted_at");
      const json::value* kind = o.if_contains("kind");
      if (integer(o.if_contains("sender_id")) == me || (deleted && !deleted->is_null()) ||
          (kind && kind->is_string() && kind->get_string() == "system"))
        continue;
      unreadIds.push_back(id);
    }
    if (!unreadIds.empty()) {
      if (!unread.empty()) unread += ',';
      unread += '"' + std::to_string(conversation) + "\":" + idList(unreadIds);
    }
    if (!head.empty()) head += ',';
    head += '"' + std::to_string(conversation) + "\":";
    appendJoined(head, first);
    // A conversation with a single message is complete in the first frame and appears in no part.
    if (later.empty()) continue;
    if (!current.empty()) current += ',';
    current += '"' + std::to_string(conversation) + "\":";
    appendJoined(current, later);
    currentIds.push_back(conversation);
    // Checked after a conversation is added, so one is never split between frames and a part may
    // pass the limit: 200 KiB waiting plus a conversation of 100 KiB makes one part of about 300
    // KiB.
    if (current.size() >= kPartBytes) closePart();
  }
  closePart();

  std::string text = "{\"v\":" + std::to_string(kVersion) + ",\"generation\":" + std::to_string(generation) +
                     ",\"previous\":" + std::to_string(previous) + ",\"meta\":" + json::serialize(image.meta) +
                     ",\"parts\":[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += ',';
    text += idList(parts[i]);
  }
  text += "],\"unread\":{" + unread + "},\"messages\":{" + head + "}}";
  base.frames.push_back(bytesOf(text));
  for (const std::string& part : rest) base.frames.push_back(bytesOf(part));
  return base;
}

// Throws on another version and on a missing "meta"; a missing generation or previous reads as 0.
// With `hashed` false the messages carry no hashes, and the Knowledge that fold() makes lacks
// them, so journalFrame() would take them as new.
Head parseHead(const storage::Bytes& plain, bool hashed) {
  const json::value value = parseBytes(plain);
  const json::object& o = value.as_object();
  if (integer(o.if_contains("v")) != kVersion) throw std::runtime_error("version de la base inconnue");
  Head head;
  head.generation = unsignedOf(o.if_contains("generation"));
  head.previous = unsignedOf(o.if_contains("previous"));
  head.meta = o.at("meta").as_object();
  head.messages = messageMap(o.if_contains("messages") ? &o.at("messages").as_object() : nullptr, hashed);
  if (const json::value* unread = o.if_contains("unread")) {
    for (const auto& [key, ids] : unread->as_object()) {
      std::vector<std::int64_t>& into = head.unread[keyId(key)];
      for (const json::value& id : ids.as_array()) into.push_back(*integer(&id));
    }
  }
  if (const json::value* parts = o.if_contains("parts")) {
    for (const json::value& part : parts->as_array()) {
      std::vector<std::int64_t> ids;
      for (const json::value& id : part.as_array()) ids.push_back(*integer(&id));
      // Kept in order, empty ones included, since the position tells which further frame holds the
      // conversations.
      head.parts.push_back(std::move(ids));
    }
  }
  return head;
}

// One of the further base frames, hashes included. Unlike in the first frame, "messages" is
// required here and its absence throws.
std::map<std::int64_t, Messages> parseRest(const storage::Bytes& plain) {
  const json::value value = parseBytes(plain);
  return messageMap(&value.as_object().at("messages").as_object());
}

// Works without the further base frames. `emptied` and `touched` record what the journal did to
// messages that may lie in them, so that a frame read later does not bring back what was removed
// or replaced.
Folded fold(Head head, const std::vector<storage::Bytes>& journal) {
  Folded out;
  out.meta = std::move(head.meta);
  out.unread = std::move(head.unread);
  std::map<std::int64_t, json::value> conversations = conversationsOf(out.meta);
  // Keyed by id, so a message put again replaces the old one and the lists come out in ascending
  // id.
  std::map<std::int64_t, std::map<std::int64_t, api::Message>> held;
  std::map<std::int64_t, std::map<std::int64_t, Written>> written;
  for (auto& [conversation, messages] : head.messages) {
    auto& list = held[conversation];
    for (api::Message& m : messages.list) list.insert_or_assign(m.id, std::move(m));
    written[conversation] = std::move(messages.written);
  }
  FrameSink sink;
  sink.onEmptied = [&](std::int64_t conversation) {
    held.erase(conversation);
    written.erase(conversation);
    // Emptying overrides the single changes before it, hence the erase from `touched`. Puts from
    // later frames enter `touched` again, so a conversation can be in both sets: its base messages
    // are gone and it holds just what came after.
    out.emptied.insert(conversation);
    out.touched.erase(conversation);
  };
  sink.onGone = [&](std::int64_t conversation, std::int64_t id) {
    held[conversation].erase(id);
    written[conversation].erase(id);
    // Recorded even when the id was not held, as the message may be in a further base frame.
    out.touched[conversation].insert(id);
  };
  sink.onPut = [&](std::int64_t conversation, const json::value& message) {
    const std::string text = json::serialize(message);
    api::Message m = api::Message::fromJson(message);
    const std::int64_t id = m.id;
    written[conversation][id] = Written{hashOf(text), static_cast<std::int64_t>(text.size())};
    held[conversation].insert_or_assign(id, std::move(m));
    out.touched[conversation].insert(id);
  };
  for (const storage::Bytes& frame : journal) {
    const json::value value = parseBytes(frame);
    applyFrame(value.as_object(), out.meta, conversations, sink);
  }
  setConversations(out.meta, std::move(conversations));
  // What the journal emptied or changed is held as the journal left it, not counted from the base.
  for (auto it = out.unread.begin(); it != out.unread.end();) {
    if (out.emptied.contains(it->first)) {
      it = out.unread.erase(it);
      continue;
    }
    // For ids 8 and 9 unread in the base and 8 touched by the journal, 9 remains. A conversation
    // left with no ids is removed.
    if (auto changed = out.touched.find(it->first); changed != out.touched.end())
      std::erase_if(it->second, [&](std::int64_t id) { return changed->second.contains(id); });
    it = it->second.empty() ? out.unread.erase(it) : std::next(it);
  }
  for (auto& [conversation, list] : held) {
    if (list.empty()) continue;
    Messages& messages = out.messages[conversation];
    messages.list.reserve(list.size());
    for (auto& [id, m] : list) messages.list.push_back(std::move(m));
  }
  Knowledge& k = out.knowledge;
  k.baseKnown = true;
  k.generation = head.generation;
  // Has to follow setConversations(): before it, out.meta still has the base's conversations, and
  // their hashes would hide or repeat the journal's changes.
  knowMeta(k, out.meta);
  // Covers the first base frame and the journal. Messages of the further frames are not in this
  // Knowledge.
  for (auto& [conversation, w] : written)
    if (!w.empty()) k.messages[conversation] = std::move(w);
  return out;
}

// Rebuilds the full record for a new base, so it needs all base frames, the first one at index 0;
// an empty `base` throws. Messages stay JSON values throughout and are not passed through
// api::Message.
Image imageFromFrames(const std::vector<storage::Bytes>& base, const std::vector<storage::Bytes>& journal,
                      api::Time now) {
  Image image;
  std::map<std::int64_t, std::map<std::int64_t, json::value>> messages;
  const auto take = [&](const json::object* byConversation) {
    if (!byConversation) return;
    for (const auto& [key, list] : *byConversation) {
      auto& into = messages[keyId(key)];
      for (const json::value& m : list.as_array()) into[idOf(m)] = m;
    }
  };
  {
    const json::value value = parseBytes(base.at(0));
    const json::object& o = value.as_object();
    if (integer(o.if_contains("v")) != kVersion) throw std::runtime_error("version de la base inconnue");
    image.meta = o.at("meta").as_object();
    take(o.if_contains("messages") ? &o.at("messages").as_object() : nullptr);
  }
  for (std::size_t i = 1; i < base.size(); ++i) {
    const json::value value = parseBytes(base[i]);
    take(&value.as_object().at("messages").as_object());
  }
  std::map<std::int64_t, json::value> conversations = conversationsOf(image.meta);
  FrameSink sink;
  sink.onEmptied = [&](std::int64_t conversation) { messages.erase(conversation); };
  // This may leave an empty conversation behind, which does no harm: image.messages gets an entry
  // only once a message is stored in it.
  sink.onGone = [&](std::int64_t conversation, std::int64_t id) { messages[conversation].erase(id); };
  sink.onPut = [&](std::int64_t conversation, const json::value& m) { messages[conversation][idOf(m)] = m; };
  for (const storage::Bytes& frame : journal) {
    const json::value value = parseBytes(frame);
    applyFrame(value.as_object(), image.meta, conversations, sink);
  }
  setConversations(image.meta, std::move(conversations));
  for (auto& [conversation, list] : messages) {
    for (auto& [id, m] : list) {
      // What expired since it was written is left out of the new base.
      const json::value* expires = m.as_object().if_contains("expires_at");
      // A message expiring exactly at `now` is dropped. One whose time is missing, null or can't
      // be parsed is kept.
      if (expires && expires->is_string()) {
        const auto at = api::parseIsoTime(expires->get_string());
        if (at && *at <= now) continue;
      }
      image.messages[conversation][id] = json::serialize(m);
    }
  }
  return image;
}

}  // namespace zunt::state::journal
