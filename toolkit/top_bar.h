// The small top app bar: 64 px high on the surface-container colour, an optional leading button
// (back), the title in the large title style, and trailing action icon buttons. Content scrolling
// under it does not change its colour or elevation.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <string_view>

#include "toolkit/button.h"

namespace zunt::toolkit {

class TopBar : public Gtk::Box {
 public:
  explicit TopBar(const Glib::ustring& title = {});

  void setTitle(const Glib::ustring& title);
  Gtk::Label& titleLabel() { return title_; }

  // A back arrow running `onBack`, with its tooltip; an empty function removes it.
  void setBack(std::function<void()> onBack, const Glib::ustring& tooltip);
  // Any leading widget instead (null removes it).
  void setLeading(Gtk::Widget* widget);

  // Appends an action icon button at the end; the bar owns it.
  IconButton& addAction(std::string_view icon, const Glib::ustring& tooltip, std::function<void()> onPress);
  // Appends any widget (a menu button, an avatar) at the end; the caller keeps ownership rules of gtkmm.
  void addActionWidget(Gtk::Widget& widget);

 private:
  void placeTitle();

  Gtk::Box leading_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label title_;
  Gtk::Box actions_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Widget* leadingChild_ = nullptr;
};

}  // namespace zunt::toolkit
