// How a row of a list tells the list that it changed its own height after a user's action (a long
// text expanded or collapsed), so that a list growing from the bottom can keep the row's top edge
// where it was. The list implements `RowResizeListener` and marks itself with
// `setRowResizeListener`; a row finds the nearest one among its ancestors.
#pragma once

#include <gtkmm/widget.h>

namespace zunt::toolkit {

class RowResizeListener {
 public:
  virtual ~RowResizeListener() = default;
  // `row` (a descendant of the list) went from `oldHeight` to `newHeight` pixels; it is laid out.
  virtual void rowResized(Gtk::Widget& row, int oldHeight, int newHeight) = 0;
};

// Marks `list` as answering its rows' resizes (null unmarks it). The listener outlives the mark.
void setRowResizeListener(Gtk::Widget& list, RowResizeListener* listener);
// The listener of the nearest marked ancestor of `row` (itself excluded); null when none.
RowResizeListener* rowResizeListenerOf(Gtk::Widget& row);

}  // namespace zunt::toolkit
