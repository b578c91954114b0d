#include "toolkit/backdrop_blur.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zunt::toolkit {

std::array<int, 3> boxesForGauss(double sigma) {
  // Widths w and w + 2 mixed so that the three passes have the Gaussian's variance.
  constexpr int n = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  lower = std::max(lower, 1);
  const int upper = lower + 2;
  const double m = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4 * lower - 4);
  const int small = static_cast<int>(std::lround(m));
  std::array<int, 3> sizes{};
  for (int i = 0; i < n; ++i) sizes[static_cast<std::size_t>(i)] = i < small ? lower : upper;
  return sizes;
}

namespace {

// One box pass of radius r along rows (step 1) or columns (step = stride in pixels), from `in` to
// `out`, edges extended.
void boxPass(const std::uint32_t* in, std::uint32_t* out, int lines, int length, int lineStep, int step, int r) {
  const int width = 2 * r + 1;
  for (int line = 0; line < lines; ++line) {
    const std::uint32_t* src = in + static_cast<std::ptrdiff_t>(line) * lineStep;
    std::uint32_t* dst = out + static_cast<std::ptrdiff_t>(line) * lineStep;
    auto at = [&](int i) { return src[static_cast<std::ptrdiff_t>(std::clamp(i, 0, length - 1)) * step]; };
    std::uint32_t sum[4] = {0, 0, 0, 0};
    for (int i = -r - 1; i < r; ++i) {
      const std::uint32_t p = at(i);
      for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
    }
    for (int i = 0; i < length; ++i) {
      const std::uint32_t add = at(i + r);
      const std::uint32_t drop = at(i - r - 1);
      std::uint32_t pixel = 0;
      for (int c = 0; c < 4; ++c) {
        sum[c] += ((add >> (8 * c)) & 0xFF);
        sum[c] -= ((drop >> (8 * c)) & 0xFF);
        pixel |= ((sum[c] + static_cast<std::uint32_t>(width / 2)) / static_cast<std::uint32_t>(width)) << (8 * c);
      }
      dst[static_cast<std::ptrdiff_t>(i) * step] = pixel;
    }
  }
}

}  // namespace

void blurSurface(const Cairo::RefPtr<Cairo::ImageSurface>& surface, double sigma) {
  if (!surface || sigma <= 0) return;
  surface->flush();
  const int w = surface->get_width();
  const int h = surface->get_height();
  const int stride = surface->get_stride() / 4;
  if (w == 0 || h == 0) return;
  auto* pixels = reinterpret_cast<std::uint32_t*>(surface->get_data());
  std::vector<std::uint32_t> scratch(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
  for (const int box : boxesForGauss(sigma)) {
    const int r = (box - 1) / 2;
    if (r == 0) continue;
    boxPass(pixels, scratch.data(), h, w, stride, 1, r);
    boxPass(scratch.data(), pixels, w, h, 1, stride, r);
  }
  surface->mark_dirty();
}

Cairo::RefPtr<Cairo::ImageSurface> BackdropBlur::picture(Gtk::Widget& widget) {
  if (picture_) return picture_;
  const int w = std::max(1, widget.get_allocated_width());
  const int h = std::max(1, widget.get_allocated_height());
  auto still = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  {
    auto cr = Cairo::Context::create(still);
    gtk_widget_draw(widget.gobj(), cr->cobj());
  }
  takeFrom(still);
  return picture_;
}

void BackdropBlur::takeFrom(const Cairo::RefPtr<Cairo::ImageSurface>& still) {
  // A Gaussian this wide loses nothing at half the resolution: blur a quarter of the pixels with
  // half the sigma, and let painting scale it back up.
  const int factor = sigma_ >= 4 ? 2 : 1;
  const int w = std::max(1, still->get_width() / factor);
  const int h = std::max(1, still->get_height() / factor);
  auto small = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  {
    auto cr = Cairo::Context::create(small);
    cr->scale(1.0 / factor, 1.0 / factor);
    cr->set_source(still, 0, 0);
    cairo_pattern_set_filter(cr->get_source()->cobj(), CAIRO_FILTER_GOOD);
    cr->paint();
  }
  blurSurface(small, sigma_ / factor);
  if (factor == 1) {
    picture_ = small;
    return;
  }
  picture_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, still->get_width(), still->get_height());
  auto cr = Cairo::Context::create(picture_);
  cr->scale(factor, factor);
  cr->set_source(small, 0, 0);
  cairo_pattern_set_filter(cr->get_source()->cobj(), CAIRO_FILTER_BILINEAR);
  cr->paint();
}

}  // namespace zunt::toolkit
