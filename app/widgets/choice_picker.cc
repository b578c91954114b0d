/*
 * Builds the rows and scrolling body of a choice sheet, and the settings row that shows a current
 * value. The sheet pieces are managed widgets, handed over to the container that receives them.
 * The settings row caps its value's width in two stages: the label limits what it asks for, and
 * the row's allocation then trims what it was given. Both stages share the limit stored in the
 * label.
 */
#include "widgets/choice_picker.h"

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>

#include "toolkit/icon.h"
#include "widgets/settings_kit.h"

namespace zunt::widgets {

namespace detail {

// The key becomes the widget name, and an empty icon leaves the leading place unused. The tap
// handler is left to the caller, which knows the value to close with.
toolkit::ListTile& choiceRow(const std::string& key, const std::string& label, const std::string& icon, bool current) {
  auto* row = Gtk::make_managed<toolkit::ListTile>(label);
  row->set_name(key);
  row->get_style_context()->add_class("choice-row");
  if (!icon.empty()) row->setLeadingIcon(icon);
  auto* mark = Gtk::make_managed<toolkit::Icon>(current ? "check_circle" : "radio_button_unchecked", 24);
  mark->get_style_context()->add_class(current ? "choice-check" : "choice-radio");
  row->setTrailing(mark);
  row->setSelected(current);
  row->setActivatable(true);
  return *row;
}

Gtk::Widget& choiceBody(const std::string& title, const std::optional<std::string>& note,
                        const std::vector<toolkit::ListTile*>& rows) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_name("choice-sheet");
  // The label is returned so that the note can take one more class; the title ignores it.
  const auto text = [&](const std::string& t, const char* style, const char* name) {
    auto* label = Gtk::make_managed<Gtk::Label>(t);
    label->set_name(name);
    label->get_style_context()->add_class(style);
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_margin_start(24);
    label->set_margin_end(24);
    label->set_margin_bottom(8);
    column->pack_start(*label, Gtk::PACK_SHRINK);
    return label;
  };
  text(title, "title-medium", "choice-title");
  if (note) text(*note, "body-medium", "choice-note")->get_style_context()->add_class("secondary-text");
  for (toolkit::ListTile* row : rows) column->pack_start(*row, Gtk::PACK_SHRINK);
  column->set_margin_bottom(8);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The sheet takes the height of its rows while they fit, and scrolls once the space is shorter.
  scroll->set_propagate_natural_height(true);
  scroll->add(*column);
  return *scroll;
}

}  // namespace detail

ChoiceTile::ChoiceTile(std::string icon, const Glib::ustring& title, const Glib::ustring& value, bool enabled,
                       int inset, std::function<void()> onTap)
    : toolkit::ListTile(title), inset_(inset) {
  get_style_context()->add_class("choice-tile");
  if (!icon.empty()) setLeadingIcon(icon);
  value_.set_text(value);
  value_.set_name("choice-value");
  value_.get_style_context()->add_class("choice-value");
  value_.get_style_context()->add_class("body-medium");
  value_.set_xalign(1);
  value_.set_justify(Gtk::JUSTIFY_RIGHT);
  value_.set_line_wrap(true);
  value_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // The line limit works only together with wrapping and an ellipsis, so these settings belong
  // together.
  value_.set_lines(2);
  value_.set_ellipsize(Pango::ELLIPSIZE_END);
  auto* trailing = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  trailing->pack_start(value_, Gtk::PACK_SHRINK);
  auto* chevron = Gtk::make_managed<toolkit::Icon>("chevron_right", 24);
  chevron->get_style_context()->add_class("choice-chevron");
  trailing->pack_start(*chevron, Gtk::PACK_SHRINK);
  setTrailing(trailing);
  // The content inset: the tile's content box is the title's grandparent.
  if (Gtk::Widget* content = titleLabel().get_parent() ? titleLabel().get_parent()->get_parent() : nullptr) {
    // The padding comes from `inset` at run time, so each tile gets its own provider. The priority
    // one above the application's lets it win over the shared style sheet.
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(".tile-content { padding-left: " + std::to_string(inset) +
                             "px; padding-right: " + std::to_string(inset) + "px; }");
    content->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  set_sensitive(enabled);
  setActivatable(enabled);
  if (onTap) signalActivate().connect(std::move(onTap));
}

void ChoiceTile::Value::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::Label::get_preferred_width_vfunc(minimum, natural);
  // The limit starts at -1, which means no cap until the first allocation. Lowering the minimum
  // too matters, since GTK does not go below a widget's minimum.
  if (limit >= 0) {
    minimum = std::min(minimum, limit);
    natural = std::min(natural, limit);
  }
}

void ChoiceTile::on_size_allocate(Gtk::Allocation& allocation) {
  // The value never takes more than 42 % of the row's room between its insets.
  const int limit = std::max(0, static_cast<int>((allocation.get_width() - 2 * inset_) * 0.42));
  // In a row 360 wide with insets of 16, the limit is (360 - 32) * 0.42 = 137.76, cut to 137.
  // Asking for a resize only when it changes keeps each allocation from causing another.
  if (limit != value_.limit) {
    value_.limit = limit;
    value_.queue_resize();
  }
  toolkit::ListTile::on_size_allocate(allocation);
  // Room the row leaves over goes to the title, never to the value.
  Gtk::Allocation value = value_.get_allocation();
  // This runs after the base class has placed the children, as it corrects that result. With a
  // limit of 137, a value at x 200 and 160 wide moves to x 223, so its right edge stays at 360
  // beside the chevron.
  if (value.get_width() > limit) {
    value.set_x(value.get_x() + value.get_width() - limit);
    value.set_width(limit);
    value_.size_allocate(value);
  }
}

}  // namespace zunt::widgets
