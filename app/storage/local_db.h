// The encrypted local store: the account's records and cached media on disk, each blob sealed
// with AES-256-GCM under one key kept in the desktop keyring.
//
// Sealed blob: nonce (12) ‖ ciphertext ‖ tag (16); the associated data is the blob's logical name
// in UTF-8, so a blob copied under another name does not open. A blob that is absent, shorter than
// 28 bytes or does not open reads as absent, never as an error; one that does not open is deleted
// so that the next write rebuilds it. One that exists but cannot be read (an I/O error) is not
// absent: that read fails and the blob stays. Sealing and opening above 64 KiB run on worker
// threads.
//
// Writes of the same name land on disk in the order they were made. Every operation runs on the
// main loop; a LocalDb is shared (std::shared_ptr) because its debounced index saves outlive the
// call that asked for them.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/task.h"
#include "storage/blob_store.h"
#include "storage/media_kind.h"
#include "storage/serial_by_name.h"

namespace zunt::platform {
class Preferences;
}
namespace zunt::secure_storage {
class SecureStore;
}

namespace zunt::storage {

// Why the store could not be opened ("keyring unavailable", "clé de la base locale
// introuvable"...). Failures of the keyring itself arrive as secure_storage::SecureStoreError.
class OpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A cache operation that cannot be done in the cache's current state ("media not cached",
// "fichier incomplet : ..."). For the caller and the logs, not for the user.
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A blob that exists but could not be read right now (an I/O error, a failure of the crypto
// library). It stays on disk for a later attempt: it is neither absent nor damaged.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Blobs that could not be deleted (they are still on disk): a wipe or an eviction that did not
// finish.
class RemoveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What reading a JSON record found. A record that does not open under the store's key (damaged,
// or another record's blob under its name) was deleted and reads as absent.
struct JsonRead {
  enum class State { found, absent, unreadable, notJson };
  State state = State::absent;
  std::optional<boost::json::value> value;  // set when found
  std::string error;                         // why, when unreadable or not JSON

  // The value; none when absent or not JSON. Throws ReadError when the record could not be read,
  // for callers that must never take "unreadable" for "absent".
  std::optional<boost::json::value> valueOrThrow() const;
};

// A source of byte chunks read one after another.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // The next chunk, or nothing at the end. Failures are thrown.
  virtual engine::Task<std::optional<Bytes>> next() = 0;
};

class RawMediaWriter;

// What reading a sealed log found: the frames that opened, in order, up to the first that did not.
struct LogRead {
  bool exists = false;
  std::vector<Bytes> frames;
  std::int64_t validBytes = 0;  // where the frames that opened end
  bool torn = false;            // something after them did not open (a torn write, a flipped byte)
};

struct LocalDbOpenOptions {
  // Without a key anywhere: start over with a new key (true), or fail (false: for callers that
  // only read an existing store).
  bool create = true;
  std::filesystem::path directory;  // empty: localStoreDirectory()
  engine::Clock* clock = nullptr;   // null: the system clock
};

class LocalDb : public std::enable_shared_from_this<LocalDb> {
  // Only open() makes a LocalDb, always owned by a shared_ptr.
  struct Token {
    explicit Token() = default;
  };

 public:
  static constexpr std::size_t kInlineBytes = 65536;
  static constexpr std::int64_t kPartBytes = 1048576;
  static constexpr std::int64_t kNoMaximum = std::int64_t{1} << 50;
  static constexpr std::int64_t kMinimumLimit = 104857600;
  static constexpr std::int64_t kChoices[] = {104857600,   262144000,   524288000,   1073741824,   2147483648,
                                              5368709120,  10737418240, 26843545600, 53687091200, 107374182400};

  using OnStored = std::function<void(std::int64_t storedBytes)>;

  using OpenOptions = LocalDbOpenOptions;

