// A blurred copy of what lies behind a glass surface or a sheet: the window drawn into an image
// surface, then three box-blur passes that approximate a Gaussian of the given sigma. The copy is
// kept until the backdrop is said to have changed, so redraws of the glass cost one paint.
#pragma once

#include <cairomm/surface.h>
#include <gtkmm/widget.h>

namespace zunt::toolkit {

// The widths of three box blurs whose sum approximates a Gaussian of `sigma`.
std::array<int, 3> boxesForGauss(double sigma);

// Blurs an ARGB32 or RGB24 image surface in place.
void blurSurface(const Cairo::RefPtr<Cairo::ImageSurface>& surface, double sigma);

class BackdropBlur {
 public:
  explicit BackdropBlur(double sigma) : sigma_(sigma) {}

  // The blurred picture of `widget` (usually the toplevel) at its current size; taken and blurred
  // on first use after a change, then kept.
  Cairo::RefPtr<Cairo::ImageSurface> picture(Gtk::Widget& widget);
  // Takes the picture now from whatever is drawn into `draw` (tests, benchmarks).
  void takeFrom(const Cairo::RefPtr<Cairo::ImageSurface>& still);
  // The backdrop changed: the next picture() takes a new one.
  void invalidate() { picture_.clear(); }
  bool cached() const { return static_cast<bool>(picture_); }
  // The blurred picture kept now; null when none is.
  Cairo::RefPtr<Cairo::ImageSurface> kept() const { return picture_; }

 private:
  double sigma_;
  Cairo::RefPtr<Cairo::ImageSurface> picture_;
};

}  // namespace zunt::toolkit
