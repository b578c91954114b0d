// Names for a screen reader. GTK names a button by its first label and a switch, check, radio,
// slider or field by nothing at all; controls that sit beside their label take its text.
#pragma once

#include <glibmm/ustring.h>
#include <gtkmm/widget.h>

namespace zunt::toolkit {

// Names `control` after the text that labels it, unless it already has a name of its own.
void nameAfter(Gtk::Widget& control, const Glib::ustring& label);

}  // namespace zunt::toolkit
