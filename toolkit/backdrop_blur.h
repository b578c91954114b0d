// A blurred copy of what lies behind a glass surface or a sheet: the widget beneath drawn into an
// image surface (only the part that is wanted), scaled down as far as the blur loses nothing, then
// three box-blur passes that approximate a Gaussian of the given sigma. The copy is kept until
// what lies behind actually changes, so redraws of the glass cost one paint.
#pragma once

#include <cairomm/surface.h>
#include <gdkmm/rectangle.h>
#include <gtkmm/widget.h>

#include <array>
#include <vector>

namespace zunt::toolkit {

// The widths of three box blurs whose sum approximates a Gaussian of `sigma`.
std::array<int, 3> boxesForGauss(double sigma);

// Blurs an ARGB32 or RGB24 image surface in place.
void blurSurface(const Cairo::RefPtr<Cairo::ImageSurface>& surface, double sigma);

// How far a still is scaled down before a blur of `sigma`: a power of two that keeps at least
// 1.75 pixels of sigma, where a Gaussian leaves nothing above the smaller picture's resolution.
int blurDownscale(double sigma);

class BackdropBlur {
 public:
  explicit BackdropBlur(double sigma) : sigma_(sigma) {}

  // The blurred picture of `widget` (usually the toplevel) at its current size; taken and blurred
  // on first use after invalidate(), then kept.
  Cairo::RefPtr<Cairo::ImageSurface> picture(Gtk::Widget& widget);
  // The blurred picture of `area` of `widget` (in its coordinates), the area's top-left corner
  // at (0, 0). Draws the area again on every call, but blurs it only when what it shows changed
  // since the last blur (or after invalidate()).
  Cairo::RefPtr<Cairo::ImageSurface> pictureOf(Gtk::Widget& widget, const Gdk::Rectangle& area);
  // Takes the picture now from whatever is drawn into `still` (tests, benchmarks).
  void takeFrom(const Cairo::RefPtr<Cairo::ImageSurface>& still);
  // The backdrop changed: the next picture takes a new one.
  void invalidate() {
    picture_.clear();
    shown_.clear();
  }
  bool cached() const { return static_cast<bool>(picture_); }
  // How many times a still was blurred (tests, benchmarks).
  int blurs() const { return blurs_; }
  // The blurred picture kept now; null when none is.
  Cairo::RefPtr<Cairo::ImageSurface> kept() const { return picture_; }

 private:
  double sigma_;
  Cairo::RefPtr<Cairo::ImageSurface> picture_;
  // The unblurred pixels the kept picture was made from, to tell whether a new still differs.
  std::vector<unsigned char> shown_;
  Cairo::RefPtr<Cairo::ImageSurface> still_;
  int blurs_ = 0;
};

}  // namespace zunt::toolkit
