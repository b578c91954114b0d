#include "files/send_source.h"

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "crypto/errors.h"
#include "engine/gio_await.h"

namespace zunt::files {
namespace {

void checkRange(std::uint64_t start, std::uint64_t end, std::uint64_t length) {
  if (start > end || end > length) {
    throw crypto::RangeError("plage " + std::to_string(start) + "-" + std::to_string(end) + " sur " +
                             std::to_string(length));
  }
}

[[noreturn]] void modifiedWhileSending() { throw crypto::StateError("fichier modifié pendant l'envoi"); }

[[noreturn]] void throwGError(GError* error) {
  std::string message = error ? error->message : "erreur inconnue";
  g_clear_error(&error);
  throw std::runtime_error(message);
}

// Reads sequentially from `start` until `end` or the end of the file, whichever comes first.
class FileRangeStream final : public ByteStream {
 public:
  FileRangeStream(std::string path, std::uint64_t start, std::uint64_t end)
      : path_(std::move(path)), pos_(start), end_(end) {}
  ~FileRangeStream() override {
    if (in_) g_object_unref(in_);
  }

  engine::Task<std::optional<ByteSlice>> next() override {
    if (pos_ >= end_) co_return std::nullopt;
    if (!in_) co_await open();
    constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;
    const auto want = static_cast<gsize>(std::min(kPiece, end_ - pos_));
    GInputStream* in = G_INPUT_STREAM(in_);
    engine::AsyncResult r = co_await engine::gioAsync([in, want](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
      g_input_stream_read_bytes_async(in, want, G_PRIORITY_DEFAULT, c, cb, ud);
    });
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(in, r.get(), &error);
    if (!bytes) throwGError(error);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    if (size == 0) {
      g_bytes_unref(bytes);
      end_ = pos_;  // the file is shorter than the range: that is the end
      co_return std::nullopt;
    }
    pos_ += size;
    co_return ByteSlice(std::shared_ptr<const void>(
                            bytes, [](const void* b) { g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(b))); }),
                        data, size);
  }

 private:
  engine::Task<void> open() {
    GFile* file = g_file_new_for_path(path_.c_str());
    engine::AsyncResult r = co_await engine::gioAsync([file](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
      g_file_read_async(file, G_PRIORITY_DEFAULT, c, cb, ud);
    });
    GError* error = nullptr;
    in_ = g_file_read_finish(file, r.get(), &error);
    g_object_unref(file);
    if (!in_) throwGError(error);
    // A seek on a local file only moves the offset: no reason to leave the loop for it.
    if (pos_ > 0 && !g_seekable_seek(G_SEEKABLE(in_), static_cast<goffset>(pos_), G_SEEK_SET, nullptr, &error)) {
      throwGError(error);
    }
  }

  std::string path_;
  std::uint64_t pos_;
  std::uint64_t end_;
  GFileInputStream* in_ = nullptr;
};

}  // namespace

engine::Task<ByteSlice> BytesSource::read(std::uint64_t start, std::uint64_t end) const {
  checkRange(start, end, length());
  co_return ByteSlice(bytes_, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

engine::Task<ByteSlice> SliceSource::read(std::uint64_t start, std::uint64_t end) const {
  checkRange(start, end, length_);
  if (start == end) co_return ByteSlice();
  const auto want = static_cast<std::size_t>(end - start);
  // A range that arrives as one piece is handed on as it is; only pieces that must be joined are
  // copied, into a buffer of the range's size.
  std::optional<ByteSlice> single;
  std::shared_ptr<std::uint8_t[]> buffer;
  std::size_t received = 0;
  // Dropped on every way out, which cancels the range stream before a failure is passed on.
  ByteStreamPtr pieces = open_(start, end);
  while (true) {
    std::optional<ByteSlice> piece = co_await pieces->next();
    if (!piece) break;
    const std::size_t n = piece->size();
    if (n == 0) continue;
    if (n > want - received) modifiedWhileSending();
    if (received == 0) {
      single = std::move(piece);
    } else {
      if (!buffer) {
        buffer = std::make_shared_for_overwrite<std::uint8_t[]>(want);
        std::copy(single->data(), single->data() + single->size(), buffer.get());
        single.reset();
      }
      std::copy(piece->data(), piece->data() + n, buffer.get() + received);
    }
    received += n;
  }
  if (received != want) modifiedWhileSending();
  if (single) co_return std::move(*single);
  co_return ByteSlice::adopt(std::move(buffer), want);
}

PatchedSource::PatchedSource(SendSourcePtr source, std::vector<SourcePatch> patches)
    : source_(std::move(source)), patches_(std::move(patches)) {
  for (const SourcePatch& patch : patches_) {
    if (patch.replacement && patch.replacement->size() < patch.length) {
      throw std::invalid_argument("remplacement plus court que sa plage");
    }
  }
}

engine::Task<ByteSlice> PatchedSource::read(std::uint64_t start, std::uint64_t end) const {
  ByteSlice read = co_await source_->read(start, end);
  std::shared_ptr<Bytes> copy;
  for (const SourcePatch& patch : patches_) {
    const std::uint64_t from = std::max(start, patch.offset);
    const std::uint64_t to = std::min(end, patch.offset + std::min(patch.length, UINT64_MAX - patch.offset));
    if (from >= to) continue;
    // The wrapped source's bytes may be shared with others: patch a private copy.
    if (!copy) copy = std::make_shared<Bytes>(read.copy());
    auto out = copy->begin() + static_cast<std::ptrdiff_t>(from - start);
    if (patch.replacement) {
      const auto src = patch.replacement->begin() + static_cast<std::ptrdiff_t>(from - patch.offset);
      std::copy(src, src + static_cast<std::ptrdiff_t>(to - from), out);
    } else {
      std::fill(out, out + static_cast<std::ptrdiff_t>(to - from), std::uint8_t{0});
    }
  }
  if (!copy) co_return read;
  const std::size_t size = copy->size();
  co_return ByteSlice(std::shared_ptr<const Bytes>(std::move(copy)), 0, size);
}

engine::Task<std::shared_ptr<SliceSource>> fileSource(std::string path) {
  GFile* file = g_file_new_for_path(path.c_str());
  engine::AsyncResult r = co_await engine::gioAsync([file](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
    g_file_query_info_async(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, c, cb,
                            ud);
  });
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info_finish(file, r.get(), &error);
  g_object_unref(file);
  if (!info) throwGError(error);
  const auto length = static_cast<std::uint64_t>(g_file_info_get_size(info));
  g_object_unref(info);
  // The last range asks for one byte more than the size taken now: a file that grew since then
  // delivers it and the read fails, instead of the upload silently sending a shortened file.
  co_return std::make_shared<SliceSource>(length, [path, length](std::uint64_t start, std::uint64_t end) {
    return openFileRange(path, start, end == length ? end + 1 : end);
  });
}

ByteStreamPtr openFileRange(std::string path, std::uint64_t start, std::uint64_t end) {
  return std::make_unique<FileRangeStream>(std::move(path), start, end);
}

}  // namespace zunt::files
