#include "toolkit/tap_target.h"

#include <atkmm/object.h>
#include <gdk/gdkkeysyms.h>

namespace zunt::toolkit {

TapTarget::TapTarget(Gtk::EventBox& surface) : surface_(surface) {
  surface_.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK |
                      Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  press_ = Gtk::GestureMultiPress::create(surface_);
  press_->set_button(GDK_BUTTON_PRIMARY);
  press_->signal_pressed().connect([this](int, double, double) {
    if (enabled_) surface_.set_state_flags(Gtk::STATE_FLAG_ACTIVE, false);
  });
  press_->signal_released().connect([this](int, double x, double y) {
    surface_.unset_state_flags(Gtk::STATE_FLAG_ACTIVE);
    const bool inside = x >= 0 && y >= 0 && x < surface_.get_allocated_width() && y < surface_.get_allocated_height();
    if (enabled_ && inside && surface_.is_sensitive()) activate_.emit();
  });
  press_->signal_cancel().connect([this](GdkEventSequence*) { surface_.unset_state_flags(Gtk::STATE_FLAG_ACTIVE); });

  // GTK marks windowed containers as hovered only while no child is; the state layer covers the
  // whole surface, so follow the pointer ourselves (inferior crossings stay inside).
  surface_.signal_enter_notify_event().connect([this](GdkEventCrossing*) {
    if (enabled_) surface_.set_state_flags(Gtk::STATE_FLAG_PRELIGHT, false);
    return false;
  });
  surface_.signal_leave_notify_event().connect([this](GdkEventCrossing* event) {
    if (event->detail != GDK_NOTIFY_INFERIOR) surface_.unset_state_flags(Gtk::STATE_FLAG_PRELIGHT | Gtk::STATE_FLAG_ACTIVE);
    return false;
  });
  surface_.signal_key_press_event().connect([this](GdkEventKey* event) {
    if (!enabled_ || !surface_.is_focus()) return false;
    switch (event->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter:
      case GDK_KEY_space:
      case GDK_KEY_KP_Space:
        activate_.emit();
        return true;
      default:
        return false;
    }
  });
}

void TapTarget::setEnabled(bool on) {
  enabled_ = on;
  surface_.set_can_focus(on);
  // An activatable surface is announced as a button; an inert one as the panel it is.
  surface_.get_accessible()->set_role(on ? Atk::ROLE_PUSH_BUTTON : Atk::ROLE_PANEL);
  auto style = surface_.get_style_context();
  if (on)
    style->add_class("activatable");
  else {
    style->remove_class("activatable");
    surface_.unset_state_flags(Gtk::STATE_FLAG_PRELIGHT | Gtk::STATE_FLAG_ACTIVE);
  }
}

}  // namespace zunt::toolkit
