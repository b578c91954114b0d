// A read-only run of bytes that shares its storage instead of copying it.
//
// Sources hand out views of buffers they own, the sealer hands sealed slices to the HTTP client,
// and the network hands received pieces to the opener: a ByteSlice keeps whatever owns the bytes
// alive (a vector, a GBytes) for as long as any slice of it exists. The bytes never change once a
// slice of them exists, so slices may cross to a worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

#include "crypto/bytes.h"

namespace zunt::files {

using crypto::Bytes;
using crypto::ByteView;

class ByteSlice {
 public:
  ByteSlice() = default;

  // Takes the vector over.
  explicit ByteSlice(Bytes bytes) {
    auto owned = std::make_shared<const Bytes>(std::move(bytes));
    data_ = owned->data();
    size_ = owned->size();
    owner_ = std::move(owned);
  }

  // Shares a buffer that stays as it is.
  ByteSlice(std::shared_ptr<const Bytes> buffer, std::size_t offset, std::size_t length) {
    if (!buffer || offset > buffer->size() || length > buffer->size() - offset) {
      throw std::out_of_range("tranche hors du tampon");
    }
    data_ = buffer->data() + offset;
    size_ = length;
    owner_ = std::move(buffer);
  }

  // Bytes owned by something else (a GBytes); `owner` keeps them alive.
  ByteSlice(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size)
      : owner_(std::move(owner)), data_(data), size_(size) {}

  // A fresh buffer of `size` bytes that `fill` writes in full: no time is spent zeroing bytes that
  // are about to be overwritten (1 MiB slices, all day long).
  template <typename Fill>
  static ByteSlice filled(std::size_t size, Fill&& fill) {
    std::shared_ptr<std::uint8_t[]> buffer = std::make_shared_for_overwrite<std::uint8_t[]>(size);
    fill(std::span<std::uint8_t>(buffer.get(), size));
    return adopt(std::move(buffer), size);
  }

  // Takes over a buffer of `size` bytes (one made with std::make_shared_for_overwrite and filled
  // piece by piece).
  static ByteSlice adopt(std::shared_ptr<std::uint8_t[]> buffer, std::size_t size) {
    const std::uint8_t* data = buffer.get();
    return ByteSlice(std::shared_ptr<const void>(std::move(buffer), data), data, size);
  }

  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  ByteView view() const noexcept { return {data_, size_}; }
  operator ByteView() const noexcept { return view(); }  // NOLINT: a slice is read as its bytes

  // The bytes [offset, offset + length) of this slice, sharing the same storage.
  ByteSlice sub(std::size_t offset, std::size_t length) const {
    if (offset > size_ || length > size_ - offset) throw std::out_of_range("tranche hors du tampon");
    ByteSlice out;
    out.owner_ = owner_;
    out.data_ = data_ + offset;
    out.size_ = length;
    return out;
  }

  Bytes copy() const { return Bytes(data_, data_ + size_); }

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zunt::files
