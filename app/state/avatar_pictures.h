// People's and groups' pictures for avatars: memoised for the session per picture and version,
// read from the local store's image cache, else downloaded once and cached.
//
// The application state owns one and hands out its operations (`avatarBytes`,
// `groupAvatarBytes`); the session end clears it. A download that fails leaves no trace, so the
// next avatar built for that picture tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "engine/completer.h"
#include "engine/task.h"

namespace zunt::storage {
class LocalDb;
}

namespace zunt::state {

using PictureBytes = std::vector<std::uint8_t>;

class AvatarPictures {
 public:
  // The open local store of the session, or null while none is open.
  using StoreSource = std::function<std::shared_ptr<storage::LocalDb>()>;

  AvatarPictures(api::ApiClient& api, StoreSource store);
  ~AvatarPictures();
  AvatarPictures(const AvatarPictures&) = delete;
  AvatarPictures& operator=(const AvatarPictures&) = delete;

  // The bytes of a user's picture of that version; empty when it cannot be had. Never fails.
  engine::Task<PictureBytes> avatarBytes(std::int64_t userId, std::int64_t version);
  // The same for a group conversation's picture.
  engine::Task<PictureBytes> groupAvatarBytes(std::int64_t conversationId, std::int64_t version);

  // Holds `bytes` as the user's picture of that version (one just uploaded): nothing to fetch.
  void put(std::int64_t userId, std::int64_t version, PictureBytes bytes);

  // A group picture just uploaded: shown from these bytes without a download.
  void primeGroup(std::int64_t conversationId, std::int64_t version, PictureBytes bytes);

  // Forgets every picture (session end). Downloads under way finish into nothing.
  void clear();
  // Pictures held or on their way (tests).
  std::size_t memoSize() const;

 private:
  struct Shared;
  static engine::Task<void> fetch(std::shared_ptr<Shared> shared, std::string memoKey, std::string cacheName,
                                  std::string path, std::int64_t version, engine::Completer<PictureBytes> done);
  engine::Task<PictureBytes> memoised(std::string memoKey, std::string cacheName, std::string path,
                                      std::int64_t version);

  std::shared_ptr<Shared> shared_;
};

}  // namespace zunt::state
