// A file chosen, dropped or pasted for sending. The media area's pickers make them; sending reads
// them through their send source, so a large file is never held whole in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "files/byte_slice.h"
#include "files/send_source.h"

namespace zunt::state {

class OutgoingFile {
 public:
  // A local file; its name is the path's last part unless given.
  static OutgoingFile local(std::string path, std::optional<std::string> name = std::nullopt);
  // Bytes already in memory (a pasted picture).
  static OutgoingFile inMemory(std::string name, files::Bytes bytes);

  const std::string& name() const { return name_; }
  // The local path, or none for bytes in memory.
  const std::optional<std::string>& path() const { return path_; }
  // The byte length, as the file is now. Throws std::runtime_error when it cannot be looked at.
  engine::Task<std::int64_t> length() const;
  // Every byte of the file.
  engine::Task<files::Bytes> readAsBytes() const;
  // A ranged source over the local file, or a source over the bytes in memory.
  engine::Task<files::SendSourcePtr> source() const;

 private:
  std::string name_;
  std::optional<std::string> path_;
  std::shared_ptr<const files::Bytes> bytes_;
};

}  // namespace zunt::state
