#include "storage/blob_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "engine/worker.h"

namespace zunt::storage {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Temporary files are numbered for the whole process, not per store: two stores opened on the
// same directory (a notification handler next to the session's store) must never write through
// the same temporary file.
std::atomic<std::uint64_t> tmpCount{0};

// Temporary files of writes under way, which a cleanup running at the same time must leave alone.
struct InFlight {
  std::mutex mutex;
  std::set<std::string> paths;
};
InFlight& inFlight() {
  static InFlight* registry = new InFlight;  // never destroyed: worker jobs may outlive main()
  return *registry;
}

class InFlightGuard {
 public:
  explicit InFlightGuard(std::string path) : path_(std::move(path)) {}
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;
  ~InFlightGuard() {
    std::lock_guard lock(inFlight().mutex);
    inFlight().paths.erase(path_);
  }

 private:
  std::string path_;
};

[[noreturn]] void failWrite(const std::string& what, int error) {
  throw std::system_error(error, std::generic_category(), what);
}

void writeFully(int fd, const Bytes& bytes, const std::string& what) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failWrite(what, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Temporary file, flush, rename: the blob's file changes only by the rename.
void replaceFile(const std::string& target, const std::string& temp, const Bytes& bytes) {
  const std::string what = "écriture de " + target;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) failWrite(what, errno);
  try {
    writeFully(fd, bytes, what);
    if (::fsync(fd) != 0) failWrite(what, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    failWrite(what, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    failWrite(what, error);
  }
}

[[noreturn]] void failRead(const std::string& path, int error) {
  throw std::system_error(error, std::generic_category(), "lecture de " + path);
}

// Nothing only when there is no such file: any other failure is thrown, so that a file that exists
// but cannot be read right now is never taken for an absent one.
std::optional<Bytes> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    failRead(path, errno);
  }
  struct stat st {};
  Bytes out(::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
  std::size_t got = 0;
  std::uint8_t extra[16384];
  for (;;) {
    // Straight into the result while the file is as long as it said; beyond that (a file that grew)
    // through a small buffer, which also sees the end of the file without reallocating.
    const bool inPlace = got < out.size();
    const ssize_t n = inPlace ? ::read(fd, out.data() + got, out.size() - got) : ::read(fd, extra, sizeof extra);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      failRead(path, error);
    }
    if (n == 0) break;
    if (!inPlace) out.insert(out.end(), extra, extra + n);
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

// The file's size; 0 when it cannot be read.
std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// The names of the plain files directly in `dir`. A folder that cannot be opened or read throws:
// an empty list would say that the store holds nothing.
std::vector<std::string> plainFiles(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw std::system_error(errno, std::generic_category(), "liste de " + dir.string());
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (!entry) {
      const int error = errno;
      ::closedir(d);
      if (error != 0) throw std::system_error(error, std::generic_category(), "liste de " + dir.string());
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) out.emplace_back(name);
  }
  return out;
}

// Deletes a file; only a file that is not there counts as deleted without it.
void removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw std::system_error(errno, std::generic_category(), "suppression de " + path);
  }
}

}  // namespace

std::filesystem::path FileBlobStore::pathOf(std::string_view name) const {
  if (name.empty() || name.find('~') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      endsWith(name, kTempSuffix)) {
    throw std::invalid_argument("nom de blob invalide : " + std::string(name));
  }
  std::string file(name);
  std::replace(file.begin(), file.end(), '/', '~');
  return dir_ / file;
}

engine::Task<std::optional<Bytes>> FileBlobStore::read(std::string name) {
  co_return co_await engine::onWorker([path = pathOf(name).string()] { return readFile(path); });
}

engine::Task<void> FileBlobStore::write(std::string name, Bytes bytes) {
  std::string target = pathOf(name).string();
  std::string temp = target + "." + std::to_string(tmpCount++) + std::string(kTempSuffix);
  {
    std::lock_guard lock(inFlight().mutex);
    inFlight().paths.insert(temp);
  }
  co_await engine::onWorker([target = std::move(target), temp = std::move(temp), bytes = std::move(bytes)] {
    InFlightGuard guard(temp);
    replaceFile(target, temp, bytes);
  });
}

engine::Task<void> FileBlobStore::remove(std::string name) {
  co_await engine::onWorker([path = pathOf(name).string()] { removeFile(path); });
}

engine::Task<std::int64_t> FileBlobStore::length(std::string name) {
  co_return co_await engine::onWorker([path = pathOf(name).string()] { return fileSize(path); });
}

engine::Task<std::vector<std::int64_t>> BlobStore::lengths(std::vector<std::string> names) {
  std::vector<std::int64_t> sizes;
  sizes.reserve(names.size());
  for (std::string& name : names) sizes.push_back(co_await length(std::move(name)));
  co_return sizes;
}

engine::Task<std::vector<std::int64_t>> FileBlobStore::lengths(std::vector<std::string> names) {
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(pathOf(name).string());
  co_return co_await engine::onWorker([paths = std::move(paths)] {
    std::vector<std::int64_t> sizes;
    sizes.reserve(paths.size());
    for (const std::string& path : paths) sizes.push_back(fileSize(path));
    return sizes;
  });
}

