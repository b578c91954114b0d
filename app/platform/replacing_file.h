// A file written whole before it takes the place of the chosen one.
//
// The bytes go to a temporary name in the chosen file's own folder (so the final rename stays on
// one file system) and commit() renames that onto the chosen name. Until then a file already
// there stays exactly as it was; a writer dropped or failed before commit() removes its temporary
// file, so a cancelled or failed save leaves nothing behind and destroys nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/task.h"

namespace zunt::platform {

class ReplacingFile {
 public:
  // Creates the temporary file now. Throws std::runtime_error ("enregistrement impossible : ...").
  explicit ReplacingFile(std::filesystem::path target);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Appends the bytes on a worker thread; `owner` keeps them alive until then (the caller may be
  // gone meanwhile). Throws std::runtime_error on a write failure.
  engine::Task<void> write(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size);
  // Flushes the file to disk and renames it onto the target.
  engine::Task<void> commit();

  const std::filesystem::path& temporaryPath() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zunt::platform
