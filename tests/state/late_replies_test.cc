// Every reply belongs to its session: each operation's answer is held back by the loopback server
// until the session that asked has ended, by a sign-out or by another account signing in. The late
// reply then changes nothing and writes nothing: `me`, the store's collections, the local store and
// the media cache hold nothing of the old account, and no record is written after the wipe.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "files/send_source.h"
#include "tests/state/state_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// The smallest JPEG the metadata filter walks: an EXIF block, a scan, the end.
std::string smallJpeg() {
  std::string exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\0\0\0\0\0", 20);
  std::string j("\xFF\xD8", 2);
  j += std::string("\xFF\xE1\0", 3) + char(exif.size() + 2) + exif;
  j += std::string("\xFF\xDA\0\x08\x01\x01\0\0\x3f\0", 10) + "\x12\x34";
  j += std::string("\xFF\xD9", 2);
  return j;
}

files::Bytes someBytes(std::size_t size) {
  files::Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return out;
}

// What the client holds of the account signed in now, compared before and after a late reply.
struct Held {
  std::string me;
  std::optional<std::string> token;
  std::map<std::string, std::string> blobs;  // every file of the local store, by path, with its bytes
  std::set<std::int64_t> fileKeys;
  std::set<std::int64_t> plainBytes;
  std::set<std::int64_t> purged;
  std::string passkeyCount;
  std::string privacy;
  std::size_t pictures = 0;
  std::size_t conversations = 0;
  std::size_t messages = 0;
};

class LateReplyTest : public StateTest {
 protected:
  enum class After { signOut, otherAccount };

  // One operation whose request the server answers late.
  struct Operation {
    const char* name;
    std::string method;
    std::string path;
    // Prepares what the operation needs (run to its end here) and gives the operation itself.
    // Captures the test: it lives as long as the table.
    std::function<engine::Task<void>(AppState&)> start;
  };

  LateReplyTest() {
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    conversationId = server.state().conversations.add({alice.account->id, bob.account->id}).id;
    // What alice's replies carry differs from what bob's session holds.
    alice.account->quotaBytes = std::int64_t{5} << 30;
    alice.account->privacy["read_receipts"] = false;
    bob.account->avatar = smallJpeg();
    bob.account->avatarVersion = 3;
    bob.account->avatarType = "image/jpeg";
  }

  // Signed in through the state as `who`, the session's start and its first "ready" settled.
  void signIn(const testserver::TestServer::Session& who) {
    const int before = requestsTo(server, "GET", "/api/me");
    runUntilDone(state->login(who.account->email, who.password));
    ASSERT_TRUE(runLoopUntil([&] { return state->connected && requestsTo(server, "GET", "/api/me") > before; }));
    settleState();
    // The saves of the session start are on disk.
    clock.advance(std::chrono::seconds(5));
    settleState();
  }

  // Until every task is done but those of the operation whose reply is held.
  void settleState() {
    runLoopUntil([this] { return engine::spawnedTaskCount() <= spawnedBefore + operationTasks; });
  }

  std::map<std::string, std::string> blobs() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out[std::filesystem::relative(entry.path(), dir.path()).string()] = bytes.str();
    }
    return out;
  }

  Held held() const {
    const AppState& s = *state;
    Held h;
    h.me = s.me ? json::serialize(s.me->raw) : "none";
    h.token = s.api.token;
    h.blobs = blobs();
    for (const auto& [id, key] : s._fileKeys) h.fileKeys.insert(id);
    for (const auto& [id, memo] : s._attachmentFutures) h.plainBytes.insert(id);
    h.purged = s.purgedFileIds;
    if (s.passkeyCount) {
      h.passkeyCount = std::to_string(s.passkeyCount->first.value_or(-1)) + ":" + std::to_string(s.passkeyCount->second);
    }
    h.privacy = s.privacy ? json::serialize(s.privacy->raw) : "none";
    h.pictures = state->avatarPictures().memoSize();
    h.conversations = s.conversations.size();
    for (const auto& [id, list] : s._messages) h.messages += list.size();
    return h;
  }

  void expectSame(const Held& before, const Held& after) {
    EXPECT_EQ(after.me, before.me);
    EXPECT_EQ(after.token, before.token);
    EXPECT_EQ(after.fileKeys, before.fileKeys);
    EXPECT_EQ(after.plainBytes, before.plainBytes);
    EXPECT_EQ(after.purged, before.purged);
    EXPECT_EQ(after.passkeyCount, before.passkeyCount);
    EXPECT_EQ(after.privacy, before.privacy);
    EXPECT_EQ(after.pictures, before.pictures);
    EXPECT_EQ(after.conversations, before.conversations);
    EXPECT_EQ(after.messages, before.messages);
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : after.blobs) {
      const auto was = before.blobs.find(name);
      if (was == before.blobs.end() || was->second != bytes) changed.push_back(name);
    }
    for (const auto& [name, bytes] : before.blobs)
      if (!after.blobs.contains(name)) changed.push_back(name + " (removed)");
    EXPECT_TRUE(changed.empty()) << "written: " << ::testing::PrintToString(changed);
  }

  // Runs one operation with its reply held until the session that asked has ended.
  void late(const Operation& op, After after) {
    AppState& s = *state;
    operationTasks = 0;
    if (s.me) {
      runUntilDone(s.logout());
      settle();
    }
    signIn(alice);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(s.conversations.contains(conversationId));

    engine::Task<void> task = op.start(s);
    testserver::ScriptedReply hold;
    hold.method = op.method;
    hold.path = op.path;
    hold.runThenDelay = true;
    hold.delay = std::chrono::hours(1);  // until released
    hold.times = 1;
    server.script(hold);
    task.start();
    ASSERT_TRUE(runLoopUntil([&] { return server.held() == 1 || task.done(); }));
    if (task.done()) {
      try {
        task.result();
        ADD_FAILURE() << "done without its request";
      } catch (const std::exception& e) {
        ADD_FAILURE() << "failed before its request: " << e.what();
      }
      return;
    }
    operationTasks = engine::spawnedTaskCount() - spawnedBefore;

    runUntilDone(s.logout());
    settleState();
    if (after == After::otherAccount) {
      signIn(bob);
      if (::testing::Test::HasFatalFailure()) return;
    }
    const int posts = requestsTo(server, "POST", "/api/conversations/" + std::to_string(conversationId) + "/messages");
    const Held before = held();
    if (after == After::signOut) {
      for (const auto& [name, bytes] : before.blobs) EXPECT_EQ(name, "_key") << "left by the wipe";
    } else {
      ASSERT_TRUE(s.me);
      EXPECT_EQ(s.me->id, bob.account->id);
    }

    EXPECT_EQ(server.releaseHeld(), 1);
    ASSERT_TRUE(runLoopUntil([&] { return task.done(); }));
    try {
      task.result();
    } catch (const std::exception&) {
      // Failing is one way for a late reply to change nothing.
    }
    operationTasks = 0;
    settle();
    clock.advance(std::chrono::seconds(5));
    settle();
    expectSame(before, held());
    EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/" + std::to_string(conversationId) + "/messages"), posts)
        << "nothing posted in the next account's name";
  }

  testserver::TestServer::Session alice{}, bob{};
  std::int64_t conversationId = 0;
  int emailChanges = 0;
  // Tasks the held operation started (a picture's download runs in a task of its own).
  int operationTasks = 0;
  storage::testing::TempDir pictures;
};