engine::Task<std::vector<std::string>> FileBlobStore::keys() {
  co_return co_await engine::onWorker([dir = dir_] {
    std::vector<std::string> names;
    for (std::string& file : plainFiles(dir)) {
      if (endsWith(file, kTempSuffix)) continue;
      std::replace(file.begin(), file.end(), '~', '/');
      names.push_back(std::move(file));
    }
    return names;
  });
}

engine::Task<void> FileBlobStore::clear() {
  co_await engine::onWorker([dir = dir_] {
    // Everything that can go goes; the first failure is reported once the rest is done.
    std::error_code first;
    std::string failed;
    const auto note = [&](const std::error_code& ec, const std::filesystem::path& what) {
      if (ec && !first && ec != std::errc::no_such_file_or_directory) {
        first = ec;
        failed = what.string();
      }
    };
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    note(ec, dir);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code removed;
      std::filesystem::remove_all(it->path(), removed);
      note(removed, it->path());
    }
    note(ec, dir);
    if (first) throw std::system_error(first, "effacement de " + failed);
  });
}

engine::Task<void> FileBlobStore::removeLeftovers() {
  co_await engine::onWorker([dir = dir_] {
    for (const std::string& file : plainFiles(dir)) {
      if (!endsWith(file, kTempSuffix)) continue;
      const std::string path = (dir / file).string();
      std::lock_guard lock(inFlight().mutex);
      if (!inFlight().paths.contains(path)) ::unlink(path.c_str());
    }
  });
}

engine::Task<std::optional<Bytes>> BlobStore::readRange(std::string name, std::int64_t offset, std::int64_t length) {
  std::optional<Bytes> whole = co_await read(std::move(name));
  if (!whole) co_return std::nullopt;
  const auto size = static_cast<std::int64_t>(whole->size());
  const std::int64_t from = std::clamp<std::int64_t>(offset, 0, size);
  const std::int64_t to = std::clamp<std::int64_t>(from + std::max<std::int64_t>(length, 0), from, size);
  co_return Bytes(whole->begin() + from, whole->begin() + to);
}

engine::Task<void> BlobStore::append(std::string name, std::int64_t offset, Bytes bytes) {
  std::optional<Bytes> held = co_await read(name);
  Bytes whole = held ? std::move(*held) : Bytes{};
  whole.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, offset)));
  whole.insert(whole.end(), bytes.begin(), bytes.end());
  co_await write(std::move(name), std::move(whole));
}

engine::Task<void> BlobStore::writeDurable(std::string name, Bytes bytes) {
  co_await write(std::move(name), std::move(bytes));
}

namespace {

void syncFolder(const std::filesystem::path& dir, const std::string& what) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWrite(what, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0) failWrite(what, error);
}

// Cut to `offset`, write after it, flush the data: the bytes before `offset` are never touched.
void appendAt(const std::filesystem::path& dir, const std::string& path, std::int64_t offset, const Bytes& bytes) {
  const std::string what = "ajout à " + path;
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) failWrite(what, errno);
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0) failWrite(what, errno);
    if (st.st_size != offset && ::ftruncate(fd, offset) != 0) failWrite(what, errno);
    if (::lseek(fd, offset, SEEK_SET) < 0) failWrite(what, errno);
    writeFully(fd, bytes, what);
    if (::fdatasync(fd) != 0) failWrite(what, errno);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) failWrite(what, errno);
  if (!existed) syncFolder(dir, what);
}

}  // namespace

engine::Task<std::optional<Bytes>> FileBlobStore::readRange(std::string name, std::int64_t offset,
                                                              std::int64_t length) {
  co_return co_await engine::onWorker([path = pathOf(name).string(), offset, length]() -> std::optional<Bytes> {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return std::nullopt;
      failRead(path, errno);
    }
    Bytes out(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        failRead(path, error);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
  });
}

engine::Task<void> FileBlobStore::append(std::string name, std::int64_t offset, Bytes bytes) {
  co_await engine::onWorker([dir = dir_, path = pathOf(name).string(), offset, bytes = std::move(bytes)] {
    appendAt(dir, path, offset, bytes);
  });
}

engine::Task<void> FileBlobStore::writeDurable(std::string name, Bytes bytes) {
  co_await write(name, std::move(bytes));
  co_await engine::onWorker([dir = dir_, what = "écriture de " + pathOf(name).string()] { syncFolder(dir, what); });
}

std::filesystem::path applicationSupportDirectory() {
  return std::filesystem::path(g_get_user_data_dir()) / "app.brelwood.zunt";
}

std::filesystem::path localStoreDirectory() { return applicationSupportDirectory() / "talvo_local"; }

std::unique_ptr<BlobStore> openBlobStore(std::filesystem::path dir) {
  std::filesystem::create_directories(dir);
  return std::make_unique<FileBlobStore>(std::move(dir));
}

}  // namespace zunt::storage
