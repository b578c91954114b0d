// The media cache of LocalDb: limits, eviction, pictures, raw media files in parts, index saves.
#include <glib.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <cmath>
#include <tuple>

#include "engine/clock.h"
#include "storage/local_db.h"
#include "storage/local_db_internal.h"
#include "storage/raw_media_writer.h"

namespace zunt::storage {

using namespace local_db_internal;

namespace {

// 5 × 2^30 bytes (5 GiB): the limit defaultFor() gives when neither the user nor the account sets
// one.
constexpr std::int64_t kDefaultLimit = 5368709120;
// Equal to the last entry of kChoices; choicesUpTo() adds an account maximum of its own only below
// this value.
constexpr std::int64_t kLargestChoice = 107374182400;
constexpr auto kIndexSaveDelay = std::chrono::seconds(3);

// Called before a blob name is built from the entry name, so a rejected name touches neither disk
// nor index.
void requireEntryName(std::string_view name) {
  if (!isEntryName(name)) throw std::invalid_argument("nom d'entrée de cache invalide : " + std::string(name));
}

}  // namespace

// The plaintext parts of a sealed media entry, one per next().
class SealedMediaStream final : public ByteStream {
 public:
  SealedMediaStream(std::shared_ptr<LocalDb> db, std::string name) : db_(std::move(db)), name_(std::move(name)) {}

  // The entry is looked up on the first call, so a bad name fails here and not in readMedia().
  // Once done_ is set, later calls give nothing. A ReadError from _readSealed leaves done_ and
  // nextPart_ alone, so calling again retries the same part.
  engine::Task<std::optional<Bytes>> next() override {
    if (done_) co_return std::nullopt;
    if (nextPart_ < 0) {
      auto it = db_->_media.find(name_);
      if (it == db_->_media.end()) fail("media not cached");
      // Raw parts are written without the seal; _readSealed would fail to open them and delete
      // them, so they must be refused before the first read.
      if (it->second.raw()) fail("raw media: open it with its file key");
      it->second.lastUse = db_->now();
      db_->_saveIndexSoon();
      parts_ = it->second.parts;
      nextPart_ = 0;
    }
    if (nextPart_ >= parts_) {
      done_ = true;
      co_return std::nullopt;
    }
    std::optional<Bytes> plain = co_await db_->_readSealed(partBlob(name_, nextPart_));
    // Absent or did not open: the other parts are useless without this one, so the whole entry
    // goes.
    if (!plain) {
      done_ = true;
      co_await db_->forget(name_);
      throw StateError("media chunk unreadable");
    }
    ++nextPart_;
    co_return plain;
  }

 private:
  [[noreturn]] void fail(const char* what) {
    done_ = true;
    throw StateError(what);
  }

