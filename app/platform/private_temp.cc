/*
 * Creates and removes private temporary files in one folder under the cache root. Public
 * operations first go through openChecked(), which makes the folder when needed and verifies it;
 * create() and removeAll() then work relative to the returned descriptor, so swapping the folder's
 * path afterwards does not redirect them. Failures are thrown as TempDirError, which removeAll()
 * swallows.
 */
#include "platform/private_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zunt::platform {
namespace {

std::string why(int error) { return std::strerror(error); }

// Opens (making it first when absent) the folder `name` inside `parent`, refusing a link or
// anything that is not a folder of ours, and closing it to everyone else.
UniqueFd openOwnFolder(int parent, const char* name, const std::string& shown) {
  // EEXIST is accepted because the folder normally remains from an earlier use; what really stands
  // there is judged after opening it.
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    throw TempDirError("dossier temporaire " + shown + " : " + why(errno));
  }
  // O_NOFOLLOW makes a link fail here. The later checks use this descriptor, not the name, so they
  // concern the very folder that was opened.
  UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) throw TempDirError("dossier temporaire " + shown + " : " + why(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw TempDirError("dossier temporaire " + shown + " : " + why(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    throw TempDirError("dossier temporaire " + shown + " : n'appartient pas à l'utilisateur");
  }
  // The mask covers group and other bits: 0755 & 0077 is 0055, so the mode is reset, while 0700
  // gives 0 and is left alone.
  if ((st.st_mode & 0077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    throw TempDirError("dossier temporaire " + shown + " : " + why(errno));
  }
  return fd;
}

std::string randomHex() {
  unsigned char bytes[8];
  std::size_t got = 0;
  // getrandom() may be interrupted or return fewer bytes than asked, so the loop continues from
  // what it has.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw TempDirError(std::string("nom temporaire : ") + why(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose it.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset() {
  // Descriptor 0 is valid, hence the comparison with zero; the -1 set afterwards makes a second
  // reset() harmless.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

PrivateTempDir::PrivateTempDir(std::filesystem::path cacheRoot) : root_(std::move(cacheRoot)) {}

PrivateTempDir& PrivateTempDir::instance() {
  static PrivateTempDir dir{std::filesystem::path(g_get_user_cache_dir())};
  return dir;
}

UniqueFd PrivateTempDir::openChecked() {
  std::lock_guard lock(mutex_);
  // The cache folder itself is the user's; only our own folder inside it is checked.
  std::error_code ignored;
  // The error can be ignored because the open() that follows fails and reports the reason.
  std::filesystem::create_directories(root_, ignored);
  UniqueFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) throw TempDirError("dossier temporaire " + root_.string() + " : " + why(errno));
  return openOwnFolder(root.get(), std::string(kFolder).c_str(), (root_ / kFolder).string());
}

std::filesystem::path PrivateTempDir::path() {
  // Called for its making and checking only; the returned descriptor closes at once.
  openChecked();
  return root_ / kFolder;
}

PrivateTempFile PrivateTempDir::create(std::string_view prefix, std::string_view extension) {
  const UniqueFd dir = openChecked();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = std::string(prefix) + randomHex();
    if (!extension.empty()) name += "." + std::string(extension);
    UniqueFd fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() >= 0) return PrivateTempFile{root_ / kFolder / name, std::move(fd)};
    // O_EXCL reports a taken name as EEXIST, the one error worth another random name.
    if (errno != EEXIST) throw TempDirError("fichier temporaire : " + why(errno));
  }
  throw TempDirError("fichier temporaire : aucun nom libre");
}

void PrivateTempDir::removeAll(std::string_view prefix) {
  try {
    const UniqueFd dir = openChecked();
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name(entry->d_name);
      // An empty prefix matches every name, so the two directory entries need their own test.
      if (name == "." || name == ".." || !name.starts_with(prefix)) continue;
      ::unlinkat(dir.get(), entry->d_name, 0);
    }
    ::closedir(listing);
  } catch (const TempDirError&) {
    // Nothing to clean where no folder can be had.
  }
}

}  // namespace zunt::platform
