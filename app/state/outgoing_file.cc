/*
 * Represents a file to send, backed either by a path or by bytes in memory, as its two factories
 * set it. Each reader tests bytes_ first and dereferences path_ only when there are none.
 */
#include "state/outgoing_file.h"

#include <filesystem>
#include <stdexcept>

namespace zunt::state {

OutgoingFile OutgoingFile::local(std::string path, std::optional<std::string> name) {
  OutgoingFile file;
  // Must come before the move of path below, since the default name is cut from it.
  file.name_ = name ? std::move(*name) : std::filesystem::path(path).filename().string();
  file.path_ = std::move(path);
  return file;
}

OutgoingFile OutgoingFile::inMemory(std::string name, files::Bytes bytes) {
  OutgoingFile file;
  file.name_ = std::move(name);
  // Shared and const, so copies of the OutgoingFile refer to one buffer instead of duplicating it.
  file.bytes_ = std::make_shared<const files::Bytes>(std::move(bytes));
  return file;
}

engine::Task<std::int64_t> OutgoingFile::length() const {
  if (bytes_) co_return static_cast<std::int64_t>(bytes_->size());
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(*path_, error);
  if (error) throw std::runtime_error("fichier illisible : " + error.message());
  co_return static_cast<std::int64_t>(size);
}

engine::Task<files::Bytes> OutgoingFile::readAsBytes() const {
  if (bytes_) co_return *bytes_;
  const files::SendSourcePtr whole = co_await source();
  const files::ByteSlice slice = co_await whole->read(0, whole->length());
  co_return slice.copy();
}

engine::Task<files::SendSourcePtr> OutgoingFile::source() const {
  if (bytes_) co_return std::make_shared<files::BytesSource>(bytes_);
  co_return co_await files::fileSource(*path_);
}

}  // namespace zunt::state
