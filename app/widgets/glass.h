// Glass: translucent surfaces over a blurred copy of what lies behind them, with a light rim.
// The shell's bottom bar, `GlassPane` (dense glass, for panels) and `GlassCircle` (a round glass
// button) share one surface; `glassShadow` is the shadow of text and icons drawn on glass.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "toolkit/backdrop_blur.h"

namespace zunt::widgets {

// CSS for text and icons on glass: black at 55 % in the dark theme, white at 80 % in the light,
// blurred 6 px, no offset.
std::string glassShadow(bool dark);

// The rim of a glass surface of `radius` (half the height when negative): a diagonal gradient
// stroke 0.6 px inside the bounds, and in the light theme a thin dark outline on the bounds.
void paintGlassRim(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double radius, bool dark);

class GlassSurface : public Gtk::EventBox {
 public:
  enum class Fill { glass, dense };
  // radius < 0: half the height (a pill or a circle).
  GlassSurface(double radius, Fill fill, double sigma);

  // What the surface blurs: the widget drawn beneath it. None: the fill alone.
  void setBackdrop(Gtk::Widget* backdrop);
  // Blur the backdrop again on the next draw, even if its pixels look the same. (A changed
  // backdrop is found by itself: each draw compares the strip under the surface.)
  void invalidateBackdrop();
  // How many times the backdrop was blurred (tests, benchmarks).
  int blurs() const { return blur_.blurs(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double radius_;
  Fill fill_;
  double sigma_;
  toolkit::BackdropBlur blur_;
  Gtk::Widget* backdrop_ = nullptr;
  bool capturing_ = false;
};

// A panel of dense glass clipping its child to a rounded rectangle.
class GlassPane : public GlassSurface {
 public:
  GlassPane(double radius, Gtk::Widget& child);
};

// A round glass button; `label` is its tooltip and its accessible name.
class GlassCircle : public GlassSurface {
 public:
  GlassCircle(int size, Gtk::Widget& child, const std::string& label, std::function<void()> onTap);

 private:
  std::function<void()> onTap_;
};

}  // namespace zunt::widgets
