// The frame of the sign-in, sign-up, password-reset and onboarding screens: the full logo on a
// card with the title and the screen's fields, the language button under it, in a column of at
// most 420 pixels over the winter backdrop.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <vector>

#include "widgets/blocks_state.h"
#include "widgets/winter_backdrop.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

class ZuntArt;

inline constexpr int kAuthColumnWidth = 420;

class AuthScaffold : public Gtk::Overlay {
 public:
  // `children` are managed. With `app`, the language link stands under the card.
  AuthScaffold(const Glib::ustring& title, const std::vector<Gtk::Widget*>& children, bool winter,
               const BlocksState* state = nullptr, state::AppState* app = nullptr);
  bool winter() const { return winter_; }
  // The seasonal look may change while shown (a sign-in stage asks it off); the fields stay.
  void setWinter(bool winter);
  void setTitle(const Glib::ustring& title);

 private:
  const BlocksState* state_;
  bool winter_;
  Gtk::EventBox* card_ = nullptr;
  ZuntArt* art_ = nullptr;
  Gtk::Label* heading_ = nullptr;
  Gtk::ScrolledWindow scroll_;
  WinterBackdrop backdrop_;
};

}  // namespace zunt::widgets
