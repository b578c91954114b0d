/*
 * Builds a dot or a count pill and lays it over the end corner of another widget. Which of the two
 * a badge is gets fixed by its constructor, and the anchor reads that to choose the margins and
 * the position. The anchor measures the badge at each placement, so a longer count widens it from
 * a fixed start.
 */
#include "toolkit/badge.h"

namespace zunt::toolkit {

namespace {
// Room kept around the child so the large badge is not clipped by the anchor.
constexpr int kOverTop = 4;
// A 24 px icon has the count starting at its middle.
constexpr int kIntoIcon = 12;
constexpr int kRoomAtEnd = 20;  // what "999+" reaches past the icon
}  // namespace

Badge::Badge() : large_(false) {
  get_style_context()->add_class("m3-badge");
  get_style_context()->add_class("small");
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
}

Badge::Badge(int count) : large_(true) {
  get_style_context()->add_class("m3-badge");
  get_style_context()->add_class("large");
  count_.get_style_context()->add_class("label-small");
  count_.set_halign(Gtk::ALIGN_CENTER);
  count_.set_hexpand(true);
  // Shown by hand, since show_all on a parent skips this badge and everything in it once
  // no_show_all is set below.
  count_.show();
  pack_start(count_, Gtk::PACK_EXPAND_WIDGET);
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
  // Without this, a parent's show_all would bring back a badge hidden for a count of 0.
  set_no_show_all(true);
  setCount(count);
}

void Badge::setCount(int count) {
  count_.set_text(countText(count));
  set_visible(count > 0);
}

Glib::ustring Badge::countText(int count) {
  if (count <= 0) return {};
  return count > 999 ? Glib::ustring("999+") : Glib::ustring::format(count);
}

BadgeAnchor::BadgeAnchor(Gtk::Widget& child, Badge& badge) : child_(child), badge_(badge) {
  add(child);
  add_overlay(badge);
  // Lets pointer events through to the child, so the badge does not block clicks on its corner.
  set_overlay_pass_through(badge, true);
  if (badge.large()) {
    // The count hangs over the child: reserve that room so it is drawn whole.
    child.set_margin_top(kOverTop);
    child.set_margin_end(kRoomAtEnd);
  }
  // Connected to run before GTK's own handler; `place` returns true for the badge to keep its
  // rectangle.
  signal_get_child_position().connect(sigc::mem_fun(*this, &BadgeAnchor::place), false);
}

bool BadgeAnchor::place(Gtk::Widget* widget, Gdk::Rectangle& allocation) {
  if (widget != &badge_) return false;
  int minW = 0, natW = 0, minH = 0, natH = 0;
  badge_.get_preferred_width(minW, natW);
  badge_.get_preferred_height(minH, natH);
  const Gtk::Allocation child = child_.get_allocation();
  const Gtk::Allocation self = get_allocation();
  // The allocation leaves out the margins, so this is the child's own end. For a 24 px child at x
  // = 0, a 6 px dot lands at 18 and a count at 12.
  const int childEnd = child.get_x() - self.get_x() + child.get_width();
  const int childTop = child.get_y() - self.get_y();
  if (!badge_.large())
    allocation = Gdk::Rectangle(childEnd - natW, childTop, natW, natH);
  else
    allocation = Gdk::Rectangle(childEnd - kIntoIcon, childTop - kOverTop, natW, natH);
  return true;
}

}  // namespace zunt::toolkit
