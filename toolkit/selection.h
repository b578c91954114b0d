// Selection controls in the Material look, and list items built around them where tapping anywhere
// on the item works the control: switches, check boxes, radio buttons.
#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/switch.h>

#include "toolkit/list_tile.h"

namespace zunt::toolkit {

// A 52 × 32 switch.
class Switch : public Gtk::Switch {
 public:
  Switch();
};

// An 18 px check box in a 40 px target.
class CheckBox : public Gtk::CheckButton {
 public:
  CheckBox();
};

// A 20 px radio button in a 40 px target.
class RadioButton : public Gtk::RadioButton {
 public:
  explicit RadioButton(Gtk::RadioButton::Group& group);
};

// A list item with a trailing switch.
class SwitchTile : public ListTile {
 public:
  explicit SwitchTile(const Glib::ustring& title, const Glib::ustring& subtitle = {});
  bool active() const { return switch_.get_active(); }
  void setActive(bool on) { switch_.set_active(on); }
  Switch& control() { return switch_; }

 private:
  Switch switch_;
};

// A list item with a check box, leading or trailing.
class CheckTile : public ListTile {
 public:
  explicit CheckTile(const Glib::ustring& title, const Glib::ustring& subtitle = {}, bool leadingControl = false);
  bool active() const { return check_.get_active(); }
  void setActive(bool on) { check_.set_active(on); }
  CheckBox& control() { return check_; }

 private:
  CheckBox check_;
};

// A list item with a leading radio button of `group`.
class RadioTile : public ListTile {
 public:
  RadioTile(Gtk::RadioButton::Group& group, const Glib::ustring& title, const Glib::ustring& subtitle = {});
  bool active() const { return radio_.get_active(); }
  void setActive() { radio_.set_active(true); }
  RadioButton& control() { return radio_; }

 private:
  RadioButton radio_;
};

}  // namespace zunt::toolkit
