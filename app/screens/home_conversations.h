// The list of the held conversations on the home page until the chat list exists: each row its
// title and the preview of its last shown message, with the preview's icon. It follows the state.
#pragma once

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
  HomeConversations(state::AppState& state, std::optional<std::int64_t> selected);

  void refresh();

 private:
  state::AppState& state_;
  std::optional<std::int64_t> selected_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL};
  bool pending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
