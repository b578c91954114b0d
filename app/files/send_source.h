// What an upload reads the file to send from: a total length and asynchronous reads of byte
// ranges, so that the sealer never needs the whole file in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/task.h"
#include "files/byte_slice.h"
#include "files/byte_stream.h"

namespace zunt::files {

class SendSource {
 public:
  virtual ~SendSource() = default;

  virtual std::uint64_t length() const = 0;
  // The bytes [start, end). Reads are issued one at a time and never change the source. Throws
  // crypto::RangeError for a range outside 0..length (a caller's mistake).
  virtual engine::Task<ByteSlice> read(std::uint64_t start, std::uint64_t end) const = 0;
};

using SendSourcePtr = std::shared_ptr<const SendSource>;

// Content already in memory; reads are views of it, never copies.
class BytesSource final : public SendSource {
 public:
  explicit BytesSource(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}
  explicit BytesSource(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t length() const override { return bytes_->size(); }
  engine::Task<ByteSlice> read(std::uint64_t start, std::uint64_t end) const override;

 private:
  std::shared_ptr<const Bytes> bytes_;
};

// A file read range by range. The length is the file's size when the source was made; a read that
// gets more or fewer bytes than asked (the file changed since) fails with crypto::StateError
// ("fichier modifié pendant l'envoi") rather than letting a container be sealed whose chunk count
// and final flag do not match its data. Errors of the range stream itself pass on unchanged.
class SliceSource final : public SendSource {
 public:
  using RangeOpener = std::function<ByteStreamPtr(std::uint64_t start, std::uint64_t end)>;

  SliceSource(std::uint64_t length, RangeOpener open) : length_(length), open_(std::move(open)) {}

  std::uint64_t length() const override { return length_; }
  engine::Task<ByteSlice> read(std::uint64_t start, std::uint64_t end) const override;

 private:
  std::uint64_t length_;
  RangeOpener open_;
};

// Bytes [offset, offset + length) of a source replaced by `replacement` (which holds at least
// `length` bytes; byte k stands for source byte offset + k), or by zeros without one.
struct SourcePatch {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::optional<Bytes> replacement;
};

// A source with some ranges replaced (metadata blanked inside a video without rewriting the
// file). Where patches overlap, the later one wins. Only slices that a patch touches are copied.
class PatchedSource final : public SendSource {
 public:
  // Throws std::invalid_argument for a replacement shorter than its patch.
  PatchedSource(SendSourcePtr source, std::vector<SourcePatch> patches);

  std::uint64_t length() const override { return source_->length(); }
  engine::Task<ByteSlice> read(std::uint64_t start, std::uint64_t end) const override;

 private:
  SendSourcePtr source_;
  std::vector<SourcePatch> patches_;
};

// A SliceSource over a file on disk, sized now; reads go through GIO's asynchronous file I/O.
// Throws std::runtime_error (GIO's message) when the file cannot be looked at.
engine::Task<std::shared_ptr<SliceSource>> fileSource(std::string path);

// The bytes [start, end) of a file on disk, read asynchronously in pieces of up to 1 MiB.
ByteStreamPtr openFileRange(std::string path, std::uint64_t start, std::uint64_t end);

}  // namespace zunt::files
