// A Material divider: a 1 px line in the outline-variant colour, optionally inset at its start and
// end (list dividers are inset 16 px, or past a leading view).
#pragma once

#include <gtkmm/separator.h>

namespace zunt::toolkit {

class Divider : public Gtk::Separator {
 public:
  explicit Divider(Gtk::Orientation orientation = Gtk::ORIENTATION_HORIZONTAL, int insetStart = 0, int insetEnd = 0);
};

}  // namespace zunt::toolkit
