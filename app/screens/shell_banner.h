// The red banner above a screen's body: an icon, a text and a chevron, tappable as a whole.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace zunt::screens {

class ShellBanner : public Gtk::EventBox {
 public:
  ShellBanner(const std::string& iconName, const std::string& text, std::function<void()> onTap);
  void setText(const std::string& text) { text_.set_text(text); }
  std::string text() const { return text_.get_text(); }

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Image icon_;
  Gtk::Label text_;
  Gtk::Image chevron_;
  std::function<void()> onTap_;
};

}  // namespace zunt::screens
