// Reading back the pictures the channels send.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "engine/value.h"

namespace zunt::testing {

// Decodes `bytes` with the loader of `type` only ("png", "jpeg"); nullptr (and a test failure)
// when they are not such a picture.
inline GdkPixbuf* decodePicture(const engine::Bytes& bytes, const char* type) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (loader == nullptr) {
    ADD_FAILURE() << "no " << type << " loader: " << error->message;
    return nullptr;
  }
  if (!gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    ADD_FAILURE() << "not a " << type << " picture: " << error->message;
    return nullptr;
  }
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
  return picture != nullptr ? GDK_PIXBUF(g_object_ref(picture)) : nullptr;
}

// Mean of the colour samples over the rectangle [x0, x1) x [y0, y1).
inline double meanLevel(GdkPixbuf* picture, int x0, int y0, int x1, int y1) {
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  double sum = 0;
  long count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c, ++count) sum += pixels[y * stride + x * channels + c];
  return count > 0 ? sum / static_cast<double>(count) : 0;
}

}  // namespace zunt::testing
