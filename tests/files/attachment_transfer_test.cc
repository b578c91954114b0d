// Sealed uploads, downloads and byte transfers of ApiClient against the loopback server.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <fstream>
#include <string>

#include "api/api_client.h"
#include "crypto/primitives.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "files/file_stream.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"

namespace zunt::files {
namespace {

using api::ApiClient;
using api::ApiException;
using testing::runUntilDone;
namespace json = boost::json;
using namespace std::chrono_literals;

// Drives ApiClient's sealed uploads and downloads over real HTTP to a test server in the same
// process, then checks what the server stored and which requests it saw. A test sets a fault on
// the server's attachment store, runs a transfer on the GLib main loop, and reads back the stored
// bytes, the request log and the progress reports. Uploads first ask for a direct grant, PUT to
// storage and confirm completion; on certain failures they open a new sealed stream and relay it
// through the server. Downloads try a storage link first. The fake clock decides when cached links
// expire.
Bytes pattern(std::size_t length) {
  Bytes out(length);
  // The values repeat after 251 bytes, a prime that does not divide power-of-two slice sizes, so a
  // swapped, dropped or repeated slice changes the content. Byte 0 is 7, byte 1 is 38 and byte 8
  // is 255 % 251 = 4.
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>((i * 31 + 7) % 251);
  return out;
}

// Drives the loop until the task ends, sleeping only in the loop's own poll: large transfers take
// tens of thousands of loop iterations, which a polling driver would pad with naps.
template <typename T>
T runBlocking(engine::Task<T> task) {
  // The task does nothing until it is started. After that the blocking iteration (TRUE) sleeps
  // until a source is ready, so something on the loop has to wake it.
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  // Rethrows whatever the task threw, which is what apiFailure relies on.
  return task.result();
}

// Runs a task that is expected to fail and hands back a copy of its ApiException. Success gives
// nullopt, which callers catch with ASSERT_TRUE; another exception type also gives nullopt but is
// recorded as a test failure with its text.
template <typename T>
std::optional<ApiException> apiFailure(engine::Task<T> task) {
  try {
    runBlocking(std::move(task));
  } catch (const ApiException& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other failure: " << e.what();
  }
  return std::nullopt;
}

// Bytes of zeros, 1 MiB at a time, from one shared buffer.
class ZeroStream final : public ByteStream {
 public:
  explicit ZeroStream(std::int64_t length) : left_(length) {}
  engine::Task<std::optional<ByteSlice>> next() override {
    // One static buffer serves every instance, and the slices share ownership of it, so a 200 MiB
    // stream costs 1 MiB of memory.
    static const auto zeros = std::make_shared<const Bytes>(std::size_t{1} << 20);
    if (left_ == 0) co_return std::nullopt;
    // The last piece may be shorter: a length of 2.5 MiB gives pieces of 1, 1 and 0.5 MiB, and
    // then nullopt ends the stream.
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(zeros->size())));
    left_ -= static_cast<std::int64_t>(n);
    co_return ByteSlice(zeros, 0, n);
  }

 private:
  std::int64_t left_;
};

// A file of `length` bytes that exists nowhere: every 1 MiB slice reads as the same buffer.
class RepeatingSource final : public SendSource {
 public:
  explicit RepeatingSource(std::uint64_t length)
      : length_(length), block_(std::make_shared<const Bytes>(pattern(kSliceBytes))) {}
  std::uint64_t length() const override { return length_; }
  engine::Task<ByteSlice> read(std::uint64_t start, std::uint64_t end) const override {
    // The offset is ignored and only the span counts, so end - start must not exceed kSliceBytes,
    // the size of the block.
    co_return ByteSlice(block_, 0, static_cast<std::size_t>(end - start));
  }

 private:
  std::uint64_t length_;
  std::shared_ptr<const Bytes> block_;
};