TEST_F(LateReplyTest, ALateReplyChangesNothingAfterASignOutOrAnotherSignIn) {
  make();
  runUntilDone(state->init());
  settle();
  const std::string conversation = std::to_string(conversationId);
  const std::vector<Operation> operations = {
      {"refreshMe", "GET", "/api/me", [](AppState& s) { return s.refreshMe(); }},
      {"emailChangeVerify", "POST", "/api/me/email/verify",
       [this](AppState& s) {
         const std::string address = "alice" + std::to_string(++emailChanges) + "@example.test";
         runUntilDone(s.emailChangeStart(alice.password, address, ""));
         const std::string code = server.state().auth.lastMail(address, "email_change")->code;
         return s.emailChangeVerify(address, code);
       }},
      {"updateProfile", "PATCH", "/api/me",
       [](AppState& s) { return s.updateProfile({.displayName = std::string("Alice late")}); }},
      {"uploadAvatar", "PUT", "/api/me/avatar",
       [this](AppState& s) {
         const auto path = pictures.path() / "photo.jpg";
         const std::string bytes = smallJpeg();
         EXPECT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
         return s.uploadAvatar(path);
       }},
      {"deleteAvatar", "DELETE", "/api/me/avatar", [](AppState& s) { return s.deleteAvatar(); }},
      {"allowAssistant", "PUT", "/api/me/assistant",
       [](AppState& s) { return s.allowAssistant(true); }},
      {"acceptTerms", "POST", "/api/me/terms", [](AppState& s) { return s.acceptTerms(); }},
      {"myStorage", "GET", "/api/me/storage",
       [](AppState& s) -> engine::Task<void> { co_await s.myStorage(); }},
      {"setAutoClean", "PUT", "/api/me/storage",
       [](AppState& s) -> engine::Task<void> {
         co_await s.setAutoClean(30, std::nullopt, true);
       }},
      {"deleteMyFiles", "POST", "/api/me/storage/delete",
       [](AppState& s) { return s.deleteMyFiles({424242}); }},
      {"listPasskeys", "GET", "/api/me/passkeys",
       [](AppState& s) -> engine::Task<void> { co_await s.listPasskeys(); }},
      {"setPrivacy", "PUT", "/api/me/privacy",
       [](AppState& s) { return s.setPrivacy(json::object{{"typing", false}}); }},
      {"a person's picture", "GET", "/api/users/" + std::to_string(bob.account->id) + "/avatar",
       [this](AppState& s) -> engine::Task<void> {
         co_await s.avatarBytes(bob.account->id, bob.account->avatarVersion);
       }},
      // A file sealed from memory: its key, its plain bytes and its cache copy (the keeper).
      {"_uploadSource", "POST", "/api/conversations/" + conversation + "/attachments",
       [this](AppState& s) -> engine::Task<void> {
         server.state().attachments.faults.refuseDirect = std::pair<unsigned, std::string>{404, "not_found"};
         co_await s._uploadSource(conversationId, "late.pdf", "application/pdf",
                                  std::make_shared<files::BytesSource>(someBytes(3000)));
       }},
  };
  for (const Operation& op : operations) {
    for (const After after : {After::signOut, After::otherAccount}) {
      SCOPED_TRACE(std::string(op.name) + (after == After::signOut ? " after a sign-out" : " after bob signed in"));
      late(op, after);
      server.clearScripts();
      server.state().attachments.faults.refuseDirect.reset();
    }
  }
}

}  // namespace
}  // namespace zunt::state::testing
