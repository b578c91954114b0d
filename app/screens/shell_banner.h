// The red banner above a screen's body: an icon, a text and a chevron, tappable as a whole.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "toolkit/icon.h"

namespace zunt::screens {

class ShellBanner : public Gtk::EventBox {
 public:
  ShellBanner(const std::string& iconName, const std::string& text, std::function<void()> onTap);
  void setText(const std::string& text) { text_.set_text(text); }
  std::string text() const { return text_.get_text(); }

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  toolkit::Icon icon_{"", 20};
  Gtk::Label text_;
  toolkit::Icon chevron_{"chevron_right", 24};
  std::function<void()> onTap_;
};

}  // namespace zunt::screens
