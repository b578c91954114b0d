// The winter look as the chat and the sign-in screens use it: whether it is on (`winterOn`), and
// the winter scenery behind a view (`WinterBackdrop`). The scenery is a still landscape for now;
// the seasonal decorations draw their own and add the falling snow, keeping this interface.
#pragma once

#include <cairomm/surface.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>

#include "widgets/blocks_state.h"

namespace zunt::widgets {

// The winter look is on: the state's Christmas flag; false without a state.
bool winterOn(const BlocksState* state);

// When on, the winter landscape behind `child`; else `child` alone, in the same stack so that the
// child keeps its widget (and its state) when the season turns. The child's layer is the event
// box named "winter-child".
class WinterBackdrop : public Gtk::Overlay {
 public:
  WinterBackdrop(bool on, Gtk::Widget& child);

  void setOn(bool on);
  bool on() const { return on_; }
  // The landscape alone (no snow: it moves) at `width` x `height`, for what blurs it; null when off.
  Cairo::RefPtr<Cairo::ImageSurface> still(int width, int height);
  static void paintLandscape(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, bool dark);

 private:
  bool on_;
  Gtk::DrawingArea scenery_;
  Gtk::EventBox layer_;
};

}  // namespace zunt::widgets
