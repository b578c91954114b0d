#include "state/app_state.h"
#include "state/people_lookup.h"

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

std::int64_t AppState::avatarVersionOf(std::int64_t userId) const {
  return state::avatarVersionOf(PeopleSources{me, contacts, conversations}, userId);
}

std::string AppState::badgeOf(std::int64_t userId) const {
  return state::badgeOf(PeopleSources{me, contacts, conversations}, userId);
}

}  // namespace zunt::state
