// The server's upload checks and its storage routes, as a real server answers them.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/api_client.h"
#include "api/http_client.h"
#include "crypto/primitives.h"
#include "files/file_cipher.h"
#include "files/file_stream.h"
#include "files/send_source.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"

namespace zunt::files {
namespace {

namespace json = boost::json;
using zunt::testing::runUntilDone;

// Checks the server side of attachments: which uploads it accepts, how it counts storage, and who
// may write, delete or forward a file. Two accounts share a conversation on one loopback server,
// each with its own client, so a test can act as owner and as other member. Requests go over HTTP,
// while quotas, limits and faults are set directly on the server's state. Events the server pushes
// are collected as Pushed records through a hook that the fixture installs.
struct Pushed {
  std::int64_t account;
  std::string type;
  json::value data;
};

class StorageRoutesTest : public ::testing::Test {
 protected:
  StorageRoutesTest() {
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    conversation = server.state().conversations.add({alice.account->id, bob.account->id}).id;
    api.token = alice.token;
    bobApi.token = bob.token;
    // The hook captures the fixture, and `pushed` is declared after `server`, so it is destroyed
    // first. The destructor clears the hook before any member goes away, so a late event cannot
    // reach a dead vector.
    server.state().push = [this](std::int64_t account, const std::string& type, const json::value& data) {
      pushed.push_back({account, type, data});
    };
  }
  ~StorageRoutesTest() override { server.state().push = nullptr; }

  static std::string listening(testserver::TestServer& s) {
    s.listen();
    return s.origin();
  }

  // Uploads `length` plain bytes sealed, by whichever route the server offers; the attachment id.
  std::int64_t upload(api::ApiClient& client, std::int64_t length, std::string category = "document") {
    auto source = std::make_shared<BytesSource>(Bytes(static_cast<std::size_t>(length), 5));
    // The key is not kept: these tests look at ids, sizes and sealed bytes, and do not decrypt the
    // file. The lambda copies key and source, so it does not depend on this frame.
    const Bytes key = crypto::randomBytes(32);
    const json::object reply = runUntilDone(client.uploadSealedStream(
        conversation, std::move(category), static_cast<std::int64_t>(sealedSize(source->length())),
        [key, source] { return sealStream(key, source); }));
    return reply.at("id").as_int64();
  }

  // Returns nullopt when the call succeeds, leaving the caller to assert. Exceptions of other
  // types pass through.
  static std::optional<api::ApiException> apiError(engine::Task<json::value> call) {
    try {
      runUntilDone(std::move(call));
    } catch (const api::ApiException& e) {
      return e;
    }
    return std::nullopt;
  }

  // For calls that must fail. An unexpected success is recorded as a test failure, and the
  // placeholder with status 0 lets the caller's comparisons run on and fail too.
  api::ApiException failure(engine::Task<json::object> call) {
    try {
      runUntilDone(std::move(call));
    } catch (const api::ApiException& e) {
      return e;
    }
    ADD_FAILURE() << "no failure";
    return api::ApiException(0, "", "");
  }

