// ApiClient against the loopback server: replies, errors, callbacks and request shape over real HTTP.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "api/api_client.h"
#include "api/path_segment.h"
#include "tests/api/server_fixture.h"

namespace zunt::api {
namespace {

using namespace std::chrono_literals;
using testing::apiError;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;
namespace json = boost::json;

// Each test scripts one or more replies on the loopback server, runs a call of the real client
// against it to the end, and then reads the result, the exception or the request the server saw.
// Both callbacks of the client write into the one list events, so a test can tell which of them
// ran, how often, and in what order compared with anything else it adds to that list.
class ApiClientHttpTest : public testing::ServerTest {
 protected:
  // The base class is constructed before the members, so server can already give its origin when
  // api is initialised. The callbacks hold this and are therefore valid only as long as the
  // fixture lives.
  ApiClientHttpTest() : api(server.origin()) {
    api.onUnauthorized = [this] { events.push_back("unauthorized"); };
    api.onRestricted = [this] { events.push_back("restricted"); };
  }

  // Answers /api/x with one reply. Earlier scripts are cleared first, so a table test can call
  // this once per case without the previous case's reply staying registered beside the new one. No
  // method is set: the tests use it for GET and for POST.
  void reply(guint status, std::string contentType, std::string body, testserver::HeaderList headers = {}) {
    server.clearScripts();
    testserver::ScriptedReply r;
    r.path = "/api/x";
    r.status = status;
    r.contentType = std::move(contentType);
    r.body = std::move(body);
    r.headers = std::move(headers);
    server.script(std::move(r));
  }

