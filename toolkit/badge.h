// Material badges on an icon: the small one, a 6 px dot, and the large one, a 16 px pill with a
// count ("999+" past 999), in the error colours.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

namespace zunt::toolkit {

class Badge : public Gtk::Box {
 public:
  // The small dot.
  Badge();
  // The large badge with a count; a count of 0 or less hides it.
  explicit Badge(int count);
  void setCount(int count);
  bool large() const { return large_; }
  Glib::ustring text() const { return count_.get_text(); }

  static Glib::ustring countText(int count);

 private:
  bool large_;
  Gtk::Label count_;
};

// `child` (normally a 24 px icon) with `badge` over its top end corner: the dot on the corner, the
// count starting 12 px before the icon's end and 4 px above it, with room kept so it is not clipped.
class BadgeAnchor : public Gtk::Overlay {
 public:
  BadgeAnchor(Gtk::Widget& child, Badge& badge);

 private:
  bool place(Gtk::Widget* child, Gdk::Rectangle& allocation);
  Gtk::Widget& child_;
  Badge& badge_;
};

}  // namespace zunt::toolkit
