/*
 * Sizes message tiles and decodes picture bytes to fit them. Both decoders hook the loader's
 * size-prepared signal, which lets them refuse or shrink a picture once its header is read; the
 * outcome comes back through a struct on the caller's stack. decodePhoto also counts GIF frames
 * before the loader sees any bytes, then cuts the still to the exact tile. Failures are thrown as
 * PhotoDecodeError after the loader is released.
 */
#include "widgets/photo_decode.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace zunt::widgets {

namespace {
constexpr double kMinWidth = 120, kMaxWidth = 300, kMinHeight = 80, kMaxHeight = 320;
}  // namespace

TileSize photoTileSize(int width, int height) {
  // A fixed size for unknown dimensions, which also keeps zero out of the divisions below.
  if (width <= 0 || height <= 0) return {160, 120};
  const double w = width, h = height;
  // Shrinks only: 4000 × 3000 gets 0.075 and becomes 300 × 225, while 50 × 50 stays at 1 and is
  // then grown by 2.4 to 120 × 120.
  double scale = std::min({kMaxWidth / w, kMaxHeight / h, 1.0});
  // Small pictures grow to the least size, as far as the largest allows.
  const double grow = std::max({1.0, kMinWidth / (w * scale), kMinHeight / (h * scale)});
  scale *= std::min({grow, kMaxWidth / (w * scale), kMaxHeight / (h * scale)});
  // The clamp matters for extreme shapes: 3000 × 500 scales to 300 × 50 and cannot grow without
  // passing the width limit, so the height is raised to 80 and the aspect given up.
  const auto side = [](double v, double lo, double hi) { return static_cast<int>(std::lround(std::clamp(v, lo, hi))); };
  return {side(w * scale, kMinWidth, kMaxWidth), side(h * scale, kMinHeight, kMaxHeight)};
}

std::size_t gifFrameCount(std::span<const std::uint8_t> b, std::size_t limit) {
  // 13 bytes are the 6-byte signature and the 7-byte screen descriptor, so the flags at index 10
  // can be read after this test.
  if (b.size() < 13 || !(std::equal(b.begin(), b.begin() + 6, "GIF87a") || std::equal(b.begin(), b.begin() + 6, "GIF89a")))
    throw PhotoDecodeError("GIF illisible");
  std::size_t at = 13;
  // The high bit announces a global colour table of 3 × 2^(n + 1) bytes, n being the low three
  // bits: 7 gives 768.
  if (b[10] & 0x80) at += 3u << ((b[10] & 0x07) + 1);
  // Data comes as sub-blocks, a length byte and then that many bytes, ended by a zero length. On
  // cut data `at` passes the end, which also stops the outer loop.
  const auto skipBlocks = [&] {
    while (at < b.size() && b[at] != 0) at += 1 + b[at];
    ++at;
  };
  std::size_t frames = 0;
  // Stops at limit + 1 frames, enough for a caller to see that the limit was passed.
  while (at < b.size() && frames <= limit) {
    const std::uint8_t kind = b[at];
    if (kind == 0x3B) break;
    if (kind == 0x21) {
      at += 2;
      skipBlocks();
    } else if (kind == 0x2C) {
      // An image descriptor takes 10 bytes with its separator; its flags are in the last one and
      // may announce a local colour table.
      if (at + 10 > b.size()) break;
      const std::uint8_t flags = b[at + 9];
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 0x07) + 1);
      ++at;  // the LZW code size
      skipBlocks();
      ++frames;
    } else {
      // An unknown block ends the walk, but the frames found so far still count.
      break;
    }
  }
  if (frames == 0) throw PhotoDecodeError("GIF sans image");
  return frames;
}