  ApiClient api;
  std::vector<std::string> events;
};

// Below 400 nothing throws, and the content type decides whether a body is read as JSON. "hello"
// as text/plain gives null, and so does {"a":1} sent without a type, although it would parse. An
// empty body labelled as JSON is no error either.
TEST_F(ApiClientHttpTest, RepliesBelow400GiveTheirJsonOrNothing) {
  struct Case {
    const char* name;
    guint status;
    const char* contentType;
    const char* body;
    const char* expected;  // JSON text; "null" for none
  };
  const Case cases[] = {
      {"204", 204, "", "", "null"},
      {"text/plain", 200, "text/plain", "hello", "null"},
      {"JSON object", 200, "application/json", R"({"a":[1,"é"]})", R"({"a":[1,"é"]})"},
      {"JSON with charset", 201, "application/json; charset=utf-8", "[1]", "[1]"},
      {"other JSON type", 200, "application/problem+json", R"({"b":true})", R"({"b":true})"},
      {"empty JSON body", 200, "application/json", "", "null"},
      {"JSON text without a type", 200, "", R"({"a":1})", "null"},
      {"a redirect status passed through", 304, "application/json", "", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(c.status, c.contentType, c.body);
    // The text "null" parses to a JSON null, so one comparison covers both the cases with a value
    // and those without.
    EXPECT_EQ(runUntilDone(api.get("/api/x")), json::parse(c.expected));
  }
  // The list is not cleared between cases, so this one check covers the whole table.
  EXPECT_TRUE(events.empty());
}

// The code comes from a text "error" field and is otherwise "error". The message falls back
// differently: with a JSON object it becomes the code, as in {"error":5}, which gives "error"
// twice; with no object to read it becomes the status, as in [1,2] under 502, which gives "HTTP
// 502".
TEST_F(ApiClientHttpTest, FailedRepliesBecomeApiExceptions) {
  struct Case {
    const char* name;
    guint status;
    const char* contentType;
    const char* body;
    const char* error;
    const char* message;
  };
  const Case cases[] = {
      {"code without message", 422, "application/json", R"({"error":"invalid_file"})", "invalid_file", "invalid_file"},
      {"code and message", 409, "application/json", R"({"error":"epoch_conflict","message":"Epoch moved"})",
       "epoch_conflict", "Epoch moved"},
      {"HTML page", 503, "text/html", "<html><body>Down</body></html>", "error", "HTTP 503"},
      {"message without code", 400, "application/json", R"({"message":"Bad thing"})", "error", "Bad thing"},
      {"code that is no text", 400, "application/json", R"({"error":5})", "error", "error"},
      {"JSON list", 502, "application/json", "[1,2]", "error", "HTTP 502"},
      {"JSON text", 404, "application/json", R"("gone")", "error", "HTTP 404"},
      {"no body", 500, "", "", "error", "HTTP 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(c.status, c.contentType, c.body);
    auto e = apiError(api.get("/api/x"));
    // Stops the test here when the call did not fail, because the next lines dereference e.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, static_cast<int>(c.status));
    EXPECT_EQ(e->error, c.error);
    EXPECT_EQ(e->message, c.message);
    EXPECT_EQ(e->retryAfter, std::nullopt);
  }
}

// The two callbacks have different conditions. onUnauthorized needs both status 401 and the code
// "unauthorized": another code under 401, or the same code under 403, leaves it silent.
// onRestricted looks at the code alone, so account_restricted under 400 runs it as well.
TEST_F(ApiClientHttpTest, SessionAndRestrictionCallbacksRunBeforeTheCallerSeesTheError) {
  struct Case {
    const char* name;
    guint status;
    const char* body;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"401 unauthorized", 401, R"({"error":"unauthorized"})", {"unauthorized"}},
      {"401 other code", 401, R"({"error":"token_expired"})", {}},
      {"401 without body", 401, "", {}},
      {"403 unauthorized", 403, R"({"error":"unauthorized"})", {}},
      {"403 restricted", 403, R"({"error":"account_restricted","message":"Restricted until Monday"})", {"restricted"}},
      {"restricted under another status", 400, R"({"error":"account_restricted"})", {"restricted"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    reply(c.status, "application/json", c.body);
    // Client and list are passed as parameters, not captured: a coroutine keeps its parameters in
    // its own frame, while captures stay in the lambda object.
    auto call = [](ApiClient* client, std::vector<std::string>* seen) -> engine::Task<void> {
      try {
        co_await client->get("/api/x");
      } catch (const ApiException& e) {
        // Written to the same list as the callbacks, which makes the order testable: a 401 with
        // "unauthorized" must give "unauthorized", then "caught 401".
        seen->push_back("caught " + std::to_string(e.status));
      }
    };
    runUntilDone(call(&api, &events));
    auto expected = c.events;
    expected.push_back("caught " + std::to_string(c.status));
    EXPECT_EQ(events, expected);
  }
  // The callback does not use up the error: the caller still gets the server's own wording to
  // show.
  reply(403, "application/json", R"({"error":"account_restricted","message":"Restricted until Monday"})");
  auto e = apiError(api.get("/api/x"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "Restricted until Monday");
}

TEST_F(ApiClientHttpTest, ARevokedSessionEndsThroughOnUnauthorized) {
  auto session = server.createAccount("alice");
  api.token = session.token;
  // Proves that the token works first, so the 401 further down can only come from the revocation.
  const json::value me = runUntilDone(api.get("/api/me"));
  EXPECT_EQ(me.at("id"), session.account->id);
  EXPECT_EQ(me.at("username"), "alice");

  server.state().revokeToken(session.token);
  auto e = apiError(api.get("/api/me"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 401);
  EXPECT_EQ(e->error, "unauthorized");
  EXPECT_EQ(events, std::vector<std::string>{"unauthorized"});
}

// A 401 counts against the session only if the token that was sent is still the one held.
// Otherwise a late refusal of the old token would end the session that has just been opened.
TEST_F(ApiClientHttpTest, ARefusalOfATokenReplacedMeanwhileEndsNothing) {
  reply(401, "application/json", R"({"error":"unauthorized"})");
  api.token = "old";
  engine::Task<json::value> late = api.get("/api/x");
  // The request has to go out before the token changes; started later, it would carry "new" and
  // test nothing.
  late.start();
  api.token = "new";  // signed out and in again while the request was out
  EXPECT_THROW(runUntilDone(std::move(late)), ApiException);
  EXPECT_TRUE(events.empty());
  // The script still answers 401, but this request carries the token held now, so the caller's
  // exception comes together with the callback.
  EXPECT_THROW(runUntilDone(api.get("/api/x")), ApiException);
  EXPECT_EQ(events, std::vector<std::string>{"unauthorized"}) << "a refusal of the token held still counts";
}

// Only a plain run of digits is taken as a wait; a date, a fraction or a sign leaves retryAfter
// unset, and the error is otherwise complete. A number too large for 64 bits is not dropped but
// becomes the maximum: 99999999999999999999 has 20 digits, while the largest signed value has 19.
TEST_F(ApiClientHttpTest, RetryAfterCountsOnlyWholeSeconds) {
  struct Case {
    const char* name;
    const char* header;
    std::optional<std::chrono::seconds> retryAfter;
  };
  const Case cases[] = {
      {"seconds", "7", 7s},
      {"zero", "0", 0s},
      {"HTTP date", "Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
      {"fraction", "1.5", std::nullopt},
      {"negative", "-3", std::nullopt},
      {"beyond 64 bits: the longest wait there is", "99999999999999999999", std::chrono::seconds::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(429, "application/json", R"({"error":"too_fast"})", {{"Retry-After", c.header}});
    auto e = apiError(api.post("/api/x", json::object{{"text", "hi"}}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, 429);
    EXPECT_EQ(e->error, "too_fast");
    EXPECT_EQ(e->retryAfter, c.retryAfter);
  }
}

// A body announced as JSON that does not parse throws ReplyDecodeError whatever the status. The
// second case is the delicate one: the code "unauthorized" is readable before the cut, yet a
// broken reply must not sign anybody out.
TEST_F(ApiClientHttpTest, ABrokenJsonReplyIsADecodingErrorWithoutCallbacks) {
  struct Case {
    const char* name;
    guint status;
    std::string body;
  };
  const Case cases[] = {
      {"cut short, 500", 500, "{broken"},
      {"cut short, 401 unauthorized", 401, R"({"error":"unauthorized")"},
      {"invalid UTF-8, 200", 200, "{\"text\":\"\xff\xfe\"}"},
      {"nested beyond reason", 200, std::string(100000, '[')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(c.status, "application/json", c.body);
    EXPECT_THROW(runUntilDone(api.get("/api/x")), ReplyDecodeError);
  }
  EXPECT_TRUE(events.empty());
}

// Without an HTTP reply there is no status to report, so the client uses 0 and puts "network" in
// both code and message. Callers can thus handle a lost connection through the same ApiException
// as a refusal.
TEST_F(ApiClientHttpTest, TransportFailuresAreStatusZeroNetwork) {
  auto expectNetwork = [](engine::Task<json::value> call) {
    auto e = apiError(std::move(call));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, 0);
    EXPECT_EQ(e->error, "network");
    EXPECT_EQ(e->message, "network");
    EXPECT_EQ(e->retryAfter, std::nullopt);
  };
  {
    SCOPED_TRACE("connection refused");
    std::string origin;
    {
      // This server lives just long enough to be given a port. After the inner block nothing
      // listens there, so the origin copied out of it leads to a refused connection.
      testserver::TestServer gone;
      gone.listen();
      origin = gone.origin();
    }
    ApiClient offline(origin);
    expectNetwork(offline.get("/api/me"));
  }
  {
    SCOPED_TRACE("connection dropped");
    server.script({.path = "/api/x", .drop = true});
    expectNetwork(api.get("/api/x"));
  }
  {
    SCOPED_TRACE("connection dropped after a while");
    // Here the client is already waiting for the reply when the connection goes, unlike in the
    // case before, where it goes at once.
    server.script({.path = "/api/x", .delay = 50ms, .drop = true});
    expectNetwork(api.post("/api/x", json::object{{"a", 1}}));
  }
  // Losing the network says nothing about the session, so neither callback may run.
  EXPECT_TRUE(events.empty());
}

TEST_F(ApiClientHttpTest, RequestsCarryOnlyTheHeadersTheyNeed) {
  // No token is set yet, and a GET has no body, so neither header has a reason to be there.
  runUntilDone(api.get("/api/about"));
  auto seen = server.lastRequest();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.header("Authorization"), std::nullopt);
  EXPECT_EQ(seen.header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen.body, "");

  server.script({.path = "/api/x"});
  api.token = "tok-1";
  runUntilDone(api.post("/api/x", json::object{{"text", "été"}, {"n", 1}}));
  seen = server.lastRequest();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.body, "{\"text\":\"\xC3\xA9t\xC3\xA9\",\"n\":1}");

  // A POST without a body must not announce a content type, even though the token is still set.
  runUntilDone(api.post("/api/x"));
  seen = server.lastRequest();
  EXPECT_EQ(seen.header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen.body, "");
}

TEST_F(ApiClientHttpTest, EachVerbReachesTheServerAsItself) {
  // With no method given, this one script answers all the verbs in the table.
  server.script({.path = "/api/x"});
  struct Case {
    const char* name;
    // Kept as a function so that each request is made only when its turn in the loop comes.
    std::function<engine::Task<json::value>()> call;
    const char* method;
    const char* query;
    const char* body;
  };
  // The first two rows fix how queries combine: a Query argument replaces the one written in the
  // path, so ?old=1 with epoch=3 arrives as epoch=3 alone, while a path without that argument
  // keeps its own since=9.
  const Case cases[] = {
      {"get with query", [&] { return api.get("/api/x?old=1", Query{{"epoch", "3"}}); }, "GET", "epoch=3", ""},
      {"get keeps the path's query", [&] { return api.get("/api/x?since=9"); }, "GET", "since=9", ""},
      {"put", [&] { return api.put("/api/x", json::object{{"a", 1}}); }, "PUT", "", R"({"a":1})"},
      {"patch", [&] { return api.patch("/api/x", json::array{true}); }, "PATCH", "", "[true]"},
      {"delete with query", [&] { return api.del("/api/x", Query{{"for", "all"}}); }, "DELETE", "for=all", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runUntilDone(c.call());
    const auto& seen = server.lastRequest();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.path, "/api/x");
    EXPECT_EQ(seen.query, c.query);
    EXPECT_EQ(seen.body, c.body);
  }
}

// pathSegment escapes the characters that would give the text a structure: / becomes %2F, ?
// becomes %3F, = becomes %3D and # becomes %23. Unescaped, the same text would name the route
// me/contact-link with a query, and #top would not be sent at all.
TEST_F(ApiClientHttpTest, OutsideTextCannotReachAnotherRoute) {
  api.token = server.createAccount("alice").token;
  // The server sees one segment holding the whole text: no extra segment, no query.
  auto e = apiError(api.get("/api/invitations/" + pathSegment("me/contact-link?x=1#top")));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 404);
  EXPECT_EQ(server.lastRequest().path, "/api/invitations/me%2Fcontact-link%3Fx%3D1%23top");
  EXPECT_EQ(server.lastRequest().query, "");
}

// The slow request is started first and answered 150 ms later, so the order fast, slow shows that
// one client does not queue its calls behind each other.
TEST_F(ApiClientHttpTest, RequestsInFlightFinishInTheirOwnOrder) {
  server.script({.path = "/api/slow", .body = R"({"n":"slow"})", .delay = 150ms});
  server.script({.path = "/api/fast", .body = R"({"n":"fast"})"});
  std::vector<std::string> finished;
  auto call = [](ApiClient* client, std::string path, std::vector<std::string>* out) -> engine::Task<void> {
    json::value v = co_await client->get(std::move(path));
    out->push_back(std::string(v.at("n").as_string()));
  };
  auto slow = call(&api, "/api/slow", &finished);
  auto fast = call(&api, "/api/fast", &finished);
  slow.start();
  fast.start();
  runLoopUntil([&] { return slow.done() && fast.done(); });
  slow.result();
  fast.result();
  EXPECT_EQ(finished, (std::vector<std::string>{"fast", "slow"}));
}

TEST_F(ApiClientHttpTest, ATaskDestroyedMidRequestIsNeverResumed) {
  server.script({.path = "/api/slow", .delay = 100ms, .times = 1});
  bool resumed = false;
  {
    auto call = [](ApiClient* client, bool* flag) -> engine::Task<void> {
      co_await client->get("/api/slow");
      *flag = true;
    };
    auto task = call(&api, &resumed);
    task.start();
    // Waits until the server holds the request. Destroying the task earlier would only test a
    // request that was never sent.
    runLoopUntil([&] { return !server.requests().empty(); });
  }
  // The reply would have come by now; the client stays usable.
  g_usleep(150'000);
  // The sleep, at 150 ms, outlasts the scripted delay of 100 ms. Running the loop now delivers
  // whatever is pending, which is when a wrongly kept callback would resume the destroyed
  // coroutine.
  zunt::testing::drainLoop();
  EXPECT_FALSE(resumed);
  EXPECT_EQ(runUntilDone(api.get("/api/about")).at("max_upload_mb"), 100);
}

}  // namespace
}  // namespace zunt::api

namespace zunt::api {
namespace {

// A reply body longer than the reader accepts ends the read instead of growing without bound,
// whether the server announced its length or streamed it.
TEST_F(ApiClientHttpTest, AnEndlessBodyIsCutOffNotHeldInMemory) {
  // Goes to the HTTP client directly, because here the limit must be chosen by the test. The limit
  // applies to reading the body, after send has already returned the head.
  auto readWithLimit = [](SoupHttpClient* http, std::string url, std::size_t limit) -> engine::Task<std::string> {
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    HttpResponse reply = co_await http->send(std::move(request));
    co_return co_await reply.readAll(limit);
  };
  SoupHttpClient http;
  // 300 KiB against a limit of 200 KiB must fail; the 100 KiB below must arrive whole, as 102400
  // bytes.
  reply(200, "application/octet-stream", std::string(300 * 1024, 'x'));
  EXPECT_THROW(runUntilDone(readWithLimit(&http, server.origin() + "/api/x", 200 * 1024)), HttpError);
  reply(200, "application/octet-stream", std::string(100 * 1024, 'x'));
  EXPECT_EQ(runUntilDone(readWithLimit(&http, server.origin() + "/api/x", 200 * 1024)).size(), 100u * 1024);
}

}  // namespace
}  // namespace zunt::api
