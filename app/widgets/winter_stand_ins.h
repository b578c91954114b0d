// Stand-ins for the seasonal decorations the chat list uses, until the season's own work replaces
// them in place: the winter picture behind the list header (draws nothing for now), the plain
// empty state of a list, and the style of a section's large title.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/icon.h"

namespace zunt::widgets {

// The winter picture behind the chat list header: nothing yet.
class WinterHeader : public Gtk::DrawingArea {
 public:
  WinterHeader();
};

// A list's empty state: a large icon, a title and a text, centred.
class WinterEmpty : public Gtk::Box {
 public:
  WinterEmpty(std::string_view icon, const Glib::ustring& title, const Glib::ustring& text);

 private:
  toolkit::Icon icon_;
  Gtk::Label title_;
  Gtk::Label text_;
};

// A section's large title: 32 px, weight 800, letter spacing −0.4, line height 1.2; in winter
// #17233B (white on a dark theme), else the on-surface colour.
struct TitleStyle {
  double size = 32;
  int weight = 800;
  double letterSpacing = -0.4;
  double lineHeight = 1.2;
  std::uint32_t color = 0xFF000000;
};
TitleStyle sectionTitleStyle(Gtk::Widget& context, bool winter);
// Sets `label`'s text in `style` (markup attributes; the colour as its own ink).
void applyTitleStyle(Gtk::Label& label, const TitleStyle& style);

}  // namespace zunt::widgets
