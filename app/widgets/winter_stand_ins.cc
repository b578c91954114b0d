#include "widgets/winter_stand_ins.h"

#include <atkmm/object.h>
#include <pangomm/attrlist.h>

#include "widgets/kit_style.h"
#include "widgets/paint.h"

namespace zunt::widgets {

WinterHeader::WinterHeader() {
  set_name("winter-header");
  get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT);
}

WinterEmpty::WinterEmpty(std::string_view icon, const Glib::ustring& title, const Glib::ustring& text)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), icon_(icon, 56) {
  set_name("winter-empty");
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);
  property_margin() = 24;
  icon_.get_style_context()->add_class("dim-label");
  title_.set_text(title);
  title_.get_style_context()->add_class("title-medium");
  title_.set_justify(Gtk::JUSTIFY_CENTER);
  title_.set_line_wrap(true);
  text_.set_text(text);
  text_.get_style_context()->add_class("body-medium");
  text_.get_style_context()->add_class("dim-label");
  text_.set_justify(Gtk::JUSTIFY_CENTER);
  text_.set_line_wrap(true);
  text_.set_max_width_chars(40);
  pack_start(icon_, Gtk::PACK_SHRINK);
  pack_start(title_, Gtk::PACK_SHRINK);
  // With an empty text the label stays unpacked, so show_all_children passes it by and the box
  // holds just the icon and the title.
  if (!text.empty()) pack_start(text_, Gtk::PACK_SHRINK);
  show_all_children();
}

TitleStyle sectionTitleStyle(Gtk::Widget& context, bool winter) {
  TitleStyle style;
  const bool dark = darkTheme(context);
  if (winter) style.color = dark ? 0xFFFFFFFF : 0xFF17233B;
  else style.color = roleColor(context, "on_surface", dark ? 0xFFE3E2E6 : 0xFF1B1B1F);
  return style;
}

void applyTitleStyle(Gtk::Label& label, const TitleStyle& style) {
  Pango::AttrList attrs;
  // Absolute size is in Pango units of 1/1024 device unit, not in points: 32 becomes 32768.
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(style.size * PANGO_SCALE));
  attrs.insert(size);
  auto weight = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(style.weight));
  attrs.insert(weight);
  // The cast truncates towards zero: -0.4 * 1024 = -409.6 becomes -409.
  auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(style.letterSpacing * PANGO_SCALE));
  attrs.insert(spacing);
  label.set_attributes(attrs);
  setInk(label, style.color);
}

}  // namespace zunt::widgets
