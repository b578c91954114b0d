/*
 * Gives both chip kinds the same inner layout, a box with an icon before a label, through two
 * shared helpers. showIcon ties the icon's visibility to the `with-icon` class; a filter chip
 * calls it again on each toggle.
 */
#include "toolkit/chip.h"

namespace zunt::toolkit {

namespace {

void setUp(Gtk::Button& chip, Gtk::Box& box, Icon& icon, Gtk::Label& label, const Glib::ustring& text) {
  auto css = chip.get_style_context();
  css->add_class("m3-chip");
  css->add_class("label-large");
  chip.set_valign(Gtk::ALIGN_CENTER);
  label.set_text(text);
  box.pack_start(icon, Gtk::PACK_SHRINK);
  box.pack_start(label, Gtk::PACK_SHRINK);
  icon.set_no_show_all(true);
  label.show();
  box.show();
  chip.add(box);
}

void showIcon(Gtk::Button& chip, Icon& icon, bool on) {
  icon.set_visible(on);
  if (on)
    chip.get_style_context()->add_class("with-icon");
  else
    chip.get_style_context()->remove_class("with-icon");
}

}  // namespace

Chip::Chip(const Glib::ustring& label, std::string_view icon) {
  setUp(*this, box_, icon_, label_, label);
  icon_.setIcon(icon);
  showIcon(*this, icon_, !icon.empty());
}

FilterChip::FilterChip(const Glib::ustring& label, bool selected) {
  setUp(*this, box_, check_, label_, label);
  set_active(selected);
  // With `selected` false, set_active changes nothing and no toggle fires, so the starting state
  // is set here rather than left to on_toggled.
  showIcon(*this, check_, selected);
}

void FilterChip::on_toggled() {
  // get_active() already holds the new value here.
  showIcon(*this, check_, get_active());
  Gtk::ToggleButton::on_toggled();
}

}  // namespace zunt::toolkit
