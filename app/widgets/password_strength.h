// The strength of a new password while it is typed: four segments and a label under the field,
// in the colour of the score; nothing (and no room taken) while the field is empty.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <cstdint>

#include "toolkit/tween.h"

namespace zunt::widgets {

// The colour of a score: 0 and 1 the theme's error colour, 2 orange, 3 light green, 4 e2eeGreen.
std::uint32_t strengthColor(Gtk::Widget& context, int score);

class PasswordStrengthBar : public Gtk::Box {
 public:
  explicit PasswordStrengthBar(Gtk::Entry& field);
  int score() const { return score_; }
  Gtk::Label& label() { return label_; }

 private:
  void update();
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);

  Gtk::Entry& field_;
  Gtk::DrawingArea segments_;
  Gtk::Label label_;
  int score_ = -1;
  // The lit segments' colour, moving to the score's over 200 ms.
  std::uint32_t shownColour_ = 0;
  toolkit::Tween fade_{*this};
};

}  // namespace zunt::widgets
