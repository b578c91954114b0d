// The snapshot as a base and a journal of changes, both sealed logs of the local store.
//
// Base "conv/base": frame 0 holds what the chat list needs (the version, the base's generation,
// the whole "meta" record, per conversation its last message and the ids of its unread ones) and
// lists which conversations each further frame holds; frames 1... hold the other messages, a few hundred
// KiB each. Journal "conv/journal": one frame per save since the base was written, sealed with the
// base's generation, holding only what changed: the members of "meta" that changed, conversations
// put or gone, messages put or gone, conversations emptied, and always the cursor. Applied in
// order over the base, the frames give the snapshot as the last save left it.
//
// Everything here runs on workers; `Knowledge` is what a save compares with to find what changed,
// touched by one save at a time.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/models/message.h"
#include "storage/blob_store.h"

namespace zunt::state::journal {

inline constexpr std::string_view kBase = "conv/base";
inline constexpr std::string_view kJournal = "conv/journal";
inline constexpr std::int64_t kVersion = 2;
// The journal is folded into a new base once it is larger than the base and than this.
inline constexpr std::int64_t kCompactFloor = 1 << 20;

using Hash = std::uint64_t;
Hash hashOf(std::string_view text);

struct Written {
  Hash hash = 0;
  std::int64_t bytes = 0;
};

// What the files hold, as this session knows it.
struct Knowledge {
  bool baseKnown = false;    // there is a base this session read or wrote; otherwise the next save writes one
  bool held = false;         // the base could not be read: nothing is written until a sync has refilled the store
  bool olderLayout = false;  // records of the per-record layout remain, to delete once a base is written
  std::uint64_t generation = 0;
  std::int64_t baseBytes = 0;
  std::int64_t journalBytes = 0;  // where the next frame goes
  std::uint64_t nextFrame = 0;
  std::map<std::string, Hash, std::less<>> meta;  // per member of "meta", "conversations" aside
  std::map<std::int64_t, Hash> conversations;
  std::map<std::int64_t, std::map<std::int64_t, Written>> messages;

  std::int64_t conversationBytes(std::int64_t id) const;
  bool compactionDue() const { return journalBytes > std::max(baseBytes, kCompactFloor); }
};

// One conversation's part of a save.
struct ConversationChange {
  bool whole = false;                  // `messages` is all the conversation keeps
  std::vector<api::Message> messages;  // confirmed and unexpired
  std::vector<std::int64_t> gone;      // marked ids it no longer keeps (when not whole)
};
using Changes = std::map<std::int64_t, ConversationChange>;

// What a frame changes in the Knowledge once it is on disk.
struct Delta {
  std::map<std::string, std::optional<Hash>> meta;
  std::map<std::int64_t, std::optional<Hash>> conversations;
  std::map<std::int64_t, std::map<std::int64_t, std::optional<Written>>> messages;
  std::set<std::int64_t> emptied;
};
void apply(Knowledge& knowledge, Delta delta);

// A journal frame for what `meta` and `changes` hold that the files do not; none when nothing
// changed.
struct Frame {
  storage::Bytes plain;
  Delta delta;
};
std::optional<Frame> journalFrame(const Knowledge& knowledge, const boost::json::object& meta, Changes changes);

// The snapshot in full, as a new base is written from it: "meta" and each conversation's messages
// as JSON texts by id.
struct Image {
  boost::json::object meta;
  std::map<std::int64_t, std::map<std::int64_t, std::string>> messages;
};
// A base's frames and what the files hold once it is written (journal empty).
struct Base {
  std::vector<storage::Bytes> frames;
  Knowledge knowledge;
};
Base baseFrames(Image image, std::uint64_t generation, std::uint64_t previous);
// An image of the store's own messages (confirmed, unexpired).
Image imageOf(boost::json::object meta, const std::map<std::int64_t, std::vector<api::Message>>& messages);

// ---- loading ----
struct Messages {
  std::vector<api::Message> list;
  std::map<std::int64_t, Written> written;
};
struct Head {
  std::uint64_t generation = 0;
  std::uint64_t previous = 0;
  boost::json::object meta;
  std::map<std::int64_t, Messages> messages;
  std::vector<std::vector<std::int64_t>> parts;  // the conversations of frames 1...
  // Per conversation, the ids of the messages in later frames that counted as unread when the
  // base was written (not mine, not a system message, not deleted, after my last read one).
  std::map<std::int64_t, std::vector<std::int64_t>> unread;
};
// Throws when the frame is not a head of this version. Without `hashed` the messages' Written
// entries are left empty (a load hashes them after `ready`).
Head parseHead(const storage::Bytes& plain, bool hashed = true);
std::map<std::int64_t, Messages> parseRest(const storage::Bytes& plain);

// Journal frames folded over a head: the final "meta", the messages of the head with the
// journal's changes, and what the base's other frames may no longer bring back.
struct Folded {
  boost::json::object meta;
  std::map<std::int64_t, Messages> messages;
  std::set<std::int64_t> emptied;                          // the base's messages of these are gone
  std::map<std::int64_t, std::set<std::int64_t>> touched;  // put or gone in the journal
  std::map<std::int64_t, std::vector<std::int64_t>> unread;  // the head's, less what the journal touched
  Knowledge knowledge;  // of the head and the journal; the other frames add theirs
};
Folded fold(Head head, const std::vector<storage::Bytes>& journal);

// A new base image from the frames on disk, expired messages left out (compaction).
Image imageFromFrames(const std::vector<storage::Bytes>& base, const std::vector<storage::Bytes>& journal,
                      api::Time now);

}  // namespace zunt::state::journal