  testserver::TestServer server;
  testserver::TestServer::Session alice{}, bob{};
  std::int64_t conversation = 0;
  api::ApiClient api{listening(server)};
  // Reads the origin without listening again, because the initializer of `api`, declared just
  // before it, has already started the server.
  api::ApiClient bobApi{server.origin()};
  std::vector<Pushed> pushed;
};

TEST_F(StorageRoutesTest, UploadsNameAKnownCategoryAndStayWithinLimitAndQuota) {
  for (const char* category : {"photo", "video", "audio", "document", "thumbnail"}) {
    SCOPED_TRACE(category);
    EXPECT_GT(upload(api, 10, category), 0);
  }
  auto source = std::make_shared<BytesSource>(Bytes(10, 1));
  const auto sealedTen = static_cast<std::int64_t>(sealedSize(10));
  auto open = [source] { return sealStream(Bytes(32, 1), source); };
  EXPECT_EQ(failure(api.uploadSealedStream(conversation, "sticker", sealedTen, open)).status, 400);

  // The limit is compared with the announced size, and sealing 2000 plain bytes cannot bring them
  // under 1000. The normal limit is put back below so that the quota checks do not run into this
  // one.
  server.state().attachments.maxFileBytes = 1000;
  const api::ApiException tooLarge = failure(api.uploadSealedStream(
      conversation, "document", static_cast<std::int64_t>(sealedSize(2000)),
      [] { return sealStream(Bytes(32, 1), std::make_shared<BytesSource>(Bytes(2000, 1))); }));
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(tooLarge.error, "too_large");

  server.state().attachments.maxFileBytes = testserver::AttachmentStore::kMaxBytes;
  const std::int64_t used = server.state().attachments.usedBy(alice.account->id);
  // Leaves room for exactly one more sealed file of 10 bytes. The next upload fills the quota to
  // the last byte and is accepted; the one after it is refused.
  alice.account->quotaBytes = used + sealedTen;
  EXPECT_GT(upload(api, 10), 0);
  EXPECT_EQ(failure(api.uploadSealedStream(conversation, "document", sealedTen, open)).error, "storage_full");
  // The relay checks the quota too.
  server.state().attachments.faults.refuseDirect = std::pair<unsigned, std::string>{404, "not_found"};
  EXPECT_EQ(failure(api.uploadSealedStream(conversation, "document", sealedTen, open)).error, "storage_full");
}

TEST_F(StorageRoutesTest, SummaryAndAutomaticCleaning) {
  alice.account->quotaBytes = 1000000;
  alice.account->cacheMaxBytes = 500000;
  upload(api, 100, "photo");
  upload(bobApi, 100, "photo");
  const json::value summary = runUntilDone(api.get("/api/me/storage"));
  // The other member's photo has the same size, so a sum over the conversation would be twice
  // this. Usage counts sealed bytes, not the 100 plain ones.
  EXPECT_EQ(summary.at("used_bytes").as_int64(), static_cast<std::int64_t>(sealedSize(100)));
  EXPECT_EQ(summary.at("quota_bytes").as_int64(), 1000000);
  EXPECT_EQ(summary.at("cache_max_bytes").as_int64(), 500000);
  EXPECT_EQ(summary.at("by_kind").at("photo").as_int64(), static_cast<std::int64_t>(sealedSize(100)));

  const json::value changed = runUntilDone(
      api.put("/api/me/storage", json::object{{"auto_clean", true}, {"auto_clean_kinds", json::array{"video"}},
                                              {"auto_clean_days", 7}}));
  EXPECT_TRUE(changed.at("auto_clean").as_bool());
  EXPECT_EQ(changed.at("auto_clean_kinds"), (json::array{"video"}));
  // The setting is sent as "auto_clean_days" but comes back as "min_age_days".
  EXPECT_EQ(changed.at("min_age_days").as_int64(), 7);
  // Entries left out stay as they were.
  const json::value again = runUntilDone(api.put("/api/me/storage", json::object{{"auto_clean", false}}));
  EXPECT_EQ(again.at("min_age_days").as_int64(), 7);
  // A kind the server does not know is refused.
  EXPECT_THROW(runUntilDone(api.put("/api/me/storage", json::object{{"auto_clean_kinds", json::array{"x"}}})),
               api::ApiException);
}

TEST_F(StorageRoutesTest, OwnFilesByPagesWithTheirMessage) {
  std::vector<std::int64_t> mine;
  // Plain sizes are 10, 11 and 12 bytes, uploaded in that order, so the last one is both the
  // newest and the largest.
  for (int i = 0; i < 3; ++i) mine.push_back(upload(api, 10 + i, i == 0 ? "photo" : "document"));
  upload(bobApi, 10);
  // Ties the second file to message 77. The listing carries a message_id for that file, while a
  // file without a message lacks the key altogether.
  server.state().attachments.namedBy(77, conversation, {mine[1]});
  const json::value all = runUntilDone(api.get("/api/me/storage/files", api::Query{{"sort", "recent"}, {"offset", "0"}, {"limit", "100"}}));
  const json::array& files = all.at("files").as_array();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].at("id").as_int64(), mine[2]);
  EXPECT_EQ(files[1].at("message_id").as_int64(), 77);
  EXPECT_FALSE(files[0].as_object().contains("message_id"));
  const json::value photos = runUntilDone(api.get("/api/me/storage/files", api::Query{{"sort", "size"}, {"kind", "photo"}}));
  EXPECT_EQ(photos.at("files").as_array().size(), 1u);
  const json::value page = runUntilDone(api.get("/api/me/storage/files", api::Query{{"sort", "size"}, {"offset", "1"}, {"limit", "1"}}));
  ASSERT_EQ(page.at("files").as_array().size(), 1u);
  // The 11-byte file is the middle one by size, so skipping one entry and taking one lands on it.
  EXPECT_EQ(page.at("files").as_array()[0].at("id").as_int64(), mine[1]);
}

