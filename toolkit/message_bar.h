// Message bars (snack bars) of the root view: one at a time at the bottom, in the inverse surface
// colours (or the error colours), each for its duration counted from the end of its entrance on
// the host's Clock; the next one waits in line. Each ends the task of whoever showed it with the
// reason it closed.
#pragma once

#include <glibmm/ustring.h>

#include <deque>
#include <memory>

#include "engine/clock.h"
#include "engine/task.h"

namespace Gtk {
class Widget;
}

namespace zunt::toolkit {

class OverlayHost;
class Tween;

enum class MessageBarClosed { action, dismissed, timeout, hidden, removed };

struct MessageBarSpec {
  Glib::ustring text;
  engine::Duration duration{4000};
  // The label of the bar's one action (a text button in the inverse primary colour); empty for none.
  Glib::ustring action;
  // On the theme's error colour, as failures are shown.
  bool error = false;
  bool showClose = false;
};

class MessageBars {
 public:
  explicit MessageBars(OverlayHost& host);
  ~MessageBars();
  MessageBars(const MessageBars&) = delete;
  MessageBars& operator=(const MessageBars&) = delete;

  // Queues a bar; it enters once those before it are gone. Ends with the reason it closed.
  engine::Task<MessageBarClosed> show(MessageBarSpec spec);
  // Starts hiding the bar on screen; the next one in line follows.
  void hideCurrent(MessageBarClosed reason = MessageBarClosed::hidden);
  // Takes every bar away at once, those in line too.
  void clear();

  enum class Phase { none, entering, shown, leaving };
  Phase phase() const;
  // The bar on screen, or null.
  Gtk::Widget* current() const;
  std::size_t waiting() const;

  struct Entry;

 private:
  void showNext();
  void finish();

  OverlayHost& host_;
  std::deque<std::shared_ptr<Entry>> queue_;
  std::shared_ptr<Entry> current_;
  std::unique_ptr<Tween> tween_;
  engine::Timer timer_;
};

}  // namespace zunt::toolkit
