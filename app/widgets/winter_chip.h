// A small text standing over a picture behind the chat: when `on`, the child sits on a plate of
// the theme's surface colour at 82 % opacity (corners of 12 px, inner margins of 10 px across and
// 3 px up and down); else the child alone, unchanged.
#pragma once

#include <gtkmm/box.h>

namespace zunt::widgets {

class WinterChip : public Gtk::Box {
 public:
  WinterChip(bool on, Gtk::Widget& child);
  void setOn(bool on);
  bool on() const { return on_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool on_ = false;
  Gtk::Widget& child_;
};

}  // namespace zunt::widgets
