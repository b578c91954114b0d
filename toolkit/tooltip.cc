/*
 * Shows tooltips through a label stored as data on the widget, which a query handler hands to GTK.
 * setTooltip updates that label on each non-empty call but connects the handler once per widget.
 */
#include "toolkit/tooltip.h"

#include <atkmm/object.h>
#include <gtkmm/label.h>
#include <gtkmm/tooltip.h>

namespace zunt::toolkit {

namespace {

constexpr const char* kLabelKey = "zunt-tooltip-label";
constexpr const char* kHookedKey = "zunt-tooltip-hooked";

// The label the tooltip window shows: one per widget, kept with the widget.
Gtk::Label* tooltipLabel(Gtk::Widget& widget) {
  auto* label = static_cast<Gtk::Label*>(widget.get_data(kLabelKey));
  if (label == nullptr) {
    label = new Gtk::Label();
    label->get_style_context()->add_class("body-small");
    label->set_line_wrap(true);
    label->set_max_width_chars(40);
    label->set_xalign(0);
    label->show();
    // The widget owns the label: GObject runs this deleter when the widget is finalised or the key
    // is overwritten.
    widget.set_data(kLabelKey, label, [](void* data) { delete static_cast<Gtk::Label*>(data); });
  }
  return label;
}

}  // namespace

void setTooltip(Gtk::Widget& widget, const Glib::ustring& text) {
  if (text.empty()) {
    // This only stops the queries; label and handler stay for a later text.
    widget.set_has_tooltip(false);
    return;
  }
  // The plain tooltip text stays set: accessibility and tests read it.
  widget.set_tooltip_text(text);
  tooltipLabel(widget)->set_text(text);
  if (widget.get_data(kHookedKey) == nullptr) {
    widget.set_data(kHookedKey, GINT_TO_POINTER(1));
    // Connected before GTK's default handler: returning true ends the emission, so the default
    // plain text does not replace the label.
    widget.signal_query_tooltip().connect(
        [&widget](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
          auto* label = tooltipLabel(widget);
          if (label->get_text().empty()) return false;
          tooltip->set_custom(*label);
          return true;
        },
        false);
  }
  auto accessible = widget.get_accessible();
  if (accessible && accessible->get_name().empty()) accessible->set_name(text);
}

}  // namespace zunt::toolkit
