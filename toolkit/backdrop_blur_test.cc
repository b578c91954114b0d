// The blur's passes against a plain box blur written the obvious way, on a picture of noise.
#include "toolkit/backdrop_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace zunt::toolkit {
namespace {

// Three box passes per direction, each pixel summed from its clamped neighbours.
std::vector<std::uint32_t> reference(std::vector<std::uint32_t> px, int w, int h, double sigma) {
  // The box widths come from the code under test, so this checks the passes and not the choice of
  // widths.
  for (const int box : boxesForGauss(sigma)) {
    const int r = (box - 1) / 2;
    if (r == 0) continue;
    // Rows come before columns, as in blurSurface; each pass rounds, so another order could give
    // slightly different levels.
    for (const bool rows : {true, false}) {
      // A separate output keeps every sum on this pass's input, not on pixels already blurred.
      std::vector<std::uint32_t> out(px.size());
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          std::uint32_t pixel = 0;
          for (int c = 0; c < 4; ++c) {
            std::uint32_t sum = 0;
            for (int k = -r; k <= r; ++k) {
              const int sx = rows ? std::clamp(x + k, 0, w - 1) : x;
              const int sy = rows ? y : std::clamp(y + k, 0, h - 1);
              sum += (px[static_cast<std::size_t>(sy * w + sx)] >> (8 * c)) & 0xFF;
            }
            // Adding r before dividing by 2r + 1 rounds to nearest: with r = 2 a sum of 12 gives
            // 14 / 5 = 2, and 13 gives 15 / 5 = 3.
            pixel |= ((sum + static_cast<std::uint32_t>(r)) / static_cast<std::uint32_t>(2 * r + 1)) << (8 * c);
          }
          out[static_cast<std::size_t>(y * w + x)] = pixel;
        }
      }
      px = std::move(out);
    }
  }
  return px;
}

TEST(BackdropBlur, PassesMatchAPlainBoxBlur) {
  struct Case {
    const char* name;
    int w, h;
    double sigma;
  };
  // Sigma 7 gives boxes of 13, 13 and 15, wider than the 9 × 6 picture, so each window runs over
  // both edges. A single column makes the row pass read one pixel over and over.
  const Case cases[] = {
      {"small sigma", 37, 23, 1.75}, {"sigma wider than the picture", 9, 6, 7}, {"one column", 1, 40, 3.5}};
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, c.w, c.h);
    const int stride = surface->get_stride() / 4;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.w * c.h));
    for (auto& p : pixels) {
      // Premultiplied: no channel above alpha.
      const std::uint32_t a = random() & 0xFF;
      p = a << 24;
      for (int ch = 0; ch < 3; ++ch) p |= (a == 0 ? 0 : random() % (a + 1)) << (8 * ch);
    }
    auto* data = reinterpret_cast<std::uint32_t*>(surface->get_data());
    // Copied row by row because the surface's rows may be padded, while `pixels` and the reference
    // are packed.
    for (int y = 0; y < c.h; ++y)
      std::copy_n(pixels.begin() + y * c.w, c.w, data + static_cast<std::ptrdiff_t>(y) * stride);
    surface->mark_dirty();
    blurSurface(surface, c.sigma);
    const auto expected = reference(pixels, c.w, c.h, c.sigma);
    int worst = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const std::uint32_t got = data[static_cast<std::ptrdiff_t>(y) * stride + x];
        const std::uint32_t want = expected[static_cast<std::size_t>(y * c.w + x)];
        for (int ch = 0; ch < 4; ++ch)
          worst = std::max(worst, std::abs(static_cast<int>((got >> (8 * ch)) & 0xFF) -
                                           static_cast<int>((want >> (8 * ch)) & 0xFF)));
      }
    }
    // The passes round by a fixed-point reciprocal; six passes may drift a level or two.
    EXPECT_LE(worst, 3);
  }
}

TEST(BackdropBlur, ScalesDownAsFarAsTheSigmaAllows) {
  EXPECT_EQ(blurDownscale(1), 1);
  // 3.5 / 2 is exactly 1.75, which still passes, so this pins the limit as inclusive; 14 / 8 does
  // the same one level further. 18 stops at 8 because 18 / 16 is 1.125.
  EXPECT_EQ(blurDownscale(3.5), 2);
  EXPECT_EQ(blurDownscale(14), 8);
  EXPECT_EQ(blurDownscale(18), 8);
}

}  // namespace
}  // namespace zunt::toolkit