  std::shared_ptr<LocalDb> db_;
  std::string name_;
  std::int64_t nextPart_ = -1;  // -1: not started
  std::int64_t parts_ = 0;
  bool done_ = false;
};

// ---- limits -----------------------------------------------------------------------------------

std::int64_t LocalDb::defaultFor(std::int64_t accountMax) {
  // With an account maximum the default is all of it, even above 5 GiB: 10 GiB gives 10 GiB.
  return accountMax == kNoMaximum ? kDefaultLimit : accountMax;
}

// A quota of 5,000,000,000 gives 5 × 1073741824 = 5368709120, and 500,000,000 gives 500 × 1048576
// = 524288000, both exactly entries of kChoices. 50,000,000 gives 52428800, raised to
// kMinimumLimit; a quota of 0 ends there too.
std::int64_t LocalDb::accountLimit(std::optional<std::int64_t> quotaBytes) {
  if (!quotaBytes || *quotaBytes < 0) return kNoMaximum;
  const double quota = static_cast<double>(*quotaBytes);
  // Quotas are decimal gigabytes or megabytes; the cache counts in binary units.
  const double limit = quota >= 1e9 ? quota / 1e9 * 1073741824.0 : quota / 1e6 * 1048576.0;
  // Compared as doubles before rounding, so a huge quota never reaches llround with a value that
  // std::int64_t cannot hold.
  if (limit >= static_cast<double>(kNoMaximum)) return kNoMaximum;
  return std::max<std::int64_t>(std::llround(limit), kMinimumLimit);
}

// The result is ascending, because whatever is appended exceeds every choice kept before it. An
// account maximum of 3 GiB gives the fixed choices up to 2 GiB, then 3 GiB. A finite maximum above
// kLargestChoice is not offered itself: the list stops at 100 GiB.
std::vector<std::int64_t> LocalDb::choicesUpTo(std::int64_t accountMax) {
  std::vector<std::int64_t> choices;
  for (std::int64_t choice : kChoices) {
    if (choice <= accountMax) choices.push_back(choice);
  }
  if (accountMax == kNoMaximum) {
    choices.push_back(kNoMaximum);
  } else if (accountMax < kLargestChoice && std::find(choices.begin(), choices.end(), accountMax) == choices.end()) {
    choices.push_back(accountMax);
  }
  return choices;
}

// The cap applies only to the result; _chosenLimit keeps the user's choice. A choice of 10 GiB
// under a 5 GiB account gives 5 GiB, and 10 GiB again once the account allows 20.
std::int64_t LocalDb::_limit(std::optional<std::int64_t> choice, std::int64_t accountMax) {
  if (!choice) return defaultFor(accountMax);
  return std::min(*choice, accountMax);
}

engine::Task<void> LocalDb::setCacheLimit(std::optional<std::int64_t> choice) {
  _chosenLimit = choice;
  co_await _applyLimit();
}

engine::Task<void> LocalDb::setAccountMax(std::int64_t max) {
  if (max == _accountMax) co_return;
  _accountMax = max;
  co_await _applyLimit();
}

engine::Task<void> LocalDb::_applyLimit() {
  // Must come before _evict(), which measures against _limitBytes.
  _limitBytes = _limit(_chosenLimit, _accountMax);
  co_await _evict();
  co_await _saveIndexes();
}

// ---- accounting -------------------------------------------------------------------------------

std::int64_t LocalDb::now() const {
  // Milliseconds, the unit of each lastUse in memory and in the saved indexes.
  return std::chrono::duration_cast<std::chrono::milliseconds>(_clock.now().time_since_epoch()).count();
}

// Records count against the limit but eviction never drops them, so they shrink the room left for
// the cache.
std::int64_t LocalDb::recordBytes() const {
  std::int64_t total = 0;
  for (const auto& [name, size] : _structured) total += size;
  return total;
}

bool LocalDb::canStore(std::int64_t size, bool image) const {
  if (size <= 0) return false;
  // Other cache entries are ignored here since they can be evicted. With a limit of 1024 MiB a
  // picture may take 256 and a file 512; if records hold 700, both are also held to 324. When
  // records exceed the limit the difference is negative and nothing fits.
  return size <= _limitBytes / (image ? 4 : 2) && size <= _limitBytes - recordBytes();
}

std::int64_t LocalDb::usedBytes() const {
  std::int64_t total = recordBytes();
  for (const auto& [name, entry] : _images) total += entry.size;
  for (const auto& [name, entry] : _media) total += entry.size;
  return total;
}

// A name may be in both maps, so both sizes are added; _dropFile likewise drops both.
std::int64_t LocalDb::cachedBytes(std::string_view name) const {
  std::int64_t total = 0;
  if (auto it = _images.find(name); it != _images.end()) total += it->second.size;
  if (auto it = _media.find(name); it != _media.end()) total += it->second.size;
  return total;
}

bool LocalDb::isCached(std::string_view name) const { return _images.contains(name) || _media.contains(name); }

bool LocalDb::isRawMedia(std::string_view name) const {
  auto it = _media.find(name);
  return it != _media.end() && it->second.raw();
}

LocalUsage LocalDb::usage() const {
  LocalUsage u;
  for (const auto& [name, size] : _structured)
    (startsWith(name, kConversationPrefix) ? u.conversations : u.other) += size;
  for (const auto& [name, entry] : _images) u.images += entry.size;
  for (const auto& [name, entry] : _media) {
    switch (static_cast<MediaKind>(entry.kind)) {
      case MediaKind::audio:
        u.audio += entry.size;
        break;
      case MediaKind::video:
        u.video += entry.size;
        break;
      case MediaKind::document:
      default:  // an unknown kind from another version counts where unknown types go
        u.documents += entry.size;
        break;
    }
  }
  u.limit = _limitBytes;
  return u;
}

// ---- eviction ---------------------------------------------------------------------------------

engine::Task<std::int64_t> LocalDb::_dropFile(std::string name) {
  // Otherwise readRawPart could go on serving a part of the dropped file from memory.
  _rawPart.erase(name);
  std::int64_t dropped = 0;
  std::vector<std::string> blobs;
  if (auto it = _images.find(name); it != _images.end()) {
    dropped += it->second.size;
    _images.erase(it);
    blobs.push_back(imageBlob(name));
  }
  if (auto it = _media.find(name); it != _media.end()) {
    dropped += it->second.size;
    // The part count lives in the entry, so the blob names are built before it is erased. Both
    // index entries are gone before the first wait, so nothing running meanwhile finds the name
    // cached.
    for (std::int64_t part = 0; part < it->second.parts; ++part) blobs.push_back(partBlob(name, part));
    _media.erase(it);
  }
  co_await removeBlobs(std::move(blobs));
  co_return dropped;
}

// Does nothing until used bytes plus `extra` pass the limit, then drops down to 90 % of it, so
// that the next small write does not evict again. With a limit of 1000, 950 used and 100 extra,
// the target is 1050 and entries go until it is 900 or less.
engine::Task<void> LocalDb::_evict(std::int64_t extra, std::string keep) {
  std::int64_t target = usedBytes() + extra;
  if (target <= _limitBytes) co_return;
  struct Candidate {
    std::string name;
    std::int64_t lastUse;
    bool purged;
  };
  // A copy, because _dropFile changes the maps and suspends during the loop. A name in both maps
  // is listed twice; its second drop finds nothing and subtracts 0.
  std::vector<Candidate> candidates;
  for (const auto& [name, entry] : _images) candidates.push_back({name, entry.lastUse, serverPurged.contains(name)});
  for (const auto& [name, entry] : _media) candidates.push_back({name, entry.lastUse, serverPurged.contains(name)});
  // Entries whose server copy is gone cannot be fetched again: they go after all others.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    // false sorts before true, then the longest unused comes first; the name makes equal times
    // deterministic.
    return std::tie(a.purged, a.lastUse, a.name) < std::tie(b.purged, b.lastUse, b.name);
  });
  for (const Candidate& c : candidates) {
    // 90 % in integers; even kNoMaximum (2^50) times 9 fits in 64 bits.
    if (target * 10 <= _limitBytes * 9) break;
    // `keep` stays even if the target is then not reached.
    if (c.name == keep) continue;
    target -= co_await _dropFile(c.name);
  }
  _saveIndexSoon();
}

