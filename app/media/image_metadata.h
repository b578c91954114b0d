// Removing camera, place, text and time metadata from pictures before they leave the device.
//
// The filters walk JPEG segments, PNG chunks and WebP RIFF chunks and copy the ranges they keep;
// no pixel is decoded or re-encoded, so the picture itself is bit for bit the one chosen. The JPEG
// orientation is the only metadata carried over, as a minimal EXIF segment, so that the picture
// still shows upright.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zunt::media {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A JPEG, PNG or WebP picture whose structure the filter cannot walk. Such a file may carry
// metadata that cannot be found, so it must not be uploaded as it is.
class ImageMetadataError : public std::runtime_error {
 public:
  explicit ImageMetadataError(std::string mimeType)
      : std::runtime_error("image illisible, métadonnées impossibles à retirer (" + mimeType + ")"),
        mimeType(std::move(mimeType)) {}
  std::string mimeType;
};

// "image/jpeg", "image/png" and "image/webp" (exact, case-sensitive) go through their filter; any
// other type comes back unchanged. Throws ImageMetadataError when the filter finds the file
// malformed or truncated.
Bytes stripImageMetadata(ByteView bytes, std::string_view mimeType);

// The filters: the picture without its metadata, or none when the bytes are not a well-formed file
// of that kind.
std::optional<Bytes> _jpeg(ByteView bytes);
std::optional<Bytes> _png(ByteView bytes);
std::optional<Bytes> _webp(ByteView bytes);
// The orientation (1 to 8) found in the first directory of an APP1 "Exif" payload.
std::optional<int> _exifOrientation(ByteView payload);
// Inserts the minimal orientation segment at `at`, unless the orientation is absent or 1.
Bytes _withOrientation(Bytes out, std::size_t at, std::optional<int> orientation);

}  // namespace zunt::media
