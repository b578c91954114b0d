/*
 * Fills the set of callbacks through which widgets read the application state. Each one captures
 * the state by reference and asks it when called, so views get the current value rather than a
 * snapshot, and no callback may run after the state is gone.
 */
#include "widgets/blocks_state.h"

#include "state/app_state.h"

namespace zunt::widgets {

BlocksState blocksStateOf(state::AppState& app) {
  BlocksState blocks;
  blocks.christmas = [&app] { return app.christmas(); };
  blocks.avatarVersionOf = [&app](std::int64_t userId) { return app.avatarVersionOf(userId); };
  blocks.groupAvatarVersion = [&app](std::int64_t id) -> std::optional<std::int64_t> {
    const auto it = app.conversations.find(id);
    if (it == app.conversations.end()) return std::nullopt;
    return it->second.avatarVersion;
  };
  blocks.avatarBytes = [&app](std::int64_t userId, std::int64_t version) { return app.avatarBytes(userId, version); };
  blocks.groupAvatarBytes = [&app](std::int64_t id, std::int64_t version) { return app.groupAvatarBytes(id, version); };
  blocks.badgeOf = [&app](std::int64_t userId) { return app.badgeOf(userId); };
  blocks.shownWallpaper = [&app] { return app.shownWallpaper(); };
  // The pointer leads to the photo the state itself holds, not to a copy, so use it at once
  // instead of keeping it across a change of state.
  blocks.wallpaperPhoto = [&app]() -> const std::vector<std::uint8_t>* {
    return app.wallpaperPhoto ? &*app.wallpaperPhoto : nullptr;
  };
  blocks.textScale = [&app] { return app.device().textScale(); };
  blocks.observe = [&app](std::function<void()> observer, std::weak_ptr<const void> owner) {
    app.addObserver(std::move(observer), std::move(owner));
  };
  return blocks;
}

}  // namespace zunt::widgets
