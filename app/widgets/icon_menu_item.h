// A popup-menu entry of an icon and a label, 48 pixels high, carrying its value; in the error
// colour when it is a dangerous one.
#pragma once

#include <gtkmm/menuitem.h>

#include <string>

namespace zunt::widgets {

class IconMenuItem : public Gtk::MenuItem {
 public:
  IconMenuItem(std::string value, std::string icon, const Glib::ustring& label, bool danger = false);
  const std::string& value() const { return value_; }

 private:
  std::string value_;
};

// A managed entry.
IconMenuItem& iconMenuItem(std::string value, std::string icon, const Glib::ustring& label, bool danger = false);

}  // namespace zunt::widgets
