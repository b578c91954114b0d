/*
 * Paints translucent panels that blur what lies behind them. GlassSurface draws in a fixed order:
 * the blurred strip of its backdrop, a gradient fill, its child, then the rim on top. GlassPane
 * and GlassCircle only choose the radius, fill and blur, and the circle adds button behaviour. The
 * blurred picture is kept in blur_ until its pixels change or invalidateBackdrop drops it.
 */
#include "widgets/glass.h"

#include "widgets/paint.h"

#include <algorithm>
#include <cmath>

namespace zunt::widgets {

// A CSS shadow value with no offset, so the halo spreads evenly on all sides.
std::string glassShadow(bool dark) {
  return dark ? "0 0 6px rgba(0, 0, 0, 0.55)" : "0 0 6px rgba(255, 255, 255, 0.80)";
}

void paintGlassRim(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double radius, bool dark) {
  // A negative radius means half the height: a pill, or a circle when the surface is square.
  const double r = radius < 0 ? height / 2 : radius;
  cr->save();
  auto gradient = Cairo::LinearGradient::create(0, 0, width, height);
  // The gradient runs corner to corner, strongest at the top left, weak in the middle and brighter
  // again at the bottom right.
  if (dark) {
    gradient->add_color_stop_rgba(0.00, 1, 1, 1, 0.85);
    gradient->add_color_stop_rgba(0.35, 1, 1, 1, 0.18);
    gradient->add_color_stop_rgba(0.65, 1, 1, 1, 0.12);
    gradient->add_color_stop_rgba(1.00, 1, 1, 1, 0.50);
  } else {
    gradient->add_color_stop_rgba(0.00, 1, 1, 1, 1.00);
    gradient->add_color_stop_rgba(0.35, 1, 1, 1, 0.50);
    gradient->add_color_stop_rgba(0.65, 0, 0, 0, 0.06);
    gradient->add_color_stop_rgba(1.00, 1, 1, 1, 0.90);
  }
  // A stroke is centred on its path, so insetting by half its 1.2 width keeps it inside the
  // surface. The radius shrinks by the same amount to stay concentric, but not below zero.
  roundedRectPath(cr, 0.6, 0.6, width - 1.2, height - 1.2, std::max(0.0, r - 0.6));
  cr->set_source(gradient);
  cr->set_line_width(1.2);
  cr->stroke();
  // A thin dark line along the outer edge keeps the white rim visible on a light background.
  if (!dark) {
    roundedRectPath(cr, 0.3, 0.3, width - 0.6, height - 0.6, r);
    cr->set_source_rgba(0, 0, 0, 0.10);
    cr->set_line_width(0.6);
    cr->stroke();
  }
  cr->restore();
}

GlassSurface::GlassSurface(double radius, Fill fill, double sigma)
    : radius_(radius), fill_(fill), sigma_(sigma), blur_(sigma) {
  // Without a visible window the surface draws onto its parent's, so the corners outside the
  // rounded shape show what is behind.
  set_visible_window(false);
  set_app_paintable(true);
}

// The backdrop is not owned: it must outlive the surface or be replaced here first. Null is
// allowed and leaves only the fill.
void GlassSurface::setBackdrop(Gtk::Widget* backdrop) {
  backdrop_ = backdrop;
  invalidateBackdrop();
}

void GlassSurface::invalidateBackdrop() {
  blur_.invalidate();
  queue_draw();
}

bool GlassSurface::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // While the backdrop is being captured, neither the surface nor its child draws, so the glass
  // never blurs its own image.
  if (capturing_) return false;
  const double w = get_allocated_width();
  const double h = get_allocated_height();
  const double r = radius_ < 0 ? h / 2 : radius_;
  const bool dark = darkTheme(*this);
  cr->save();
  roundedRectPath(cr, 0, 0, w, h, r);
  cr->clip();
  if (backdrop_ && backdrop_->get_realized() && backdrop_->get_allocated_width() > 0) {
    int x = 0;
    int y = 0;
    // x and y give the backdrop's origin in this surface's coordinates, so -x and -y locate the
    // surface within the backdrop.
    if (backdrop_->translate_coordinates(*this, 0, 0, x, y)) {
      // Only the strip under the surface, with a margin so that its edges blur with what lies
      // beside them; blurred again only when its pixels changed.
      const int margin = static_cast<int>(std::ceil(3 * sigma_));
      // For a 40 px circle 100 px into the backdrop, x is -100 and a sigma of 3.5 gives a margin
      // of 11. The strip runs from 89 to 151, and is painted at 89 - 100 = -11, back over its true
      // place.
      const int left = std::max(0, -x - margin);
      const int top = std::max(0, -y - margin);
      const int right = std::min(backdrop_->get_allocated_width(), -x + static_cast<int>(w) + margin);
      const int bottom = std::min(backdrop_->get_allocated_height(), -y + static_cast<int>(h) + margin);
      // The strip is empty when the surface lies wholly outside the backdrop.
      if (right > left && bottom > top) {
        capturing_ = true;  // the backdrop's picture must not hold this surface
        auto picture = blur_.pictureOf(*backdrop_, Gdk::Rectangle(left, top, right - left, bottom - top));
        capturing_ = false;
        cr->set_source(picture, left + x, top + y);
        cr->paint();
      }
    }
  }
  auto fill = Cairo::LinearGradient::create(0, 0, 0, h);
  if (fill_ == Fill::glass) {
    fill->add_color_stop_rgba(0, 1, 1, 1, dark ? 0.24 : 0.62);
    fill->add_color_stop_rgba(1, 1, 1, 1, dark ? 0.13 : 0.42);
  } else if (dark) {
    fill->add_color_stop_rgba(0, 0x18 / 255.0, 0x20 / 255.0, 0x28 / 255.0, 0.80);
    fill->add_color_stop_rgba(1, 0x18 / 255.0, 0x20 / 255.0, 0x28 / 255.0, 0.88);
  } else {
    fill->add_color_stop_rgba(0, 1, 1, 1, 0.86);
    fill->add_color_stop_rgba(1, 1, 1, 1, 0.92);
  }
  cr->set_source(fill);
  cr->paint();
  // The child is drawn inside the clip, so the rounded corners cut it too.
  Gtk::EventBox::on_draw(cr);
  cr->restore();
  // Painted after the restore, so the clip's edge does not trim the rim.
  paintGlassRim(cr, w, h, r, dark);
  return true;
}