engine::Task<void> LocalDb::forget(std::string name) {
  if (!isCached(name)) co_return;
  co_await _dropFile(std::move(name));
  _saveIndexSoon();
}

engine::Task<void> LocalDb::clearMedia() {
  // Names are copied first because _dropFile erases from the maps being walked.
  std::vector<std::string> names;
  for (const auto& [name, entry] : _images) names.push_back(name);
  for (const auto& [name, entry] : _media) names.push_back(name);
  for (std::string& name : names) {
    if (!serverPurged.contains(name)) co_await _dropFile(std::move(name));
  }
  co_await _saveIndexes();
}

// ---- pictures ---------------------------------------------------------------------------------

engine::Task<void> LocalDb::writeImage(std::string name, Bytes bytes) {
  requireEntryName(name);
  const auto size = static_cast<std::int64_t>(bytes.size());
  // A picture that does not fit is skipped without an error, and an earlier one under the same
  // name stays.
  if (!canStore(size, true)) co_return;
  // The blob goes first: if this write throws, no index entry is made for it. The size recorded is
  // that of the plaintext, without the 28 bytes the seal adds.
  co_await _writeSealed(imageBlob(name), std::move(bytes));
  _images.insert_or_assign(name, ImageEntry{size, now()});
  co_await _evict(0, name);
  _saveIndexSoon();
}

engine::Task<std::optional<Bytes>> LocalDb::readImage(std::string name) {
  if (!_images.contains(name)) co_return std::nullopt;
  std::optional<Bytes> bytes = co_await _readSealed(imageBlob(name));
  // Looked up again because the entry may have gone during the read. A ReadError never gets here,
  // so the entry survives it.
  if (auto it = _images.find(name); it != _images.end()) {
    if (bytes)
      it->second.lastUse = now();
    else
      _images.erase(it);  // its blob went with the failed open
  }
  _saveIndexSoon();
  co_return bytes;
}

// ---- raw media --------------------------------------------------------------------------------

