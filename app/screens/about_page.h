// The about page as it stands until the help area builds its own: the artwork, the product's
// name and version, and the copyright line, pushed over the current page.
#pragma once

#include <gtkmm/widget.h>

#include "engine/task.h"
#include "widgets/blocks_state.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class AboutPage : public widgets::SettingsPage {
 public:
  explicit AboutPage(state::AppState& app);

 private:
  AboutPage(state::AppState& app, std::unique_ptr<widgets::BlocksState> blocks);
  std::unique_ptr<widgets::BlocksState> blocks_;
};

// Pushes the about page over `context`'s navigator; completes when it closes.
engine::Task<void> showAboutZunt(Gtk::Widget& context, state::AppState& app);

}  // namespace zunt::screens