// Fixture with one account, one conversation and a client signed in as that account. Member order
// matters: api's initializer starts the server, so server is declared before it, and clock comes
// before api because api keeps a pointer to it.
class TransferTest : public ::testing::Test {
 protected:
  TransferTest() {
    alice = server.createAccount("alice");
    conversation = server.state().conversations.add({alice.account->id}).id;
    attachments = "/api/conversations/" + std::to_string(conversation) + "/attachments";
    api.token = alice.token;
    api.clock = &clock;
  }

  testserver::AttachmentStore& store() { return server.state().attachments; }
  // Starts listening before reading the origin, so that the client can be built in a member
  // initializer with the address it will talk to.
  static std::string listening(testserver::TestServer& server) {
    server.listen();
    return server.origin();
  }

  // A sealed upload of `plain`, sealed afresh for every attempt.
  struct Upload {
    Bytes key = crypto::randomBytes(32);
    SendSourcePtr source;
    // Counts how often a sealed stream was requested, which is the number of attempts that needed
    // a body: 1 for a clean direct upload, 2 when the relay follows, 0 when the grant itself is
    // refused.
    int opened = 0;
    std::vector<std::int64_t> progress;
    // The sealed size, not the plain one. It is announced before any byte is sealed, so it has to
    // be computable from the plain length alone.
    std::int64_t size() const { return static_cast<std::int64_t>(sealedSize(source->length())); }
  };

  // The callbacks hold u by reference, so the Upload must outlive the returned task and any body
  // stream that still reports progress.
  engine::Task<json::object> upload(Upload& u, api::SealedTap tap = {}) {
    return api.uploadSealedStream(
        conversation, "photo", u.size(),
        [&u] {
          ++u.opened;
          return sealStream(u.key, u.source);
        },
        std::move(tap), [&u](std::int64_t sent) { u.progress.push_back(sent); });
  }

  // Matches by path prefix, and an empty method matches all methods. The prefix in `attachments`
  // covers both the request for a direct grant and the relayed upload, so a POST count of 1 means
  // the grant alone and 2 means the relay followed.
  std::vector<testserver::ReceivedRequest> requestsTo(std::string_view prefix, std::string_view method = "") const {
    std::vector<testserver::ReceivedRequest> out;
    for (const auto& r : server.requests()) {
      if (r.path.starts_with(prefix) && (method.empty() || r.method == method)) out.push_back(r);
    }
    return out;
  }

  // Decrypts what the store holds under this upload's key. Comparing it with the plain input shows
  // that the stored bytes come from one complete sealing, not from a mix of two attempts.
  Bytes opened(const Upload& u, std::int64_t id) {
    return decryptFile(u.key, crypto::asBytes(store().bytes(*store().find(id)).value())).copy();
  }

  testserver::TestServer server;
  testserver::TestServer::Session alice{};
  std::int64_t conversation = 0;
  std::string attachments;  // the path of the conversation's attachments
  engine::FakeClock clock;
  ApiClient api{listening(server)};
};

