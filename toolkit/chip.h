// Material chips, 32 px high with 8 px corners: assist and suggestion chips (an action, with an
// optional 18 px icon in the primary colour) and filter chips (a toggle that shows a check mark
// and the secondary-container colour while selected).
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>

#include <string_view>

#include "toolkit/icon.h"

namespace zunt::toolkit {

class Chip : public Gtk::Button {
 public:
  explicit Chip(const Glib::ustring& label, std::string_view icon = {});
  void setLabel(const Glib::ustring& label) { label_.set_text(label); }

 private:
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Icon icon_{"", 18};
  Gtk::Label label_;
};

class FilterChip : public Gtk::ToggleButton {
 public:
  explicit FilterChip(const Glib::ustring& label, bool selected = false);
  bool selected() const { return get_active(); }
  void setSelected(bool on) { set_active(on); }

 protected:
  void on_toggled() override;

 private:
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Icon check_{"check", 18};
  Gtk::Label label_;
};

}  // namespace zunt::toolkit
