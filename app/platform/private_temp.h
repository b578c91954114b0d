// The client's own folder for temporary files: decrypted playable copies of videos, voice files
// of the composer and of playback.
//
// It lives under the user's cache folder, not in the shared temporary folder (anyone may plant
// names there) nor in the runtime folder (a small memory-backed file system that the playable copy
// of a large video would fill). The folder is 0700 and opened without following a link planted in
// its place; each file is 0600 under a name nobody can guess, with the extension the player needs.
#pragma once

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zunt::platform {

// The folder cannot be made or is not safely ours (a link, another owner), or a file cannot be
// created in it.
class TempDirError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// A new empty file of the private folder, open for writing.
struct PrivateTempFile {
  std::filesystem::path path;
  UniqueFd fd;
};

class PrivateTempDir {
 public:
  // Folder name under the cache folder.
  static constexpr std::string_view kFolder = "zunt-tmp";

  // Under `cacheRoot` (the user's cache folder for the process-wide one).
  explicit PrivateTempDir(std::filesystem::path cacheRoot);
  // The process's one, under g_get_user_cache_dir().
  static PrivateTempDir& instance();

  // Makes the folder when needed and checks it every time; its path. Throws TempDirError.
  std::filesystem::path path();
  // A new file "<prefix><16 random hex digits>.<extension>" (no dot for an empty extension),
  // created exclusively with mode 0600. Throws TempDirError.
  PrivateTempFile create(std::string_view prefix, std::string_view extension);
  // Deletes the folder's files whose names start with `prefix`; failures are ignored.
  void removeAll(std::string_view prefix);

 private:
  // An open descriptor of the checked folder.
  UniqueFd openChecked();

  std::filesystem::path root_;
  std::mutex mutex_;
};

}  // namespace zunt::platform
