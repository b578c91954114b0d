// The favourite chats: adding through the chat picker, removing one by one. The same on every
// device of the account (the server keeps the set).
#pragma once

#include <sigc++/connection.h>

#include <memory>

#include "engine/task.h"
#include "screens/page_refresh.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class FavoritesScreen : public widgets::SettingsPage {
 public:
  explicit FavoritesScreen(state::AppState& state);
  ~FavoritesScreen() override;
  void rebuild();

 private:
  state::AppState& state_;
  IdleRefresh refresh_{[this] { rebuild(); }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Pushes the favourites page; completes when it is closed.
engine::Task<void> openFavorites(Gtk::Widget& context, state::AppState& state);
// Pushes the chat picker over the chats that are no favourites yet, each pick made a favourite;
// returns at once.
void addFavorites(Gtk::Widget& context, state::AppState& state);

}  // namespace zunt::screens
