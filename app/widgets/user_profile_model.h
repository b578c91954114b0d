// What the profile page shows of one other user, decided in plain code from the state: who the
// user is to me, the one-to-one chat and its settings, the media summary, the common groups and
// which actions are offered. The page draws it and builds its rows again only when it changes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/models/user_info.h"
#include "widgets/chat_media.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// The media summary of each chat, made again only when that chat's held messages (or the local
// store's usage) changed: a typing or presence notification does not rescan a long history.
class ProfileMediaCache {
 public:
  struct Summary {
    std::shared_ptr<const ChatMedia> media;
    std::int64_t storageBytes = 0;
    std::int64_t starredCount = 0;
  };
  const Summary& summaryOf(const state::AppState& state, std::int64_t conversationId);
  // How many summaries were made (benchmarks and tests watch it).
  int builds() const { return builds_; }

 private:
  struct Entry {
    std::uint64_t mark = 0;
    std::uint64_t starredMark = 0;
    std::int64_t usage = -1;
    Summary summary;
  };
  std::map<std::int64_t, Entry> entries_;
  int builds_ = 0;
};

struct CommonGroup {
  std::int64_t id = 0;
  std::string title;
  std::int64_t avatarVersion = 0;
  std::size_t members = 0;
  bool operator==(const CommonGroup&) const = default;
};

struct ProfileView {
  enum class Actions { buttons, none, requestSent, addContact };

  bool isContact = false;
  std::string titleKey;  // "contact_info" or "profile"
  std::string name, username, status, badge;
  std::int64_t avatarVersion = 0;
  bool online = false;
  std::optional<api::Time> lastSeen;
  bool team = false;
  bool blocked = false;
  bool blockedByThem = false;
  bool requestPending = false;
  Actions actions = Actions::addContact;
  bool messageButton = true;
  bool callsAllowed = false;

  std::optional<std::int64_t> chat;
  bool sealed = false, locked = false, favorite = false, archived = false, muted = false;
  std::int64_t ephemeral = 0;
  std::string wallpaper;  // the label of the wallpaper shown in chats

  // The media card: shown when `mediaCard`; its rows by their counts.
  bool mediaCard = false;
  std::size_t mediaCount = 0;
  std::int64_t storageBytes = 0;
  std::int64_t starredCount = 0;
  std::shared_ptr<const ChatMedia> media;

  bool e2eeReady = false, keysChanged = false, verified = false;
  bool verifiedLine = false;  // the pill under the name
  std::vector<CommonGroup> groups;
  bool groupsSection = false;

  // The text actions, in order, each only under its condition.
  bool verifyAction = false, exportAction = false, removeContact = false, clearAction = false, deleteAction = false;

  bool operator==(const ProfileView&) const = default;
};

// The view of `userId` with `info` the loaded (or contacts') record; none while there is no
// record yet.
std::optional<ProfileView> profileView(state::AppState& state, std::int64_t userId,
                                       const std::optional<api::UserInfo>& info, bool fromChat,
                                       ProfileMediaCache& cache);

}  // namespace zunt::widgets
