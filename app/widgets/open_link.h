// Opening an address from a view: the application's URL launcher, a failure reported in the error
// message bar of the view's root ("link_open_failed").
#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace zunt::widgets {

void openLink(Gtk::Widget& context, std::string address);

}  // namespace zunt::widgets