  // Opens the store, or gives nothing (logged as "base locale indisponible : ...") when it cannot
  // be opened; the application then runs without a local copy.
  static engine::Task<std::shared_ptr<LocalDb>> open(platform::Preferences& preferences,
                                                     secure_storage::SecureStore& secure, OpenOptions options = {});
  // The same on a given blob store; failures are thrown rather than logged.
  static engine::Task<std::shared_ptr<LocalDb>> openOn(std::unique_ptr<BlobStore> store,
                                                       platform::Preferences& preferences,
                                                       secure_storage::SecureStore& secure, bool create,
                                                       engine::Clock& clock);
  // The store's 32-byte key: from the keyring, else from a plain preference left by an earlier
  // installation (moved into the keyring when it works), else a new one when `create` is set.
  // A new key reaches the keyring before any old data is cleared; a keyring that is locked or
  // unavailable never leads to clearing.
  static engine::Task<Bytes> _loadKey(platform::Preferences& preferences, secure_storage::SecureStore& secure,
                                      BlobStore& store, bool create);
  // Empties the store on disk without opening it (no key needed); false, after logging "copie
  // locale non effacée : ...", when something stayed.
  static engine::Task<bool> eraseUnopened(std::filesystem::path directory = localStoreDirectory());
  // Deletes every blob of `store` but "_key"; throws (RemoveError, or the listing's failure) when
  // any stayed, after deleting all it could.
  static engine::Task<void> debugEraseStore(BlobStore& store);

  LocalDb(Token, std::unique_ptr<BlobStore> store, Bytes key, std::optional<std::int64_t> chosenLimit,
          std::int64_t accountMax, engine::Clock& clock);
  ~LocalDb();
  LocalDb(const LocalDb&) = delete;
  LocalDb& operator=(const LocalDb&) = delete;

  // ---- records ----
  engine::Task<JsonRead> readJson(std::string name);
  engine::Task<void> writeJson(std::string name, boost::json::value value);
  // The bytes of any blob through the seal: records, pictures and sealed media parts. Nothing when
  // the blob is absent, too short or does not open (then it is deleted); throws ReadError when it
  // could not be read.
  engine::Task<std::optional<Bytes>> _readSealed(std::string name);
  engine::Task<void> _writeSealed(std::string name, Bytes bytes);
  // Deletes a record and forgets its size.
  engine::Task<void> remove(std::string name);

  // ---- sealed logs (local_db_log.cc) ----
  // A log is a record made of frames, each "length (4 bytes, little endian) ‖ nonce ‖ ciphertext ‖
  // tag" sealed on its own; frame i's associated data is the log's name, `context` and i, so that
  // a frame moved within the log, copied into another or left from another context does not open.
  // Opening and sealing run on a worker. readLog throws ReadError when the blob cannot be read.
  // Frames before `from` are stepped over unopened; at most `count` are opened.
  engine::Task<LogRead> readLog(std::string name, std::string context, std::size_t from = 0,
                                std::size_t count = SIZE_MAX);
  // Appends one frame (index `index`) after the first `at` bytes and flushes it to disk; gives the
  // log's new length. Whatever lay after `at` (a torn tail) is cut away first.
  engine::Task<std::int64_t> appendLog(std::string name, std::int64_t at, std::string context, std::uint64_t index,
                                       Bytes plain);
  // Replaces the whole log (temporary file, flush, rename, folder flush); gives its length.
  engine::Task<std::int64_t> writeLog(std::string name, std::string context, std::vector<Bytes> frames);
  // The size on disk of a record; 0 when none.
  std::int64_t storedBytes(std::string_view name) const;
  // The ids of the conversation records ("conv/<id>") whose id is an integer.
  engine::Task<std::vector<std::int64_t>> storedConversations();
  // Throws ReadError, after deleting nothing, when a cache index could not be read: the parts and
  // pictures it lists would otherwise pass for orphans.
  engine::Task<void> loadIndexes();
  // Empties the store but keeps the key, so it can be written again at once. Throws when the
  // store could not be listed or any blob stayed (after deleting all it could).
  engine::Task<void> wipe();

