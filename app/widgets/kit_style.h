// The building blocks' share of the stylesheet: the settings pages' two colours, the desktop
// toolkit's own named colours taken from the scheme (so that its stock views follow the theme),
// and the classes of the settings kit, the picker, the restriction views and the sign-in frame.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/theme.h"

namespace Gtk {
class Widget;
}

namespace zunt::widgets {

std::string kitStyleSheet(const toolkit::Theme& theme);

// Gives one view its own text (and icon) colour, for colours a caller picks (an icon's colour).
void setInk(Gtk::Widget& widget, std::uint32_t argb);
// Gives the view back the colour of its classes.
void clearInk(Gtk::Widget& widget);

}  // namespace zunt::widgets
