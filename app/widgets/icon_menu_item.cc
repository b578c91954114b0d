/*
 * Builds a menu entry as a row of icon and label inside the menu item, with style classes that the
 * kit's stylesheet colours, and keeps the value for whoever handles the activation.
 */
#include "widgets/icon_menu_item.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "toolkit/icon.h"

namespace zunt::widgets {

IconMenuItem::IconMenuItem(std::string value, std::string icon, const Glib::ustring& label, bool danger)
    : value_(std::move(value)) {
  // Reads the member because the argument of the same content has already been moved from.
  set_name("menu-" + value_);
  set_size_request(-1, 48);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
  auto* image = Gtk::make_managed<toolkit::Icon>(icon, 22);
  image->get_style_context()->add_class(danger ? "menu-item-danger" : "menu-item-icon");
  row->pack_start(*image, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Label>(label);
  text->set_xalign(0);
  // The icon got its class above; the label needs its own.
  if (danger) text->get_style_context()->add_class("menu-item-danger");
  row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  add(*row);
  set_sensitive(true);
}

IconMenuItem& iconMenuItem(std::string value, std::string icon, const Glib::ustring& label, bool danger) {
  return *Gtk::make_managed<IconMenuItem>(std::move(value), std::move(icon), label, danger);
}

}  // namespace zunt::widgets
