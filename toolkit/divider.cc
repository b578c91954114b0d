/*
 * Makes a styled separator whose insets follow its direction: start and end margins when
 * horizontal, top and bottom when vertical.
 */
#include "toolkit/divider.h"

namespace zunt::toolkit {

Divider::Divider(Gtk::Orientation orientation, int insetStart, int insetEnd) : Gtk::Separator(orientation) {
  get_style_context()->add_class("m3-divider");
  if (orientation == Gtk::ORIENTATION_HORIZONTAL) {
    set_margin_start(insetStart);
    set_margin_end(insetEnd);
  } else {
    set_margin_top(insetStart);
    set_margin_bottom(insetEnd);
  }
}

}  // namespace zunt::toolkit