TEST_F(TransferTest, DirectUploadGoesToStorageWithoutTheSessionToken) {
  Upload u{.source = std::make_shared<BytesSource>(pattern(3 * 1024 * 1024 + 5))};
  std::optional<std::int64_t> tappedId;
  Bytes tapped;
  const json::object result = runUntilDone(upload(u, [&](std::int64_t id, ByteStreamPtr stream) -> ByteStreamPtr {
    tappedId = id;
    // Passes every piece through unchanged while copying it, so the tap sees exactly what goes on
    // to storage. The copy target is a local of the test and outlives the upload.
    class Copy final : public ByteStream {
     public:
      Copy(ByteStreamPtr in, Bytes* out) : in_(std::move(in)), out_(out) {}
      engine::Task<std::optional<ByteSlice>> next() override {
        auto piece = co_await in_->next();
        if (piece) out_->insert(out_->end(), piece->data(), piece->data() + piece->size());
        co_return piece;
      }

     private:
      ByteStreamPtr in_;
      Bytes* out_;
    };
    return std::make_unique<Copy>(std::move(stream), &tapped);
  }));

  const std::int64_t id = result.at("id").as_int64();
  // The tap receives the id that the finished upload reports, so a caller can tie the stream to
  // the attachment before the transfer ends.
  EXPECT_EQ(tappedId, id);
  EXPECT_EQ(opened(u, id), pattern(3 * 1024 * 1024 + 5));
  const std::string stored = store().bytes(*store().find(id)).value();
  // The tap sees sealed bytes: they match the stored file, not the plain input.
  EXPECT_EQ(tapped, Bytes(stored.begin(), stored.end()));
  EXPECT_EQ(u.opened, 1);
  EXPECT_EQ(u.progress.back(), u.size());
  EXPECT_TRUE(std::is_sorted(u.progress.begin(), u.progress.end()));

  const auto puts = requestsTo("/storage/", "PUT");
  ASSERT_EQ(puts.size(), 1u);
  // The storage URL carries its own permission, so the session token must not travel to the
  // storage host.
  EXPECT_FALSE(puts[0].header("Authorization"));
  EXPECT_EQ(puts[0].header("Content-Length"), std::to_string(u.size()));
  EXPECT_EQ(puts[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(requestsTo("/api/attachments/" + std::to_string(id) + "/complete").size(), 1u);
  EXPECT_TRUE(requestsTo(attachments, "POST").size() == 1);  // the grant only
}

TEST_F(TransferTest, GrantHeadersLoseHostLengthAndAuthorization) {
  // The odd letter case checks that header names are compared without regard to case. Host and
  // length have to describe the real request, and a length of 1 would contradict the body; the
  // unrelated header must still get through.
  store().faults.extraGrantHeaders = {{"HOST", "storage.invalid"},
                                      {"content-LENGTH", "1"},
                                      {"Authorization", "Bearer storage"},
                                      {"X-Amz-Meta-Kind", "photo"}};
  Upload u{.source = std::make_shared<BytesSource>(pattern(1000))};
  runUntilDone(upload(u));
  const auto puts = requestsTo("/storage/", "PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].header("X-Amz-Meta-Kind"), "photo");
  EXPECT_EQ(puts[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(puts[0].header("Content-Length"), std::to_string(u.size()));
  EXPECT_FALSE(puts[0].header("Authorization"));
}

TEST_F(TransferTest, ServersWithoutDirectTransferGetOneRelayedUpload) {
  struct Case {
    unsigned status;
    const char* error;
  };
  // These answers mean that the server offers no direct transfer. A 409 counts only with the error
  // "relay_only"; the next test shows that a 409 "conflict" is an ordinary failure.
  for (const Case c : {Case{404, "not_found"}, Case{405, "method_not_allowed"}, Case{501, "not_implemented"},
                       Case{409, "relay_only"}}) {
    SCOPED_TRACE(c.status);
    server.clearRequests();
    store().faults.refuseDirect = {{c.status, c.error}};
    Upload u{.source = std::make_shared<BytesSource>(pattern(70000))};
    const json::object result = runUntilDone(upload(u));
    const auto relayed = requestsTo(attachments, "POST");
    ASSERT_EQ(relayed.size(), 2u);  // the refused direct request, then the relay
    // The prefix matches both requests, so this exact comparison shows that the second one went to
    // the plain upload path.
    EXPECT_EQ(relayed[1].path, attachments);
    EXPECT_EQ(relayed[1].query, "e2ee=1&category=photo");
    EXPECT_EQ(relayed[1].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(relayed[1].header("Authorization"), "Bearer " + alice.token);
    EXPECT_TRUE(requestsTo("/storage/").empty());
    EXPECT_EQ(u.progress.front(), 0);
    EXPECT_EQ(u.progress.back(), u.size());
    EXPECT_EQ(opened(u, result.at("id").as_int64()), pattern(70000));
  }
}

TEST_F(TransferTest, OtherRefusalsOfTheDirectRequestFailTheUpload) {
  for (const auto& [status, error] :
       {std::pair<unsigned, const char*>{409, "conflict"}, {500, "error"}, {403, "forbidden"}}) {
    SCOPED_TRACE(status);
    server.clearRequests();
    store().faults.refuseDirect = {{status, error}};
    Upload u{.source = std::make_shared<BytesSource>(pattern(10))};
    const auto failure = apiFailure(upload(u));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, static_cast<int>(status));
    EXPECT_EQ(failure->error, error);
    // The refused grant is the whole exchange: no relay follows, and the opener is not called, so
    // nothing gets sealed for an upload that cannot proceed.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(u.opened, 0);
  }
}

TEST_F(TransferTest, FailedPutIsRelayedUpTo100MiB) {
  // The fault refuses the PUT after a grant was given. The relay then needs a second stream,
  // because the first one has been consumed.
  store().faults.failPut = 403;
  Upload small{.source = std::make_shared<BytesSource>(pattern(5 * 1024 * 1024))};
  const json::object result = runUntilDone(upload(small));
  EXPECT_EQ(small.opened, 2);
  EXPECT_EQ(opened(small, result.at("id").as_int64()), pattern(5 * 1024 * 1024));
  // Both attempts report into the same list, yet 0 appears once, so the caller sees a single
  // return to the start.
  EXPECT_EQ(std::count(small.progress.begin(), small.progress.end(), 0), 1);

  server.clearRequests();
  // Twice the relay limit. The stream holds plain zeros, since nothing here decrypts it, and its
  // length must equal the announced size.
  const std::int64_t big = 200 * 1024 * 1024;
  int opens = 0;
  const auto failure = apiFailure(api.uploadSealedStream(conversation, "video", big, [&] {
    ++opens;
    return std::make_unique<ZeroStream>(big);
  }));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status, 0);
  EXPECT_EQ(failure->error, "network");
  EXPECT_EQ(opens, 1);
  // The single POST is the grant request; no relay was tried. The caller gets status 0 and
  // "network" rather than the 403 from storage.
  EXPECT_EQ(requestsTo(attachments, "POST").size(), 1u);
}

TEST_F(TransferTest, RefusedOrUnreadableGrantsCountAsFailedPuts) {
  struct Case {
    const char* name;
    std::string origin;
  };
  // One URL has a scheme that is not accepted and the other cannot be parsed. In both cases the
  // client sends no PUT and relays, giving two POSTs: the grant and the relay.
  const Case cases[] = {
      {"plain ftp", "ftp://127.0.0.1:" + std::to_string(server.port())},
      {"not a URL", "http//"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    store().faults.storageOrigin = c.origin;
    Upload u{.source = std::make_shared<BytesSource>(pattern(1000))};
    runUntilDone(upload(u));
    EXPECT_TRUE(requestsTo("/storage/").empty());
    EXPECT_EQ(requestsTo(attachments, "POST").size(), 2u);
  }
}

TEST_F(TransferTest, CompletionRefusedAsInvalidFileIsRelayedOtherwiseFails) {
  // The bytes reached storage, but the server rejects them at completion. With 422 "invalid_file"
  // a fresh sealing goes through the relay; the 500 below ends the upload after one stream.
  store().faults.failComplete = {{422, "invalid_file"}};
  Upload u{.source = std::make_shared<BytesSource>(pattern(1000))};
  const json::object result = runUntilDone(upload(u));
  EXPECT_EQ(u.opened, 2);
  EXPECT_EQ(requestsTo(attachments, "POST").size(), 2u);
  EXPECT_EQ(opened(u, result.at("id").as_int64()), pattern(1000));

  store().faults.failComplete = {{500, "error"}};
  Upload v{.source = std::make_shared<BytesSource>(pattern(1000))};
  const auto failure = apiFailure(upload(v));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status, 500);
  EXPECT_EQ(v.opened, 1);
}

TEST_F(TransferTest, ASourceThatFailsTwiceEndsAsNetworkFailure) {
  // Slices after the first come back one byte short: a read from 1048576 to 2097152 yields 1048575
  // bytes. The fault lies in the source, so the relay attempt fails as well, and the error
  // surfaces as status 0 rather than as a server status.
  auto shrinking = std::make_shared<SliceSource>(3 * 1024 * 1024, [](std::uint64_t start, std::uint64_t end) {
    return streamOf({ByteSlice(Bytes(static_cast<std::size_t>(end - start - (start > 0 ? 1 : 0))))});
  });
  Upload u{.source = shrinking};
  const auto failure = apiFailure(upload(u));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status, 0);
  EXPECT_EQ(failure->error, "network");
  EXPECT_EQ(u.opened, 2);
}

// Reads wait until the test opens the gate.
class GatedSource final : public SendSource {
 public:
  // Serves the pattern from memory, but each read first waits on the shared signal. Shared
  // ownership keeps the signal alive for a read that is still waiting when the upload is dropped.
  GatedSource(std::uint64_t length, std::shared_ptr<engine::Signal> gate)
      : inner_(pattern(length)), gate_(std::move(gate)) {}
  std::uint64_t length() const override { return inner_.length(); }
  engine::Task<ByteSlice> read(std::uint64_t start, std::uint64_t end) const override {
    co_await gate_->wait();
    ByteSlice slice = co_await inner_.read(start, end);
    co_return slice;
  }

 private:
  BytesSource inner_;
  std::shared_ptr<engine::Signal> gate_;
};

// libsoup keeps the body stream a little longer than the upload lives; the caller's progress
// callback must not hear from it once the upload is gone.
TEST_F(TransferTest, AnAbandonedUploadStopsReporting) {
  auto gate = std::make_shared<engine::Signal>();
  Upload u{.source = std::make_shared<GatedSource>(3 * 1024 * 1024, gate)};
  {
    auto task = upload(u);
    task.start();
    // Progress arrives while the gate is still closed, so this wait does not depend on any data
    // from the source.
    testing::runLoopUntil([&] { return !u.progress.empty(); });
    // Long enough for libsoup to ask for the next piece, which waits at the gate.
    const gint64 settle = g_get_monotonic_time() + 50000;
    testing::runLoopUntil([&] { return g_get_monotonic_time() > settle; });
  }
  // Taken after the inner scope has destroyed the task. Opening the gate next lets a waiting read
  // finish, which is the moment a late report would show up.
  const std::vector<std::int64_t> before = u.progress;
  gate->complete();
  const gint64 until = g_get_monotonic_time() + 300000;
  testing::runLoopUntil([&] { return g_get_monotonic_time() > until; });
  EXPECT_EQ(u.progress, before);
  EXPECT_TRUE(
      std::none_of(store().all().begin(), store().all().end(), [](const auto& a) { return a.second.complete; }));
}

// Starts from one uploaded file of 200000 bytes. The request log is cleared after the upload, so
// the counts in these tests cover downloads alone.
class DownloadTest : public TransferTest {
 protected:
  void SetUp() override {
    u.source = std::make_shared<BytesSource>(pattern(200000));
    id = runUntilDone(upload(u)).at("id").as_int64();
    server.clearRequests();
  }

  // Downloads the sealed stream and opens it with the upload's key, so equality with the pattern
  // covers the transfer and the decryption together.
  Bytes streamed() {
    api::DownloadStream d = runUntilDone(api.downloadStream(id));
    auto plain = openStream(u.key, 200000, std::move(d.stream));
    return runUntilDone(readAll(*plain));
  }
  std::size_t linkRequests() const { return requestsTo("/api/attachments/" + std::to_string(id) + "/url").size(); }

  Upload u;
  std::int64_t id = 0;
};

TEST_F(DownloadTest, LinksAreReusedFor240Seconds) {
  EXPECT_EQ(streamed(), pattern(200000));
  clock.advance(239s);
  EXPECT_EQ(streamed(), pattern(200000));
  EXPECT_EQ(linkRequests(), 1u);
  EXPECT_EQ(requestsTo("/storage/", "GET").size(), 2u);
  // Now 241 s after the link was fetched. The use at 239 s did not extend its life; otherwise it
  // would be 2 s old here and still be reused.
  clock.advance(2s);
  EXPECT_EQ(streamed(), pattern(200000));
  EXPECT_EQ(linkRequests(), 2u);
}

TEST_F(DownloadTest, RefusedStorageDropsTheLinkAndGoesThroughTheServer) {
  store().faults.failStorageGet = 403;
  EXPECT_EQ(streamed(), pattern(200000));
  EXPECT_EQ(requestsTo("/api/attachments/" + std::to_string(id), "GET").size(), 2u);  // link, then the bytes
  store().faults.failStorageGet.reset();
  EXPECT_EQ(streamed(), pattern(200000));
  // Storage works again, yet a second link is requested, which shows that the refused one was
  // dropped from the cache.
  EXPECT_EQ(linkRequests(), 2u);
}

TEST_F(DownloadTest, NoLinkOfferedIsRememberedToo) {
  store().faults.offerLinks = false;
  EXPECT_EQ(streamed(), pattern(200000));
  EXPECT_EQ(streamed(), pattern(200000));
  // The answer that there is no link is cached like a link, so the second download goes straight
  // to the server.
  EXPECT_EQ(linkRequests(), 1u);
  EXPECT_TRUE(requestsTo("/storage/").empty());
  EXPECT_EQ(decryptFile(u.key, runUntilDone(api.download(id))).copy(), pattern(200000));
}

TEST_F(DownloadTest, LinksThatAreNotHttpsAreNotFollowed) {
  store().faults.storageOrigin = "file://";
  EXPECT_EQ(streamed(), pattern(200000));
  EXPECT_EQ(decryptFile(u.key, runUntilDone(api.download(id))).copy(), pattern(200000));
  EXPECT_TRUE(requestsTo("/storage/").empty());
  EXPECT_TRUE(requestsTo("file:").empty());
}

TEST_F(DownloadTest, MissingAttachmentsFailAsDownloads) {
  store().faults.offerLinks = false;
  // No such attachment exists and links are off, so the failure comes from the download through
  // the server.
  const auto failure = apiFailure(api.downloadStream(999));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status, 404);
  EXPECT_EQ(failure->error, "download");
  EXPECT_EQ(failure->message, "HTTP 404");
}

// Checks the URL rule without sending anything. A client with an https origin accepts https alone;
// one with a plain http origin accepts http too. Other schemes, a missing host, a missing scheme
// and an empty string are refused by both.
TEST(DirectUrls, HttpsOnlyUnlessTheServerItselfIsPlainHttp) {
  const ApiClient secure("https://parlivox.app");
  const ApiClient loopback("http://127.0.0.1:8080");
  struct Case {
    const char* url;
    bool secure;
    bool loopback;
  };
  const Case cases[] = {
      {"https://storage.example/o/1?sig=x", true, true},
      {"http://storage.example/o/1", false, true},
      {"ftp://storage.example/o/1", false, false},
      {"file:///etc/passwd", false, false},
      {"https:///no-host", false, false},
      {"//storage.example/o", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(secure._directUrlAllowed(c.url), c.secure);
    EXPECT_EQ(loopback._directUrlAllowed(c.url), c.loopback);
  }
}

TEST_F(TransferTest, BytesThroughTheServer) {
  const auto missing = apiFailure(api.getBytes("/api/users/999/avatar"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->error, "download");
  EXPECT_EQ(missing->message, "HTTP 404");

  server.script({.method = "PUT", .path = "/api/me/avatar", .status = 200, .body = R"({"avatar_version":3})"});
  const json::value reply = runUntilDone(api.putBytes("/api/me/avatar", "image/png", Bytes{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(reply.at("avatar_version").as_int64(), 3);
  EXPECT_EQ(server.lastRequest().header("Content-Type"), "image/png");
  EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer " + alice.token);
  // The hex escape ends at P, which is not a hex digit, so the literal is the same four bytes that
  // were sent.
  EXPECT_EQ(server.lastRequest().body, "\x89PNG");

  // Nothing is expected to listen on port 1, so both calls fail to connect and no HTTP status
  // exists; status 0 stands for that.
  ApiClient nowhere("http://127.0.0.1:1");
  for (auto failure :
       {apiFailure(nowhere.getBytes("/api/users/1/avatar")), apiFailure(nowhere.putBytes("/x", "a/b", {}))}) {
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 0);
    EXPECT_EQ(failure->error, "network");
    EXPECT_EQ(failure->message, "network");
  }
}

TEST_F(TransferTest, ServiceProbes) {
  EXPECT_GT(runUntilDone(api.ping()).count(), 0);
  EXPECT_EQ(server.lastRequest().path, "/api/about");

  EXPECT_EQ(runUntilDone(api.serviceStatus("de")).at("lang").as_string(), "de");
  EXPECT_EQ(server.lastRequest().query, "format=json&lang=de");
  // The client has a token set, yet the status request goes out without it.
  EXPECT_FALSE(server.lastRequest().header("Authorization"));

  // A 503 with a JSON body is still an answer and is returned to the caller. The HTML body below
  // cannot be read as one and becomes an ApiException. Each script serves one request, so the
  // second reply takes over from the first.
  server.script({.path = "/status", .status = 503, .body = R"({"status":"outage"})", .times = 1});
  EXPECT_EQ(runUntilDone(api.serviceStatus("fr")).at("status").as_string(), "outage");

  server.script({.path = "/status", .status = 503, .contentType = "text/html", .body = "<h1>down</h1>", .times = 1});
  const auto failure = apiFailure(api.serviceStatus("fr"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status, 503);
  EXPECT_EQ(failure->message, "HTTP 503");
}

// Reads the first two fields of statm, total and resident size, both in pages, and converts the
// resident count to bytes. If the file cannot be read, the result is 0.
std::int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0;
  std::int64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

// The whole path of a large file: read slice by slice, sealed on a worker, streamed to storage.
TEST_F(TransferTest, AGibibyteUploadKeepsMemoryFlat) {
  Upload u{.source = std::make_shared<RepeatingSource>(std::uint64_t{1} << 30)};
  const std::int64_t before = residentBytes();
  std::int64_t peak = before;
  GChecksum* sha = g_checksum_new(G_CHECKSUM_SHA256);
  // Uses runBlocking because a transfer of this size takes a great many loop iterations.
  const json::object result = runBlocking(api.uploadSealedStream(
      conversation, "video", u.size(), [&u] { return sealStream(u.key, u.source); },
      [&](std::int64_t, ByteStreamPtr stream) -> ByteStreamPtr {
        // Hashes the sealed bytes as they pass, so the content can be compared with the store's
        // digest without holding 1 GiB in memory.
        class Hash final : public ByteStream {
         public:
          Hash(ByteStreamPtr in, GChecksum* sum) : in_(std::move(in)), sum_(sum) {}
          engine::Task<std::optional<ByteSlice>> next() override {
            auto piece = co_await in_->next();
            if (piece) g_checksum_update(sum_, piece->data(), static_cast<gssize>(piece->size()));
            co_return piece;
          }

         private:
          ByteStreamPtr in_;
          GChecksum* sum_;
        };
        return std::make_unique<Hash>(std::move(stream), sha);
      },
      [&](std::int64_t) { peak = std::max(peak, residentBytes()); }));
  const testserver::StoredAttachment* stored = store().find(result.at("id").as_int64());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->storedSize, u.size());
  // Reading the digest closes the checksum to further updates, and the string belongs to the
  // checksum, so the comparison comes before the free.
  EXPECT_EQ(stored->sha256, g_checksum_get_string(sha));
  g_checksum_free(sha);
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
  // The sanitizer keeps freed memory in quarantine; resident memory says nothing there.
  (void)peak;
#else
  // The limit is 64 MiB, a sixteenth of the file, so buffering the whole body or a large part of
  // it would exceed it.
  EXPECT_LT(peak - before, 64 << 20) << "resident memory grew by " << (peak - before) / (1 << 20) << " MiB";
#endif
}

}  // namespace
}  // namespace zunt::files
