// The frame of the sign-in, sign-up, password-reset and onboarding screens: the full logo on a
// card with the title and the screen's fields, the language button under it, in a column of at
// most 420 pixels over the winter backdrop.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <vector>

#include "widgets/blocks_state.h"
#include "widgets/stand_ins.h"
#include "widgets/winter_backdrop.h"

namespace zunt::widgets {

inline constexpr int kAuthColumnWidth = 420;

class AuthScaffold : public Gtk::Overlay {
 public:
  // `children` are managed.
  AuthScaffold(const Glib::ustring& title, const std::vector<Gtk::Widget*>& children, bool winter,
               const BlocksState* state = nullptr);
  bool winter() const { return winter_; }

 private:
  bool winter_;
  Gtk::ScrolledWindow scroll_;
  WinterBackdrop backdrop_;
};

}  // namespace zunt::widgets
