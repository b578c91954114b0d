#include "screens/contacts_screen.h"

#include <memory>
#include <optional>

#include "state/app_state.h"
#include "widgets/dialogs.h"

namespace zunt::screens {

engine::Task<void> openChatWith(Gtk::Widget& context, state::AppState& state, std::int64_t userId,
                                std::function<void(const std::string&)> go) {
  const state::AppState::SessionToken session = state.sessionToken();
  auto mounted = std::make_shared<widgets::MountedView>(context);
  const std::optional<std::int64_t> id = co_await widgets::runAction(context, state.openDirect(userId));
  if (!id || !session.current() || !mounted->mounted() || !go) co_return;
  go("/c/" + std::to_string(*id));
}

}  // namespace zunt::screens
