// Tooltips in the toolkit's look: the plain Material tooltip (inverse surface, small body text).
#pragma once

#include <glibmm/ustring.h>
#include <gtkmm/widget.h>

namespace zunt::toolkit {

// Shows `text` as the widget's tooltip and names the widget to accessibility with it when it has no
// name of its own (icon buttons are known by their tooltip). An empty text removes the tooltip.
void setTooltip(Gtk::Widget& widget, const Glib::ustring& text);

}  // namespace zunt::toolkit
