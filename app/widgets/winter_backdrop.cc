/*
 * Paints a winter landscape behind a child widget and switches it without moving the child. The
 * scenery is the overlay's base and the child sits in a windowless layer above it, so setOn() just
 * shows or hides the base. The draw handler and still() share paintLandscape(), which works from
 * size and theme alone and gives the same picture each time.
 */
#include "widgets/winter_backdrop.h"

#include <cmath>

#include "widgets/paint.h"

namespace zunt::widgets {

bool winterOn(const BlocksState* state) { return state != nullptr && state->isChristmas(); }

WinterBackdrop::WinterBackdrop(bool on, Gtk::Widget& child) : on_(on) {
  set_name("winter-backdrop");
  scenery_.set_name("winter-scenery");
  // Marks the picture as decoration that assistive technology can pass over.
  scenery_.get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT);
  scenery_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    paintLandscape(cr, scenery_.get_allocated_width(), scenery_.get_allocated_height(), darkTheme(scenery_));
    return true;
  });
  // Keeps a show_all() from outside from revealing the scenery while it is off.
  scenery_.set_no_show_all(true);
  scenery_.set_visible(on_);
  add(scenery_);
  layer_.set_name("winter-child");
  // Without a window of its own the layer paints no background over the scenery.
  layer_.set_visible_window(false);
  layer_.add(child);
  layer_.show();
  add_overlay(layer_);
}

void WinterBackdrop::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  scenery_.set_visible(on_);
}

Cairo::RefPtr<Cairo::ImageSurface> WinterBackdrop::still(int width, int height) {
  // Cairo needs a real area to paint on, so an empty size gives null just as being off does.
  if (!on_ || width <= 0 || height <= 0) return {};
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
  paintLandscape(Cairo::Context::create(surface), width, height, darkTheme(scenery_));
  return surface;
}

void WinterBackdrop::paintLandscape(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                                    bool dark) {
  // A winter evening (dark) or a white morning (light): sky, two rows of snowy hills, a few firs.
  auto sky = Cairo::LinearGradient::create(0, 0, 0, height);
  if (dark) {
    sky->add_color_stop_rgb(0, 0.05, 0.08, 0.16);
    sky->add_color_stop_rgb(1, 0.16, 0.22, 0.34);
  } else {
    sky->add_color_stop_rgb(0, 0.78, 0.86, 0.94);
    sky->add_color_stop_rgb(1, 0.93, 0.95, 0.98);
  }
  cr->set_source(sky);
  cr->paint();

  auto ridge = [&](double base, double amplitude, double phase, double x) {
    // The floor of 1 avoids dividing by zero at no width.
    const double t = x / std::max(1.0, width);
    // Two waves move the ridge by at most 1.4 amplitudes: base 0.70 with 0.05 stays between 0.63
    // and 0.77 of the height, counted from the top.
    return height * base - height * amplitude * std::sin(t * 5.2 + phase) -
           height * amplitude * 0.4 * std::sin(t * 11.0 + 2 * phase);
  };
  auto hill = [&](double base, double amplitude, double phase, double r, double g, double b) {
    cr->move_to(0, height);
    // Runs past the right edge so that the last step covers it: a width of 100 ends at 104.
    for (double x = 0; x <= width + 8; x += 8) cr->line_to(x, ridge(base, amplitude, phase, x));
    cr->line_to(width, height);
    cr->close_path();
    cr->set_source_rgb(r, g, b);
    cr->fill();
  };
  auto fir = [&](double x, double foot, double size) {
    cr->move_to(x, foot - size);
    cr->line_to(x + size * 0.32, foot);
    cr->line_to(x - size * 0.32, foot);
    cr->close_path();
    if (dark)
      cr->set_source_rgb(0.09, 0.17, 0.20);
    else
      cr->set_source_rgb(0.36, 0.50, 0.50);
    cr->fill();
  };
  if (dark) {
    hill(0.70, 0.05, 0.8, 0.27, 0.33, 0.45);
  } else {
    hill(0.70, 0.05, 0.8, 0.86, 0.90, 0.95);
  }
  for (int i = 0; i < 7; ++i) {
    // The sine of the index makes the spacing uneven yet equal on every repaint, so the firs do
    // not jump.
    const double x = width * (0.08 + 0.14 * i + 0.03 * std::sin(i * 2.1));
    // Standing on the far hills, a little below their ridge.
    fir(x, ridge(0.70, 0.05, 0.8, x) + height * (0.02 + 0.015 * std::fabs(std::sin(i * 1.3))),
        height * (0.07 + 0.03 * std::fabs(std::sin(i * 0.9))));
  }
  // Painted last, so the near hill covers whatever of the firs reaches below its ridge.
  if (dark) {
    hill(0.84, 0.04, 2.4, 0.36, 0.42, 0.54);
  } else {
    hill(0.84, 0.04, 2.4, 0.97, 0.98, 1.0);
  }
}

}  // namespace zunt::widgets
