/*
 * Draws the pairing code view in an offscreen window, takes the picture and decodes it with zbar,
 * so the tests check what a scanner reads as well as the layout. Each test shows the window, lets
 * settle() run the waiting events, then compares the decoded text and the view's sizes. The suite
 * starts GTK once and skips its tests where there is no display.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <zbar.h>

#include <filesystem>

#include "screens/e2ee_screen.h"
#include "toolkit/screen_theme.h"
#include "widgets/theme.h"

namespace zunt::screens {
namespace {

using namespace zbar;  // the C interface lives in this namespace when compiled as C++

// What a scanner reads in the picture: every QR symbol's text.
std::vector<std::string> decodeQr(const Glib::RefPtr<Gdk::Pixbuf>& picture) {
  const int w = picture->get_width();
  const int h = picture->get_height();
  const int channels = picture->get_n_channels();
  const int stride = picture->get_rowstride();
  const guint8* pixels = picture->get_pixels();
  // Holds one byte per pixel with no padding, which is the layout the Y800 format set below
  // describes.
  std::vector<unsigned char> grey(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows of a pixbuf can be padded, so they are stepped by the stride and not by w * channels.
      const guint8* p = pixels + y * stride + x * channels;
      // The weights add up to 1000, so white (255, 255, 255) gives 255 and the result fits a byte.
      grey[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
    }
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  // Turns every symbology off first, then QR back on; the other order would leave nothing enabled.
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, static_cast<unsigned>(w), static_cast<unsigned>(h));
  // With no cleanup handler the pixels still belong to `grey`, which has to outlive the image.
  zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  zbar_scan_image(scanner, image);
  std::vector<std::string> texts;
  for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
    texts.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return texts;
}

void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

class PairCodeViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Unlike gtk_init, the check returns false without a display instead of ending the process, so
    // SetUp() can skip.
    display_ = gtk_init_check(nullptr, nullptr);
    if (display_) Gtk::Main::init_gtkmm_internals();
  }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no display";
  }
  static inline bool display_ = false;
};

TEST_F(PairCodeViewTest, TheDrawnCodeReadsAsThePairingTextInBothThemes) {
  const std::string code = "7K3D-Q9ZT-M2XA-H4PB";
  toolkit::ScreenTheme screen;
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    const bool dark = brightness == toolkit::Brightness::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    widgets::applyTheme(screen, widgets::buildTheme(brightness, state::AccentColor::blue, false));
    Gtk::OffscreenWindow window;
    PairCodeView view(code, std::string("e2ee_waiting_code"), 180);
    view.set_margin_top(16);
    view.set_margin_bottom(16);
    view.set_margin_start(16);
    view.set_margin_end(16);
    window.add(view);
    window.show_all();
    settle();
    const auto picture = window.get_pixbuf();
    ASSERT_TRUE(picture);
    const auto dir = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(dir);
    picture->save((dir / (std::string("pair_code_view_") + (dark ? "dark" : "light") + ".png")).string(), "png");

    EXPECT_EQ(decodeQr(picture), std::vector<std::string>{"talvo-pair:1:" + code});
    EXPECT_EQ(view.qr().get_allocated_width(), 200);
    EXPECT_EQ(view.metrics().codeSize, 24);
    EXPECT_EQ(view.metrics().gap, 12);
    // The box corner stays white on the dark page.
    const auto qr = view.qr().get_allocation();
    const guint8* p = picture->get_pixels() + (qr.get_y() + 5) * picture->get_rowstride() +
                      (qr.get_x() + 5) * picture->get_n_channels();
    // A channel ends at 255, so the sum reaches 765 only for pure white.
    EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);
  }
}

TEST_F(PairCodeViewTest, ASmallerSquareReadsToo) {
  Gtk::OffscreenWindow window;
  PairCodeView view("7K3D-Q9ZT-M2XA-H4PB", std::nullopt, 150);
  window.add(view);
  window.show_all();
  settle();
  EXPECT_EQ(decodeQr(window.get_pixbuf()), std::vector<std::string>{"talvo-pair:1:7K3D-Q9ZT-M2XA-H4PB"});
  EXPECT_EQ(view.metrics().codeSize, 22);
  EXPECT_EQ(view.codeLabel().get_margin_top(), 8);
}

}  // namespace
}  // namespace zunt::screens
