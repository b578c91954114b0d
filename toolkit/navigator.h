// A stack of pages over the current page: a pushed page covers everything below it until it is
// closed, by its own back button (which calls pop()) or by a back request (Escape, the mouse's back
// button). Each push completes when its page closes, so a caller can await the page like a dialog.
//
// A back request closes what is on top first: the top overlay layer (dialog, sheet, picker) of the
// overlay host around the navigator, then the top pushed page. The root view takes the requests
// over (`setBackHandler`) to go on to the route's parent; the order stays the same.
//
// The router puts its routed page under a navigator; dialog routes (context sheets) use the same
// stack with a transparent page.
#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/completer.h"
#include "engine/task.h"

namespace zunt::toolkit {

class Navigator : public Gtk::Overlay {
 public:
  Navigator();
  ~Navigator() override;

  // The page under every pushed page.
  void setHome(Gtk::Widget& home);

  // Shows `page` over the current top; completes once it is closed.
  engine::Task<void> push(std::unique_ptr<Gtk::Widget> page);
  // Closes the top page; false when nothing was pushed.
  bool pop();
  // A page may take back requests for itself (a field emptied first, an exit animated before it
  // pops itself): `handler` answers true when it did. Kept with the page.
  static void setPageBackHandler(Gtk::Widget& page, std::function<bool()> handler);
  // A back request's share of the pages: the top page's own handler, else pop(). False when
  // nothing was pushed.
  bool popRequest();
  std::size_t depth() const { return stack_.size(); }
  Gtk::Widget* top() const { return stack_.empty() ? nullptr : stack_.back().page.get(); }

  // The navigator nearest above `widget`, or null.
  static Navigator* of(Gtk::Widget& widget);

  // What the window's back requests run instead of `back()`; true when handled.
  void setBackHandler(std::function<bool()> handler) { backHandler_ = std::move(handler); }
  // The overlay host's top layer first, then the top pushed page. False when nothing was open.
  bool back();

 private:
  struct Entry {
    std::unique_ptr<Gtk::Widget> page;
    engine::Signal closed;
  };
  void onHierarchyChanged(Gtk::Widget* previous);

  std::vector<Entry> stack_;
  std::function<bool()> backHandler_;
  sigc::connection keys_;
  sigc::connection buttons_;
};

}  // namespace zunt::toolkit
