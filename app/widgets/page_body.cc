/*
 * Caps the width of a single child and centres it horizontally by stepping into both halves of
 * GTK's size negotiation: the natural width reported upward is capped, and the allocation handed
 * down is narrowed.
 */
#include "widgets/page_body.h"

#include <algorithm>

namespace zunt::widgets {

PageBody::PageBody(Gtk::Widget& child, int maxWidth) : child_(child), maxWidth_(maxWidth) {
  set_name("page-body");
  set_visible_window(false);
  child.set_valign(Gtk::ALIGN_START);
  add(child);
}

void PageBody::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::EventBox::get_preferred_width_vfunc(minimum, natural);
  natural = std::min(natural, std::max(minimum, maxWidth_));
}

void PageBody::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  int minimum = 0, natural = 0;
  child_.get_preferred_width(minimum, natural);
  // With a maximum of 720, a room 1000 wide gives width 720 and a left offset of 140. The child's
  // minimum wins over both limits.
  const int width = std::max(minimum, std::min(allocation.get_width(), maxWidth_));
  int minimumHeight = 0, naturalHeight = 0;
  child_.get_preferred_height_for_width(width, minimumHeight, naturalHeight);
  const int height = std::max(minimumHeight, allocation.get_height());
  Gtk::Allocation inner(allocation.get_x() + (allocation.get_width() - width) / 2, allocation.get_y(), width, height);
  child_.size_allocate(inner);
}

}  // namespace zunt::widgets
