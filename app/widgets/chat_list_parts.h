// Small parts of the chat, contact and picker lists.
#pragma once

#include <gtkmm/drawingarea.h>

#include "engine/clock.h"
#include "toolkit/tween.h"

namespace zunt::widgets {

// A row's selection tick: a 26 × 26 circle that turns over 150 ms between a 2 px outline border
// on a clear fill and the primary fill with its 2 px border and an 18 px check.
class SelectionTick : public Gtk::DrawingArea {
 public:
  static constexpr int kSize = 26;
  explicit SelectionTick(bool selected = false, engine::Clock& clock = engine::Clock::system());
  void setSelected(bool on);
  bool selected() const { return selected_; }
  // 0 clear, 1 ticked; between while it turns.
  double amount() const { return amount_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool selected_;
  double amount_;
  toolkit::Tween turn_;
};

}  // namespace zunt::widgets
