/*
 * Assembles a text field, its toggle and an optional strength bar in the constructor. From then on
 * setVisible is the single place that changes visibility, keeping the field, icon, tooltip and
 * accessible name in step.
 */
#include "widgets/password_field.h"

#include <gtkmm/label.h>

#include "l10n/tr.h"

namespace zunt::widgets {

PasswordField::PasswordField(PasswordFieldSpec spec) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), field_(spec.label) {
  set_name("password-field");
  Gtk::Entry& entry = field_.entry();
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  entry.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  entry.set_sensitive(spec.enabled);
  if (spec.onSubmitted) entry.signal_activate().connect(spec.onSubmitted);
  field_.setTrailing(&toggle_);
  toggle_.set_name("password-toggle");
  toggle_.signal_clicked().connect([this] { setVisible(!visible_); });
  pack_start(field_, Gtk::PACK_SHRINK);
  // Without the bar, the help uses the field's own helper slot. With it, the help is a separate
  // label, packed first so that it stands between field and bar.
  if (!spec.strength) {
    if (spec.help) field_.setHelper(*spec.help);
  } else {
    if (spec.help) {
      auto* help = Gtk::make_managed<Gtk::Label>(*spec.help);
      help->get_style_context()->add_class("body-small");
      help->get_style_context()->add_class("password-help");
      help->set_name("password-help");
      help->set_xalign(0);
      help->set_line_wrap(true);
      pack_start(*help, Gtk::PACK_SHRINK);
    }
    strength_ = std::make_unique<PasswordStrengthBar>(entry);
    pack_start(*strength_, Gtk::PACK_SHRINK);
  }
  // Needed although the flag already starts false: this call obscures the text and gives the
  // toggle its first tooltip and accessible name.
  setVisible(false);
}

void PasswordField::setVisible(bool on) {
  visible_ = on;
  field_.setObscured(!on);
  field_.entry().set_invisible_char(U'•');
  toggle_.setIcon(on ? "visibility_off_outlined" : "visibility_outlined");
  const std::string tip = l10n::tr(on ? "hide_password" : "show_password");
  toggle_.set_tooltip_text(tip);
  toggle_.get_accessible()->set_name(tip);
}

}  // namespace zunt::widgets
