/*
 * Turns a picture into an 8-bit grey buffer, hands it to a zbar scanner that looks for QR codes
 * only, and copies out the data of each symbol found. A picture without a code gives an empty
 * vector.
 */
#include "tests/screens/qr_scan.h"

#include <zbar.h>

namespace zunt::testing {

std::vector<std::string> decodeQr(const Glib::RefPtr<Gdk::Pixbuf>& picture) {
  const int w = picture->get_width();
  const int h = picture->get_height();
  const int channels = picture->get_n_channels();
  const int stride = picture->get_rowstride();
  const guint8* pixels = picture->get_pixels();
  // Luma, as the scanner reads grey images only.
  std::vector<unsigned char> grey(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows start stride bytes apart, which can be more than w * channels, and a fourth (alpha)
      // channel is stepped over.
      const guint8* p = pixels + y * stride + x * channels;
      // The weights add up to 1000, so white stays 255 and the result fits a byte.
      grey[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
    }
  }
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  // Everything is switched off before QR is switched on; the other order would disable QR too.
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_t* image = zbar::zbar_image_create();
  zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image, static_cast<unsigned>(w), static_cast<unsigned>(h));
  // With no cleanup handler zbar never frees the buffer, so grey has to outlive image.
  zbar::zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  zbar::zbar_scan_image(scanner, image);
  std::vector<std::string> texts;
  for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image); s; s = zbar::zbar_symbol_next(s))
    texts.emplace_back(zbar::zbar_symbol_get_data(s), zbar::zbar_symbol_get_data_length(s));
  zbar::zbar_image_destroy(image);
  zbar::zbar_image_scanner_destroy(scanner);
  return texts;
}

}  // namespace zunt::testing
