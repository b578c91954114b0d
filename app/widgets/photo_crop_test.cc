// The square crop of a picked photo: 512 × 512 JPEG from the centred square, white under
// transparency, upright, and nothing at all for bytes that are no picture.
#include "widgets/photo_crop.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

namespace zunt::widgets {
namespace {

// Owns one reference. Copying it would release that reference twice; the functions below return it
// as a temporary, which is built in place without a copy.
struct Pixbuf {
  GdkPixbuf* p;
  ~Pixbuf() {
    if (p) g_object_unref(p);
  }
};

// A picture of `width` × `height`: red, with its middle third (across the longer side) blue, or
// all transparent; encoded as PNG.
std::vector<std::uint8_t> picture(int width, int height, bool transparent = false) {
  // Created with an alpha channel, so the same helper can produce the fully transparent case.
  Pixbuf source{gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height)};
  gdk_pixbuf_fill(source.p, transparent ? 0x00000000 : 0xFF0000FF);
  if (!transparent) {
    const bool wide = width >= height;
    const int side = wide ? width : height;
    // A sub-pixbuf shares its parent's pixels, so filling it paints the source itself. For 1500 ×
    // 500 it covers columns 500 to 999 over the full height.
    Pixbuf middle{gdk_pixbuf_new_subpixbuf(source.p, wide ? side / 3 : 0, wide ? 0 : side / 3, wide ? side / 3 : width,
                                           wide ? height : side / 3)};
    gdk_pixbuf_fill(middle.p, 0x0000FFFF);
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(source.p, &buffer, &size, "png", nullptr, nullptr);
  std::vector<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return out;
}

// The loader is tied to the JPEG type, so output in another format would not decode here.
Pixbuf decode(const std::vector<std::uint8_t>& jpeg) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  gdk_pixbuf_loader_write(loader, jpeg.data(), jpeg.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns the pixbuf, so a reference is taken before the loader is released.
  if (p) g_object_ref(p);
  g_object_unref(loader);
  return Pixbuf{p};
}

std::array<int, 3> at(const Pixbuf& image, int x, int y) {
  // Rows may be padded, so the row step comes from the rowstride and not from width times
  // channels.
  const guchar* px = gdk_pixbuf_get_pixels(image.p) + y * gdk_pixbuf_get_rowstride(image.p) +
                     x * gdk_pixbuf_get_n_channels(image.p);
  return {px[0], px[1], px[2]};
}

TEST(PhotoCrop, CentredSquareAt512OnWhite) {
  struct Case {
    const char* name;
    int width, height;
    bool transparent;
    std::array<int, 3> centre, corner;
  };
  // In the first two, the blue third is exactly the centred square, so even the corner is blue. In
  // the 60 × 60 one the whole picture is kept: blue covers about 171 to 341 of 512, which leaves
  // the corner red.
  const Case cases[] = {
      {"wide: the blue middle fills the square", 1500, 500, false, {0, 0, 255}, {0, 0, 255}},
      {"tall: the same across", 300, 900, false, {0, 0, 255}, {0, 0, 255}},
      {"small square, scaled up", 60, 60, false, {0, 0, 255}, {255, 0, 0}},
      {"transparent: white", 700, 700, true, {255, 255, 255}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto jpeg = cropPhotoJpeg(picture(c.width, c.height, c.transparent));
    ASSERT_TRUE(jpeg);
    ASSERT_GE(jpeg->size(), 2u);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    const Pixbuf image = decode(*jpeg);
    ASSERT_NE(image.p, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(image.p), 512);
    EXPECT_EQ(gdk_pixbuf_get_height(image.p), 512);
    for (int channel = 0; channel < 3; ++channel) {
      // JPEG is lossy, so each channel may differ by up to 12. The corner is sampled at (4, 4), a
      // little inside the edge.
      EXPECT_NEAR(at(image, 256, 256)[channel], c.centre[channel], 12) << channel;
      EXPECT_NEAR(at(image, 4, 4)[channel], c.corner[channel], 12) << channel;
    }
  }
}

// The text fails in the loader, while the empty vector is turned away before a loader exists.
TEST(PhotoCrop, NoPictureGivesNothing) {
  const std::string text = "pas une image";
  EXPECT_FALSE(cropPhotoJpeg(std::vector<std::uint8_t>(text.begin(), text.end())));
  EXPECT_FALSE(cropPhotoJpeg(std::vector<std::uint8_t>{}));
}

}  // namespace
}  // namespace zunt::widgets
