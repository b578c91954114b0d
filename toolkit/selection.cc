#include "toolkit/selection.h"

#include "toolkit/accessible.h"

namespace zunt::toolkit {

Switch::Switch() {
  get_style_context()->add_class("m3-switch");
  set_valign(Gtk::ALIGN_CENTER);
}

CheckBox::CheckBox() {
  get_style_context()->add_class("m3-check");
  set_valign(Gtk::ALIGN_CENTER);
}

RadioButton::RadioButton(Gtk::RadioButton::Group& group) : Gtk::RadioButton(group) {
  get_style_context()->add_class("m3-radio");
  set_valign(Gtk::ALIGN_CENTER);
}

// The item is the one focus stop and tap target; a click on the control itself works the control
// directly (the control keeps that click, so it counts once). A screen reader reaches the control
// through the item and names it by the item's title.
namespace {
void passClicksToTile(Gtk::Widget& control, const Glib::ustring& title) {
  control.set_can_focus(false);
  nameAfter(control, title);
}
}  // namespace

SwitchTile::SwitchTile(const Glib::ustring& title, const Glib::ustring& subtitle) : ListTile(title, subtitle) {
  passClicksToTile(switch_, title);
  setTrailing(&switch_);
  setActivatable(true);
  signalActivate().connect([this] { switch_.set_active(!switch_.get_active()); });
}

CheckTile::CheckTile(const Glib::ustring& title, const Glib::ustring& subtitle, bool leadingControl)
    : ListTile(title, subtitle) {
  passClicksToTile(check_, title);
  if (leadingControl)
    setLeading(&check_);
  else
    setTrailing(&check_);
  setActivatable(true);
  signalActivate().connect([this] { check_.set_active(!check_.get_active()); });
}

RadioTile::RadioTile(Gtk::RadioButton::Group& group, const Glib::ustring& title, const Glib::ustring& subtitle)
    : ListTile(title, subtitle), radio_(group) {
  passClicksToTile(radio_, title);
  setLeading(&radio_);
  setActivatable(true);
  signalActivate().connect([this] { radio_.set_active(true); });
}

}  // namespace zunt::toolkit
