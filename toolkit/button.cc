/*
 * Builds GTK buttons whose look is left to style classes: each constructor assembles the child
 * widgets and turns its style enum into one class name. Later changes go through the setters,
 * which swap classes or state flags on the same widget and never rebuild it. For the common
 * button, the icon's visibility and the `with-icon` class change together in setIcon, which the
 * constructor also uses.
 */
#include "toolkit/button.h"

#include "toolkit/tooltip.h"

namespace zunt::toolkit {

namespace {

const char* styleClass(ButtonStyle style) {
  switch (style) {
    case ButtonStyle::filled:
      return "filled";
    case ButtonStyle::tonal:
      return "tonal";
    case ButtonStyle::elevated:
      return "elevated";
    case ButtonStyle::outlined:
      return "outlined";
    case ButtonStyle::text:
      return "text";
  }
  // Reached only by a value outside the enumerators; the default sits here so that the switch can
  // list every case without a `default` label.
  return "text";
}

const char* styleClass(IconButtonStyle style) {
  switch (style) {
    case IconButtonStyle::standard:
      return "standard";
    case IconButtonStyle::filled:
      return "filled";
    case IconButtonStyle::tonal:
      return "tonal";
    case IconButtonStyle::outlined:
      return "outlined";
  }
  return "standard";
}

}  // namespace

Button::Button(ButtonStyle style, const Glib::ustring& label, std::string_view icon) : style_(style) {
  auto css = get_style_context();
  css->add_class("m3-button");
  css->add_class(styleClass(style));
  css->add_class("label-large");
  box_.set_halign(Gtk::ALIGN_CENTER);
  box_.pack_start(icon_, Gtk::PACK_SHRINK);
  box_.pack_start(label_, Gtk::PACK_SHRINK);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_text(label);
  box_.show();
  label_.show();
  // Keeps a show_all() on a parent from revealing the icon after setIcon has hidden it.
  icon_.set_no_show_all(true);
  add(box_);
  setIcon(icon);
}

void Button::setLabel(const Glib::ustring& label) { label_.set_text(label); }

void Button::setIcon(std::string_view icon) {
  auto css = get_style_context();
  // Returns before `icon_` is given the empty name, so the hidden icon keeps its previous one.
  if (icon.empty()) {
    icon_.hide();
    css->remove_class("with-icon");
    return;
  }
  icon_.setIcon(icon);
  icon_.show();
  css->add_class("with-icon");
}

void Button::setDestructive(bool on) {
  if (on)
    get_style_context()->add_class("destructive");
  else
    get_style_context()->remove_class("destructive");
}

IconButton::IconButton(std::string_view icon, const Glib::ustring& tooltip, IconButtonStyle style)
    : icon_(icon, 24) {
  auto css = get_style_context();
  css->add_class("m3-icon-button");
  css->add_class(styleClass(style));
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);
  icon_.show();
  add(icon_);
  setTooltip(*this, tooltip);
}

void IconButton::setIcon(std::string_view icon) { icon_.setIcon(icon); }

void IconButton::setSelected(bool on) {
  if (on)
    set_state_flags(Gtk::STATE_FLAG_CHECKED, false);
  else
    unset_state_flags(Gtk::STATE_FLAG_CHECKED);
}

bool IconButton::selected() const { return (get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0; }

}  // namespace zunt::toolkit
