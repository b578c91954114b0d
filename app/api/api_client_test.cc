/*
 * Checks the parts of ApiClient that need no server: which origins it accepts, how the environment
 * may move a loopback build, and the exact text of URLs, headers and the socket address. Nothing
 * is sent, so the clients are built and asked for strings only. The environment test changes state
 * of the whole process and has to undo it before it ends.
 */
#include "api/api_client.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "api/path_segment.h"

namespace zunt::api {
namespace {

TEST(ApiClientOrigin, HttpsAnywhereHttpOnlyOnLoopback) {
  struct Case {
    const char* origin;
    const char* accepted;  // the base URL kept, or nullptr when refused
  };
  const Case cases[] = {
      {"https://parlivox.app", "https://parlivox.app"},
      {"https://parlivox.app/", "https://parlivox.app"},
      {"https://h:8443", "https://h:8443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.3.4.5", "http://127.3.4.5"},
      {"http://localhost:1", "http://localhost:1"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://parlivox.app", nullptr},
      {"http://127.0.0.1.example.com", nullptr},
      {"http://10.0.0.1", nullptr},
      {"ftp://parlivox.app", nullptr},
      {"https://parlivox.app/api", nullptr},
      {"https://user@parlivox.app", nullptr},
      {"https://parlivox.app?x=1", nullptr},
      {"parlivox.app", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Names the origin in a failure message, which would otherwise not tell the rows apart.
    SCOPED_TRACE(c.origin);
    if (c.accepted) {
      EXPECT_EQ(ApiClient(c.origin).baseUrl, c.accepted);
    } else {
      EXPECT_THROW(ApiClient{c.origin}, std::invalid_argument);
    }
  }
}

TEST(ApiClientOrigin, TheBuiltInOriginIsAccepted) {
  EXPECT_TRUE(serverUrl().starts_with("https://") || serverUrl().starts_with("http://"));
  EXPECT_EQ(ApiClient(serverUrl()).baseUrl, serverUrl());
}

TEST(ApiClientOrigin, ALoopbackBuildFollowsALoopbackOriginOfTheEnvironmentOnly) {
  // Taken before the variable is set; the refused values and the final unset must all lead back to
  // it.
  const std::string builtIn = serverUrl();
  if (!builtIn.starts_with("http://")) GTEST_SKIP() << "a build for a real server ignores the variable";
  g_setenv("ZUNT_SERVER_ORIGIN", "http://127.0.0.1:40123", TRUE);
  EXPECT_EQ(serverUrl(), "http://127.0.0.1:40123");
  // Refused for three different reasons: https, an address outside the loopback, and text that is
  // no URI.
  for (const char* refused : {"https://elsewhere.example", "http://10.0.0.1:8765", "not an origin"}) {
    g_setenv("ZUNT_SERVER_ORIGIN", refused, TRUE);
    EXPECT_EQ(serverUrl(), builtIn) << refused;
  }
  // The variable belongs to the process, so leaving it set would change serverUrl() for tests that
  // run later.
  g_unsetenv("ZUNT_SERVER_ORIGIN");
  EXPECT_EQ(serverUrl(), builtIn);
}

TEST(ApiClientUri, JoinsThePathAndReplacesItsQuery) {
  const ApiClient api("https://h");
  EXPECT_EQ(api._uri("/api/me"), "https://h/api/me");
  EXPECT_EQ(api._uri("/api/conversations/5/keys", Query{{"epoch", "3"}}), "https://h/api/conversations/5/keys?epoch=3");
  EXPECT_EQ(api._uri("/api/sync?since=9&all=1", Query{{"epoch", "3"}}), "https://h/api/sync?epoch=3");
  EXPECT_EQ(api._uri("/api/sync?since=9"), "https://h/api/sync?since=9");
  EXPECT_EQ(api._uri("/api/sync?since=9", Query{}), "https://h/api/sync");
  // "é" is two bytes in UTF-8, hence %C3%A9; the space becomes %20 and not "+". The parameters
  // keep the order given.
  EXPECT_EQ(api._uri("/api/search", Query{{"q", "a b&c=d/é"}, {"lang", "fr"}}),
            "https://h/api/search?q=a%20b%26c%3Dd%2F%C3%A9&lang=fr");
}

TEST(ApiClientUri, OutsideTextStaysInItsSegment) {
  const ApiClient api("https://h");
  // Without the helper, "../me/contact-link" would reach /api/me/contact-link.
  EXPECT_EQ(api._uri("/api/invitations/" + pathSegment("../me/contact-link")),
            "https://h/api/invitations/..%2Fme%2Fcontact-link");
  // Unescaped, "?" would start a query and "#" a fragment, and the segment would end at "x".
  EXPECT_EQ(api._uri("/api/invitations/" + pathSegment("x?admin=1#y")), "https://h/api/invitations/x%3Fadmin%3D1%23y");
}

TEST(ApiClientHeaders, BearerOnlyWithATokenContentTypeOnlyWhenGiven) {
  ApiClient api("https://h");
  EXPECT_TRUE(api._headers().empty());
  EXPECT_EQ(api._headers("application/json"), (Headers{{"Content-Type", "application/json"}}));
  api.token = "t0k";
  EXPECT_EQ(api._headers(), (Headers{{"Authorization", "Bearer t0k"}}));
  EXPECT_EQ(api._headers("application/octet-stream"),
            (Headers{{"Authorization", "Bearer t0k"}, {"Content-Type", "application/octet-stream"}}));
}

TEST(ApiClientWsUrl, FollowsTheScheme) {
  EXPECT_EQ(ApiClient("https://h").wsUrl(), "wss://h/api/ws");
  EXPECT_EQ(ApiClient("http://127.0.0.1:4000").wsUrl(), "ws://127.0.0.1:4000/api/ws");
}

}  // namespace
}  // namespace zunt::api
