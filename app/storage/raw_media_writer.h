// The writer of one raw media file into the local cache (see LocalDb::rawWriter).
#pragma once

#include "storage/local_db.h"

namespace zunt::storage {

// Fills the parts of one raw media file as its bytes arrive. The entry joins the index only when
// finish() saw exactly the expected size.
class RawMediaWriter {
 public:
  RawMediaWriter(std::shared_ptr<LocalDb> db, std::string name, MediaKind kind, std::int64_t expected,
                 LocalDb::OnStored onStored);

  engine::Task<void> add(Bytes chunk);
  // Throws StateError("fichier incomplet : <received> octets sur <expected>") on a short file.
  engine::Task<void> finish();
  // Deletes what was written; no index entry is made.
  engine::Task<void> abort();

  std::int64_t received() const { return _received; }

 private:
  engine::Task<void> _flush();

  std::shared_ptr<LocalDb> db;
  std::string name;
  MediaKind kind;
  std::int64_t expected;
  LocalDb::OnStored onStored;
  Bytes _buffer;
  std::int64_t _parts = 0;
  std::int64_t _received = 0;
  bool _indexed = false;  // finish() made the index entry
};

}  // namespace zunt::storage
