// Helpers for the tests of the local store.
#pragma once

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <cerrno>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "storage/blob_store.h"

namespace zunt::storage::testing {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    gchar* dir = g_dir_make_tmp("zunt-storage-XXXXXX", nullptr);
    path_ = dir;
    g_free(dir);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void putFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file of a directory with its content, to show that nothing changed.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = fileText(entry.path());
  }
  return files;
}

// Blobs in memory, each operation finished before it returns: lets a test see whether the
// caller itself went through a worker.
class MemoryBlobStore final : public BlobStore {
 public:
  engine::Task<std::optional<Bytes>> read(std::string name) override {
    auto it = blobs.find(name);
    if (it == blobs.end()) co_return std::nullopt;
    co_return it->second;
  }
  engine::Task<void> write(std::string name, Bytes bytes) override {
    blobs[name] = std::move(bytes);
    co_return;
  }
  engine::Task<void> remove(std::string name) override {
    blobs.erase(name);
    co_return;
  }
  engine::Task<std::int64_t> length(std::string name) override {
    auto it = blobs.find(name);
    co_return it == blobs.end() ? 0 : static_cast<std::int64_t>(it->second.size());
  }
  engine::Task<std::vector<std::string>> keys() override {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : blobs) names.push_back(name);
    co_return names;
  }
  engine::Task<void> clear() override {
    blobs.clear();
    co_return;
  }
  engine::Task<void> removeLeftovers() override { co_return; }
  std::string location() const override { return "memory:" + std::to_string(reinterpret_cast<std::uintptr_t>(this)); }

  std::map<std::string, Bytes> blobs;
};

// Another store with failures put in: the deletion of chosen names fails as an unlink refused by
// the file system would, and so does the listing while `failListing` is set.
class FaultyBlobStore final : public BlobStore {
 public:
  explicit FaultyBlobStore(std::unique_ptr<BlobStore> inner) : inner_(std::move(inner)) {}

  engine::Task<std::optional<Bytes>> read(std::string name) override { return inner_->read(std::move(name)); }
  engine::Task<void> write(std::string name, Bytes bytes) override {
    return inner_->write(std::move(name), std::move(bytes));
  }
  engine::Task<void> remove(std::string name) override {
    if (failRemoving.contains(name)) throw std::system_error(EACCES, std::generic_category(), "suppression de " + name);
    co_await inner_->remove(std::move(name));
  }
  engine::Task<std::int64_t> length(std::string name) override { return inner_->length(std::move(name)); }
  engine::Task<std::vector<std::string>> keys() override {
    if (failListing) throw std::system_error(EIO, std::generic_category(), "liste de " + inner_->location());
    co_return co_await inner_->keys();
  }
  engine::Task<void> clear() override { return inner_->clear(); }
  engine::Task<void> removeLeftovers() override { return inner_->removeLeftovers(); }
  std::string location() const override { return inner_->location(); }

  std::set<std::string> failRemoving;
  bool failListing = false;

 private:
  std::unique_ptr<BlobStore> inner_;
};

}  // namespace zunt::storage::testing
