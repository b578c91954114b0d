// What the profile (a building block) opens of the screens: the per-chat pages, the starred
// messages, the wallpaper and verification pages, the export, and the conversation screen that
// keeps a chat shown after it was locked there. The root view installs them; tests do the same
// with their own router stand-ins.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <string>

#include "widgets/user_profile.h"

namespace zunt::screens {

// `go` and `location` are the router's; `routed` gives the routed page under the pushed ones
// (where a conversation screen may show the chat).
widgets::ProfileLinks screenProfileLinks(std::function<void(const std::string&)> go,
                                         std::function<std::string()> location,
                                         std::function<Gtk::Widget*()> routed);

}  // namespace zunt::screens
