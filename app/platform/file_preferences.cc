/*
 * Keeps preferences in memory as a JSON object and mirrors them to a file. Reads are answered from
 * memory; a change updates the object, then changed() serializes it under a new generation number
 * and a worker job brings the disk up to that number. The text and the numbers live in Disk,
 * shared by the store and its jobs, while the object itself has no lock and stays out of the jobs.
 * The constructor loads the file or puts a damaged one aside, and the destructor writes what is
 * still outstanding.
 */
#include "platform/file_preferences.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "engine/worker.h"

namespace zunt::platform {

namespace fs = std::filesystem;
namespace json = boost::json;

// Shared with the worker jobs, which may outlive the store by a moment.
struct FilePreferences::Disk {
  // Set in the constructor before any job exists and only read afterwards, so it needs no lock.
  fs::path file;

  std::mutex dataMutex;  // guards the two fields below; held only for a copy
  std::string latest;
  // 0 means that nothing has changed since loading. writtenGeneration starts equal to it, so a
  // store that is only read never writes its file.
  std::uint64_t latestGeneration = 0;

  std::mutex writeMutex;  // one writer at a time; guards writtenGeneration
  std::uint64_t writtenGeneration = 0;

  // Makes sure that generation `wanted` or a later one is on disk.
  void writeUpTo(std::uint64_t wanted);
};

namespace {

std::string errnoText(int error) { return std::strerror(error); }

[[noreturn]] void fail(const fs::path& file, const std::string& why) {
  throw PreferencesWriteError("écriture des préférences impossible (" + file.string() + "): " + why);
}

// write may take only part of the text, so the view is shortened by what was taken until nothing
// is left. An interrupted call is repeated.
void writeAll(int fd, std::string_view text, const fs::path& file) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(file, errnoText(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void syncFolder(const fs::path& folder) {
  // The rename is only durable once the folder itself reaches the disk; a failure here leaves a
  // complete file either way, so it is not reported.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The order carries the guarantee: write the temporary file, fsync it, close it, then rename it
// over the old one. A failure before the rename leaves the old file as it was.
void replaceFile(const fs::path& file, std::string_view text) {
  const fs::path folder = file.parent_path();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) fail(file, errnoText(errno));
  // The temporary file sits in the same folder because rename cannot cross file systems.
  // g_mkstemp_full replaces the XXXXXX in place, so `temp` then holds the real name.
  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  // 0600: earlier installations kept a session token among the preferences.
  const int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) fail(file, errnoText(errno));
  try {
    writeAll(fd, text, file);
    // Without this, a crash soon after the rename could leave the new name on incomplete content.
    if (::fsync(fd) != 0) fail(file, errnoText(errno));
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
    // Saved at once, because unlink may overwrite errno. If close failed, the rename was not
    // attempted.
    const int error = errno;
    ::unlink(temp.c_str());
    fail(file, errnoText(error));
  }
  syncFolder(folder);
}

// Renames a damaged file to <name>.damaged-<seconds since 1970>[-n] beside it.
std::optional<fs::path> putAside(const fs::path& file) {
  const std::string base = file.string() + ".damaged-" + std::to_string(g_get_real_time() / G_USEC_PER_SEC);
  for (int n = 1; n < 100; ++n) {
    // The first try has no suffix and the next ones end in -2, -3 and so on up to -99.
    fs::path aside = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    // rename would silently replace an existing file, so names already taken are passed over.
    if (g_file_test(aside.c_str(), G_FILE_TEST_EXISTS)) continue;
    if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
    g_warning("préférences illisibles (%s), mise de côté impossible: %s", file.c_str(), errnoText(errno).c_str());
    return std::nullopt;
  }
  return std::nullopt;
}

// Returns no value for kinds that PreferenceValue is not given here, such as null and nested
// objects.
std::optional<PreferenceValue> toValue(const json::value& v) {
  switch (v.kind()) {
    case json::kind::bool_:
      return PreferenceValue(v.get_bool());
    case json::kind::int64:
      return PreferenceValue(v.get_int64());
    case json::kind::uint64:
      // 9223372036854775808 is one above the largest int64. Casting it would change the number, so
      // it reads as no value.
      if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return PreferenceValue(static_cast<std::int64_t>(v.get_uint64()));
    case json::kind::double_:
      return PreferenceValue(v.get_double());
    case json::kind::string:
      return PreferenceValue(std::string(v.get_string()));
    case json::kind::array: {
      std::vector<std::string> list;
      for (const auto& item : v.get_array()) {
        // One item that is not a string makes the whole list unreadable, rather than returning it
        // shortened. An empty array gives an empty list.
        if (!item.is_string()) return std::nullopt;
        list.emplace_back(item.get_string());
      }
      return PreferenceValue(std::move(list));
    }
    default:
      return std::nullopt;
  }
}

json::value toJson(const PreferenceValue& value) {
  return std::visit(
      [](const auto& v) -> json::value {
        using T = std::decay_t<decltype(v)>;
        // A list is built item by item; the other alternatives convert directly to a JSON value.
        if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          json::array list;
          for (const auto& s : v) list.emplace_back(s);
          return list;
        } else {
          return json::value(v);
        }
      },
      value);
}

// Takes the shared pointer by value, so the coroutine and the worker job keep Disk alive even if
// the store is destroyed meanwhile.
engine::Task<void> writeGeneration(std::shared_ptr<FilePreferences::Disk> disk, std::uint64_t generation) {
  co_await engine::onWorker([disk, generation] { disk->writeUpTo(generation); });
}

}  // namespace

// writeMutex is held for the whole write, dataMutex only for the copy, so a new change does not
// wait for the disk. Code that needs both locks must take them in this order.
void FilePreferences::Disk::writeUpTo(std::uint64_t wanted) {
  std::lock_guard writing(writeMutex);
  // If job 1 starts when generation 3 is the latest, it writes the text of 3, and jobs 2 and 3
  // then return here without writing.
  if (writtenGeneration >= wanted) return;
  std::string text;
  std::uint64_t generation = 0;
  {
    std::lock_guard data(dataMutex);
    text = latest;
    generation = latestGeneration;
  }
  replaceFile(file, text);
  // Reached only when the file was replaced. After an exception the old number stays, so a later
  // call tries again.
  writtenGeneration = generation;
}

FilePreferences::FilePreferences(fs::path file) : disk_(std::make_shared<Disk>()) {
  disk_->file = std::move(file);
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(disk_->file.c_str(), &contents, &length, &error)) {
    // A missing file is the normal first start and gives no warning.
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      g_warning("préférences illisibles (%s): %s", disk_->file.c_str(), error->message);
    }
    g_clear_error(&error);
    return;
  }
  std::error_code ec;
  json::value parsed = json::parse(std::string_view(contents, length), ec);
  g_free(contents);
  // Valid JSON that is not an object, such as [1], is treated as damaged too, and so is an empty
  // file.
  if (!ec && parsed.is_object()) {
    values_ = std::move(parsed.get_object());
    return;
  }
  damagedCopy_ = putAside(disk_->file);
  if (damagedCopy_) {
    g_warning("préférences illisibles, fichier mis de côté sous %s", damagedCopy_->c_str());
  }
}

