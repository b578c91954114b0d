// Named byte blobs on disk: one file per blob in one directory.
//
// A blob's file is its name with every "/" turned into "~" (conv/12 is the file conv~12), so a
// name may not contain "~" itself. Writing goes through a temporary file that is flushed to disk
// and then renamed over the blob, so a blob on disk is always either its old or its new content,
// whatever happens to the process in between. The file work runs on worker threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/task.h"

namespace zunt::storage {

using Bytes = std::vector<std::uint8_t>;

class BlobStore {
 public:
  virtual ~BlobStore() = default;

  // The blob's bytes; nothing when there is no such blob. A blob that exists but cannot be read
  // (an I/O error) throws std::system_error: it is not an absent one.
  virtual engine::Task<std::optional<Bytes>> read(std::string name) = 0;
  // Replaces the blob. Failures (disk full) propagate and leave the previous content intact.
  virtual engine::Task<void> write(std::string name, Bytes bytes) = 0;
  // Deletes the blob; a missing one is no failure, any other failure throws std::system_error.
  virtual engine::Task<void> remove(std::string name) = 0;
  // The blob's size; 0 when it cannot be read.
  virtual engine::Task<std::int64_t> length(std::string name) = 0;
  // The sizes of several blobs, in the order of `names`, as `length` gives each.
  virtual engine::Task<std::vector<std::int64_t>> lengths(std::vector<std::string> names);
  // Up to `length` bytes of the blob from `offset` (fewer at its end); nothing when there is no
  // such blob. Here: a whole read, cut.
  virtual engine::Task<std::optional<Bytes>> readRange(std::string name, std::int64_t offset, std::int64_t length);
  // Cuts the blob to its first `offset` bytes, adds `bytes` after them and flushes the data to
  // disk before it returns; a missing blob is created (offset 0). A crash leaves the first `offset`
  // bytes as they were and any prefix of `bytes` after them. Here: a read and a whole rewrite.
  virtual engine::Task<void> append(std::string name, std::int64_t offset, Bytes bytes);
  // `write`, then the directory flushed too, so that the rename itself survives a power cut.
  virtual engine::Task<void> writeDurable(std::string name, Bytes bytes);
  // The names of every blob, temporary files left out. Throws std::system_error when the store
  // cannot be listed (never an empty list for a store that could not be read).
  virtual engine::Task<std::vector<std::string>> keys() = 0;
  // Deletes everything in the store, whatever it is; tries everything, then throws
  // std::system_error for the first thing that could not be deleted.
  virtual engine::Task<void> clear() = 0;
  // Deletes what interrupted writes left behind, never the files of writes still under way in
  // this process.
  virtual engine::Task<void> removeLeftovers() = 0;
  // Names the storage underneath, so that two stores on the same directory are recognised.
  virtual std::string location() const = 0;
};

class FileBlobStore final : public BlobStore {
 public:
  explicit FileBlobStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }
  // Throws std::invalid_argument for a name that has no file of its own: empty, with "~" or a
  // NUL, or ending in ".tmp" (which would pass for a leftover temporary file).
  std::filesystem::path pathOf(std::string_view name) const;

  engine::Task<std::optional<Bytes>> read(std::string name) override;
  engine::Task<void> write(std::string name, Bytes bytes) override;
  engine::Task<void> remove(std::string name) override;
  engine::Task<std::int64_t> length(std::string name) override;
  // One trip to a worker for all of them: the store's open sizes every record it holds.
  engine::Task<std::vector<std::int64_t>> lengths(std::vector<std::string> names) override;
  engine::Task<std::optional<Bytes>> readRange(std::string name, std::int64_t offset, std::int64_t length) override;
  engine::Task<void> append(std::string name, std::int64_t offset, Bytes bytes) override;
  engine::Task<void> writeDurable(std::string name, Bytes bytes) override;
  engine::Task<std::vector<std::string>> keys() override;
  engine::Task<void> clear() override;
  engine::Task<void> removeLeftovers() override;
  std::string location() const override { return dir_.string(); }

 private:
  std::filesystem::path dir_;
};

// The platform's application-support directory: <XDG data home>/app.brelwood.zunt.
std::filesystem::path applicationSupportDirectory();
// Where the local store lives: <application support>/talvo_local.
std::filesystem::path localStoreDirectory();

// Creates `dir` with its parents when needed and returns the store on it. Throws
// std::filesystem::filesystem_error when the directory cannot be made.
std::unique_ptr<BlobStore> openBlobStore(std::filesystem::path dir = localStoreDirectory());

}  // namespace zunt::storage
