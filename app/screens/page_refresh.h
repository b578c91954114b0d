// What the pages that follow the state share: one rebuild in an idle turn however many
// notifications came (one may come while a row of the page is handling its own signal), and
// emptying a list before it is filled again.
#pragma once

#include <gtkmm/box.h>
#include <sigc++/connection.h>

#include <functional>

namespace zunt::screens {

class IdleRefresh {
 public:
  explicit IdleRefresh(std::function<void()> run) : run_(std::move(run)) {}
  ~IdleRefresh() { pending_.disconnect(); }
  IdleRefresh(const IdleRefresh&) = delete;
  IdleRefresh& operator=(const IdleRefresh&) = delete;
  void schedule();

 private:
  std::function<void()> run_;
  sigc::connection pending_;
};

// Removes and deletes every child of `box`.
void clearBox(Gtk::Box& box);

}  // namespace zunt::screens
