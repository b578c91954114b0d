/*
 * Turns raw button and key events into onTap and onMenuRequest, with pressed_ linking a primary
 * press to its release.
 */
#include "widgets/pressable_row.h"

namespace zunt::widgets {

bool PressableRow::on_button_press_event(GdkEventButton* event) {
  // GTK also sends double and triple press events after the plain ones; ignoring them avoids a
  // second menu request.
  if (event->type != GDK_BUTTON_PRESS) return false;
  if (event->button == 3) {
    onMenuRequest();
    return true;
  }
  if (event->button == 1) pressed_ = true;
  return false;
}

bool PressableRow::on_button_release_event(GdkEventButton* event) {
  // The flag is also down after cancelTap, so that release does nothing.
  if (event->button != 1 || !pressed_) return false;
  pressed_ = false;
  // Released outside the row: no tap.
  if (event->x < 0 || event->y < 0 || event->x > get_allocated_width() || event->y > get_allocated_height())
    return false;
  onTap();
  return true;
}

bool PressableRow::on_key_press_event(GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space: onTap(); return true;
    case GDK_KEY_Menu: onMenuRequest(); return true;
    case GDK_KEY_F10:
      if ((event->state & GDK_SHIFT_MASK) == 0) return false;
      onMenuRequest();
      return true;
    default: return Gtk::EventBox::on_key_press_event(event);
  }
}

}  // namespace zunt::widgets