engine::Task<std::unique_ptr<RawMediaWriter>> LocalDb::rawWriter(std::string name, MediaKind kind, std::int64_t size,
                                                                 OnStored onStored) {
  requireEntryName(name);
  if (!canStore(size)) co_return nullptr;
  // Counted before the waits below: a wipe during them still ends this writer.
  const std::uint64_t wipes = _wipes;
  // The old entry goes first: its bytes must not count in _evict, and a shorter new file would
  // otherwise leave its higher parts on disk.
  co_await _dropFile(name);
  co_await _evict(size, name);
  // A read during the waits above may have put an old part back in memory.
  _rawPart.erase(name);
  co_return std::make_unique<RawMediaWriter>(shared_from_this(), name, kind, size, std::move(onStored), wipes);
}

engine::Task<bool> LocalDb::writeRawMedia(std::string name, MediaKind kind, ByteStream& stream, std::int64_t size,
                                          OnStored onStored) {
  std::unique_ptr<RawMediaWriter> writer = co_await rawWriter(std::move(name), kind, size, std::move(onStored));
  if (!writer) co_return false;
  // C++ forbids co_await inside a catch block, so the failure is carried out of it for abort() to
  // run before the rethrow.
  std::exception_ptr failure;
  try {
    while (std::optional<Bytes> chunk = co_await stream.next()) co_await writer->add(std::move(*chunk));
    co_await writer->finish();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await writer->abort();
    std::rethrow_exception(failure);
  }
  co_return true;
}

// Walks the range part by part. Start 1048000 with length 1000 takes 576 bytes from part 0 (offset
// 1048000 to 1048576), then 424 from part 1. No index entry is required, so parts already landed
// can be read before finish().
engine::Task<Bytes> LocalDb::readRawPart(std::string name, std::int64_t start, std::int64_t length) {
  if (start < 0 || length < 0) throw std::invalid_argument("plage de lecture négative");
  Bytes out;
  const std::int64_t end = start + length;
  for (std::int64_t p = start; p < end;) {
    const std::int64_t part = p / kPartBytes;
    auto cached = _rawPart.find(name);
    // One part per name is kept in memory, so small sequential reads load each part once.
    if (cached == _rawPart.end() || cached->second.first != part) {
      std::optional<Bytes> blob = co_await readBlob(partBlob(name, part));
      if (!blob) throw StateError("media part missing");
      cached = _rawPart.insert_or_assign(name, std::make_pair(part, std::move(*blob))).first;
    }
    // Valid until the next wait; nothing suspends before the copy below.
    const Bytes& bytes = cached->second.second;
    const std::int64_t offset = p % kPartBytes;
    const std::int64_t stop = std::min(static_cast<std::int64_t>(bytes.size()), end - part * kPartBytes);
    // Reached when the range runs past the file's end or a part is shorter than expected; it also
    // guarantees that p advances each round.
    if (offset >= stop) throw StateError("media part short");
    out.insert(out.end(), bytes.begin() + offset, bytes.begin() + stop);
    p += stop - offset;
  }
  if (auto it = _media.find(name); it != _media.end() && it->second.raw()) {
    it->second.lastUse = now();
    _saveIndexSoon();
  }
  co_return out;
}

std::unique_ptr<ByteStream> LocalDb::readMedia(std::string name) {
  return std::make_unique<SealedMediaStream>(shared_from_this(), std::move(name));
}

// ---- index saves ------------------------------------------------------------------------------

void LocalDb::_saveIndexSoon() {
  // The weak pointer keeps a waiting timer from holding the store alive; if the store is gone when
  // it fires, nothing is saved.
  _indexTimer = _clock.startTimer(kIndexSaveDelay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) engine::spawn(saveIndexesOf(std::move(self)), "index du cache local");
  });
}

// Static with an owning parameter, so the coroutine itself keeps the store alive until the save
// ends.
engine::Task<void> LocalDb::saveIndexesOf(std::shared_ptr<LocalDb> self) { co_await self->_saveIndexes(); }

engine::Task<void> LocalDb::_saveIndexes() {
  // This save covers what the pending one would have written; a change made during the waits below
  // starts a new timer.
  _indexTimer.cancel();
  // One save after the other, each writing the indexes as they are when its turn comes.
  SerialByName::Turn turn = co_await _serial.turn(std::string(kIndexTurn));
  // Both objects are built without a wait between them, so the two saved indexes describe the same
  // moment.
  boost::json::object images;
  for (const auto& [name, entry] : _images) images[name] = boost::json::array{entry.size, entry.lastUse};
  boost::json::object media;
  for (const auto& [name, entry] : _media) {
    boost::json::array fields{entry.size, entry.lastUse, entry.parts, entry.kind};
    // The fifth field exists only when a marker is set; an entry without it is read as sealed
    // media.
    if (entry.marker) fields.push_back(*entry.marker);
    media[name] = std::move(fields);
  }
  co_await writeJson(std::string(kImageIndex), std::move(images));
  co_await writeJson(std::string(kMediaIndex), std::move(media));
}

