/*
 * Puts an optional rounded plate behind a child; setOn() changes the margins and asks for a
 * redraw, and on_draw() paints accordingly.
 */
#include "widgets/winter_chip.h"

#include "widgets/paint.h"

namespace zunt::widgets {

WinterChip::WinterChip(bool on, Gtk::Widget& child) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), child_(child) {
  set_name("winter-chip");
  set_app_paintable(true);
  set_halign(Gtk::ALIGN_CENTER);
  pack_start(child_, Gtk::PACK_SHRINK);
  setOn(on);
}

void WinterChip::setOn(bool on) {
  on_ = on;
  // The margins belong to the child, so the plate, drawn at the box's full size, extends beyond
  // it.
  child_.set_margin_start(on ? 10 : 0);
  child_.set_margin_end(on ? 10 : 0);
  child_.set_margin_top(on ? 3 : 0);
  child_.set_margin_bottom(on ? 3 : 0);
  queue_draw();
}

bool WinterChip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (on_) {
    roundedRectPath(cr, 0, 0, get_allocated_width(), get_allocated_height(), 12);
    setArgb(cr, roleColor(*this, "surface", 0xFFFFFFFF), 0.82);
    cr->fill();
  }
  // Drawn after the plate, so the child stays on top.
  return Gtk::Box::on_draw(cr);
}

}  // namespace zunt::widgets
