// Makes a whole surface (a list tile, a card) one tap target: a primary click released over it,
// or Enter or Space while it has the focus, activates it; hover and press show as the :hover and
// :active states its CSS draws as state layers. Controls inside it (buttons, switches) keep
// their own clicks.
#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/gesturemultipress.h>

#include <sigc++/signal.h>

namespace zunt::toolkit {

class TapTarget {
 public:
  // `surface` must outlive this object (it is normally the owner).
  explicit TapTarget(Gtk::EventBox& surface);

  // Off by default: an inert surface takes no focus and shows no state layer.
  void setEnabled(bool on);
  bool enabled() const { return enabled_; }

  sigc::signal<void()>& signalActivate() { return activate_; }

 private:
  Gtk::EventBox& surface_;
  Glib::RefPtr<Gtk::GestureMultiPress> press_;
  sigc::signal<void()> activate_;
  bool enabled_ = false;
};

}  // namespace zunt::toolkit