Glib::RefPtr<Gdk::Pixbuf> decodeBounded(std::span<const std::uint8_t> bytes, int maxSide) {
  if (bytes.empty()) throw PhotoDecodeError("image vide");
  bool tooLarge = false;
  // The C callback cannot capture, so it gets this struct by pointer; the struct outlives both
  // calls that can emit the signal.
  struct Ask {
    int side;
    bool* tooLarge;
  } ask{maxSide, &tooLarge};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                     auto* a = static_cast<Ask*>(data);
                     if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > kMaxPhotoPixels) {
                       *a->tooLarge = true;
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                       return;
                     }
                     const double s = std::min(1.0, double(a->side) / std::max(w, h));
                     // Rounded down to stay within the side asked for, but at least 1: 10000 × 5
                     // at a side of 100 gives 100 × 1.
                     if (s < 1) gdk_pixbuf_loader_set_size(l, std::max(1, int(w * s)), std::max(1, int(h * s)));
                   }),
                   &ask);
  const bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) && !tooLarge;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  // The flag is read again because the size may only become known during close.
  GdkPixbuf* picture = ok && closed && !tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // This reference outlives the loader, and the wrapper returned below takes it over.
  if (picture) g_object_ref(picture);
  g_object_unref(loader);
  if (!picture) throw PhotoDecodeError(tooLarge ? "image trop grande" : "image illisible");
  return Glib::wrap(picture);
}

DecodedPhoto decodePhoto(std::span<const std::uint8_t> bytes, bool gif) {
  if (bytes.empty()) throw PhotoDecodeError("image vide");
  if (gif && gifFrameCount(bytes, kMaxGifFrames) > kMaxGifFrames) throw PhotoDecodeError("GIF trop long");
  struct Asked {
    TileSize tile;
    bool tooLarge = false;
  } asked;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Once the header is read: refuse pictures past the bound, and decode at the size that covers the
  // tile (animations keep their own size).
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                     auto* a = static_cast<Asked*>(data);
                     if (static_cast<std::int64_t>(w) * h > kMaxPhotoPixels || w <= 0 || h <= 0) {
                       a->tooLarge = true;
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                       return;
                     }
                     a->tile = photoTileSize(w, h);
                     // The larger ratio makes both sides reach the tile. For 3000 × 500 and a 300
                     // × 80 tile it is 0.16, so 480 × 80 is decoded; rounding up avoids falling a
                     // pixel short.
                     const double cover = std::max(double(a->tile.width) / w, double(a->tile.height) / h);
                     if (cover < 1.0)
                       gdk_pixbuf_loader_set_size(l, std::max(1, int(std::ceil(w * cover))), std::max(1, int(std::ceil(h * cover))));
                   }),
                   &asked);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) && !asked.tooLarge;
  GError* closeError = nullptr;
  // Close stands before `&& ok` so that it runs after a failed write too. It gets an error slot
  // only if all went well so far.
  ok = gdk_pixbuf_loader_close(loader, ok ? &closeError : nullptr) && ok;
  if (error) g_error_free(error);
  if (closeError) g_error_free(closeError);
  if (!ok || asked.tooLarge) {
    g_object_unref(loader);
    throw PhotoDecodeError(asked.tooLarge ? "image trop grande" : "image illisible");
  }
  DecodedPhoto out;
  out.tile = asked.tile;
  GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
  if (gif && animation && !gdk_pixbuf_animation_is_static_image(animation))
    out.animation = Glib::wrap(GDK_PIXBUF_ANIMATION(g_object_ref(animation)));
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!picture) {
    g_object_unref(loader);
    throw PhotoDecodeError("image illisible");
  }
  auto source = Glib::wrap(GDK_PIXBUF(g_object_ref(picture)));
  g_object_unref(loader);
  // Cut (and scale, for loaders that ignore the asked size) to cover the tile exactly.
  const int w = source->get_width(), h = source->get_height();
  // Recomputed from the size actually delivered, and above 1 for pictures smaller than their tile.
  const double cover = std::max(double(out.tile.width) / w, double(out.tile.height) / h);
  auto still = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, out.tile.width, out.tile.height);
  // A new pixbuf's pixels are uninitialised; clearing them keeps transparent areas transparent.
  still->fill(0x00000000);
  source->composite(still, 0, 0, out.tile.width, out.tile.height, (out.tile.width - w * cover) / 2,
                    (out.tile.height - h * cover) / 2, cover, cover, Gdk::INTERP_BILINEAR, 255);
  out.still = still;
  return out;
}

}  // namespace zunt::widgets
