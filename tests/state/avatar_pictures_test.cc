// Pictures of people and groups: memoised per version, taken from the image cache when there, else
// downloaded once from the loopback server; a failure is forgotten so the next avatar tries again.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "engine/clock.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/avatar_pictures.h"
#include "state/people_lookup.h"
#include "storage/blob_store.h"
#include "storage/local_db.h"
#include "storage/test_support.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"

namespace zunt::state {
namespace {

using zunt::testing::runUntilDone;

PictureBytes bytesOf(std::string_view text) { return PictureBytes(text.begin(), text.end()); }

// Counts by path alone and leaves the query out, so a request for another version of the same
// picture would count too.
std::size_t requestsTo(const testserver::TestServer& server, std::string_view path) {
  std::size_t n = 0;
  for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
  return n;
}

class AvatarPicturesTest : public ::testing::Test {
 protected:
  // The body runs after all members are built: the server already listens, and the account fields
  // set here are what it serves later. The store is opened last, through the loop, because opening
  // it is asynchronous.
  AvatarPicturesTest() {
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    bob.account->avatar = "bob's face";
    bob.account->avatarVersion = 3;
    api.token = alice.token;
    store = runUntilDone(storage::LocalDb::openOn(storage::openBlobStore(dir.path()), prefs, keyring, true, clock));
  }

  testserver::TestServer server;
  // Members are built in the order they are declared, so the server has to start inside an
  // initialiser; the comma drops the result of listen() and leaves a bool to hold.
  bool listening = (server.listen(), true);  // before the client takes the server's address
  testserver::TestServer::Session alice{}, bob{};
  api::ApiClient api{server.origin()};
  storage::testing::TempDir dir;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore keyring;
  engine::FakeClock clock;
  std::shared_ptr<storage::LocalDb> store;
  // The store is handed over as a callback that reads the member when it is called. It is still
  // null when pictures is built, and a test may reset it later.
  AvatarPictures pictures{api, [this] { return store; }};
};

TEST_F(AvatarPicturesTest, DownloadsOnceWithTheVersionThenReadsTheCache) {
  const std::string path = "/api/users/" + std::to_string(bob.account->id) + "/avatar";
  EXPECT_EQ(runUntilDone(pictures.avatarBytes(bob.account->id, 3)), bytesOf("bob's face"));
  // The version travels in the query; the path names only the user.
  EXPECT_EQ(server.lastRequest().query, "v=3");
  EXPECT_EQ(runUntilDone(pictures.avatarBytes(bob.account->id, 3)), bytesOf("bob's face"));
  EXPECT_EQ(requestsTo(server, path), 1u);

  // A new session forgets the memo; the image cache still has the picture.
  pictures.clear();
  EXPECT_EQ(runUntilDone(pictures.avatarBytes(bob.account->id, 3)), bytesOf("bob's face"));
  EXPECT_EQ(requestsTo(server, path), 1u);
  // The cache key is u, the user id, a dash and the version, so a new version never meets the
  // bytes of an old one.
  EXPECT_EQ(runUntilDone(store->readImage("u" + std::to_string(bob.account->id) + "-3")), bytesOf("bob's face"));
}

// Both tasks are started before the loop runs, so the second asks while the first download is
// still under way. With a memo written only at the end, the server would count two requests.
TEST_F(AvatarPicturesTest, TwoAvatarsBuiltTogetherShareOneDownload) {
  auto first = pictures.avatarBytes(bob.account->id, 3);
  auto second = pictures.avatarBytes(bob.account->id, 3);
  first.start();
  second.start();
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return first.done() && second.done(); }));
  EXPECT_EQ(first.result(), second.result());
  EXPECT_EQ(requestsTo(server, "/api/users/" + std::to_string(bob.account->id) + "/avatar"), 1u);
}

TEST_F(AvatarPicturesTest, AFailureGivesNothingAndTheNextCallTriesAgain) {
  const std::string path = "/api/users/" + std::to_string(bob.account->id) + "/avatar";
  // Scripted for one request only: the second call reaches the real route and gets the picture.
  server.script({.method = "GET", .path = path, .status = 500, .body = R"({"error":"boom"})", .times = 1});
  EXPECT_TRUE(runUntilDone(pictures.avatarBytes(bob.account->id, 3)).empty());
  // An empty result must not stay in the memo, or the next call would answer nothing without
  // asking.
  EXPECT_EQ(pictures.memoSize(), 0u);
  EXPECT_EQ(runUntilDone(pictures.avatarBytes(bob.account->id, 3)), bytesOf("bob's face"));
  EXPECT_EQ(requestsTo(server, path), 2u);
}

TEST_F(AvatarPicturesTest, WorksWithoutAnOpenStore) {
  // The callback now returns null, so the bytes can come only from the server and are not kept on
  // disk.
  store.reset();
  EXPECT_EQ(runUntilDone(pictures.avatarBytes(bob.account->id, 3)), bytesOf("bob's face"));
}

TEST_F(AvatarPicturesTest, GroupPicturesAreForMembersOnly) {
  auto& group = server.state().conversations.add({alice.account->id, bob.account->id});
  group.avatar = "group face";
  group.avatarVersion = 2;
  // Alice is not a member here. The server's refusal reaches the caller as empty bytes, not as an
  // exception.
  auto& other = server.state().conversations.add({bob.account->id});
  other.avatar = "secret face";
  other.avatarVersion = 1;

  EXPECT_EQ(runUntilDone(pictures.groupAvatarBytes(group.id, 2)), bytesOf("group face"));
  EXPECT_EQ(server.lastRequest().query, "v=2");
  // Group pictures use the prefix g, so a group and a user with the same id and version do not
  // collide.
  EXPECT_EQ(runUntilDone(store->readImage("g" + std::to_string(group.id) + "-2")), bytesOf("group face"));
  EXPECT_TRUE(runUntilDone(pictures.groupAvatarBytes(other.id, 1)).empty());
}

// Each id is found in one source: 1 is the account, 2 a contact, 3 a member of two conversations,
// 4 nobody.
TEST(PeopleLookup, AccountThenContactsThenMembersInMapOrder) {
  std::optional<api::Me> me = api::Me::fromJson(boost::json::parse(
      R"({"id":1,"email":"a@x","username":"a","display_name":"A","avatar_version":4,"role":"user"})"));
  std::map<std::int64_t, api::UserInfo> contacts;
  contacts[2].id = 2;
  contacts[2].avatarVersion = 7;
  contacts[2].badge = "vip";
  std::map<std::int64_t, api::Conversation> conversations;
  api::Member first;
  first.userId = 3;
  first.avatarVersion = 5;
  first.badge = "team";
  // The same person with different values in another conversation. The map visits key 10 before
  // 20, so version 5 and the badge team win over 9 and vip.
  api::Member second = first;
  second.avatarVersion = 9;
  second.badge = "vip";
  conversations[10].members = {first};
  conversations[20].members = {second};

  const PeopleSources people{me, contacts, conversations};
  EXPECT_EQ(avatarVersionOf(people, 1), 4);
  EXPECT_EQ(avatarVersionOf(people, 2), 7);
  EXPECT_EQ(avatarVersionOf(people, 3), 5);
  // An unknown person has version 0 and an empty badge; neither lookup fails.
  EXPECT_EQ(avatarVersionOf(people, 4), 0);
  EXPECT_EQ(badgeOf(people, 2), "vip");
  EXPECT_EQ(badgeOf(people, 3), "team");
  EXPECT_EQ(badgeOf(people, 4), "");
}

}  // namespace
}  // namespace zunt::state
