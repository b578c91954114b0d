// What the building blocks read of the application state, as plain callbacks: the state fills
// one of these for the views it builds (tests fill their own). A missing callback reads as
// "nothing known": no season, version 0, no badge, no picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "state/avatar_pictures.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

struct BlocksState {
  std::function<bool()> christmas;
  std::function<std::int64_t(std::int64_t userId)> avatarVersionOf;
  // The held group conversation's picture version; none when the state does not hold it.
  std::function<std::optional<std::int64_t>(std::int64_t conversationId)> groupAvatarVersion;
  std::function<engine::Task<state::PictureBytes>(std::int64_t userId, std::int64_t version)> avatarBytes;
  std::function<engine::Task<state::PictureBytes>(std::int64_t conversationId, std::int64_t version)>
      groupAvatarBytes;
  std::function<std::string(std::int64_t userId)> badgeOf;
  // The chat look: the wallpaper shown (empty for none), the photo's bytes (null while none is
  // held), the chat text scale, and a way to hear of changes (`observer` runs after each change of
  // the state while `owner` lives).
  std::function<std::string()> shownWallpaper;
  std::function<const std::vector<std::uint8_t>*()> wallpaperPhoto;
  std::function<double()> textScale;
  std::function<void(std::function<void()> observer, std::weak_ptr<const void> owner)> observe;

  bool isChristmas() const { return christmas && christmas(); }
};

// The callbacks over the application state; it must outlive the views that read them.
BlocksState blocksStateOf(state::AppState& app);

}  // namespace zunt::widgets
