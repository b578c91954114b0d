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

// One box pass of radius r along each row of `pixels` (w × h, `stride` pixels a row), edges
// extended. The row is copied with its extension first, so the sliding sum needs no bounds.
void rowPass(std::uint32_t* pixels, int w, int h, int stride, int r) {
  const int width = 2 * r + 1;
  const std::uint32_t inverse = (65536u + static_cast<std::uint32_t>(width) / 2) / static_cast<std::uint32_t>(width);
  std::vector<std::uint32_t> line(static_cast<std::size_t>(w + 2 * r + 2));
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    std::fill(line.begin(), line.begin() + r + 1, row[0]);
    std::copy(row, row + w, line.begin() + r + 1);
    std::fill(line.begin() + r + 1 + w, line.end(), row[w - 1]);
    // line[k] is the source pixel k - r - 1; the window of output x is line[x + 1 .. x + 2r + 1].
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int k = 0; k < width - 1; ++k) {
      const std::uint32_t p = line[static_cast<std::size_t>(k + 1)];
      s0 += p & 0xFF;
      s1 += (p >> 8) & 0xFF;
      s2 += (p >> 16) & 0xFF;
      s3 += p >> 24;
    }
    for (int x = 0; x < w; ++x) {
      const std::uint32_t add = line[static_cast<std::size_t>(x + width)];
      s0 += add & 0xFF;
      s1 += (add >> 8) & 0xFF;
      s2 += (add >> 16) & 0xFF;
      s3 += add >> 24;
      row[x] = ((s0 * inverse + 32768) >> 16) | (((s1 * inverse + 32768) >> 16) << 8) |
               (((s2 * inverse + 32768) >> 16) << 16) | (((s3 * inverse + 32768) >> 16) << 24);
      const std::uint32_t drop = line[static_cast<std::size_t>(x + 1)];
      s0 -= drop & 0xFF;
      s1 -= (drop >> 8) & 0xFF;
      s2 -= (drop >> 16) & 0xFF;
      s3 -= drop >> 24;
    }
  }
}

// The same along columns, all columns at once row by row, so memory is read in order.
void columnPass(std::uint32_t* pixels, int w, int h, int stride, int r) {
  const int width = 2 * r + 1;
  const std::uint32_t inverse = (65536u + static_cast<std::uint32_t>(width) / 2) / static_cast<std::uint32_t>(width);
  auto rowAt = [&](int y) { return pixels + static_cast<std::ptrdiff_t>(std::clamp(y, 0, h - 1)) * stride; };
  // Output rows overwrite their source: the last r + 1 source rows are kept to be dropped later,
  // and the first one for the extended top edge.
  const auto cols = static_cast<std::size_t>(w);
  std::vector<std::uint32_t> ring(cols * static_cast<std::size_t>(r + 1));
  std::vector<std::uint32_t> first(pixels, pixels + w);
  auto ringRow = [&](int y) { return ring.data() + static_cast<std::size_t>(y % (r + 1)) * cols; };
  std::vector<std::uint32_t> sums(cols * 4, 0);
  auto add = [&](const std::uint32_t* src) {
    for (std::size_t x = 0; x < cols; ++x) {
      const std::uint32_t p = src[x];
      std::uint32_t* s = &sums[x * 4];
      s[0] += p & 0xFF;
      s[1] += (p >> 8) & 0xFF;
      s[2] += (p >> 16) & 0xFF;
      s[3] += p >> 24;
    }
  };
  for (int y = -r; y < r; ++y) add(rowAt(y));
  for (int y = 0; y < h; ++y) {
    add(rowAt(y + r));
    std::uint32_t* out = rowAt(y);
    std::copy(out, out + w, ringRow(y));
    const std::uint32_t* leaving = y - r >= 0 ? ringRow(y - r) : first.data();
    for (std::size_t x = 0; x < cols; ++x) {
      std::uint32_t* s = &sums[x * 4];
      out[x] = ((s[0] * inverse + 32768) >> 16) | (((s[1] * inverse + 32768) >> 16) << 8) |
               (((s[2] * inverse + 32768) >> 16) << 16) | (((s[3] * inverse + 32768) >> 16) << 24);
      const std::uint32_t q = leaving[x];
      s[0] -= q & 0xFF;
      s[1] -= (q >> 8) & 0xFF;
      s[2] -= (q >> 16) & 0xFF;
      s[3] -= q >> 24;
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
  for (const int box : boxesForGauss(sigma)) {
    const int r = (box - 1) / 2;
    if (r == 0) continue;
    rowPass(pixels, w, h, stride, r);
    columnPass(pixels, w, h, stride, r);
  }
  surface->mark_dirty();
}

int blurDownscale(double sigma) {
  int factor = 1;
  while (sigma / (factor * 2) >= 1.75) factor *= 2;
  return factor;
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

Cairo::RefPtr<Cairo::ImageSurface> BackdropBlur::pictureOf(Gtk::Widget& widget, const Gdk::Rectangle& area) {
  const int w = std::max(1, area.get_width());
  const int h = std::max(1, area.get_height());
  if (!still_ || still_->get_width() != w || still_->get_height() != h) {
    still_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    shown_.clear();
  }
  {
    auto cr = Cairo::Context::create(still_);
    cr->set_operator(Cairo::OPERATOR_CLEAR);
    cr->paint();
    cr->set_operator(Cairo::OPERATOR_OVER);
    // Only the area: GTK skips what lies outside the clip.
    cr->rectangle(0, 0, w, h);
    cr->clip();
    cr->translate(-area.get_x(), -area.get_y());
    gtk_widget_draw(widget.gobj(), cr->cobj());
  }
  still_->flush();
  const unsigned char* data = still_->get_data();
  const std::size_t bytes = static_cast<std::size_t>(still_->get_stride()) * static_cast<std::size_t>(h);
  if (picture_ && shown_.size() == bytes && std::equal(shown_.begin(), shown_.end(), data)) return picture_;
  shown_.assign(data, data + bytes);
  takeFrom(still_);
  return picture_;
}

void BackdropBlur::takeFrom(const Cairo::RefPtr<Cairo::ImageSurface>& still) {
  ++blurs_;
  // A Gaussian loses nothing at a lower resolution: blur a fraction of the pixels with a fraction
  // of the sigma, and scale the result back up. Edges are extended, not faded to transparency.
  const int factor = blurDownscale(sigma_);
  const int w = std::max(1, (still->get_width() + factor - 1) / factor);
  const int h = std::max(1, (still->get_height() + factor - 1) / factor);
  auto small = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  {
    auto cr = Cairo::Context::create(small);
    cr->scale(1.0 / factor, 1.0 / factor);
    cr->set_source(still, 0, 0);
    cairo_pattern_set_filter(cr->get_source()->cobj(), factor == 1 ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cr->get_source()->cobj(), CAIRO_EXTEND_PAD);
    cr->set_operator(Cairo::OPERATOR_SOURCE);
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
  cairo_pattern_set_extend(cr->get_source()->cobj(), CAIRO_EXTEND_PAD);
  cr->set_operator(Cairo::OPERATOR_SOURCE);
  cr->paint();
}

}  // namespace zunt::toolkit
