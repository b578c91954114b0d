// The red banner above a screen's body: an icon, a text and a chevron, tappable as a whole and
// reachable from the keyboard; a screen reader hears it as a button named by its text.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "toolkit/icon.h"
#include "toolkit/tap_target.h"

namespace zunt::screens {

class ShellBanner : public Gtk::EventBox {
 public:
  ShellBanner(const std::string& iconName, const std::string& text, std::function<void()> onTap);
  void setText(const std::string& text);
  std::string text() const { return text_.get_text(); }

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  toolkit::Icon icon_{"", 20};
  Gtk::Label text_;
  toolkit::Icon chevron_{"chevron_right", 24};
  std::function<void()> onTap_;
  // A click, or Enter or Space while it has the focus.
  toolkit::TapTarget tap_{*this};
};

}  // namespace zunt::screens
