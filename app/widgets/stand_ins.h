// Stand-ins for views and pages whose own work comes later (the contact page): each keeps the name
// and the place its callers use, and shows the least that keeps their screens whole.
#pragma once

#include <gtkmm/widget.h>

#include <string>

#include "engine/task.h"

namespace zunt::widgets {

// Opens the contact page with `subject` over `context`; completes when it closes (at once while
// there is no contact page).
engine::Task<void> openContactTeam(Gtk::Widget& context, std::string subject);

}  // namespace zunt::widgets
