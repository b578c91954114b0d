// A page's content at the top centre of the room it has, never wider than its maximum width
// (720 for settings-like pages).
#pragma once

#include <gtkmm/eventbox.h>

namespace zunt::widgets {

class PageBody : public Gtk::EventBox {
 public:
  PageBody(Gtk::Widget& child, int maxWidth);
  int maxWidth() const { return maxWidth_; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  Gtk::Widget& child_;
  int maxWidth_;
};

}  // namespace zunt::widgets
