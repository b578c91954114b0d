// People's and groups' pictures, memoised per version over the local store's image cache.
#include "state/app_state.h"

namespace zunt::state {

AvatarPictures& AppState::avatarPictures() {
  if (!avatarPictures_) avatarPictures_ = std::make_unique<AvatarPictures>(api, [this] { return localDb_; });
  return *avatarPictures_;
}

engine::Task<PictureBytes> AppState::avatarBytes(std::int64_t userId, std::int64_t version) {
  return avatarPictures().avatarBytes(userId, version);
}

engine::Task<PictureBytes> AppState::groupAvatarBytes(std::int64_t conversationId, std::int64_t version) {
  return avatarPictures().groupAvatarBytes(conversationId, version);
}
}  // namespace zunt::state