  // ---- cache ----
  // Entry names are chosen by the conversation store ("a<id>", "p<id>"). Reads throw ReadError (a
  // part or picture that exists but could not be read) and keep the entry for a later attempt; an
  // entry whose blob does not open is dropped.
  engine::Task<void> writeImage(std::string name, Bytes bytes);
  engine::Task<std::optional<Bytes>> readImage(std::string name);
  // A writer for a raw (still end-to-end encrypted) file of `size` bytes, or nothing when it does
  // not fit. Room is made before it writes.
  engine::Task<std::unique_ptr<RawMediaWriter>> rawWriter(std::string name, MediaKind kind, std::int64_t size,
                                                          OnStored onStored = nullptr);
  // Caches a whole raw file from `stream` (kept alive by the caller until this ends); false when it
  // does not fit. On a failure the parts written so far are deleted and the failure rethrown.
  engine::Task<bool> writeRawMedia(std::string name, MediaKind kind, ByteStream& stream, std::int64_t size,
                                   OnStored onStored = nullptr);
  // Bytes [start, start + length) of a raw file, across its parts.
  engine::Task<Bytes> readRawPart(std::string name, std::int64_t start, std::int64_t length);
  // The plaintext of a sealed media entry, part by part. Failures come from the stream's next().
  std::unique_ptr<ByteStream> readMedia(std::string name);
  bool isCached(std::string_view name) const;
  bool isRawMedia(std::string_view name) const;
  engine::Task<void> forget(std::string name);
  bool canStore(std::int64_t size, bool image = false) const;
  std::int64_t usedBytes() const;
  std::int64_t cachedBytes(std::string_view name) const;
  LocalUsage usage() const;
  // Drops every cache entry whose name is not in serverPurged.
  engine::Task<void> clearMedia();
  engine::Task<void> setCacheLimit(std::optional<std::int64_t> choice);
  engine::Task<void> setAccountMax(std::int64_t max);
  std::int64_t limitBytes() const { return _limitBytes; }
  std::int64_t accountMax() const { return _accountMax; }

  static std::int64_t defaultFor(std::int64_t accountMax);
  // The account's server quota as a cache maximum (kNoMaximum without a quota).
  static std::int64_t accountLimit(std::optional<std::int64_t> quotaBytes);
  static std::vector<std::int64_t> choicesUpTo(std::int64_t accountMax);
  static std::int64_t _limit(std::optional<std::int64_t> choice, std::int64_t accountMax);

  // Cache entries whose server copy was purged: evicted last, kept by clearMedia.
  std::set<std::string, std::less<>> serverPurged;

 private:
  friend class RawMediaWriter;
  friend class SealedMediaStream;

  struct ImageEntry {
    std::int64_t size = 0;
    std::int64_t lastUse = 0;
  };
  struct MediaEntry {
    std::int64_t size = 0;
    std::int64_t lastUse = 0;
    std::int64_t parts = 0;
    std::int64_t kind = 0;
    std::optional<std::int64_t> marker;  // 1: a raw entry
    bool raw() const { return marker == 1; }
  };

  std::int64_t now() const;
  std::int64_t recordBytes() const;
  // Drops an entry's blobs and index entries; gives the bytes it accounted for.
  engine::Task<std::int64_t> _dropFile(std::string name);
  engine::Task<void> _evict(std::int64_t extra = 0, std::string keep = {});
  engine::Task<void> _applyLimit();
  void _saveIndexSoon();
  engine::Task<void> _saveIndexes();
  static engine::Task<void> saveIndexesOf(std::shared_ptr<LocalDb> self);
  engine::Task<void> removeBlobs(std::vector<std::string> names);
  // A blob's bytes as stored; nothing when absent, ReadError when it could not be read.
  engine::Task<std::optional<Bytes>> readBlob(std::string name);

  std::unique_ptr<BlobStore> _store;
  std::int64_t _limitBytes;
  Bytes _key;
  std::optional<std::int64_t> _chosenLimit;
  std::int64_t _accountMax;
  std::map<std::string, ImageEntry, std::less<>> _images;
  std::map<std::string, MediaEntry, std::less<>> _media;
  std::map<std::string, std::int64_t, std::less<>> _structured;
  engine::Timer _indexTimer;
  std::map<std::string, std::pair<std::int64_t, Bytes>, std::less<>> _rawPart;
  // Writes and deletions of one blob name, in order; index saves take the turn of a name no blob
  // can have, so they never overlap either.
  SerialByName _serial;
  std::uint64_t _wipes = 0;  // wipes begun, so that raw writers started before one stop writing
  engine::Clock& _clock;
  std::string _location;
};

}  // namespace zunt::storage