GlassPane::GlassPane(double radius, Gtk::Widget& child) : GlassSurface(radius, Fill::dense, 18) {
  add(child);
}

// The negative radius and equal sides make the shape round.
GlassCircle::GlassCircle(int size, Gtk::Widget& child, const std::string& label, std::function<void()> onTap)
    : GlassSurface(-1, Fill::glass, 3.5), onTap_(std::move(onTap)) {
  set_size_request(size, size);
  set_tooltip_text(label);
  // Key presses go to the focused widget, so the keyboard handler below depends on this.
  set_can_focus(true);
  // An event box does not present itself as a button, so assistive technology needs the name and
  // role set here.
  if (auto accessible = get_accessible()) {
    accessible->set_name(label);
    accessible->set_role(Atk::ROLE_PUSH_BUTTON);
  }
  child.set_halign(Gtk::ALIGN_CENTER);
  child.set_valign(Gtk::ALIGN_CENTER);
  add(child);
  add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  signal_button_release_event().connect([this](GdkEventButton* event) {
    // Returning false lets other buttons' events travel on to the parents.
    if (event->button != 1 || !onTap_) return false;
    onTap_();
    return true;
  });
  // From the keyboard as a button, with its focus ring drawn over the glass.
  signal_key_press_event().connect([this](GdkEventKey* event) {
    // Other keys pass through, so Tab can still move the focus.
    if (!onTap_ || (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter &&
                    event->keyval != GDK_KEY_space))
      return false;
    onTap_();
    return true;
  });
  showFocusRing(*this);
}

}  // namespace zunt::widgets
