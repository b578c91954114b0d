/*
 * Writes the label into the widget's accessible object; a control without one is left untouched.
 */
#include "toolkit/accessible.h"

#include <atkmm/object.h>

namespace zunt::toolkit {

void nameAfter(Gtk::Widget& control, const Glib::ustring& label) {
  auto accessible = control.get_accessible();
  if (accessible && accessible->get_name().empty()) accessible->set_name(label);
}

}  // namespace zunt::toolkit
