// A list row as the pointer and the keyboard take it: a primary click released inside the row,
// Enter or Space is a tap; a secondary click, the Menu key or Shift+F10 asks for its menu.
#pragma once

#include <gtkmm/eventbox.h>

namespace zunt::widgets {

class PressableRow : public Gtk::EventBox {
 protected:
  virtual void onTap() = 0;
  virtual void onMenuRequest() = 0;
  // The press under way is no tap (a long press took it).
  void cancelTap() { pressed_ = false; }

  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace zunt::widgets