TEST_F(StorageRoutesTest, DeletingOwnFilesStopsServingThemAndTellsTheMembers) {
  const std::int64_t mine = upload(api, 100);
  const std::int64_t theirs = upload(bobApi, 100);
  // The request names a file of the other member as well. It still succeeds, but that id is passed
  // over: the file stays downloadable and is missing from the event.
  runUntilDone(api.post("/api/me/storage/delete", json::object{{"ids", json::array{mine, theirs}}}));
  EXPECT_THROW(runUntilDone(bobApi.download(mine)), api::ApiException);
  EXPECT_EQ(runUntilDone(api.download(theirs)).size(), sealedSize(100));
  // One event for each of the two conversation members, the owner included.
  ASSERT_EQ(pushed.size(), 2u);
  for (const Pushed& p : pushed) {
    EXPECT_EQ(p.type, "files_purged");
    EXPECT_EQ(p.data.at("ids"), (json::array{mine}));
  }
  EXPECT_EQ(server.state().attachments.usedBy(alice.account->id), 0);
}

// The status of a PUT of `bytes` to a storage URL, as anyone holding the URL could send it.
int putTo(const std::string& url, std::string bytes) {
  api::SoupHttpClient http;
  api::HttpRequest request;
  request.method = "PUT";
  request.url = url;
  request.headers = {{"Content-Type", "application/octet-stream"}};
  request.body = std::move(bytes);
  return runUntilDone(http.send(std::move(request))).status();
}

TEST_F(StorageRoutesTest, StorageTakesBytesOnlyThroughAnOpenUploadGrantAndOnce) {
  // Asks for the grant by hand instead of through uploadSealedStream, so the test can use the
  // upload URL more than once. The ten bytes are not sealed, and neither storage nor completion
  // objects to that here.
  const json::value grant = runUntilDone(api.post("/api/conversations/" + std::to_string(conversation) +
                                                      "/attachments/direct",
                                                  json::object{{"category", "document"}, {"size", 10}}));
  const std::int64_t id = grant.at("id").as_int64();
  const std::string upload(grant.at("url").as_string());
  EXPECT_EQ(putTo(upload, std::string(10, 'a')), 204);
  EXPECT_EQ(putTo(upload, std::string(10, 'b')), 404) << "a grant takes bytes once";
  runUntilDone(api.post("/api/attachments/" + std::to_string(id) + "/complete"));
  const std::string link(runUntilDone(api.get("/api/attachments/" + std::to_string(id) + "/url")).at("url").as_string());
  EXPECT_NE(link, upload);
  EXPECT_EQ(putTo(link, std::string(10, 'c')), 404) << "a download link is no upload grant";
  EXPECT_EQ(putTo(upload, std::string(10, 'd')), 404) << "nor is the grant of a completed file";
  // The file still holds the bytes of the first PUT, so none of the refused ones changed it.
  EXPECT_EQ(runUntilDone(bobApi.download(id)), Bytes(10, 'a'));
}

TEST_F(StorageRoutesTest, AForwardIsACopyOfItsOwnWithinTheForwardersQuotaAndNeverOfAPurgedFile) {
  testserver::AttachmentStore& files = server.state().attachments;
  const std::int64_t original = upload(api, 100);
  // A second conversation with the same two members, so the forwarding account can see both the
  // source and the target.
  const std::int64_t other = server.state().conversations.add({alice.account->id, bob.account->id}).id;
  const std::string forward =
      "/api/conversations/" + std::to_string(other) + "/attachments/" + std::to_string(original) + "/forward";
  const std::int64_t copy = runUntilDone(bobApi.post(forward)).at("id").as_int64();
  EXPECT_NE(files.find(copy)->file, files.find(original)->file) << "bytes of its own";
  // Both downloads return sealed bytes, so equality means that the copy was not sealed again and
  // opens with the same key.
  EXPECT_EQ(runUntilDone(api.download(copy)), runUntilDone(api.download(original)));
  const auto sealed = static_cast<std::int64_t>(sealedSize(100));
  EXPECT_EQ(files.usedBy(bob.account->id), sealed) << "the copy is the forwarder's";

  // One copy already uses `sealed` bytes and a second would need 2 * sealed, one byte more than
  // this quota allows.
  bob.account->quotaBytes = 2 * sealed - 1;
  const auto full = apiError(bobApi.post(forward));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 403);
  EXPECT_EQ(full->error, "storage_full");
  bob.account->quotaBytes = -1;

  // Deleting the original ends downloads and further forwards of it, but the earlier copy has its
  // own stored file and remains available.
  runUntilDone(api.post("/api/me/storage/delete", json::object{{"ids", json::array{original}}}));
  const auto gone = apiError(bobApi.post(forward));
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  EXPECT_THROW(runUntilDone(bobApi.download(original)), api::ApiException);
  EXPECT_EQ(runUntilDone(bobApi.download(copy)).size(), sealedSize(100)) << "the copy stays";
}

}  // namespace
}  // namespace zunt::files
