// Photos of messages decoded for their tile: the tile's size from the picture's, and the decoding
// itself, on a worker, at that size (the JPEG loader then decodes at scale) and cut to cover it.
//
// Outside bytes: a header announcing more than kMaxPhotoPixels, or a GIF of more than
// kMaxGifFrames frames, is refused before it is decoded further.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gdkmm/pixbufanimation.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace zunt::widgets {

inline constexpr std::int64_t kMaxPhotoPixels = 100'000'000;
inline constexpr std::size_t kMaxGifFrames = 2000;

class PhotoDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TileSize {
  int width = 0;
  int height = 0;
  bool operator==(const TileSize&) const = default;
};

// Between 120 and 300 wide and 80 and 320 high, keeping the picture's aspect where those bounds
// allow (the picture then covers the tile and is cut).
TileSize photoTileSize(int width, int height);

// The frames of a GIF stream counted up to `limit` + 1 (blocks walked, nothing decoded); throws
// PhotoDecodeError for a stream that is not a GIF or is cut short before its first frame.
std::size_t gifFrameCount(std::span<const std::uint8_t> bytes, std::size_t limit);

struct DecodedPhoto {
  TileSize tile;
  // The still picture, exactly the tile's size.
  Glib::RefPtr<Gdk::Pixbuf> still;
  // A GIF's animation at its own size, when it has more than one frame.
  Glib::RefPtr<Gdk::PixbufAnimation> animation;
};

// A picture no larger than `maxSide` on its longer side (viewers, posters); on a worker. Throws
// PhotoDecodeError.
Glib::RefPtr<Gdk::Pixbuf> decodeBounded(std::span<const std::uint8_t> bytes, int maxSide);

// Decodes on the calling thread (a worker). Throws PhotoDecodeError.
DecodedPhoto decodePhoto(std::span<const std::uint8_t> bytes, bool gif);

}  // namespace zunt::widgets