FilePreferences::~FilePreferences() {
  std::uint64_t latest = 0;
  {
    std::lock_guard data(disk_->dataMutex);
    latest = disk_->latestGeneration;
  }
  try {
    // Runs on the destroying thread and waits for a write already under way. If that write covered
    // the latest generation, nothing is written again.
    disk_->writeUpTo(latest);
  } catch (const std::exception& e) {
    // An exception leaving a destructor would end the process, so a failed last write is only
    // logged.
    g_warning("%s", e.what());
  }
}

fs::path FilePreferences::defaultFile() {
  return fs::path(g_get_user_config_dir()) / "app.brelwood.zunt" / "preferences.json";
}

const fs::path& FilePreferences::file() const { return disk_->file; }

std::optional<PreferenceValue> FilePreferences::get(std::string_view key) const {
  auto it = values_.find(key);
  // A key can be listed by keys() and still give no value here, when its stored kind is one that
  // toValue refuses.
  if (it == values_.end()) return std::nullopt;
  return toValue(it->value());
}

engine::Task<void> FilePreferences::set(std::string key, PreferenceValue value) {
  // The change is visible to get() at once and stays in memory even if the write fails.
  values_[key] = toJson(value);
  return changed();
}

engine::Task<void> FilePreferences::remove(std::string key) {
  // Removing an absent key still makes a new generation and rewrites the file.
  values_.erase(key);
  return changed();
}

std::vector<std::string> FilePreferences::keys() const {
  std::vector<std::string> out;
  out.reserve(values_.size());
  for (const auto& entry : values_) out.emplace_back(entry.key());
  return out;
}

// Not a coroutine itself: the new text is taken now, in the order of the changes, and only the
// disk work waits for the caller.
engine::Task<void> FilePreferences::changed() {
  std::uint64_t generation = 0;
  {
    std::lock_guard data(disk_->dataMutex);
    // Text and number change under one lock, so a worker cannot copy a new number together with an
    // older text and then take the newer one as written.
    disk_->latest = json::serialize(values_);
    generation = ++disk_->latestGeneration;
  }
  return writeGeneration(disk_, generation);
}

}  // namespace zunt::platform
