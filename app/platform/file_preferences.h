// The preferences store on disk: one JSON object in a file of the user's configuration folder.
//
// Every change rewrites the whole file through a temporary file, fsync and rename, so a crash
// leaves either the old or the new file, never a torn one. The writing runs on a worker; changes
// made while a write is under way are gathered into the next one. A file that cannot be read as a
// JSON object is renamed aside (never overwritten) and the store starts empty. Values of kinds this
// store does not hand out (nested objects, mixed lists) are kept and written back unchanged.
#pragma once

#include <boost/json/object.hpp>

#include <filesystem>
#include <memory>

#include "platform/preferences.h"

namespace zunt::platform {

class FilePreferences final : public Preferences {
 public:
  // Reads `file` now; a missing file is an empty store.
  explicit FilePreferences(std::filesystem::path file);
  // Writes a change that nobody awaited yet.
  ~FilePreferences() override;
  FilePreferences(const FilePreferences&) = delete;
  FilePreferences& operator=(const FilePreferences&) = delete;

  // <user configuration folder>/app.brelwood.zunt/preferences.json
  static std::filesystem::path defaultFile();

  const std::filesystem::path& file() const;
  // Where a damaged file was put aside at construction, if one was.
  const std::optional<std::filesystem::path>& damagedCopy() const { return damagedCopy_; }

  std::optional<PreferenceValue> get(std::string_view key) const override;
  engine::Task<void> set(std::string key, PreferenceValue value) override;
  engine::Task<void> remove(std::string key) override;
  std::vector<std::string> keys() const override;

  struct Disk;

 private:
  engine::Task<void> changed();

  boost::json::object values_;
  std::shared_ptr<Disk> disk_;
  std::optional<std::filesystem::path> damagedCopy_;
};

}  // namespace zunt::platform
