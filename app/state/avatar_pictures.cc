#include "state/avatar_pictures.h"


#include "storage/local_db.h"

namespace zunt::state {

struct AvatarPictures::Shared {
  // Both cleared when the owner goes: a download still under way then finishes into nothing
  // instead of reaching a client or a store source that may be gone.
  api::ApiClient* api;
  StoreSource store;
  // Bumped by clear(), so a download started before it does not fill the new session's memo.
  std::uint64_t generation = 0;
  std::map<std::string, engine::Completer<PictureBytes>, std::less<>> memo;
};

AvatarPictures::AvatarPictures(api::ApiClient& api, StoreSource store)
    : shared_(std::make_shared<Shared>(Shared{&api, std::move(store), 0, {}})) {}

AvatarPictures::~AvatarPictures() {
  shared_->api = nullptr;
  shared_->store = nullptr;
  clear();
}

void AvatarPictures::clear() {
  shared_->memo.clear();
  ++shared_->generation;
}

std::size_t AvatarPictures::memoSize() const { return shared_->memo.size(); }

engine::Task<PictureBytes> AvatarPictures::avatarBytes(std::int64_t userId, std::int64_t version) {
  const std::string id = std::to_string(userId);
  const std::string v = std::to_string(version);
  return memoised(id + ":" + v, "u" + id + "-" + v, "/api/users/" + id + "/avatar", version);
}

void AvatarPictures::put(std::int64_t userId, std::int64_t version, PictureBytes bytes) {
  engine::Completer<PictureBytes> done;
  done.complete(std::move(bytes));
  shared_->memo.insert_or_assign(std::to_string(userId) + ":" + std::to_string(version), done);
}

engine::Task<PictureBytes> AvatarPictures::groupAvatarBytes(std::int64_t conversationId, std::int64_t version) {
  const std::string id = std::to_string(conversationId);
  const std::string v = std::to_string(version);
  return memoised("g" + id + ":" + v, "g" + id + "-" + v, "/api/conversations/" + id + "/avatar", version);
}

void AvatarPictures::primeGroup(std::int64_t conversationId, std::int64_t version, PictureBytes bytes) {
  engine::Completer<PictureBytes> done;
  done.complete(std::move(bytes));
  shared_->memo.insert_or_assign("g" + std::to_string(conversationId) + ":" + std::to_string(version), done);
}

engine::Task<PictureBytes> AvatarPictures::memoised(std::string memoKey, std::string cacheName, std::string path,
                                                    std::int64_t version) {
  engine::Completer<PictureBytes> done;
  if (auto it = shared_->memo.find(memoKey); it != shared_->memo.end()) {
    done = it->second;
  } else {
    shared_->memo.emplace(memoKey, done);
    engine::spawn(fetch(shared_, memoKey, std::move(cacheName), std::move(path), version, done), "avatar");
  }
  co_return co_await done.wait();
}

engine::Task<void> AvatarPictures::fetch(std::shared_ptr<Shared> shared, std::string memoKey, std::string cacheName,
                                         std::string path, std::int64_t version,
                                         engine::Completer<PictureBytes> done) {
  const std::uint64_t generation = shared->generation;
  PictureBytes bytes;
  bool failed = false;
  try {
    std::shared_ptr<storage::LocalDb> store = shared->store ? shared->store() : nullptr;
    std::optional<PictureBytes> cached;
    if (store) cached = co_await store->readImage(cacheName);
    if (cached) {
      bytes = std::move(*cached);
    } else if (!shared->api) {
      failed = true;
    } else {
      bytes = co_await shared->api->getBytes(path, api::Query{{"v", std::to_string(version)}});
      // The store may have closed while the picture came, or the session that asked ended (the
      // memo was cleared): a picture of an account that left is not cached for the next one.
      store = shared->store && shared->generation == generation ? shared->store() : nullptr;
      if (store && !bytes.empty()) co_await store->writeImage(cacheName, bytes);
    }
  } catch (const std::exception&) {
    failed = true;
    bytes.clear();
  }
  if (failed && shared->generation == generation) shared->memo.erase(memoKey);
  done.complete(std::move(bytes));
}

}  // namespace zunt::state
