// The list of the held conversations on the home page until the chat list exists: each row its
// title and the preview of its last shown message, with the preview's icon. It follows the state.
#pragma once

#include "screens/chat_view.h"

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class HomeConversations : public Gtk::ScrolledWindow {
 public:
  // `open` runs with a row's conversation id when it is clicked or activated.
  HomeConversations(state::AppState& state, std::optional<std::int64_t> selected,
                    std::function<void(std::int64_t)> open = {});

  void refresh();

 private:
  state::AppState& state_;
  std::optional<std::int64_t> selected_;
  std::function<void(std::int64_t)> open_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL};
  bool pending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The home page until the chat list exists: the list of conversations, and the selected one in a
// `ChatView` beside it while the window is wide enough for the split layout, else as a page of its
// own (with back controls) in place of the list.
class ChatHome : public Gtk::Box {
 public:
  ChatHome(state::AppState& state, std::optional<std::int64_t> selected, ChatRouting routing);
  ~ChatHome() override;
  // Lays out for a window of this size now (tests; the window's size otherwise).
  void layoutFor(int width, int height);
  bool split() const { return split_ == 1; }
  ChatView* chat() { return chat_.get(); }
  HomeConversations& list() { return list_; }

 private:
  state::AppState& state_;
  std::optional<std::int64_t> selected_;
  ChatRouting routing_;
  HomeConversations list_;
  Gtk::Separator divider_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<ChatView> chat_;
  int split_ = -1;  // unknown until laid out
  sigc::connection layoutIdle_;
};

}  // namespace zunt::screens
