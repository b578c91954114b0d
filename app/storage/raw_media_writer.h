// The writer of one raw media file into the local cache (see LocalDb::rawWriter).
#pragma once

#include "storage/local_db.h"

namespace zunt::storage {

// Fills the parts of one raw media file as its bytes arrive. The entry joins the index only when
// finish() saw exactly the expected size. Parts are written in the turn of their blob name, like
// every write of the store; a writer begun before a wipe of the store writes nothing more after it
// and its finish() fails, so the wiped store keeps nothing of it.
class RawMediaWriter {
 public:
  // `wipes`: the store's count of wipes when the writer was asked for.
  RawMediaWriter(std::shared_ptr<LocalDb> db, std::string name, MediaKind kind, std::int64_t expected,
                 LocalDb::OnStored onStored, std::uint64_t wipes);

  // Throws StateError("cache local vidé pendant l'écriture") once the store was wiped.
  engine::Task<void> add(Bytes chunk);
  // Throws StateError("fichier incomplet : <received> octets sur <expected>") on a short file, and
  // the error of add() after a wipe.
  engine::Task<void> finish();
  // Deletes what was written; no index entry is made.
  engine::Task<void> abort();

  std::int64_t received() const { return _received; }

 private:
  engine::Task<void> _flush();
  void requireUnwiped() const;

  std::shared_ptr<LocalDb> db;
  std::string name;
  MediaKind kind;
  std::int64_t expected;
  LocalDb::OnStored onStored;
  Bytes _buffer;
  std::int64_t _parts = 0;
  std::int64_t _received = 0;
  bool _indexed = false;  // finish() made the index entry
  std::uint64_t _wipes;
};

}  // namespace zunt::storage
