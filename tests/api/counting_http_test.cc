// Byte counting of real requests through ApiClient and CountingClient.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "api/api_client.h"
#include "api/counting_client.h"
#include "tests/api/server_fixture.h"

namespace zunt::api {
namespace {

using zunt::testing::runUntilDone;
namespace json = boost::json;

// Real requests run against the loopback server while one DataUsage adds up body bytes by
// direction and kind; the tests then compare those totals with the exact sizes of what was sent
// and scripted. Some go through the fixture's ApiClient, others through a CountingClient of their
// own that writes to the same usage.
class CountingHttpTest : public testing::ServerTest {
 protected:
  // Members are initialised in declaration order, and each needs the one before: usage takes the
  // clock, and api keeps a pointer to usage.
  CountingHttpTest() : usage(clock), api(server.origin(), {.count = true, .usage = &usage}) {}

  engine::FakeClock clock;
  DataUsage usage;
  ApiClient api;
};

TEST_F(CountingHttpTest, PicturesCountAsMediaMessagesAsMessages) {
  auto session = server.createAccount("bob");
  session.account->avatar = std::string(3000, 'p');
  api.token = session.token;
  const std::string path = "/api/users/" + std::to_string(session.account->id) + "/avatar";
  runUntilDone(api.get(path, Query{{"v", "1"}}));
  // Just the 3000 bytes of the picture: headers are not counted, and a GET without a body adds
  // nothing to the sent side.
  EXPECT_EQ(usage.received(DataKind::media), 3000);
  EXPECT_EQ(usage.sent(DataKind::media), 0);
  EXPECT_EQ(usage.received(DataKind::messages), 0);

  const std::string reply = R"({"id":41,"seq":7})";
  server.script({.method = "POST", .path = "/api/conversations/3/messages", .status = 201, .body = reply});
  const json::value body = json::object{{"client_id", "c-1"}, {"payload", "sealed"}};
  runUntilDone(api.post("/api/conversations/3/messages", body));
  // The expected size is that of the serialised JSON, since the bytes on the wire are what counts.
  EXPECT_EQ(usage.sent(DataKind::messages), static_cast<std::int64_t>(json::serialize(body).size()));
  EXPECT_EQ(usage.received(DataKind::messages), static_cast<std::int64_t>(reply.size()));
  EXPECT_EQ(usage.received(DataKind::media), 3000);
}

TEST_F(CountingHttpTest, FailedRepliesCountTooButUnsentRequestsDoNot) {
  server.script({.path = "/api/x", .status = 500, .contentType = "text/html", .body = "<p>oops</p>"});
  EXPECT_THROW(runUntilDone(api.post("/api/x", json::object{{"a", 1}})), ApiException);
  // {"a":1} is 7 bytes and <p>oops</p> is 11. An error page was transferred like any other body,
  // so it counts.
  EXPECT_EQ(usage.sent(DataKind::messages), 7);
  EXPECT_EQ(usage.received(DataKind::messages), 11);

  server.script({.path = "/api/y", .drop = true});
  EXPECT_THROW(runUntilDone(api.post("/api/y", json::object{{"a", 1}})), ApiException);
  // Still the 7 bytes of the first call: a request that got no reply adds nothing.
  EXPECT_EQ(usage.sent(DataKind::messages), 7);
}

TEST_F(CountingHttpTest, AStreamedUploadCountsItsDeclaredLengthOnceTheHeadArrives) {
  server.script({.method = "PUT", .path = "/storage/blob", .status = 200, .contentType = "", .body = ""});
  CountingClient client(std::make_unique<SoupHttpClient>(), /*media=*/true, usage);
  HttpRequest request;
  request.method = "PUT";
  request.url = server.origin() + "/storage/blob";
  // The memory stream neither copies nor frees this buffer, so it has to outlive the upload;
  // static storage sees to that.
  static const std::string payload(1000, 's');
  request.bodyStream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_data(payload.data(), 1000, nullptr));
  // A stream does not tell its size beforehand, so this declared number is what gets counted as
  // sent.
  request.declaredLength = 1000;
  auto send = [](CountingClient* c, HttpRequest r) -> engine::Task<int> {
    HttpResponse response = co_await c->send(std::move(r));
    co_return response.status();
  };
  EXPECT_EQ(runUntilDone(send(&client, std::move(request))), 200);
  EXPECT_EQ(usage.sent(DataKind::media), 1000);
  EXPECT_EQ(server.lastRequest().body.size(), 1000u);
}

TEST_F(CountingHttpTest, ResponseBodiesCountChunkByChunkAsTheyAreRead) {
  const std::string big(200 * 1024, 'b');
  server.script({.path = "/api/attachments/9", .contentType = "application/octet-stream", .body = big});
  // The client is not marked as media, yet the bytes below are expected under media: the
  // attachment path decides the kind here.
  CountingClient client(std::make_unique<SoupHttpClient>(), /*media=*/false, usage);
  auto readSome = [](CountingClient* c, std::string url, DataUsage* counters) -> engine::Task<std::int64_t> {
    HttpRequest r;
    r.method = "GET";
    r.url = std::move(url);
    HttpResponse response = co_await c->send(std::move(r));
    const std::string first = co_await response.readChunk();
    const std::int64_t afterFirst = counters->received(DataKind::media);
    // By the time a chunk is handed over it is already counted, and nothing beyond it is.
    EXPECT_EQ(afterFirst, static_cast<std::int64_t>(first.size()));
    co_await response.drain();
    co_return afterFirst;
  };
  const std::int64_t afterFirst = runUntilDone(readSome(&client, server.origin() + "/api/attachments/9", &usage));
  // Less than the full 204800 bytes, which proves that the body was not counted in one go; the
  // rest follows with drain.
  EXPECT_LT(afterFirst, static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(usage.received(DataKind::media), static_cast<std::int64_t>(big.size()));
}

}  // namespace
}  // namespace zunt::api
