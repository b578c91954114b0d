// The home page: the chat list pane, and the selected conversation beside it or on its own page.
#pragma once

#include "screens/chat_view.h"
#include "screens/home_screen_pane.h"

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The home page: the chat list pane, and the selected conversation in a `ChatView` beside it while
// the window is wide enough for the split layout, else as a page of its own (with back controls)
// in place of the list.
class ChatHome : public Gtk::Box {
 public:
  ChatHome(state::AppState& state, std::optional<std::int64_t> selected, ChatRouting routing);
  ~ChatHome() override;
  // Lays out for a window of this size now (tests; the window's size otherwise).
  void layoutFor(int width, int height);
  bool split() const { return split_ == 1; }
  ChatView* chat() { return chat_.get(); }
  ConversationListPane& list() { return list_; }

 private:
  state::AppState& state_;
  std::optional<std::int64_t> selected_;
  ChatRouting routing_;
  ConversationListPane list_;
  Gtk::Separator divider_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<ChatView> chat_;
  int split_ = -1;  // unknown until laid out
  sigc::connection layoutIdle_;
};

}  // namespace zunt::screens
