/*
 * Builds a list row from three boxes side by side: a leading slot, a column of title and subtitle,
 * and a trailing slot. Its states are expressed as CSS classes. The subtitle text and the
 * three-line flag meet in updateLines(), which derives the height class and the slots' alignment
 * from both. Views for either slot pass through replace(), which also decides whether the slot
 * takes part in the layout.
 */
#include "toolkit/list_tile.h"

#include "toolkit/icon.h"

namespace zunt::toolkit {

namespace {

void toggleClass(Gtk::Widget& widget, const char* name, bool on) {
  if (on)
    widget.get_style_context()->add_class(name);
  else
    widget.get_style_context()->remove_class(name);
}

}  // namespace

ListTile::ListTile(const Glib::ustring& title, const Glib::ustring& subtitle) {
  get_style_context()->add_class("m3-list-tile");
  set_visible_window(true);
  // An event box takes no padding or minimum height from CSS: its content box does.
  row_.get_style_context()->add_class("tile-content");
  leading_.get_style_context()->add_class("leading");
  trailing_.get_style_context()->add_class("trailing");
  leading_.set_valign(Gtk::ALIGN_CENTER);
  trailing_.set_valign(Gtk::ALIGN_CENTER);
  texts_.set_valign(Gtk::ALIGN_CENTER);
  title_.get_style_context()->add_class("title");
  title_.get_style_context()->add_class("body-large");
  subtitle_.get_style_context()->add_class("subtitle");
  subtitle_.get_style_context()->add_class("body-medium");
  for (Gtk::Label* label : {&title_, &subtitle_}) {
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  }
  texts_.pack_start(title_, Gtk::PACK_SHRINK);
  texts_.pack_start(subtitle_, Gtk::PACK_SHRINK);
  row_.pack_start(leading_, Gtk::PACK_SHRINK);
  row_.pack_start(texts_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(trailing_, Gtk::PACK_SHRINK);
  // Keeps a show_all() on a parent from revealing an empty slot or subtitle; replace() and
  // setSubtitle() decide their visibility instead.
  leading_.set_no_show_all(true);
  trailing_.set_no_show_all(true);
  subtitle_.set_no_show_all(true);
  title_.show();
  texts_.show();
  row_.show();
  add(row_);
  setTitle(title);
  setSubtitle(subtitle);
}

void ListTile::setTitle(const Glib::ustring& title) {
  title_.set_text(title);
  // A screen reader names the tile by its title and reads the subtitle as its description.
  get_accessible()->set_name(title);
}

void ListTile::setSubtitle(const Glib::ustring& subtitle) {
  subtitle_.set_text(subtitle);
  get_accessible()->set_description(subtitle);
  subtitle_.set_visible(!subtitle.empty());
  updateLines();
}

void ListTile::setThreeLine(bool on) {
  threeLine_ = on;
  subtitle_.set_lines(on ? 2 : -1);
  updateLines();
}

// The two classes exclude each other, and neither is set without a subtitle: with the flag on, an
// empty subtitle still gives a one-line tile with centred slots, while "a" gives "three-line" with
// both slots at the top.
void ListTile::updateLines() {
  const bool hasSubtitle = !subtitle_.get_text().empty();
  toggleClass(*this, "two-line", hasSubtitle && !threeLine_);
  toggleClass(*this, "three-line", hasSubtitle && threeLine_);
  // Three-line items align their leading and trailing views with the title, not the middle.
  const auto align = hasSubtitle && threeLine_ ? Gtk::ALIGN_START : Gtk::ALIGN_CENTER;
  leading_.set_valign(align);
  trailing_.set_valign(align);
}

void ListTile::setLeadingIcon(std::string_view icon) {
  // An empty name clears the slot, whatever view setLeading() put there before.
  setLeading(icon.empty() ? nullptr : Gtk::make_managed<Icon>(icon, 24));
}

// `current` refers to the member that remembers the slot's child, so the next call knows what to
// remove. Hiding an emptied slot also drops the 16 px spacing row_ would put beside it.
void ListTile::replace(Gtk::Box& slot, Gtk::Widget*& current, Gtk::Widget* widget) {
  if (current != nullptr) slot.remove(*current);
  current = widget;
  if (widget != nullptr) {
    slot.pack_start(*widget, Gtk::PACK_SHRINK);
    widget->show_all();
  }
  slot.set_visible(widget != nullptr);
}

void ListTile::setLeading(Gtk::Widget* widget) { replace(leading_, leadingChild_, widget); }
void ListTile::setTrailing(Gtk::Widget* widget) { replace(trailing_, trailingChild_, widget); }

void ListTile::setSelected(bool on) { toggleClass(*this, "selected", on); }
void ListTile::setDestructive(bool on) { toggleClass(*this, "destructive", on); }

}  // namespace zunt::toolkit