// ---- RawMediaWriter ---------------------------------------------------------------------------

RawMediaWriter::RawMediaWriter(std::shared_ptr<LocalDb> db_, std::string name_, MediaKind kind_, std::int64_t expected_,
                               LocalDb::OnStored onStored_, std::uint64_t wipes)
    : db(std::move(db_)),
      name(std::move(name_)),
      kind(kind_),
      expected(expected_),
      onStored(std::move(onStored_)),
      _wipes(wipes) {}

// Any wipe begun since rawWriter() counted makes the numbers differ, and this writer can then
// never succeed.
void RawMediaWriter::requireUnwiped() const {
  if (db->_wipes != _wipes) throw StateError("cache local vidé pendant l'écriture");
}

// Cuts chunks of any size into parts of exactly kPartBytes. With 0.75 MiB buffered, a 2.5 MiB
// chunk flushes three parts and leaves 0.25 MiB for later. Await each call before the next: the
// buffer is shared and _flush suspends.
engine::Task<void> RawMediaWriter::add(Bytes chunk) {
  _received += static_cast<std::int64_t>(chunk.size());
  std::size_t offset = 0;
  while (offset < chunk.size()) {
    // _flush takes the buffer's storage away with its bytes, so each part reserves anew.
    if (_buffer.capacity() < static_cast<std::size_t>(LocalDb::kPartBytes)) _buffer.reserve(LocalDb::kPartBytes);
    const std::size_t n =
        std::min(chunk.size() - offset, static_cast<std::size_t>(LocalDb::kPartBytes) - _buffer.size());
    _buffer.insert(_buffer.end(), chunk.begin() + static_cast<std::ptrdiff_t>(offset),
                   chunk.begin() + static_cast<std::ptrdiff_t>(offset + n));
    offset += n;
    if (_buffer.size() == static_cast<std::size_t>(LocalDb::kPartBytes)) co_await _flush();
  }
}

engine::Task<void> RawMediaWriter::_flush() {
  Bytes part = std::exchange(_buffer, Bytes());
  std::string blob = partBlob(name, _parts);
  // In the turn of its name: a wipe or a deletion of this part waits until the write landed.
  SerialByName::Turn turn = co_await db->_serial.turn(blob);
  // Checked after the wait for the turn, since a wipe may have begun during it.
  requireUnwiped();
  // Raw parts are end-to-end encrypted already: written as they are, not sealed a second time.
  co_await db->_store->write(std::move(blob), std::move(part));
  // Counted only once written: a failed write leaves _parts at the index of the part in doubt,
  // which abort() relies on.
  ++_parts;
  // _received already includes bytes still buffered, hence the minimum: 2.25 MiB received reports
  // 1 MiB after the first part, 2.25 after the third.
  if (onStored) onStored(std::min(_received, _parts * LocalDb::kPartBytes));
}

engine::Task<void> RawMediaWriter::finish() {
  if (!_buffer.empty()) co_await _flush();
  // Repeated for an empty buffer and for a wipe during the last flush. Nothing suspends from here
  // to the insertion, so no wipe can slip between.
  requireUnwiped();
  if (_received != expected) {
    throw StateError("fichier incomplet : " + std::to_string(_received) + " octets sur " + std::to_string(expected));
  }
  // The file counts as cached only from here, with all its parts on disk and its length matching.
  db->_media.insert_or_assign(
      name, LocalDb::MediaEntry{_received, db->now(), _parts, static_cast<std::int64_t>(kind), std::int64_t{1}});
  // Set before the waits below, so that abort() knows to withdraw the entry if one of them fails.
  _indexed = true;
  co_await db->_evict(0, name);
  co_await db->_saveIndexes();
}

engine::Task<void> RawMediaWriter::abort() {
  // An entry made by finish() whose index save then failed must not point at deleted parts.
  if (_indexed && db->_media.erase(name) > 0) db->_saveIndexSoon();
  std::vector<std::string> blobs;
  // Inclusive on purpose: after three landed parts (0 to 2), a failed write may have left
  // something under part 3.
  for (std::int64_t part = 0; part <= _parts; ++part) blobs.push_back(partBlob(name, part));
  co_await db->removeBlobs(std::move(blobs));
  db->_rawPart.erase(name);
}

}  // namespace zunt::storage
